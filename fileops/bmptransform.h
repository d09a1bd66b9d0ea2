#ifndef BMPTRANSFORM_H
#define BMPTRANSFORM_H

#include <QByteArray>
#include <QSize>

// Turns of BMP pictures held in memory, pixel by pixel in the file's own layout, so that whatever the file holds
// besides its pixels (its header, colour masks, palette, colour space and profile) and every bit of each pixel
// (an alpha channel too) stays as it was. Plain functions; any thread.
class BmpTransform
{
public:
    // Whether source is a BMP picture that turn() takes: an uncompressed one of 8, 16, 24 or 32 bits a pixel
    // (colour masks allowed) with a header of at least 40 bytes, whole.
    static bool canTurn(const QByteArray& source);

    // source turned clockwise by quarterTurns quarter turns (Rotation::normalized): the pixel rows in the same order
    // (bottom up or top down), width and height, and for an odd number of quarter turns the horizontal and
    // vertical resolution, traded; the sizes in the headers made true. Empty when canTurn() is false.
    static QByteArray turn(const QByteArray& source, int quarterTurns);

    // Whether the file holds every pixel its header claims: all the rows of its pixels counted as if they were
    // uncompressed (any header, any number of bits), or for run-length data runs that give every pixel of every
    // row and none past its end (at most 255 pixels for two bytes). Whatever decodes a BMP asks this first, since a
    // decoder makes room for the whole picture from the header alone and leaves the pixels that the runs pass over
    // undefined.
    static bool holdsItsPixels(const QByteArray& bmp);

    // Width and height from the header; invalid when they cannot be read.
    static QSize size(const QByteArray& bmp);
};

#endif

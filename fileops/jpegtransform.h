#ifndef JPEGTRANSFORM_H
#define JPEGTRANSFORM_H

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

// Turns of JPEG pictures held in memory. Plain functions, safe in any thread.
class JpegTransform
{
public:
    struct Result
    {
        bool ok = false;
        // Turned in the DCT domain: every coefficient kept, nothing decoded.
        bool exact = false;
        // The quality the picture was encoded anew at; -1 for an exact turn.
        int quality = -1;
        QString reason; // why it failed
    };

    // A turned picture in the three pieces a file of it is written from, one after the other: head, the encoded
    // picture from bodyStart on, and the source's own bytes from trailerStart on.
    struct Turned
    {
        // The start of image, the source's metadata segments (Exif, XMP, ICC profile, comments...) unchanged and
        // in their order, then the turned picture's tables, frame and first scan header: all that a write of
        // the metadata reads or changes.
        QByteArray head;
        // The turned picture as the encoder wrote it; from bodyStart on, its entropy-coded data up to its end of
        // image.
        QByteArray encoded;
        qsizetype bodyStart = 0;
        // Where the bytes that follow the source's end of image begin in the source (a phone's video, an appended
        // preview); the source's size when there are none. They belong after the turned picture, unchanged.
        qsizetype trailerStart = 0;
        QSize size; // of the turned picture
    };

    // Turns the JPEG file content source clockwise by quarterTurns quarter turns (Rotation::normalized, at least
    // one).
    // Losslessly whenever the picture's size allows the exact transform of the whole picture; otherwise it is
    // decoded, turned and encoded anew at the source's estimated quality (95 when none can be estimated), with
    // the source's chroma subsampling turned along and its colour space, never trimmed. A damaged source, or one
    // whose turn would need more memory than QImageReader::allocationLimit allows, is refused and turned is left
    // as it was.
    // preview, when given, receives the turned picture at an eighth of its size, or null when it has none to
    // spare (a CMYK picture turned exactly), so that a thumbnail needs no decoding.
    static Result turn(const QByteArray& source, int quarterTurns, Turned* turned, QImage* preview = nullptr);

    // The whole file of a turned picture: head, body and trailer in one piece (a copy of them all).
    static QByteArray joined(const Turned& turned, const QByteArray& source);

    // Whether head is the head of a whole JPEG picture of the given size: a start of image, well-formed
    // segments, a frame of that size and a scan header as its last segment.
    static bool isHeadOf(const QByteArray& head, const QSize& size);

    // Where the picture's end of image ends: found by walking its segments and the entropy-coded data of its
    // scans (JpegSegments), so that an end of image inside a segment (the Exif thumbnail's) is passed over. -1 when
    // it has none.
    static qsizetype imageEnd(const QByteArray& jpeg);

    // A Multi-Picture index (APP2 "MPF") in head names pictures in the trailer by their distance from the index
    // itself and the first picture by its size. head, the metadata of a turned picture whose own file part is
    // primarySize bytes long, is given the distances and size that hold for it, computed from where the index and
    // the pictures it names stood in source, whose own picture ends at sourcePrimary (Turned::trailerStart). Values
    // that point elsewhere than into the trailer are left alone, and so is head when either index cannot be read.
    static void updateMultiPictureIndex(
        QByteArray* head, qsizetype primarySize, const QByteArray& source, qsizetype sourcePrimary);

    // The JPEG quality (1 to 100) that the picture's quantisation tables correspond to, when they were made
    // from the standard tables; for other tables the lowest quality whose tables are as fine. -1 when the
    // picture holds no readable tables.
    static int estimateQuality(const QByteArray& jpeg);

    // Width and height from the picture's frame header; invalid when it cannot be read.
    static QSize size(const QByteArray& jpeg);

    static bool isJpeg(const QByteArray& content);
};

#endif

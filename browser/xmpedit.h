#ifndef XMPEDIT_H
#define XMPEDIT_H

#include <QByteArray>
#include <QList>
#include <QString>

// The XMP of a picture whose pixels were turned clockwise by a number of quarter turns: tiff:Orientation becomes 1
// wherever a description of the picture sets it, and for an odd number of quarter turns the width and height
// properties that come in pairs (tiff:ImageWidth and tiff:ImageLength, exif:PixelXDimension and
// exif:PixelYDimension) trade their values. The packet is parsed as XML; only the text of those values changes,
// every other byte stays. Plain functions; any thread.
namespace XmpEdit {

// One value replaced: the bytes of the packet from start on, length of them, by value.
struct Edit
{
    qsizetype start = 0;
    qsizetype length = 0;
    QByteArray value;
};

struct Turned
{
    // The packet says what the turned picture is, or says nothing of what a turn changes.
    bool ok = false;
    // ok: the edited packet (the same bytes when nothing was to change), and its edits in packet order.
    QByteArray packet;
    QList<Edit> edits;
    // Not ok: why the packet cannot be made to say it (it cannot be read, or holds the orientation in a form
    // that no plain value edit changes).
    QString reason;
};

Turned turned(const QByteArray& packet, int quarterTurns);

// Every XMP packet of a JPEG file's segments (there may be more than one) turned so, each segment's length set
// anew. False, with jpeg as it was, when a packet cannot be made true; reason then says why.
bool turnJpegPackets(QByteArray* jpeg, int quarterTurns, QString* reason);

}

#endif

#ifndef JPEGTRANSFORM_H
#define JPEGTRANSFORM_H

#include <QByteArray>
#include <QImage>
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

    // Turns the JPEG file content source clockwise by quarterTurns quarter turns (taken modulo 4) into turned.
    // Losslessly whenever the picture's size allows the exact transform of the whole picture; otherwise it is
    // decoded, turned and encoded anew at the source's estimated quality (95 when none can be estimated) with the
    // source's chroma subsampling, never trimmed. Either way turned carries the source's metadata segments (Exif,
    // XMP, ICC profile, comments) unchanged. A damaged source, or one whose turn would need more memory than
    // QImageReader::allocationLimit allows, is refused.
    // preview, when given, receives the turned picture at an eighth of its size (or null when it has none to
    // spare), so that a thumbnail needs no decoding of turned.
    static Result turn(const QByteArray& source, int quarterTurns, QByteArray* turned, QImage* preview = nullptr);

    // The JPEG quality (1 to 100) that the picture's quantisation tables correspond to, when they were made
    // from the standard tables; for other tables the lowest quality whose tables are as fine. -1 when the
    // picture holds no readable tables.
    static int estimateQuality(const QByteArray& jpeg);

    // Width and height from the picture's header; invalid when it cannot be read.
    static QSize size(const QByteArray& jpeg);

    static bool isJpeg(const QByteArray& content);
};

#endif

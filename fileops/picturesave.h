#ifndef PICTURESAVE_H
#define PICTURESAVE_H

#include <QByteArray>
#include <QSize>
#include <QString>

#include <functional>

#include "fileops/fileidentity.h"
#include "fileops/filework.h"
#include "fileops/jpegtransform.h"

// The save of a turned picture: its file read whole, turned in memory by the turn of its format (JpegTransform,
// BmpTransform, or decoded and encoded again by Qt), its metadata written back, and the file replaced by the
// complete result or left as it was. Plain functions; any thread.
class PictureSave
{
public:
    // What a file holds, by its content, whatever its name says. Decided once per save; every step asks this.
    enum class Format { Jpeg, Bmp, Png, Other };
    static Format formatOf(const QByteArray& content);

    // A turned picture, made in memory: the file is head, then for a JPEG its encoded picture from
    // jpeg.bodyStart on and the source's bytes from jpeg.trailerStart on.
    struct Turned
    {
        QByteArray head; // the whole turned file, or a JPEG's start of image, metadata and tables
        JpegTransform::Turned jpeg; // a JPEG's pieces (its head moved into head); empty for any other format
        QSize size;
    };

    // source, the content of a file, turned clockwise by quarterTurns quarter turns (Rotation::normalized, at
    // least one), with its metadata, and checked to be a whole picture of the turned size. Fails with a reason
    // that a user understands. turnedPixels, when given, is called once the pixels are turned, before the metadata.
    static FileWork::Result turn(const QByteArray& source, int quarterTurns, Turned* turned,
        const std::function<void()>& turnedPixels = std::function<void()>());

    // Turns the picture file at path clockwise by quarterTurns quarter turns and writes it back in place with its
    // metadata (see JpegTransform::turn, BmpTransform::turn and ExifHandler::saveExif); the bytes after a JPEG
    // picture's end of image follow it unchanged. No turn writes nothing. Fails with a reason that a user
    // understands, the file left byte for byte as it was, when the picture cannot be read, turned or written whole,
    // or when the file is not the one that was shown: shownAs, when valid, is the identity the file had when the
    // picture was shown, and a file that has changed since then in any way but by this program's own saves of its
    // turns is left alone (its turn belongs to another picture). stage, when set, hears 20 after the file was read,
    // 50 after the turn and 90 before the file is replaced. Takes no part in the order of saves (SaveOrder keeps
    // it).
    static FileWork::Result saveTurnedPicture(const QString& path, int quarterTurns,
        const std::function<void(int)>& stage = std::function<void(int)>(),
        const FileIdentity& shownAs = FileIdentity());
};

#endif

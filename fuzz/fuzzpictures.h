#ifndef FUZZPICTURES_H
#define FUZZPICTURES_H

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPoint>
#include <QTemporaryDir>

#include <cstdlib>

#include "browser/commentfile.h"
#include "browser/rotation.h"

// What the fuzz targets of the turns and of the comment files share.
namespace FuzzPictures {

// bytes decoded by Qt's reader of format; null when they do not decode.
inline QImage decoded(const QByteArray& bytes, const char* format)
{
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer, format);
    return reader.read();
}

// Whether turned holds the pixels of source turned clockwise by quarterTurns quarter turns: every pixel of a small
// picture, a grid of about 4096 of a large one.
inline bool turnedPixels(const QImage& source, const QImage& turned, int quarterTurns)
{
    const int width = source.width();
    const int height = source.height();
    if (turned.size() != Rotation::turnedSize(source.size(), quarterTurns))
        return false;
    const int stepX = qMax(1, turned.width() / 64);
    const int stepY = qMax(1, turned.height() / 64);
    for (int y = 0; y < turned.height(); y += stepY) {
        for (int x = 0; x < turned.width(); x += stepX) {
            QPoint from(x, y);
            if (quarterTurns == 1)
                from = QPoint(y, height - 1 - x);
            else if (quarterTurns == 2)
                from = QPoint(width - 1 - x, height - 1 - y);
            else if (quarterTurns == 3)
                from = QPoint(width - 1 - y, x);
            if (turned.pixelColor(x, y).rgba64() != source.pixelColor(from).rgba64())
                return false;
        }
    }
    return true;
}

// A picture "a.jpg" with a ".comments" beside it, in a folder made once for the whole run (never removed: the run
// ends by exit). Its comment file is what each input writes.
inline QFileInfo pictureWithCommentsFolder()
{
    static QTemporaryDir* folder = nullptr;
    if (!folder) {
        folder = new QTemporaryDir;
        QDir(folder->path()).mkdir(CommentFile::commentsFolderName());
        QFile picture(QDir(folder->path()).filePath(QStringLiteral("a.jpg")));
        if (!picture.open(QIODevice::WriteOnly) || picture.write("picture") != 7)
            std::abort();
    }
    return QFileInfo(QDir(folder->path()).filePath(QStringLiteral("a.jpg")));
}
}

#endif

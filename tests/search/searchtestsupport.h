#ifndef SEARCHTESTSUPPORT_H
#define SEARCHTESTSUPPORT_H

// Shared by the search tests: pictures with comments in real folders, and the widgets of a dialog.

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTest>

#include "tests/common/testpictures.h"
#include "tests/common/testwindows.h"

namespace SearchTest {

struct Comment
{
    QString place;
    QString note;
    QString keywords; // as the file holds them, joined by ","
    QDateTime time; // invalid for none
};

// Writes a picture at folder/relativePath (folders made as needed), a JPEG with an Exif thumbnail for ".jpg" and
// ".JPG", otherwise a plain picture in the suffix's format, and its comment file when comment is given.
inline bool writePicture(const QDir& folder, const QString& relativePath, const Comment* comment = nullptr)
{
    const QString path = folder.filePath(relativePath);
    QFileInfo(path).dir().mkpath(QStringLiteral("."));
    const QString suffix = QFileInfo(path).suffix().toLower();
    bool written = false;
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg")) {
        TestPictures::ExifEntries exif;
        exif.thumbnail = TestPictures::plainImage(QSize(64, 48), Qt::darkRed);
        written = TestPictures::writeJpegWithExif(path, QSize(320, 240), exif);
    } else {
        written = TestPictures::plainImage(QSize(120, 90)).save(path, suffix.toLatin1().constData());
    }
    if (!written || !comment)
        return written;
    const QString time = comment->time.isValid() ? QString::number(comment->time.toSecsSinceEpoch()) : QString();
    return TestPictures::writeCommentText(
        path, TestPictures::commentDocumentText(comment->place, time, comment->note, comment->keywords));
}

// Acts on the next modal dialog of class T.
using TestWindows::whenModal;

// A dialog's widget by its object name; a missing one ends the test program.
using TestWindows::field;

} // namespace SearchTest

#endif

#ifndef SEARCHTESTSUPPORT_H
#define SEARCHTESTSUPPORT_H

// Shared by the search tests: pictures with comments in real folders and a recorder of what a search worker
// posts.

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTest>

#include "browser/picturelistwidgetitem.h"
#include "search/searchdirupdateevent.h"
#include "search/searchupdateevent.h"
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

// What a search posted, one line per event: "hits:" and the file names of one folder's hits, "dir:" and the
// folder's path with the searched folder's path cut off, or "finished".
class SearchRecorder : public QObject
{
public:
    explicit SearchRecorder(const QString& root)
        : m_root(root)
    {
    }

    QStringList lines;
    int nullThumbnails = 0;
    int hits = 0;

    bool finished() const { return !lines.isEmpty() && lines.last() == QLatin1String("finished"); }

protected:
    void customEvent(QEvent* event) override
    {
        if (event->type() == QEvent::Type(SearchUpdateEvent::Type)) {
            QStringList names;
            for (PictureListWidgetItem* item : *static_cast<SearchUpdateEvent*>(event)->items()) {
                names << item->fileInfo().fileName();
                ++hits;
                if (!item->image() || item->image()->isNull())
                    ++nullThumbnails;
            }
            lines << QStringLiteral("hits:") + names.join(QLatin1Char(','));
        } else if (event->type() == QEvent::Type(SearchDirUpdateEvent::Type)) {
            const QString text = *static_cast<SearchDirUpdateEvent*>(event)->text();
            if (text == QLatin1String("Search finished"))
                lines << QStringLiteral("finished");
            else if (text.startsWith(m_root + QLatin1Char('/')))
                lines << QStringLiteral("dir:") + text.mid(m_root.size() + 1);
            else
                lines << QStringLiteral("dir?") + text;
        }
    }

private:
    QString m_root;
};

// Acts on the next modal dialog of class T.
using TestWindows::whenModal;

// A dialog's widget by its object name; a missing one ends the test program.
template <typename T> T* child(QObject* dialog, const char* name)
{
    T* widget = dialog->findChild<T*>(QLatin1String(name));
    if (!widget)
        qFatal("no widget %s", name);
    return widget;
}

} // namespace SearchTest

#endif

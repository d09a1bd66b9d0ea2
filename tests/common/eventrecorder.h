#ifndef EVENTRECORDER_H
#define EVENTRECORDER_H

// The one recorder of what the program's threads post: to a main window, its event dispatcher, its viewer
// controller, or to the recorder itself (a search's receiver). Each event is written down as it arrives, before its
// receiver handles it.

#include <QEvent>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

#include "browser/picturelistwidgetitem.h"
#include "fileops/fileoperationfailedevent.h"
#include "fileops/progressdialogevent.h"
#include "search/searchdirupdateevent.h"
#include "search/searchupdateevent.h"
#include "shell/imageloadedevent.h"
#include "shell/readerentriesevent.h"
#include "shell/updateiconevent.h"
#include "shell/updatestatusbarevent.h"
#include "shell/viewerevent.h"
#include "tests/common/testpictures.h"
#include "viewer/saveimageevent.h"

class FileOperationsHandler;

namespace TestEvents {

// A picture the loader posted (1004).
struct Shown
{
    int row;
    int number; // which numbered picture it shows (TestPictures::numberOf)
    int whiteQuarter;
    QSize size;
    QString currentFile; // the name of the file the picture was read from
};

// A save request (1009).
struct Saved
{
    QList<int> codes;
    QList<QFileInfo> files;
};

// A worker's progress (1007).
struct Progress
{
    int value;
    int total;
    int kind;
    QString fileName;
    FileOperationsHandler* handler;
};

class EventRecorder : public QObject
{
public:
    // Watches receiver (the recorder itself when it is null). Events of the types in taken are kept from the
    // receiver once written down, so that the window, say, neither saves, reloads nor shows a message.
    explicit EventRecorder(QObject* receiver = nullptr, const QList<int>& taken = {})
    {
        watch(receiver ? receiver : this, taken);
    }

    void watch(QObject* receiver, const QList<int>& taken = {})
    {
        m_taken.insert(receiver, taken);
        receiver->installEventFilter(this);
    }

    // One line per event, in the order they came: "folders:a,b" and "pictures:x.jpg" for the reader's hand-overs,
    // "list" (1001), "icon:" and the entry's name or the rewritten file's path (1002), "shown:<file>" (1004),
    // "status:<text>" (1005), "operation finished" (1006), "progress:<value>/<total>" (1007), "save:<files>"
    // (1009), "no files selected" (1010), "scroll" (1011), "hits:" and the names of one folder's hits (1012),
    // "dir:" and the folder's path below root, or "finished" (1013), "new search" (1014), "failed:<paths>" (1015).
    QStringList lines;
    // Called after a line was written down, before the receiver handles the event.
    std::function<void(const QString&)> onLine;
    // Folder paths below it are written relative to it; others as "dir?<path>".
    QString root;

    QList<Shown> shown;
    QList<qreal> ratios; // the device pixel ratio of each picture shown
    QList<Saved> saved;
    QList<Progress> progress;
    QStringList iconFiles; // absolute paths of the rewritten pictures, in order
    int nullThumbnails = 0; // search hits without a thumbnail

    int count(int type) const { return m_counts.value(type); }
    int lastNumber() const { return shown.isEmpty() ? -3 : shown.last().number; }
    QString lastFile() const { return shown.isEmpty() ? QString() : shown.last().currentFile; }
    QList<int> numbers() const
    {
        QList<int> result;
        for (const Shown& picture : shown)
            result.append(picture.number);
        return result;
    }
    QList<int> values() const
    {
        QList<int> result;
        for (const Progress& step : progress)
            result.append(step.value);
        return result;
    }
    bool finished() const { return !lines.isEmpty() && lines.last() == QLatin1String("finished"); }

    void clear()
    {
        lines.clear();
        shown.clear();
        ratios.clear();
        saved.clear();
        progress.clear();
        iconFiles.clear();
        nullThumbnails = 0;
        m_counts.clear();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Compared with, never called: a window's events still arrive while it is destroyed.
        const auto taken = m_taken.constFind(watched);
        const int type = int(event->type());
        if (taken == m_taken.constEnd() || type < ReaderEntriesEvent::Type
            || type > ViewerEvent::FileOperationFailedType)
            return false;
        ++m_counts[type];
        lines << lineOf(type, event);
        if (onLine)
            onLine(lines.last());
        return taken->contains(type);
    }

private:
    QString lineOf(int type, QEvent* event)
    {
        switch (type) {
        case ReaderEntriesEvent::Type: {
            const auto* handOver = static_cast<ReaderEntriesEvent*>(event);
            QStringList names;
            for (const PictureListWidgetItem* entry : handOver->entries()) {
                const QString name
                    = entry->displayName().isNull() ? entry->fileInfo().fileName() : entry->displayName();
                m_names.insert(entry, name);
                names << name;
            }
            return (handOver->holdsPictures() ? QStringLiteral("pictures:") : QStringLiteral("folders:"))
                + names.join(QLatin1Char(','));
        }
        case ViewerEvent::UpdateListType:
            return QStringLiteral("list");
        case ViewerEvent::UpdateIconType: {
            const auto* icon = static_cast<UpdateIconEvent*>(event);
            if (icon->kind() == UpdateIconEvent::FileKind && icon->file()) {
                iconFiles.append(icon->file()->absoluteFilePath());
                return QStringLiteral("icon:") + iconFiles.last();
            }
            return QStringLiteral("icon:") + m_names.value(icon->item(), QStringLiteral("<unknown>"));
        }
        case ViewerEvent::ImageLoadedType: {
            const auto* loaded = static_cast<ImageLoadedEvent*>(event);
            const QImage image = loaded->image();
            shown.append({ loaded->row(), TestPictures::numberOf(image), TestPictures::whiteQuarter(image),
                image.size(), loaded->file().fileName() });
            ratios.append(image.devicePixelRatio());
            return QStringLiteral("shown:") + shown.last().currentFile;
        }
        case ViewerEvent::UpdateStatusBarType: {
            const QString* message = static_cast<UpdateStatusBarEvent*>(event)->message();
            return QStringLiteral("status:") + (message ? *message : QString());
        }
        case ViewerEvent::FileOperationFinishedType:
            return QStringLiteral("operation finished");
        case ViewerEvent::ProgressDialogType: {
            const auto* step = static_cast<ProgressDialogEvent*>(event);
            progress.append({ step->value(), step->total(), step->kind(), step->fileName(), step->handler() });
            return QStringLiteral("progress:%1/%2").arg(step->value()).arg(step->total());
        }
        case ViewerEvent::SaveImageType: {
            const auto* save = static_cast<SaveImageEvent*>(event);
            saved.append({ save->operations(), save->files() });
            QStringList names;
            for (const QFileInfo& file : save->files())
                names << file.fileName();
            return QStringLiteral("save:") + names.join(QLatin1Char(','));
        }
        case ViewerEvent::NoFilesSelectedType:
            return QStringLiteral("no files selected");
        case ViewerEvent::ScrollToCurrentImageType:
            return QStringLiteral("scroll");
        case ViewerEvent::SearchUpdateType: {
            QStringList names;
            for (PictureListWidgetItem* item : *static_cast<SearchUpdateEvent*>(event)->items()) {
                names << item->fileInfo().fileName();
                if (!item->image() || item->image()->isNull())
                    ++nullThumbnails;
            }
            return QStringLiteral("hits:") + names.join(QLatin1Char(','));
        }
        case ViewerEvent::SearchDirUpdateType: {
            const QString text = *static_cast<SearchDirUpdateEvent*>(event)->text();
            if (text == QLatin1String("Search finished"))
                return QStringLiteral("finished");
            if (!root.isEmpty() && text.startsWith(root + QLatin1Char('/')))
                return QStringLiteral("dir:") + text.mid(root.size() + 1);
            return QStringLiteral("dir?") + text;
        }
        case ViewerEvent::NewSearchType:
            return QStringLiteral("new search");
        case ViewerEvent::FileOperationFailedType: {
            QStringList paths;
            for (const FileOperationFailedEvent::Failure& failure :
                static_cast<FileOperationFailedEvent*>(event)->failures())
                paths << failure.path;
            return QStringLiteral("failed:") + paths.join(QLatin1Char(','));
        }
        default:
            return QStringLiteral("event:%1").arg(type);
        }
    }

    QHash<const QObject*, QList<int>> m_taken;
    QHash<int, int> m_counts;
    // Names of the handed-over entries by address, written while the entries are surely alive.
    QHash<const void*, QString> m_names;
};

} // namespace TestEvents

#endif

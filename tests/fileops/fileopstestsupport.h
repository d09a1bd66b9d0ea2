#ifndef FILEOPSTESTSUPPORT_H
#define FILEOPSTESTSUPPORT_H

// Shared by the tests of fileops/: trees of files made from a list of paths, a recorder of the worker events
// that a main window receives, a wait for a worker's end, and the warnings that tell its failures.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMessageBox>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTest>

#include "fileops/fileoperationshandler.h"
#include "fileops/progressdialogevent.h"
#include "shell/eventhandler.h"
#include "shell/picturemanager.h"
#include "shell/property.h"
#include "shell/updateiconevent.h"
#include "tests/common/testwindows.h"
#include "viewer/displayoperations.h"

namespace FileOpsTest {

using TestWindows::prepareSettings;
using TestWindows::Window;

// "x/" makes the folder x; "x" writes the file x holding its own path (or the text after "=" in "x=text").
inline bool makeTree(const QDir& root, const QStringList& paths)
{
    for (const QString& entry : paths) {
        if (entry.endsWith(QLatin1Char('/'))) {
            if (!root.mkpath(entry))
                return false;
            continue;
        }
        const int equals = entry.indexOf(QLatin1Char('='));
        const QString path = equals < 0 ? entry : entry.left(equals);
        const QByteArray content = (equals < 0 ? entry : entry.mid(equals + 1)).toUtf8();
        root.mkpath(QFileInfo(path).path());
        QFile file(root.filePath(path));
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return false;
    }
    return true;
}

inline QByteArray contentOf(const QDir& root, const QString& path)
{
    QFile file(root.filePath(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

inline QList<QFileInfo> infos(const QDir& root, const QStringList& paths)
{
    QList<QFileInfo> result;
    for (const QString& path : paths)
        result.append(
            QFileInfo(path == QLatin1String("..") ? root.path() + QStringLiteral("/..") : root.filePath(path)));
    return result;
}

struct Progress
{
    int value;
    int total;
    int kind;
    QString fileName;
    FileOperationsHandler* handler;
};

// Records what workers post to the window, its event dispatcher and its viewer controller; with keep set the
// events are taken away, so the window neither reloads nor shows messages. The window owns it.
class WorkerRecorder : public QObject
{
public:
    WorkerRecorder(PictureManager* window, bool keep)
        : QObject(window)
        , m_window(window)
        , m_eventHandler(window->eventHandler())
        , m_displayOperations(window->displayOperations())
        , m_keep(keep)
    {
        window->installEventFilter(this);
        window->eventHandler()->installEventFilter(this);
        window->displayOperations()->installEventFilter(this);
    }

    QList<Progress> progress;
    QStringList iconFiles; // absolute paths of the rewritten pictures, in order
    int finished = 0;
    int noFilesSelected = 0;

    void clear()
    {
        progress.clear();
        iconFiles.clear();
        finished = 0;
        noFilesSelected = 0;
    }
    QList<int> values() const
    {
        QList<int> result;
        for (const Progress& p : progress)
            result.append(p.value);
        return result;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const int type = int(event->type());
        if (watched == m_window && type == ViewerEvent::ProgressDialogType) {
            const auto* p = static_cast<ProgressDialogEvent*>(event);
            progress.append({ p->value(), p->total(), p->kind(), p->fileName(), p->handler() });
            return m_keep;
        }
        if (watched == m_window && type == ViewerEvent::FileOperationFinishedType) {
            ++finished;
            return m_keep;
        }
        if (watched == m_eventHandler && type == ViewerEvent::UpdateIconType) {
            const auto* icon = static_cast<UpdateIconEvent*>(event);
            if (icon->kind() == UpdateIconEvent::FileKind && icon->file())
                iconFiles.append(icon->file()->absoluteFilePath());
            return m_keep;
        }
        if (watched == m_displayOperations && type == ViewerEvent::NoFilesSelectedType) {
            ++noFilesSelected;
            return m_keep;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Compared with, never called: the recorder sees the window's events while the window is destroyed.
    PictureManager* m_window;
    EventHandler* m_eventHandler;
    DisplayOperations* m_displayOperations;
    bool m_keep;
};

// Waits for the worker's end, then delivers what it posted.
inline bool finish(FileOperationsHandler* worker)
{
    const bool ended = worker->wait(30000);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return ended;
}

// The texts of the warnings open over window (those that tell a worker's failures), in the order they came; each
// is closed. With details, when given, their detailed texts.
inline QStringList takeWarnings(QWidget* window, QStringList* details = nullptr)
{
    QStringList texts;
    for (QMessageBox* box : window->findChildren<QMessageBox*>()) {
        if (!box->isVisible() || box->icon() != QMessageBox::Warning)
            continue;
        texts << box->text();
        if (details)
            *details << box->detailedText();
        box->close();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return texts;
}

} // namespace FileOpsTest

#endif

#ifndef FILEOPSTESTSUPPORT_H
#define FILEOPSTESTSUPPORT_H

// Shared by the tests of fileops/: trees of files made from a list of paths, the recording of the worker events
// that a main window receives, a wait for a worker's end, and the warnings that tell its failures.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTest>

#include "fileops/fileoperationshandler.h"
#include "shell/eventhandler.h"
#include "shell/picturemanager.h"
#include "shell/viewerevent.h"
#include "tests/common/eventrecorder.h"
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

using TestEvents::EventRecorder;
using TestEvents::Progress;

// Records what workers post to the window, its event dispatcher and its viewer controller, and takes the events
// away, so the window neither reloads nor shows progress; failures still reach it. The window owns the recorder.
inline EventRecorder* recordWorkers(PictureManager* window)
{
    auto* recorder
        = new EventRecorder(window, { ViewerEvent::ProgressDialogType, ViewerEvent::FileOperationFinishedType });
    recorder->watch(window->eventHandler(), { ViewerEvent::UpdateIconType });
    recorder->watch(window->displayOperations(), { ViewerEvent::NoFilesSelectedType });
    recorder->setParent(window);
    return recorder;
}

// The table of a test that runs once as a copy and once as a move: the column "operation".
inline void copyAndMoveRows()
{
    QTest::addColumn<int>("operation");
    QTest::newRow("copy") << int(FileOperationsHandler::Copy);
    QTest::newRow("move") << int(FileOperationsHandler::Move);
}

// Waits for the worker's end, then delivers what it posted.
inline bool finish(FileOperationsHandler* worker)
{
    const bool ended = worker->wait(30000);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return ended;
}

// The texts of the warnings open over window (those that tell a worker's failures), in the order they came; each
// is closed. With details and titles, when given, their detailed texts and their titles.
inline QStringList takeWarnings(QWidget* window, QStringList* details = nullptr, QStringList* titles = nullptr)
{
    QStringList texts;
    for (QMessageBox* box : window->findChildren<QMessageBox*>()) {
        if (!box->isVisible() || box->icon() != QMessageBox::Warning)
            continue;
        texts << box->text();
        if (details)
            *details << box->detailedText();
        if (titles)
            *titles << box->windowTitle();
        box->close();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return texts;
}

} // namespace FileOpsTest

#endif

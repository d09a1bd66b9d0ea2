#include "fileoperationshandler.h"

#include <QMutex>
#include <QWaitCondition>

namespace {
// Guards runningWorkers.
QMutex runningMutex;
QWaitCondition allEnded;
int runningWorkers = 0;
}

FileOperationsHandler::FileOperationsHandler(QObject* receiver, int operation, const QList<QFileInfo>& files,
                                             const QString& name)
    : QThread(receiver)
    , m_receiver(receiver)
    , m_operation(operation)
    , m_files(files)
    , m_name(name)
    , m_showProgress(true)
{
    begin();
}

FileOperationsHandler::FileOperationsHandler(QObject* receiver, int operation, const QList<QFileInfo>& files,
                                             const QList<int>& rotations, bool showProgress)
    : QThread(nullptr)
    , m_receiver(receiver)
    , m_operation(operation)
    , m_files(files)
    , m_rotations(rotations)
    , m_showProgress(showProgress)
{
    begin();
}

void FileOperationsHandler::begin()
{
    {
        QMutexLocker locker(&runningMutex);
        ++runningWorkers;
    }
    start(QThread::LowPriority);
}

void FileOperationsHandler::run()
{
    QMutexLocker locker(&runningMutex);
    if (--runningWorkers == 0)
        allEnded.wakeAll();
}

void FileOperationsHandler::waitForAll()
{
    QMutexLocker locker(&runningMutex);
    while (runningWorkers > 0)
        allEnded.wait(&runningMutex);
}

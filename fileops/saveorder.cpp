/*
 * Orders the saves of each file through queues shared by the whole process. The queues are keyed
 * by FileWork::placeOf, guarded by one mutex and woken through one condition. The constructor
 * appends the worker to the queue of each of its files. waitForTurn(k) blocks until the worker
 * heads file k's queue, and done(k) takes the worker out and wakes the waiters. The destructor
 * removes any places still held.
 */
#include "fileops/saveorder.h"

#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QWaitCondition>

#include <utility>

#include "fileops/filework.h"

namespace {
// The workers whose saves of each file are still to run or running, in the order their places were taken, by the
// file's place. Guards queues.
QMutex queuesMutex;
QWaitCondition queuesChanged;
QHash<QString, QList<const FileOperationsHandler*>> queues;
// The hook is read without the mutex, which is why it may change only while no save runs.
SaveOrder::Hook hook;
}

SaveOrder::SaveOrder(const FileOperationsHandler* worker, const QList<QFileInfo>& files)
    : m_worker(worker)
{
    for (const QFileInfo& file : files) {
        m_paths.append(file.absoluteFilePath());
        m_keys.append(FileWork::placeOf(file.absoluteFilePath()));
    }
    QMutexLocker locker(&queuesMutex);
    // A file listed twice gives this worker two places in its queue, and each done() removes one
    // of them.
    for (const QString& key : std::as_const(m_keys))
        queues[key].append(m_worker);
}

SaveOrder::~SaveOrder()
{
    QMutexLocker locker(&queuesMutex);
    bool released = false;
    for (const QString& key : std::as_const(m_keys)) {
        auto queue = queues.find(key);
        if (queue == queues.end() || !queue->contains(m_worker))
            continue;
        // removeAll also clears places held twice by this worker.
        queue->removeAll(m_worker);
        if (queue->isEmpty())
            queues.erase(queue);
        released = true;
    }
    if (released)
        queuesChanged.wakeAll();
}

void SaveOrder::waitForTurn(int k)
{
    const QString& key = m_keys.at(k);
    {
        QMutexLocker locker(&queuesMutex);
        if (queues.value(key).constFirst() != m_worker) {
            if (hook) {
                // The hook runs outside the lock, so it may block without holding up the saves of
                // other workers.
                locker.unlock();
                hook(Stage::WaitingForEarlierSave, m_paths.at(k), m_worker);
                locker.relock();
            }
            // The loop is needed because one wakeAll wakes the waiters of every file, and wakeups
            // may be spurious.
            while (queues.value(key).constFirst() != m_worker)
                queuesChanged.wait(&queuesMutex);
        }
    }
    if (hook)
        hook(Stage::Started, m_paths.at(k), m_worker);
}

void SaveOrder::done(int k)
{
    const QString& key = m_keys.at(k);
    QMutexLocker locker(&queuesMutex);
    QList<const FileOperationsHandler*>& queue = queues[key];
    queue.removeOne(m_worker);
    if (queue.isEmpty())
        queues.remove(key);
    queuesChanged.wakeAll();
}

void SaveOrder::setHook(const Hook& newHook)
{
    hook = newHook;
}

#ifndef WORKERHOLD_H
#define WORKERHOLD_H

// Holds a file-operation worker at one file until the test lets it go on, so that a cancel, a close or an abort
// falls at a known place, every time.

#include <QSemaphore>
#include <QString>

#include "fileops/fileoperationshandler.h"

// While it lives, the first file a worker reaches whose path starts with the one given (the file itself, or
// anything below a folder) stops the worker until release(). One hold at a time; the worker is not owned.
class WorkerHold
{
public:
    explicit WorkerHold(const QString& path)
    {
        m_path = path;
        m_heldPath.clear();
        m_held.tryAcquire(m_held.available());
        m_released.tryAcquire(m_released.available());
        FileOperationsHandler::setFileHook(&WorkerHold::reached);
    }
    ~WorkerHold() { FileOperationsHandler::setFileHook(nullptr); }
    WorkerHold(const WorkerHold&) = delete;
    WorkerHold& operator=(const WorkerHold&) = delete;

    // Whether the worker stands at the file, waiting up to timeoutMs for it.
    bool waitUntilHeld(int timeoutMs) { return m_held.tryAcquire(1, timeoutMs); }
    // The worker goes on from the file.
    void release() { m_released.release(); }
    // The file the last hold stopped a worker at, once that worker has ended.
    static QString heldPath() { return m_heldPath; }

private:
    // Runs in the worker's thread; the fields it reads were set before the worker started.
    static void reached(const QString& path)
    {
        if (!m_heldPath.isEmpty() || !path.startsWith(m_path))
            return;
        m_heldPath = path;
        m_held.release();
        m_released.acquire();
    }

    static inline QString m_path;
    static inline QString m_heldPath;
    static inline QSemaphore m_held { 0 };
    static inline QSemaphore m_released { 0 };
};

#endif

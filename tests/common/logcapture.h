#ifndef LOGCAPTURE_H
#define LOGCAPTURE_H

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Keeps every message of one logging category while it lives, from any thread, as "message" lines; the messages of
// other categories go on to the handler that was there before. One capture at a time.
class LogCapture
{
public:
    explicit LogCapture(const char* category)
    {
        QMutexLocker locker(&mutex());
        capturing() = this;
        m_category = category;
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }

    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        QMutexLocker locker(&mutex());
        capturing() = nullptr;
    }

    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const
    {
        QMutexLocker locker(&mutex());
        return m_lines;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        QtMessageHandler previous = nullptr;
        {
            QMutexLocker locker(&mutex());
            LogCapture* capture = capturing();
            if (capture && context.category && qstrcmp(context.category, capture->m_category) == 0) {
                capture->m_lines.append(message);
                return;
            }
            previous = capture ? capture->m_previous : nullptr;
        }
        if (previous)
            previous(type, context, message);
    }

    static QMutex& mutex()
    {
        static QMutex guard;
        return guard;
    }

    static LogCapture*& capturing()
    {
        static LogCapture* current = nullptr;
        return current;
    }

    const char* m_category = nullptr;
    QtMessageHandler m_previous = nullptr;
    QStringList m_lines; // guarded by mutex()
};

#endif

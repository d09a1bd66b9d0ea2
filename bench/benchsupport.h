#ifndef BENCHSUPPORT_H
#define BENCHSUPPORT_H

#include <QByteArray>
#include <QCommandLineOption>
#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

// Shared by the benchmarks: a home of their own, counts on the command line, and the process's memory.

// A benchmark's home folder of its own, so that it never reads or writes the user's settings. Made before the
// application, it outlives it. The platform given is used unless one is asked for.
class OwnHome
{
public:
    explicit OwnHome(const QByteArray& platform = "offscreen")
    {
        qputenv("HOME", m_home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (m_home.path() + QStringLiteral("/.config")).toLocal8Bit());
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", platform);
    }

    QString path() const { return m_home.path(); }

private:
    QTemporaryDir m_home;
};

// A whole number given on the command line as --name N.
inline QCommandLineOption countOption(const QString& name, const QString& description, int byDefault)
{
    return QCommandLineOption(name, description, QStringLiteral("count"), QString::number(byDefault));
}

// A field of /proc/self/status given in kB ("VmRSS:", "VmHWM:"); -1 when it cannot be read.
inline long statusKiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toLong();
    }
    return -1;
}

#endif

#ifndef BENCHHOME_H
#define BENCHHOME_H

#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

// A benchmark runs with a home folder of its own, so that it never reads or writes the user's settings; home must
// outlive the application. The offscreen platform is used unless one is asked for.
inline void useOwnHome(const QTemporaryDir& home)
{
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

#endif

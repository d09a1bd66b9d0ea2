/*
 * Turns quit signals into a byte on a socket pair, which a QSocketNotifier turns into a close of
 * the watched window in the GUI thread.
 */
#include "shell/quitsignalnotifier.h"

#include <QSocketNotifier>
#include <QWidget>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
const int quitSignals[] = { SIGTERM, SIGHUP, SIGINT };

// The handler writes one byte to the first socket, the only thing a signal handler may safely do here; the GUI
// thread reads it from the second. Both never block.
int sockets[2] = { -1, -1 };

void onSignal(int)
{
    // errno is restored so the interrupted code never sees write()'s error; a lost byte loses
    // nothing while one is pending.
    const int saved = errno;
    const char byte = 1;
    (void)!::write(sockets[0], &byte, 1);
    errno = saved;
}

void setHandler(void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : quitSignals)
        ::sigaction(signal, &action, nullptr);
}
}

QuitSignalNotifier::QuitSignalNotifier()
{
    // If the pair cannot be made, no handler is installed and the signals keep their default
    // action.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sockets) != 0)
        return;
    m_notifier = new QSocketNotifier(sockets[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignalNotifier::signalled);
    setHandler(onSignal);
}

QuitSignalNotifier::~QuitSignalNotifier()
{
    if (!m_notifier)
        return;
    // Default action is back before the sockets close, so the handler never writes to a closed
    // descriptor.
    setHandler(SIG_DFL);
    delete m_notifier;
    ::close(sockets[0]);
    ::close(sockets[1]);
    sockets[0] = sockets[1] = -1;
}

void QuitSignalNotifier::watch(QWidget* window)
{
    m_window = window;
    if (m_pending && m_window)
        m_window->close();
}

void QuitSignalNotifier::signalled()
{
    char bytes[64];
    while (::read(sockets[1], bytes, sizeof bytes) > 0) { }
    m_pending = true;
    if (m_window)
        m_window->close();
}

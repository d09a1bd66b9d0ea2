#ifndef QUITSIGNALNOTIFIER_H
#define QUITSIGNALNOTIFIER_H

#include <QObject>
#include <QPointer>

class QSocketNotifier;
class QWidget;

// Turns SIGTERM, SIGHUP and SIGINT (a logout, a closed terminal, Ctrl+C) into a close of the watched window, as
// Ctrl+Q closes it: the window stores its settings and the program ends the way it always ends. The signals are
// caught from construction on; one that comes before a window is watched closes that window at once. One object
// per process, in the GUI thread; its destruction gives the signals back their default action.
class QuitSignalNotifier : public QObject
{
    Q_OBJECT

public:
    QuitSignalNotifier();
    ~QuitSignalNotifier() override;

    QuitSignalNotifier(const QuitSignalNotifier&) = delete;
    QuitSignalNotifier& operator=(const QuitSignalNotifier&) = delete;

    void watch(QWidget* window);

private:
    void signalled();

    QSocketNotifier* m_notifier = nullptr;
    QPointer<QWidget> m_window;
    bool m_pending = false;
};

#endif

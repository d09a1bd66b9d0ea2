#ifndef TESTWINDOWS_H
#define TESTWINDOWS_H

// Main windows for widget tests: the settings a window starts from, a window the test owns (deleting it stops its
// workers) once its list is filled, an answer to the next modal dialog, and the check that a test left no
// top-level window behind.

#include <QAction>
#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>

#include "shell/picturemanager.h"
#include "shell/property.h"

namespace TestWindows {

// A main window that the test function owns: deleted, and its workers stopped, however the function returns.
// It stands wherever the window's pointer is asked for.
class Window
{
public:
    Window() = default;
    Window(std::nullptr_t) { }
    Window(std::unique_ptr<PictureManager> window)
        : m_window(std::move(window))
    {
    }
    explicit Window(PictureManager* window)
        : m_window(window)
    {
    }

    PictureManager* get() const { return m_window.get(); }
    PictureManager* operator->() const { return m_window.get(); }
    operator PictureManager*() const { return m_window.get(); }
    void reset() { m_window.reset(); }

private:
    std::unique_ptr<PictureManager> m_window;
};

// Sets the settings of a main window on folder, its pictures sorted by sortingMethod; the others stay as they are.
inline void useFolder(const QString& folder, int sortingMethod = Property::SortByFileName)
{
    QSettings settings(QStringLiteral("Pellucidora"), QStringLiteral("Pellucidora"));
    settings.setValue(QStringLiteral("PictureDirectory"), folder);
    settings.setValue(QStringLiteral("IconSortingMethod"), sortingMethod);
}

// Clears the settings and sets those of a main window on folder: pictures sorted by sortingMethod, nothing saved
// without asking. Tests add the keys they need with setSetting().
inline void prepareSettings(const QString& folder, int sortingMethod = Property::SortByFileName)
{
    QSettings(QStringLiteral("Pellucidora"), QStringLiteral("Pellucidora")).clear();
    useFolder(folder, sortingMethod);
    QSettings(QStringLiteral("Pellucidora"), QStringLiteral("Pellucidora"))
        .setValue(QStringLiteral("AutoSaveImage"), false);
}

inline void setSetting(const QString& key, const QVariant& value)
{
    QSettings(QStringLiteral("Pellucidora"), QStringLiteral("Pellucidora")).setValue(key, value);
}

// Waits: a main window in browser mode on the folder of the settings, once the reader has put all `entries` into
// its list. Null when they are not there within the bound (what the list holds is told): every caller checks it.
[[nodiscard]] inline Window windowWaitingForList(int entries)
{
    auto window = std::make_unique<PictureManager>(QApplication::style());
    if (QTest::qWaitFor([&] { return window->listWidget()->count() == entries; }, 60000))
        return window;
    qWarning("the list holds %d entries, not %d", int(window->listWidget()->count()), entries);
    return nullptr;
}

// Calls answer on the next modal widget of class T once it is up, from inside its own loop. The watch ends with
// context or after boundMs; seen, when given, tells whether the widget came.
template <typename T>
void whenModal(QObject* context, const std::function<void(T*)>& answer, bool* seen = nullptr, int boundMs = 30000)
{
    if (seen)
        *seen = false;
    auto* poll = new QTimer(context);
    auto remaining = std::make_shared<int>(boundMs / 10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer, seen, remaining] {
        T* modal = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!modal && --*remaining > 0)
            return;
        poll->stop();
        poll->deleteLater();
        if (!modal)
            return;
        if (seen)
            *seen = true;
        answer(modal);
    });
    poll->start(10);
}

// Closes every message box that opens while context lives, keeping its text.
inline void answerMessageBoxes(QObject* context, QStringList& texts)
{
    auto* poll = new QTimer(context);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, context, [&texts] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            texts << box->text();
            box->accept();
        }
    });
    poll->start();
}

// The main window's action by its menu text; a missing one ends the test program.
inline QAction* actionNamed(PictureManager* window, const QString& text)
{
    for (QAction* act : window->findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly))
        if (act->text() == text)
            return act;
    qFatal("no action %s", qPrintable(text));
    return nullptr;
}

// A form's widget by its object name; a missing one ends the test program.
template <typename T> T* field(QObject* form, const char* name)
{
    T* widget = form->findChild<T*>(QLatin1String(name));
    if (!widget)
        qFatal("no widget %s", name);
    return widget;
}

template <typename T> T* field(QObject& form, const char* name)
{
    return field<T>(&form, name);
}

// Deletes what waits for a deferred delete, then the top-level widgets still there; returns their class and object
// names. Popups and tool windows that belong to a widget still alive are named but left to their owner.
inline QStringList deleteWindowsLeft()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QStringList names;
    QList<QPointer<QWidget>> owned; // deleting one may delete another
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        names << QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') + widget->objectName();
        if (!widget->parentWidget())
            owned << widget;
    }
    for (const QPointer<QWidget>& widget : std::as_const(owned))
        delete widget.data();
    return names;
}

// For a test's cleanup(): fails the test that left a top-level window, and deletes it so that the next test starts
// without it.
inline void verifyNoWindowLeft()
{
    const QStringList left = deleteWindowsLeft();
    QVERIFY2(left.isEmpty(), qPrintable(QStringLiteral("windows left: ") + left.join(QStringLiteral(", "))));
}

// The offscreen platform with one screen of width by height logical pixels at the device pixel ratio given,
// described in a file written into folder; empty when the file cannot be written. The platform reads the screen
// when the application is made.
inline QByteArray offscreenPlatform(const QString& folder, int width, int height, int pixelRatio)
{
    const QString screens = QDir(folder).filePath(QStringLiteral("screens.json"));
    QFile file(screens);
    if (!file.open(QIODevice::WriteOnly))
        return QByteArray();
    file.write(
        QStringLiteral("{ \"screens\": [ { \"name\": \"test\", \"x\": 0, \"y\": 0, \"width\": %1, \"height\": %2, "
                       "\"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": %3 } ] }")
            .arg(width)
            .arg(height)
            .arg(pixelRatio)
            .toUtf8());
    return ("offscreen:configfile=" + screens).toLocal8Bit();
}

// The main() of a test that needs one offscreen screen of its own.
template <typename Test> int runOnScreen(int argc, char** argv, int width, int height, int pixelRatio)
{
    QTemporaryDir config;
    const QByteArray platform = offscreenPlatform(config.path(), width, height, pixelRatio);
    if (platform.isEmpty())
        return 1;
    qputenv("QT_QPA_PLATFORM", platform);
    QApplication app(argc, argv);
    Test test;
    return QTest::qExec(&test, argc, argv);
}

} // namespace TestWindows

#endif

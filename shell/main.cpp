#include <QApplication>
#include <QImageReader>
#include <QLibraryInfo>
#include <QLocale>
#include <QPixmap>
#include <QSplashScreen>
#include <QTranslator>

#include "browser/exifhandler.h"
#include "shell/picturemanager.h"
#include "shell/quitsignalnotifier.h"

int main(int argc, char** argv)
{
    Q_INIT_RESOURCE(resources);
    QApplication app(argc, argv);
    // The program ends when its main window closes (PictureManager::closeEvent), not with the last window.
    QApplication::setQuitOnLastWindowClosed(false);
    QuitSignalNotifier quitSignals;
    // Camera photos of 100 megapixels and more are normal; Qt's default limit (256 MB) would refuse them.
    QImageReader::setAllocationLimit(2048);
    // exiv2's XMP parser must be set up once before any thread uses exiv2.
    ExifHandler::initialize();

    QSplashScreen* splash = new QSplashScreen(QPixmap(QStringLiteral(":/splash_screen.png")));
    splash->show();

    const QString locale = QLocale::system().name();
    const QString translations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    QTranslator* ownTranslator = new QTranslator;
    if (ownTranslator->load(QStringLiteral("Pellucidora_") + locale, translations))
        app.installTranslator(ownTranslator);
    QTranslator* qtTranslator = new QTranslator;
    if (qtTranslator->load(QStringLiteral("qt_") + locale, translations))
        app.installTranslator(qtTranslator);

    PictureManager* window = argc > 1 ? new PictureManager(QApplication::style(), QString::fromLocal8Bit(argv[1]))
                                      : new PictureManager(QApplication::style());
    window->show();
    splash->finish(window);
    delete splash;
    quitSignals.watch(window);

    // The splash screen handles events while it waits for the window to show: a window closed then (Ctrl+Q at
    // start-up) would leave the event loop waiting for a window that never comes back.
    const int result = window->isVisible() ? app.exec() : 0;
    // No file is left half written, and no worker thread outlives the application object it posts to: the
    // window waits for the file operations and stops its workers as it goes.
    delete window;

    delete qtTranslator;
    delete ownTranslator;
    return result;
}

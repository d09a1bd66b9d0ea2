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

    QSplashScreen splash(QPixmap(QStringLiteral(":/splash_screen.png")));
    splash.show();

    const QString locale = QLocale::system().name();
    const QString translations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    QTranslator ownTranslator;
    if (ownTranslator.load(QStringLiteral("Pellucidora_") + locale, translations))
        app.installTranslator(&ownTranslator);
    QTranslator qtTranslator;
    if (qtTranslator.load(QStringLiteral("qt_") + locale, translations))
        app.installTranslator(&qtTranslator);

    // Destroyed first, when main returns: it waits for the file operations, then stops the reader, the loader
    // and the searches, so that no file is left half written and no worker thread outlives the application
    // object it posts to.
    PictureManager window = argc > 1 ? PictureManager(QApplication::style(), QString::fromLocal8Bit(argv[1]))
                                     : PictureManager(QApplication::style());
    window.show();
    splash.finish(&window);
    quitSignals.watch(&window);

    // The splash screen handles events while it waits for the window to show: a window closed then (Ctrl+Q at
    // start-up) would leave the event loop waiting for a window that never comes back.
    return window.isVisible() ? app.exec() : 0;
}

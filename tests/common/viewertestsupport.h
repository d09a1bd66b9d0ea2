#ifndef VIEWERTESTSUPPORT_H
#define VIEWERTESTSUPPORT_H

// Shared by the tests that show pictures: a folder of numbered pictures that tell themselves apart by colour and show
// their turn by a white corner, the settings and main window on that folder, and the recorder of what the loader
// posts to the window.

#include <QDir>
#include <QString>

#include "shell/property.h"
#include "shell/viewerevent.h"
#include "tests/common/eventrecorder.h"
#include "tests/common/testpictures.h"
#include "tests/common/testwindows.h"

namespace ViewerTest {

using TestEvents::EventRecorder;
using TestEvents::Saved;
using TestEvents::Shown;
using TestPictures::colourOf;
using TestPictures::numberedImage;
using TestPictures::numberOf;
using TestPictures::quarterCentre;
using TestPictures::whiteQuarter;
using TestWindows::Window;
using TestWindows::windowWaitingForList;

// What the viewer tests keep from the window: its save requests, so that no test file is rewritten.
const QList<int> saveRequests { ViewerEvent::SaveImageType };

inline QString pictureName(int number)
{
    return QStringLiteral("p%1.png").arg(number, 2, 10, QLatin1Char('0'));
}

inline bool writeNumbered(const QDir& dir, int number, const QString& name = QString())
{
    return numberedImage(number).save(dir.filePath(name.isEmpty() ? pictureName(number) : name));
}

// The folder most viewer tests run in: the subfolders "Alpha" and "beta", then the pictures 0 to 4.
inline bool fillNumberedFolder(const QDir& dir)
{
    if (!dir.mkpath(QStringLiteral("Alpha")) || !dir.mkpath(QStringLiteral("beta")))
        return false;
    for (int number = 0; number < 5; ++number)
        if (!writeNumbered(dir, number))
            return false;
    return true;
}

// Settings for a main window on folder, pictures sorted by file name.
inline void prepareSettings(const QString& folder, bool showScaled = true, bool autoSave = false, int delay = 4)
{
    TestWindows::prepareSettings(folder);
    TestWindows::setSetting(QStringLiteral("ShowPictureScalled"), showScaled);
    TestWindows::setSetting(QStringLiteral("AutoSaveImage"), autoSave);
    TestWindows::setSetting(QStringLiteral("SlideShowJumpDelay"), delay);
}

} // namespace ViewerTest

#endif

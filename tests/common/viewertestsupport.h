#ifndef VIEWERTESTSUPPORT_H
#define VIEWERTESTSUPPORT_H

// Shared by the tests that show pictures: a folder of numbered pictures that tell themselves apart by colour and show
// their turn by a white corner, a main window on that folder, and a recorder of what the loader posts to the window.

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QImage>
#include <QList>
#include <QListWidget>
#include <QObject>
#include <QSettings>
#include <QString>
#include <QTest>

#include "shell/imageloadedevent.h"
#include "shell/picturemanager.h"
#include "shell/property.h"
#include "tests/common/testpictures.h"
#include "tests/common/testwindows.h"
#include "viewer/imageloader.h"
#include "viewer/saveimageevent.h"

namespace ViewerTest {

using TestWindows::Window;

inline QColor colourOf(int number)
{
    return QColor::fromHsv((number * 37) % 360, 255, 200);
}

// Picture n: 200 by 100 in its own colour, its top-left quarter white.
inline QImage numberedImage(int number, const QSize& size = QSize(200, 100))
{
    QImage image = TestPictures::plainImage(size, colourOf(number));
    for (int y = 0; y < size.height() / 2; ++y)
        for (int x = 0; x < size.width() / 2; ++x)
            image.setPixelColor(x, y, Qt::white);
    return image;
}

inline QString pictureName(int number)
{
    return QStringLiteral("p%1.png").arg(number, 2, 10, QLatin1Char('0'));
}

inline bool writeNumbered(const QDir& dir, int number, const QString& name = QString())
{
    return numberedImage(number).save(dir.filePath(name.isEmpty() ? pictureName(number) : name));
}

// The quarters in clockwise order: 0 top left, 1 top right, 2 bottom right, 3 bottom left.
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

inline QPoint quarterCentre(const QImage& image, int quarter)
{
    const int x = quarter == 0 || quarter == 3 ? image.width() / 4 : image.width() * 3 / 4;
    const int y = quarter < 2 ? image.height() / 4 : image.height() * 3 / 4;
    return QPoint(x, y);
}

// Which numbered picture an image shows; -1 for a null image, -2 for none of them.
inline int numberOf(const QImage& image, int count = 40)
{
    if (image.isNull())
        return -1;
    for (int quarter = 0; quarter < 4; ++quarter) {
        const QColor shown = image.pixelColor(quarterCentre(image, quarter));
        for (int number = 0; number < count; ++number)
            if (shown.rgb() == colourOf(number).rgb())
                return number;
    }
    return -2;
}

// Where the white quarter is: one step clockwise per quarter turn; -1 when there is none.
inline int whiteQuarter(const QImage& image)
{
    if (image.isNull())
        return -1;
    for (int quarter = 0; quarter < 4; ++quarter)
        if (image.pixelColor(quarterCentre(image, quarter)) == QColor(Qt::white))
            return quarter;
    return -1;
}

struct Shown
{
    int row;
    int number;
    int whiteQuarter;
    QSize size;
    QString currentFile; // the name of the file the picture was read from
};

struct Saved
{
    QList<int> codes;
    QList<QFileInfo> files;
};

// Records every picture the loader posts to the window, and takes every save request (1009) away from the window
// so that no test file is rewritten.
class LoaderRecorder : public QObject
{
public:
    explicit LoaderRecorder(PictureManager* window)
        : m_window(window)
    {
        window->installEventFilter(this);
    }

    QList<Shown> shown;
    QList<qreal> ratios; // the device pixel ratio of each picture shown
    QList<Saved> saved;

    int lastNumber() const { return shown.isEmpty() ? -3 : shown.last().number; }
    QString lastFile() const { return shown.isEmpty() ? QString() : shown.last().currentFile; }
    QList<int> numbers() const
    {
        QList<int> result;
        for (const Shown& picture : shown)
            result.append(picture.number);
        return result;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && event->type() == QEvent::Type(ViewerEvent::ImageLoadedType)) {
            const auto* loaded = static_cast<ImageLoadedEvent*>(event);
            shown.append({ loaded->row(), numberOf(loaded->image()), whiteQuarter(loaded->image()),
                loaded->image().size(), loaded->file().fileName() });
            ratios.append(loaded->image().devicePixelRatio());
        } else if (watched == m_window && event->type() == QEvent::Type(ViewerEvent::SaveImageType)) {
            const auto* save = static_cast<SaveImageEvent*>(event);
            saved.append({ save->operations(), save->files() });
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    PictureManager* m_window;
};

// Settings for a main window on folder, pictures sorted by file name.
inline void prepareSettings(const QString& folder, bool showScaled = true, bool autoSave = false, int delay = 4)
{
    TestWindows::prepareSettings(folder);
    QSettings settings(QStringLiteral("Pellucidora"), QStringLiteral("Pellucidora"));
    settings.setValue(QStringLiteral("ShowPictureScalled"), showScaled);
    settings.setValue(QStringLiteral("AutoSaveImage"), autoSave);
    settings.setValue(QStringLiteral("SlideShowJumpDelay"), delay);
}

// A main window in browser mode on the folder of the settings, once the reader has put all `entries` into the
// list.
inline Window windowOn(int entries)
{
    auto window = std::make_unique<PictureManager>(QApplication::style());
    if (!QTest::qWaitFor([&] { return window->listWidget()->count() == entries; }, 60000))
        qWarning("the list holds %d entries, not %d", int(window->listWidget()->count()), entries);
    return window;
}

} // namespace ViewerTest

#endif

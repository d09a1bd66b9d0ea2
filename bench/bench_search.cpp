// Resident memory over searches that each find every picture of a large folder, run one after another from the
// real main window and closed with "New Search", as a user goes from one search to the next.
//
//   bench_search [--hits N] [--searches K]     (10000 pictures and 3 searches by default)
//
// The folder is made once under /tmp/pellucidora-bench/ (links to one small JPEG). Settings go to a private folder.

#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

#include <malloc.h>

#include "bench/benchsupport.h"
#include "search/searchdialog.h"
#include "search/searchresultdialog.h"
#include "shell/picturemanager.h"
#include "tests/common/testpictures.h"
#include "viewer/displayoperations.h"

namespace {

const QString benchRoot = QStringLiteral("/tmp/pellucidora-bench");

long residentMiB()
{
    const long kib = statusKiB("VmRSS:");
    return kib < 0 ? -1 : kib / 1024;
}

// The resident memory once the allocator has given back what it keeps of freed memory: what is still in use.
long trimmedResidentMiB()
{
    malloc_trim(0);
    return residentMiB();
}

// A folder of count pictures: links to one 320 x 240 JPEG, each of which the search decodes for its thumbnail.
QString pictureFolder(int count)
{
    const QString folder = QStringLiteral("%1/search-%2").arg(benchRoot).arg(count);
    QDir().mkpath(folder);
    const QString original = benchRoot + QStringLiteral("/search-picture.jpg");
    if (!QFileInfo::exists(original))
        TestPictures::photoLikeImage(QSize(320, 240), 7).save(original, "JPEG", 92);
    for (int i = 0; i < count; ++i) {
        const QString link = QDir(folder).filePath(QStringLiteral("P%1.jpg").arg(i, 6, 10, QLatin1Char('0')));
        if (!QFileInfo::exists(link))
            QFile::link(original, link);
    }
    return folder;
}

template <typename T> T* child(QObject* dialog, const char* name)
{
    T* widget = dialog->findChild<T*>(QLatin1String(name));
    if (!widget) {
        std::fprintf(stderr, "no widget %s\n", name);
        std::exit(1);
    }
    return widget;
}

} // namespace

int main(int argc, char** argv)
{
    const OwnHome home;
    QApplication app(argc, argv);

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption hitsOption
        = countOption(QStringLiteral("hits"), QStringLiteral("Pictures in the searched folder."), 10000);
    const QCommandLineOption searchesOption
        = countOption(QStringLiteral("searches"), QStringLiteral("Searches one after another."), 3);
    parser.addOptions({ hitsOption, searchesOption });
    parser.process(app);
    const int hits = parser.value(hitsOption).toInt();
    const int searches = parser.value(searchesOption).toInt();

    const QString folder = pictureFolder(hits);
    const QString empty = home.path() + QStringLiteral("/Empty");
    QDir().mkpath(empty);
    {
        QSettings settings(QStringLiteral("Pellucidora"), QStringLiteral("Pellucidora"));
        settings.setValue(QStringLiteral("PictureDirectory"), empty);
    }
    // Never deleted, as in the program.
    auto* window = new PictureManager(QApplication::style());
    window->show();
    std::printf(
        "bench_search: %d searches over %d pictures, each closed with New Search once finished\n", searches, hits);
    const long startResident = residentMiB();
    std::printf("  before the first search: VmRSS %ld MiB, trimmed %ld MiB\n", startResident, trimmedResidentMiB());

    int searched = 0;
    long firstResident = -1;
    long lastResident = -1;
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, window, [&]() {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* search = qobject_cast<SearchDialog*>(modal)) {
            if (searched > 0) {
                const long resident = residentMiB();
                if (firstResident < 0)
                    firstResident = resident;
                lastResident = resident;
                const long trimmed = trimmedResidentMiB();
                std::printf("  after search %d was closed (%.1f s): VmRSS %ld MiB, trimmed %ld MiB, %d result "
                            "dialogs alive\n",
                    searched, clock.elapsed() / 1000.0, resident, trimmed,
                    int(window->findChildren<SearchResultDialog*>().size()));
            }
            if (searched == searches) {
                poll.stop();
                static_cast<QDialog*>(search)->reject();
                return;
            }
            auto* range = child<QComboBox>(search, "searchRangeComboBox");
            range->insertItem(0, QDir(folder).dirName(), folder);
            range->setCurrentIndex(0);
            child<QPushButton>(search, "searchButton")->click();
        } else if (auto* results = qobject_cast<SearchResultDialog*>(modal)) {
            if (child<QLineEdit>(results, "searchingInLine")->text() != QLatin1String("Search finished"))
                return;
            if (child<QListWidget>(results, "imageView")->count() != hits) {
                std::fprintf(stderr, "search found %d of %d pictures\n",
                    child<QListWidget>(results, "imageView")->count(), hits);
                std::exit(1);
            }
            ++searched;
            child<QPushButton>(results, "newSearchButton")->click();
        }
    });
    poll.start(20);
    QTimer::singleShot(0, window, [window]() { window->displayOperations()->searchSlot(); });
    // Ends once the last search dialog was cancelled and the dialogs closed before it were released, or ten
    // seconds after, for a program that keeps them.
    QTimer done;
    QElapsedTimer sinceLast;
    QObject::connect(&done, &QTimer::timeout, &app, [&]() {
        if (poll.isActive() || QApplication::activeModalWidget())
            return;
        if (!sinceLast.isValid())
            sinceLast.start();
        if (window->findChildren<SearchResultDialog*>().isEmpty() || sinceLast.elapsed() > 10000)
            app.quit();
    });
    done.start(50);
    app.exec();

    const long endResident = residentMiB();
    std::printf("  all closed: VmRSS %ld MiB, trimmed %ld MiB, %d result dialogs alive\n", endResident,
        trimmedResidentMiB(), int(window->findChildren<SearchResultDialog*>().size()));
    std::printf("  growth from the first closed search to the last: %ld MiB (goal: within 100 MB)\n",
        lastResident - firstResident);
    return 0;
}

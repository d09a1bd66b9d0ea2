#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "browser/folderlisting.h"
#include "browser/picturefilefilter.h"

// The one-pass listing of a folder's pictures and folders against the two QDir listings it stands for.
class TestFolderListing : public QObject
{
    Q_OBJECT

private slots:
    void picturesAndFoldersAsQDirLists_data();
    void picturesAndFoldersAsQDirLists();
};

namespace {

QStringList paths(const QList<QFileInfo>& files)
{
    QStringList result;
    for (const QFileInfo& file : files)
        result << file.filePath();
    return result;
}

bool touch(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

} // namespace

void TestFolderListing::picturesAndFoldersAsQDirLists_data()
{
    QTest::addColumn<QString>("relativePath");
    QTest::newRow("odd entries") << QStringLiteral("odd");
    QTest::newRow("the path ends in a slash") << QStringLiteral("odd/");
    QTest::newRow("no such folder") << QStringLiteral("missing");
    QTest::newRow("a file") << QStringLiteral("odd/a.jpg");
}

void TestFolderListing::picturesAndFoldersAsQDirLists()
{
    QFETCH(QString, relativePath);
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QDir odd(dir.filePath(QStringLiteral("odd")));
    QVERIFY(odd.mkpath(QStringLiteral(".")));
    // Every case of the endings, names that only look like pictures, hidden entries, names that sort otherwise by
    // case folding than by lower case, names equal but for case, more of them than a sort does by insertion.
    QStringList names { "a.jpg", "B.JPG", "c.Jpeg", "d.jPeG", "e.png", "f.PnG", "g.bmp", "h.BMP", "i.gif", "j.jpg.txt",
        "jpg", ".k.jpg", "ünïcödé.jpg", "m n.jpeg", "o.jpg.xml", "A.jpg", "İa.jpg", "j.jpg", "ςb.jpg", "σa.jpg",
        "_x.jpg", "[y.jpg", "Ǆz.jpg", "ǆa.jpg", "ǅb.jpg" };
    for (int i = 0; i < 40; ++i) {
        names << QStringLiteral("tie%1.jpg").arg(i % 20);
        if (i % 3 == 0)
            names.last() = names.last().toUpper();
        else if (i % 3 == 1)
            names.last()[0] = u'T';
    }
    for (const QString& name : std::as_const(names))
        QVERIFY(touch(odd.filePath(name)));
    const QByteArray native = QFile::encodeName(odd.path());
    // QTemporaryDir leaves behind what has no QString name, and cannot enter a folder without permissions.
    const QList<QByteArray> noUtf8 { "p\xff\xfe.jpg", "q\xc0\xaf.jpg", "r\xed\xa0\x80.jpg", "s\xf4\x90\x80\x80.jpg",
        "x\xe2\x82.jpg" };
    const auto cleanUp = qScopeGuard([&]() {
        for (const QByteArray& name : noUtf8)
            ::unlink((native + '/' + name).constData());
        ::chmod((native + "/unreadable").constData(), 0700);
    });
    // Names that are no UTF-8, and the UTF-8 of odd characters: a character outside the BMP, a noncharacter, a
    // byte-order mark inside and at the start.
    for (const QByteArray& name : noUtf8
            + QList<QByteArray> {
                "t\xf0\x9f\x98\x80.jpg", "u\xef\xbf\xbe.jpg", "v\xef\xbb\xbf.jpg", "\xef\xbb\xbfw.jpg" }) {
        const int file = ::open((native + '/' + name).constData(), O_WRONLY | O_CREAT, 0644);
        QVERIFY(file >= 0);
        ::close(file);
    }
    for (const char* name : { "folder", "folder.jpg", ".comments", ".hidden", "unreadable", "Folder", "FOLDER" })
        QVERIFY(odd.mkdir(QString::fromUtf8(name)));
    QCOMPARE(::chmod(QFile::encodeName(odd.filePath(QStringLiteral("unreadable"))).constData(), 0), 0);
    QCOMPARE(::mkfifo((native + "/fifo.jpg").constData(), 0644), 0);
    QCOMPARE(::symlink("a.jpg", (native + "/link.jpg").constData()), 0);
    QCOMPARE(::symlink("nothing.jpg", (native + "/broken.jpg").constData()), 0);
    QCOMPARE(::symlink("folder", (native + "/linked folder").constData()), 0);
    QCOMPARE(::symlink("fifo.jpg", (native + "/link to fifo.jpg").constData()), 0);
    QCOMPARE(::symlink("folder", (native + "/folder link.jpg").constData()), 0);

    const QString path = dir.filePath(relativePath);
    const QDir qdir(path);
    const QList<QFileInfo> qdirPictures
        = qdir.entryInfoList(PictureFileFilter::pictureNameFilters(), QDir::Files, QDir::NoSort);
    const QList<QFileInfo> qdirFolders = qdir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
    const FolderListing::Contents contents = FolderListing::picturesAndFolders(path);

    // The same entries, by the same paths, in the same order.
    QCOMPARE(paths(contents.pictures), paths(qdirPictures));
    QCOMPARE(paths(contents.folders), paths(qdirFolders));
    QCOMPARE(contents.picturesAreFiles.size(), contents.pictures.size());
    for (qsizetype i = 0; i < contents.pictures.size(); ++i)
        QCOMPARE(contents.picturesAreFiles.at(i), contents.pictures.at(i).isFile());
    if (relativePath.startsWith(QLatin1String("odd")) && !relativePath.endsWith(QLatin1String(".jpg"))) {
        QCOMPARE(contents.pictures.size(), 66);
        QCOMPARE(contents.folders.size(), 8);
    }
}

QTEST_GUILESS_MAIN(TestFolderListing)
#include "tst_folderlisting.moc"

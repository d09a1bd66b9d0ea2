/*
 * Checks that the name filters from PictureFileFilter, given to QDir::entryList, list JPEG, PNG
 * and BMP files in any letter case. GIF and text files, a bare "jpg", a name that only contains
 * ".jpg" and a folder ending in .jpg are all left out.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "browser/picturefilefilter.h"

class TestPictureFileFilter : public QObject
{
    Q_OBJECT

private slots:
    void listing();
};

void TestPictureFileFilter::listing()
{
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QStringList files { "a.jpg", "b.JPG", "c.jpeg", "d.JPEG", "e.png", "f.bmp", "g.gif", "h.Jpg", "i.txt", "jpg",
        "k.jpg.xml", "l.PNG" };
    for (const QString& name : files) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // The folder's name matches a pattern, but QDir::Files keeps every folder out of the listing.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.jpg")));

    // QDir matches the patterns without regard to case.
    const QStringList listed = QDir(dir.path()).entryList(PictureFileFilter().nameFilters(), QDir::Files, QDir::Name);
    QCOMPARE(listed, (QStringList { "a.jpg", "b.JPG", "c.jpeg", "d.JPEG", "e.png", "f.bmp", "h.Jpg", "l.PNG" }));
}

QTEST_GUILESS_MAIN(TestPictureFileFilter)
#include "tst_picturefilefilter.moc"

/*
 * Checks the turn rules of Rotation: how many quarter turns one code or a list of codes comes to,
 * whether a turn swaps width and height, and where the pixels of a turned image end up. Each test
 * slot runs once per row of its _data slot, and fetches the row's values by column name.
 */
#include <QColor>
#include <QImage>
#include <QTest>

#include "browser/rotation.h"
#include "tests/common/testpictures.h"

// The rotation codes and the quarter-turn rule that the viewer's turns and the saves of turned pictures share.
class TestRotation : public QObject
{
    Q_OBJECT

private slots:
    void turned_data();
    void turned();
    void codesCompose_data();
    void codesCompose();
};

void TestRotation::turned_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("marked");

    // A 4 by 2 picture with its top-left pixel marked, turned clockwise.
    QTest::newRow("90") << 6 << QSize(2, 4) << QPoint(1, 0);
    // A half turn sends the top-left pixel of the 4 by 2 picture to its bottom-right corner, (3,
    // 1), and keeps the size.
    QTest::newRow("180") << 7 << QSize(4, 2) << QPoint(3, 1);
    // Three quarter turns clockwise put the mark at the bottom-left of the 2 by 4 result, (0, 3).
    QTest::newRow("270") << 8 << QSize(2, 4) << QPoint(0, 3);
}

void TestRotation::turned()
{
    QFETCH(int, code);
    QFETCH(QSize, size);
    QFETCH(QPoint, marked);

    QImage image = TestPictures::plainImage(QSize(4, 2), Qt::black);
    image.setPixelColor(0, 0, Qt::white);
    const QImage result = Rotation::turned(image, Rotation::quarterTurns(code));
    QCOMPARE(result.size(), size);
    QCOMPARE(result.pixelColor(marked), QColor(Qt::white));
    // Counting white pixels checks that exactly one stays white. A turn that blended or copied the
    // mark would give another count, since colours are compared exactly.
    int white = 0;
    for (int y = 0; y < result.height(); ++y)
        for (int x = 0; x < result.width(); ++x)
            white += result.pixelColor(x, y) == QColor(Qt::white);
    QCOMPARE(white, 1);
}

// Codes applied one after the other add up; any code but 6, 7 and 8 turns nothing.
void TestRotation::codesCompose_data()
{
    QTest::addColumn<QList<int>>("codes");
    QTest::addColumn<int>("quarterTurns");
    QTest::addColumn<bool>("tradesSides");
    QTest::newRow("none") << QList<int>() << 0 << false;
    QTest::newRow("6 and 6: a half turn") << QList<int> { 6, 6 } << 2 << false;
    // Taking 6 as one quarter, 7 as two and 8 as three, as the turned rows show, this list makes
    // six quarters, which wraps to a half turn.
    QTest::newRow("6, 7 and 8: a half turn") << QList<int> { 6, 7, 8 } << 2 << false;
    QTest::newRow("6, 6, 6: three quarters") << QList<int> { 6, 6, 6 } << 3 << true;
    // Three quarters and one make four, a full turn, so the row expects no turn and no traded
    // sides.
    QTest::newRow("8 and 6: none") << QList<int> { 8, 6 } << 0 << false;
    // Only the exact codes count: -6 is passed over and is not taken as a turn back, so the single
    // 6 is all that remains.
    QTest::newRow("other codes are passed over") << QList<int> { 1, 6, 9, 0, -6 } << 1 << true;
}

void TestRotation::codesCompose()
{
    QFETCH(QList<int>, codes);
    QFETCH(int, quarterTurns);
    QFETCH(bool, tradesSides);
    QCOMPARE(Rotation::quarterTurns(codes), quarterTurns);
    QCOMPARE(Rotation::tradesSides(Rotation::quarterTurns(codes)), tradesSides);
    // A 4 by 3 size becomes 3 by 4 only when the number of quarter turns is odd.
    QCOMPARE(Rotation::turnedSize(QSize(4, 3), quarterTurns), tradesSides ? QSize(3, 4) : QSize(4, 3));
}

QTEST_GUILESS_MAIN(TestRotation)
#include "tst_rotation.moc"

/*
 * Drives ExportTally by hand, without network or files: start() opens a run for a list of cameras,
 * cameraDone() reports one camera's answer, and a signal spy records each finished() with its
 * summary text and success flag. The paths are only strings here. Together the tests fix when a
 * run ends, how its summary is worded and which run an answer belongs to.
 */
#include "api/ExportTally.h"
#include "model/RootItem.h"

#include <QSignalSpy>
#include <QtTest>

using Camera = QSharedPointer<CameraItem>;

class TestExportTally : public QObject
{
    Q_OBJECT

private slots:
    void runEndsWhenEveryCameraAnswered();
    void overlappingRunsAndStrangers();
};

namespace {
// Makes count distinct cameras under root, with serials C0, C1 and so on, ids from 1 and
// consecutive addresses.
QList<Camera> cameras(const QSharedPointer<Item> &root, int count)
{
    QList<Camera> list;
    for (int i = 0; i < count; ++i)
        list.append(Camera::create(i + 1, QStringLiteral("C%1").arg(i),
                                   QHostAddress(0x0a000001u + quint32(i)), std::tm{}, root));
    return list;
}
} // namespace

void TestExportTally::runEndsWhenEveryCameraAnswered()
{
    const QSharedPointer<Item> root = QSharedPointer<RootItem>::create();
    const QList<Camera> cams = cameras(root, 3);
    ExportTally tally;
    QSignalSpy finished(&tally, &ExportTally::finished);

    tally.start(cams, "/tmp/results");
    QVERIFY(tally.isRunning());
    // Answers come out of list order, and an empty path means that the camera wrote no file. Two
    // paths and one empty answer give "2 files" and "1 of 3".
    tally.cameraDone(cams.at(2), "/tmp/results/Camera_C2_x.zip");
    tally.cameraDone(cams.at(0), QString());
    QCOMPARE(finished.count(), 0);
    tally.cameraDone(cams.at(1), "/tmp/results/Camera_C1_x.zip");
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toString(),
             QString("Export Results is done: 2 files written to %1; 1 of 3 cameras wrote none.")
                 .arg(QDir::toNativeSeparators("/tmp/results")));
    // The flag is true only when no camera of the run came back empty.
    QCOMPARE(finished.at(0).at(1).toBool(), false);
    QVERIFY(!tally.isRunning());

    tally.start(cams.mid(0, 1), "/tmp/one");
    tally.cameraDone(cams.at(0), "/tmp/one/a.zip");
    QCOMPARE(finished.last().at(0).toString(),
             QString("Export Results is done: 1 file written to %1.")
                 .arg(QDir::toNativeSeparators("/tmp/one")));
    QCOMPARE(finished.last().at(1).toBool(), true);

    // A run of no cameras ends at once.
    tally.start({}, "/tmp/none");
    // start() itself emits finished() here, since no cameraDone() call will follow.
    QCOMPARE(finished.count(), 3);
    QVERIFY(!tally.isRunning());
}

void TestExportTally::overlappingRunsAndStrangers()
{
    const QSharedPointer<Item> root = QSharedPointer<RootItem>::create();
    const QList<Camera> cams = cameras(root, 3);
    ExportTally tally;
    QSignalSpy finished(&tally, &ExportTally::finished);

    // The runs hold C0 and C1, then C1 and C2, so only C1 belongs to both.
    tally.start(cams.mid(0, 2), "/first");
    tally.start(cams.mid(1, 2), "/second");
    // A camera of no run changes nothing.
    tally.cameraDone(Camera::create(9, "X", QHostAddress(0x0a000009u), std::tm{}, root), "x");
    // The camera of both runs answers the older one first.
    tally.cameraDone(cams.at(1), "/first/b.zip");
    tally.cameraDone(cams.at(0), "/first/a.zip");
    QCOMPARE(finished.count(), 1);
    QVERIFY(finished.at(0).at(0).toString().contains("2 files written to"));
    QVERIFY(finished.at(0).at(0).toString().contains(QDir::toNativeSeparators("/first")));
    tally.cameraDone(cams.at(2), "/second/c.zip");
    // C1's first answer counted for the older run alone. Had it counted for both, C2 would have
    // ended the second run here.
    QCOMPARE(finished.count(), 1);
    tally.cameraDone(cams.at(1), QString());
    QCOMPARE(finished.count(), 2);
    QVERIFY(finished.at(1).at(0).toString().contains("1 of 2 cameras wrote none"));
}

QTEST_GUILESS_MAIN(TestExportTally)
#include "tst_exporttally.moc"

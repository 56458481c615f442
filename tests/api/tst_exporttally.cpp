/*
 * Checks how ExportTally turns the answers of single cameras into one closing message per export
 * run. A run is opened with start and a list of cameras, each cameraDone reports a file path or an
 * empty string for no file, and finished is emitted with the last missing answer. The signal is
 * expected within the call itself, so the spies are read without an event loop.
 */
#include "api/ExportTally.h"
#include "model/RootItem.h"

#include <QSignalSpy>
#include <QTest>

using Camera = QSharedPointer<CameraItem>;

class TestExportTally : public QObject
{
    Q_OBJECT

private slots:
    void runEndsWhenEveryCameraAnswered();
    void overlappingRunsAndStrangers();
};

namespace {
// The arguments of one ExportTally::finished by name.
struct Finished
{
    QString text;
    bool allWritten = false;
};

// Relies on the signal's argument order: the text first, then the flag.
Finished finishedOf(const QList<QVariant> &args)
{
    return {args.at(0).toString(), args.at(1).toBool()};
}

// Builds cameras with serials C0, C1 and so on and consecutive addresses, so that no two are
// alike.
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
    // The answers come out of list order on purpose: only their number may decide the end of the
    // run.
    tally.cameraDone(cams.at(2), "/tmp/results/Camera_C2_x.zip");
    tally.cameraDone(cams.at(0), QString());
    QCOMPARE(finished.count(), 0);
    tally.cameraDone(cams.at(1), "/tmp/results/Camera_C1_x.zip");
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finishedOf(finished.at(0)).text,
             QString("Export Results is done: 2 files written to %1; 1 of 3 cameras wrote none.")
                 .arg(QDir::toNativeSeparators("/tmp/results")));
    QCOMPARE(finishedOf(finished.at(0)).allWritten, false);
    QVERIFY(!tally.isRunning());

    // The same tally is used again after a finished run. With one file the text says "file", and
    // the part about cameras without one is left out.
    tally.start(cams.mid(0, 1), "/tmp/one");
    tally.cameraDone(cams.at(0), "/tmp/one/a.zip");
    QCOMPARE(finishedOf(finished.last()).text,
             QString("Export Results is done: 1 file written to %1.")
                 .arg(QDir::toNativeSeparators("/tmp/one")));
    QCOMPARE(finishedOf(finished.last()).allWritten, true);

    // A run of no cameras ends at once.
    tally.start({}, "/tmp/none");
    // The third signal came from start itself, as no cameraDone can follow for an empty list.
    QCOMPARE(finished.count(), 3);
    QVERIFY(!tally.isRunning());
}

void TestExportTally::overlappingRunsAndStrangers()
{
    const QSharedPointer<Item> root = QSharedPointer<RootItem>::create();
    const QList<Camera> cams = cameras(root, 3);
    ExportTally tally;
    QSignalSpy finished(&tally, &ExportTally::finished);

    // The runs are {C0, C1} and {C1, C2}, so C1 owes an answer to both.
    tally.start(cams.mid(0, 2), "/first");
    tally.start(cams.mid(1, 2), "/second");
    // A camera of no run changes nothing.
    tally.cameraDone(Camera::create(9, "X", QHostAddress(0x0a000009u), std::tm{}, root), "x");
    // The camera of both runs answers the older one first.
    tally.cameraDone(cams.at(1), "/first/b.zip");
    tally.cameraDone(cams.at(0), "/first/a.zip");
    QCOMPARE(finished.count(), 1);
    QVERIFY(finishedOf(finished.at(0)).text.contains("2 files written to"));
    QVERIFY(finishedOf(finished.at(0)).text.contains(QDir::toNativeSeparators("/first")));
    tally.cameraDone(cams.at(2), "/second/c.zip");
    // The second run still waits for C1. Had C1's first answer counted for both runs, this one
    // would have ended here.
    QCOMPARE(finished.count(), 1);
    tally.cameraDone(cams.at(1), QString());
    QCOMPARE(finished.count(), 2);
    // The empty path went to the second run alone; the first had already ended with two files.
    QVERIFY(finishedOf(finished.at(1)).text.contains("1 of 2 cameras wrote none"));
}

QTEST_GUILESS_MAIN(TestExportTally)
#include "tst_exporttally.moc"

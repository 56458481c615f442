// The update run's per-camera table: states, outcome counts, gathered change notices and the
// failed cameras as CSV, under the model tester.

#include "tests/common/DataChange.h"
#include "update/UpdateRunModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using State = UpdateRunModel::State;

class tst_UpdateRunModel : public QObject
{
    Q_OBJECT

private slots:
    void statesAndOutcome();
    void changesAreAnnouncedTogether();
    void endedCamerasStayEnded();
    void failedCsv();
};

namespace {
QList<QPair<QString, QString>> fleet(int count)
{
    QList<QPair<QString, QString>> cameras;
    for (int i = 0; i < count; ++i)
        cameras.append(
            {QStringLiteral("SN%1").arg(100000 + i), QStringLiteral("10.0.0.%1").arg(i)});
    return cameras;
}

QString cell(const UpdateRunModel &model, int row, int column)
{
    return model.index(row, column).data().toString();
}
} // namespace

void tst_UpdateRunModel::statesAndOutcome()
{
    UpdateRunModel model;
    // The tester listens to the model's signals and checks its consistency after each of them,
    // turning a broken rule into a test failure at once.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.reset(fleet(5));
    QCOMPARE(model.rowCount(), 5);
    QCOMPARE(model.columnCount(), 4);
    QCOMPARE(model.headerData(UpdateRunModel::StateColumn, Qt::Horizontal).toString(),
             QStringLiteral("State"));
    QCOMPARE(cell(model, 3, UpdateRunModel::SerialColumn), QStringLiteral("SN100003"));
    QCOMPARE(cell(model, 3, UpdateRunModel::AddressColumn), QStringLiteral("10.0.0.3"));
    QCOMPARE(cell(model, 3, UpdateRunModel::StateColumn), QStringLiteral("waiting"));

    // Rows 3 and 4 are left waiting, so the run cannot count as ended yet.
    model.setProgress(0, State::Connecting);
    model.setProgress(1, State::Sending, 42);
    model.setProgress(2, State::Applying);
    QCOMPARE(cell(model, 0, UpdateRunModel::StateColumn), QStringLiteral("connecting"));
    QCOMPARE(cell(model, 1, UpdateRunModel::StateColumn), QStringLiteral("sending 42 %"));
    QCOMPARE(cell(model, 2, UpdateRunModel::StateColumn), QStringLiteral("applying"));
    QVERIFY(!model.allEnded());

    model.setOutcome(0, State::Updated, "Updated");
    model.setOutcome(1, State::Failed, "Invalid user/password");
    model.setOutcome(2, State::Stopped, "Stopped");
    // Row 3 goes from waiting straight to an end, without any progress report before it.
    model.setOutcome(3, State::Failed, "Connection refused by peer.");
    // Rows 1 and 3 are the two failures; row 4 is still waiting and appears in no count. It is
    // missing from unfinishedRows too, which lists cameras that ended without being updated.
    QCOMPARE(model.outcomeText(), QStringLiteral("1 updated, 2 failed, 1 stopped"));
    QCOMPARE(model.unfinishedRows(), QList<int>({1, 2, 3}));
    QVERIFY(!model.allEnded());
    model.setOutcome(4, State::Updated, "Updated");
    QVERIFY(model.allEnded());
    QCOMPARE(cell(model, 1, UpdateRunModel::ResultColumn), QStringLiteral("Invalid user/password"));

    // A new run starts afresh; one without cameras has ended at once.
    model.reset(fleet(2));
    // The stopped part of the text is left out while its count is zero, unlike the other two.
    QCOMPARE(model.outcomeText(), QStringLiteral("0 updated, 0 failed"));
    QVERIFY(!model.allEnded());
    model.reset({});
    QVERIFY(model.allEnded());
}

void tst_UpdateRunModel::changesAreAnnouncedTogether()
{
    UpdateRunModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.reset(fleet(1000));
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    for (int percent = 0; percent < 100; percent += 10) {
        for (int row = 100; row < 900; ++row)
            model.setProgress(row, State::Sending, percent);
    }
    QCOMPARE(changes.size(), 0);
    // One notice for the whole span, on the timer.
    QVERIFY(changes.wait(2000));
    QCOMPARE(changes.size(), 1);
    QCOMPARE(dataChange(changes.at(0)).topLeft, model.index(100, 0));
    QCOMPARE(dataChange(changes.at(0)).bottomRight, model.index(899, UpdateRunModel::ResultColumn));
    // Nothing new, nothing announced.
    model.setProgress(500, State::Sending, 90);
    model.flush();
    QCOMPARE(changes.size(), 1);
    model.setOutcome(7, State::Updated, "Updated");
    model.flush();
    QCOMPARE(changes.size(), 2);
    QCOMPARE(changes.last().at(0).toModelIndex(), model.index(7, 0));
}

void tst_UpdateRunModel::endedCamerasStayEnded()
{
    UpdateRunModel model;
    model.reset(fleet(2));
    model.setOutcome(0, State::Stopped, "Stopped");
    // A late report of the same camera, or a second end, changes nothing.
    model.setProgress(0, State::Applying);
    model.setOutcome(0, State::Updated, "Updated");
    // The first end wins: the state and both counts must still be those of the stop.
    QCOMPARE(model.state(0), State::Stopped);
    QCOMPARE(model.stopped(), 1);
    QCOMPARE(model.updated(), 0);
    // Out of range and not an end: ignored.
    model.setOutcome(5, State::Failed, "x");
    model.setOutcome(1, State::Sending, "x");
    QCOMPARE(model.state(1), State::Waiting);
    QCOMPARE(model.failed(), 0);
}

void tst_UpdateRunModel::failedCsv()
{
    UpdateRunModel model;
    // The comma in the second serial forces quoting in the CSV.
    model.reset({{"SN1", "10.0.0.1"}, {"SN,2", "10.0.0.2"}, {"SN3", "10.0.0.3"}});
    model.setOutcome(0, State::Updated, "Updated");
    model.setOutcome(1, State::Failed, "Camera said \"no\"");
    model.setOutcome(2, State::Stopped, "Stopped");
    // The updated camera is left out, while the stopped one is listed beside the failed one. Only
    // fields holding a comma or a quote are quoted, and a quote inside them is doubled.
    QCOMPARE(model.failedCsv(), QByteArray("Serial,Address,State,Reason\n"
                                           "\"SN,2\",10.0.0.2,failed,\"Camera said \"\"no\"\"\"\n"
                                           "SN3,10.0.0.3,stopped,Stopped\n"));
}

QTEST_GUILESS_MAIN(tst_UpdateRunModel)
#include "tst_updaterunmodel.moc"

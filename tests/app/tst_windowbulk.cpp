#include "app/CameraClient.h"
#include "dialogs/BulkDialog.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/common/CameraCategories.h"
#include "tests/common/DialogDriver.h"
#include "tests/common/SimulatorProcess.h"
#include "tests/common/TestNetwork.h"

#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace {

using Camera = QSharedPointer<CameraItem>;

// The value shown for key under the camera's System row, empty when there is none.
QString systemValue(const Camera &cam, const QString &key)
{
    const QSharedPointer<Item> row = cam->systemRow();
    // The first child whose column 0 equals the key wins. The System row must already exist, so
    // callers come here after scanAndLogIn has succeeded.
    for (int i = 0; i < row->childCount(); ++i) {
        if (row->child(i)->data(0).toString() == key)
            return row->child(i)->data(1).toString();
    }
    return QString();
}

// Scans, sets the usual credentials and waits until the categories of every camera
// are read. Empty when count cameras were not found or not read in time.
QList<Camera> scanAndLogIn(CameraClient &window, int count)
{
    formChild<QPushButton>(window, "pbScan")->click();
    // qWaitFor keeps the event loop running while it polls, which lets replies arrive. The count
    // must match exactly: a fourth camera where three are expected also ends in the timeout.
    if (!QTest::qWaitFor([&] { return window.allCameras().size() == count; }, 6000))
        return {};
    formChild<QLineEdit>(window, "leWebUser")->setText("admin");
    formChild<QLineEdit>(window, "leWebPassword")->setText("admin");
    formChild<QPushButton>(window, "pbSetWebCredentials")->click();
    const QList<Camera> cameras = window.allCameras();
    // A function that returns a value cannot use QVERIFY, so a timeout is reported as an empty
    // list and the caller's size comparison fails the test.
    if (!QTest::qWaitFor(
            [&] { return std::all_of(cameras.cbegin(), cameras.cend(), categoriesFilled); }, 10000))
        return {};
    return cameras;
}

} // namespace

class TestWindowBulk : public QObject
{
    Q_OBJECT

public:
    explicit TestWindowBulk(const QString &) {}

private slots:
    void init();
    void cleanup();
    void modifyOnTwoOfThreeCameras();
    void everyOperationReachesTheCameras();
    void enterInThePropertyTableWritesNothing();

private:
    SimulatorProcess sim;
    DialogDriver closer;
};

void TestWindowBulk::init()
{
    REQUIRE_PRIVATE_NETWORK();
    QSettings store;
    // Starts from empty settings, so nothing stored by an earlier window influences this one.
    store.clear();
    closer.reset();
}

void TestWindowBulk::cleanup()
{
    closer.reset();
    // Stopping belongs here and not at the end of a test, because a failed QVERIFY returns from
    // the test early while cleanup still runs.
    sim.stop();
}

void TestWindowBulk::modifyOnTwoOfThreeCameras()
{
    QVERIFY(sim.start({"--cameras", "3", "--log-requests"}));
    CameraClient window;
    const QList<Camera> cameras = scanAndLogIn(window, 3);
    QCOMPARE(cameras.size(), 3);
    // Establishes the starting value 10, without which a later 42 or an unchanged 10 would prove
    // nothing.
    for (const Camera &cam : cameras)
        QCOMPARE(systemValue(cam, "exposure"), QStringLiteral("10"));

    auto *dialog = window.findChild<BulkDialog *>();
    QVERIFY(dialog);
    QVERIFY(!dialog->isVisible());
    formChild<QPushButton>(window, "pbBulkProperty")->click();
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->parentWidget(), &window);

    // The first two of the three, in the window's order.
    auto *available = formChild<QListView>(*dialog, "lvCameras");
    QCOMPARE(available->model()->rowCount(), 3);
    // The Select flag adds to the selection, so row 0 stays selected when row 1 is added.
    for (int row : {0, 1})
        available->selectionModel()->select(available->model()->index(row, 0),
                                            QItemSelectionModel::Select);
    formChild<QPushButton>(*dialog, "pbAdd")->click();
    // A second Bulk Operations while it is open leaves the selection alone.
    formChild<QPushButton>(window, "pbBulkProperty")->click();
    QCOMPARE(formChild<QListView>(*dialog, "lvSelectedCameras")->model()->rowCount(), 2);

    QAbstractItemModel *system = formChild<QTableView>(*dialog, "tvSystemProperties")->model();
    // Looks the row up by name, so the test does not depend on the order of the properties; -1
    // means not found.
    int exposureRow = -1;
    for (int row = 0; row < system->rowCount(); ++row)
        if (system->index(row, 0).data().toString() == QLatin1String("exposure"))
            exposureRow = row;
    QVERIFY(exposureRow >= 0);
    QVERIFY(system->setData(system->index(exposureRow, 1), "42"));
    sim.clearRequests();
    formChild<QPushButton>(*dialog, "pbSystemModify")->click();

    // Both success texts arrive, in one box or in two.
    auto shownTexts = [&] {
        QStringList texts;
        for (const ShownBox &box : closer.boxes)
            texts += box.text.split('\n', Qt::SkipEmptyParts);
        return texts;
    };
    // The texts are compared as whole lines, so they must match what the window shows letter for
    // letter.
    QStringList successes;
    for (int i : {0, 1})
        successes << QStringLiteral("Camera %1 at %2: Changed sytem property 'exposure'")
                         .arg(cameras.at(i)->serial(), cameras.at(i)->addressText());
    QVERIFY(QTest::qWaitFor(
        [&] {
            const QStringList texts = shownTexts();
            return texts.contains(successes.at(0)) && texts.contains(successes.at(1));
        },
        10000));
    // The boxes alone do not show that the log is filled, so the log is waited for separately.
    QVERIFY(sim.waitForRequests(2));
    // Keeps only the writes, as reads may be logged too. Each arg call fills the lowest
    // placeholders left, giving for example "1 /system/exposure exposure=42 200". Comparing full
    // lists also catches a write to the third camera or a repeated one.
    QStringList patched;
    for (const SimulatorProcess::Request &r : sim.requests())
        if (r.method == QLatin1String("PATCH"))
            patched
                << QStringLiteral("%1 %2 %3 %4").arg(r.camera).arg(r.path, r.body).arg(r.status);
    patched.sort();
    QStringList expected;
    for (int i : {0, 1}) {
        // The log numbers cameras by their offset from the simulator's first address, which need
        // not be the window's order: a camera two addresses above the first is number 2.
        const int index = int(cameras.at(i)->address().toIPv4Address() -
                              SimulatorProcess::address(0).toIPv4Address());
        expected << QStringLiteral("%1 /system/exposure exposure=42 200").arg(index);
    }
    expected.sort();
    QCOMPARE(patched, expected);

    // A refresh reads the cameras again: the two hold the new value, the third its own.
    formChild<QPushButton>(window, "pbRefresh")->click();
    QVERIFY(QTest::qWaitFor(
        [&] {
            return systemValue(cameras.at(0), "exposure") == QLatin1String("42") &&
                   systemValue(cameras.at(1), "exposure") == QLatin1String("42");
        },
        10000));
    // The wait above says nothing about the third camera. The pause gives its new reading time to
    // arrive, so the 10 is less likely to be a leftover from before the refresh.
    QTest::qWait(200);
    QCOMPARE(systemValue(cameras.at(2), "exposure"), QStringLiteral("10"));

    // Closing the window closes the dialog.
    window.close();
    QVERIFY(!dialog->isVisible());
}

void TestWindowBulk::everyOperationReachesTheCameras()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("upload.txt");
    QFile upload(file);
    QVERIFY(upload.open(QIODevice::WriteOnly));
    upload.write("AB 1\n");
    upload.close();

    QVERIFY(sim.start({"--cameras", "4", "--log-requests", "--reboot-time", "500"}));
    CameraClient window;
    const QList<Camera> cameras = scanAndLogIn(window, 4);
    QCOMPARE(cameras.size(), 4);
    QVERIFY(sim.waitForRequests(4 * 12));
    QTest::qWait(200); // any late read of the fill lands before the log is cleared
    sim.clearRequests();

    // The dialog's signals as its operations emit them: each restart on a camera of
    // its own, everything else on the fourth.
    auto *dialog = window.findChild<BulkDialog *>();
    QVERIFY(dialog);
    auto indexOf = [&](const Camera &cam) {
        return int(cam->address().toIPv4Address() - SimulatorProcess::address(0).toIPv4Address());
    };
    const Camera other = cameras.at(3);
    emit dialog->reinit(cameras.at(0));
    emit dialog->reset(cameras.at(1));
    emit dialog->reboot(cameras.at(2));
    emit dialog->uploadAccessList(other, "white", file);
    emit dialog->downloadAccessList(other, "white", dir.path());
    emit dialog->setSystemProperties(other, {{"gain", "3"}});
    emit dialog->setANPRProperties(other, {{"country", "FR"}});
    emit dialog->addAccessListEntry(other, "black", "CD 2", true, {}, {}, {}, {}, {});
    emit dialog->deleteAccessListEntry(other, "black", -1, "CD*");
    emit dialog->uploadClassifier(other, "trucks", file, false);
    emit dialog->defaultToClassifier(other, "eu-night");

    QStringList expected{QStringLiteral("%1 POST /camera/reinit").arg(indexOf(cameras.at(0))),
                         QStringLiteral("%1 POST /camera/reset").arg(indexOf(cameras.at(1))),
                         QStringLiteral("%1 POST /camera/reboot").arg(indexOf(cameras.at(2)))};
    for (const char *request :
         {"PUT /access/white/file", "GET /access/white/file", "PATCH /system/gain",
          "PATCH /anpr/country", "POST /access/black", "DELETE /access/black",
          "POST /classifier/file/trucks", "PATCH /classifier/file/eu-night"})
        expected << QStringLiteral("%1 %2").arg(indexOf(other)).arg(QLatin1String(request));
    expected.sort();
    auto seen = [&] {
        QStringList all;
        for (const SimulatorProcess::Request &r : sim.requests())
            if (r.status == 200)
                all << QStringLiteral("%1 %2 %3").arg(r.camera).arg(r.method, r.path);
        all.sort();
        return all;
    };
    QVERIFY(QTest::qWaitFor([&] { return seen().size() >= expected.size(); }, 10000));
    QCOMPARE(seen(), expected);
}

// Enter commits the value typed in the table and a second Enter does nothing: no
// button of the dialog is a default button, so nothing reaches a camera.
void TestWindowBulk::enterInThePropertyTableWritesNothing()
{
    QVERIFY(sim.start({"--cameras", "3", "--log-requests"}));
    CameraClient window;
    const QList<Camera> cameras = scanAndLogIn(window, 3);
    QCOMPARE(cameras.size(), 3);
    QVERIFY(sim.waitForRequests(3 * 12));
    QTest::qWait(300);

    formChild<QPushButton>(window, "pbBulkProperty")->click();
    auto *dialog = window.findChild<BulkDialog *>();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    // Push buttons inside a dialog are autoDefault unless told otherwise, and Enter could then
    // click one. The object name in the message identifies the offender.
    for (QPushButton *button : dialog->findChildren<QPushButton *>())
        QVERIFY2(!button->isDefault() && !button->autoDefault(), qPrintable(button->objectName()));
    auto *available = formChild<QListView>(*dialog, "lvCameras");
    // All three cameras are selected, so a stray Modify would have targets to write to.
    for (int row = 0; row < 3; ++row)
        available->selectionModel()->select(available->model()->index(row, 0),
                                            QItemSelectionModel::Select);
    formChild<QPushButton>(*dialog, "pbAdd")->click();
    QCOMPARE(formChild<QListView>(*dialog, "lvSelectedCameras")->model()->rowCount(), 3);

    auto *table = formChild<QTableView>(*dialog, "tvSystemProperties");
    QAbstractItemModel *system = table->model();
    int exposureRow = -1;
    for (int row = 0; row < system->rowCount(); ++row)
        if (system->index(row, 0).data().toString() == QLatin1String("exposure"))
            exposureRow = row;
    QVERIFY(exposureRow >= 0);
    // A plain QModelIndex is not updated when rows move, so the table's rows must stay as they are
    // until the last use of value.
    const QModelIndex value = system->index(exposureRow, 1);
    table->setFocus();
    table->setCurrentIndex(value);
    sim.clearRequests();
    closer.reset(); // the confirmation of the credentials

    // F2 opens the editor with its text selected; the first Enter commits, the second
    // finds no default button.
    QTest::keyClick(table, Qt::Key_F2);
    // The editor exists only while the cell is being edited, so it can be looked up only after F2.
    auto *editor = table->viewport()->findChild<QLineEdit *>();
    QVERIFY(editor);
    QTest::keyClicks(editor, "42");
    QTest::keyClick(editor, Qt::Key_Return);
    // The commit may be queued until after keyClick returns, hence the retrying comparison.
    QTRY_COMPARE(value.data().toString(), QStringLiteral("42"));
    // Return and the keypad's Enter are different key codes, so both are tried. The filter field
    // is tried too, since a line edit passes Return on to its dialog.
    QTest::keyClick(table, Qt::Key_Return);
    QTest::keyClick(table, Qt::Key_Enter);
    QTest::keyClick(formChild<QLineEdit>(*dialog, "leSystemFilter"), Qt::Key_Return);

    // There is no event to wait for when proving that nothing happens, so a fixed pause gives a
    // stray request time to show up.
    QTest::qWait(1500);
    QStringList reached;
    for (const SimulatorProcess::Request &r : sim.requests())
        reached << QStringLiteral("%1 %2 %3").arg(r.camera).arg(r.method, r.path);
    QCOMPARE(reached, QStringList());
    QCOMPARE(closer.describeAll(), QStringList());
    // The 42 stays in the dialog's table; the cameras in the window still hold 10.
    for (const Camera &cam : cameras)
        QCOMPARE(systemValue(cam, "exposure"), QStringLiteral("10"));
}

int main(int argc, char *argv[])
{
    return runWindowTest<TestWindowBulk>(argc, argv);
}

#include "tst_windowbulk.moc"

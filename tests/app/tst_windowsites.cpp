// Saved sites through the window: saving the tree, opening it in a new window before the cameras
// answer, merging with the Scan's rows, and refusing files that are no site.

#include "app/CameraClient.h"
#include "model/CameraModel.h"
#include "tests/app/TreeWindow.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/common/CameraCategories.h"
#include "tests/common/DialogDriver.h"
#include "tests/common/SimulatorProcess.h"
#include "tests/common/TestNetwork.h"

#include <QFile>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <memory>

namespace {

using Camera = QSharedPointer<CameraItem>;

// Adds access to the input fields by object name; the widget is looked up at each call.
struct Window : TreeWindow
{
    QLineEdit *field(const char *name) { return formChild<QLineEdit>(client, name); }
};

// The text is "not yet seen" until the camera has answered, and a time after that.
QString lastConnection(const Camera &cam)
{
    return cam->lastConnectionRow()->data(1).toString();
}

// Gives the value of the first child with this name, or an empty string if there is none. Two
// missing values therefore compare equal, and callers must check for emptiness themselves.
QString versionValue(const Camera &cam, const QString &key)
{
    const auto version = cam->versionRow();
    for (int i = 0; i < version->childCount(); ++i) {
        if (version->child(i)->data(0).toString() == key)
            return version->child(i)->data(1).toString();
    }
    return {};
}

} // namespace

class TestWindowSites : public QObject
{
    Q_OBJECT

public:
    explicit TestWindowSites(const QString &) {}

private slots:
    void init()
    {
        QSettings store;
        // Also forgets the last site, so offerLastSite() can only find one that the running test
        // has saved or opened.
        store.clear();
        closer.reset();
    }
    void cleanup()
    {
        closer.reset();
        sim.stop();
    }
    void savedSiteReopensBeforeItsCamerasAnswer();
    void damagedSiteChangesNothing();

private:
    SimulatorProcess sim;
    DialogDriver closer;
    // Shared by both tests, which use different file names in it; the folder is removed together
    // with the test object.
    QTemporaryDir dir;
};

void TestWindowSites::savedSiteReopensBeforeItsCamerasAnswer()
{
    REQUIRE_PRIVATE_NETWORK();
    const QString path = dir.filePath("plant.site.json");
    // Camera 1 gets a password of its own, so the window has to hold both a shared login and one
    // for a single camera when it saves.
    QVERIFY(sim.start({"--cameras", "3", "--password", "1:s3cret-one"}));
    {
        Window w;
        w.click("pbScan");
        QTRY_COMPARE_WITH_TIMEOUT(w.client.allCameras().size(), 3, 6000);
        w.field("leWebUser")->setText("admin");
        w.field("leWebPassword")->setText("admin");
        w.click("pbSetWebCredentials");
        // Only this camera is selected, so the second password goes to it alone. The user field
        // still holds "admin".
        w.tree->selectionModel()->select(
            qobject_cast<QSortFilterProxyModel *>(w.tree->model())
                ->mapFromSource(w.model->indexOf(w.bySerial("SN100001").data(), 0)),
            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        w.field("leWebPassword")->setText("s3cret-one");
        w.click("pbSetWebCredentialsSelected");
        // Set after the scan, so these values do not affect it; they serve to be found again in
        // the reopened window.
        w.field("leTTL")->setText("3");
        w.field("leProbeAddresses")->setText("127.0.0.40-41");
        QVERIFY(w.client.saveSite(path));
    }
    // With no camera running, whatever the next window lists can only come from the file.
    sim.stop();

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    // The quotes around admin limit the search to a complete JSON string.
    for (const char *secret : {"s3cret-one", "password", "\"admin\""})
        QVERIFY2(!saved.contains(secret), secret);
    // Shows that the file does hold camera data, as the searches above would also succeed on an
    // empty one.
    QVERIFY(saved.contains("\"uname\": \"cam1\""));

    // A restart: the new window offers the site it was saved to and lists its cameras at once.
    Window w;
    // The shared login is set while the list is still empty, so it has to apply to cameras added
    // later.
    w.field("leWebUser")->setText("admin");
    w.field("leWebPassword")->setText("admin");
    w.click("pbSetWebCredentials");
    closer.reset();
    // The answer is queued after the reset and before the offer, because the question is asked
    // inside offerLastSite().
    closer.answers = {QMessageBox::Yes};
    w.client.offerLastSite();
    QCOMPARE(closer.boxes.size(), 1);
    QCOMPARE(closer.boxes.first().title, QStringLiteral("Open Site"));
    QCOMPARE(w.client.allCameras().size(), 3);
    for (const Camera &cam : w.client.allCameras())
        QCOMPARE(lastConnection(cam), QStringLiteral("not yet seen"));
    QCOMPARE(versionValue(w.bySerial("SN100002"), "uname"), QStringLiteral("cam2"));
    QCOMPARE(w.field("leTTL")->text(), QStringLiteral("3"));
    QCOMPARE(w.field("leProbeAddresses")->text(), QStringLiteral("127.0.0.40-41"));

    // Camera 2 takes no probe: it stays unseen, and nothing but probes ever reaches it.
    SimulatorProcess log;
    // No camera has its own password this time, so the shared login fits camera 1 as well.
    QVERIFY(log.start({"--log", "--cameras", "3", "--fault", "2:no-discovery"}));
    w.click("pbScan");
    QTRY_VERIFY_WITH_TIMEOUT(categoriesFilled(w.bySerial("SN100000")), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(categoriesFilled(w.bySerial("SN100001")), 10000);
    QTest::qWait(500); // the third never answers discovery: time it would have had
    // Cameras that answer join the rows from the file. Added as new ones, the two would make 5
    // instead of 3.
    QCOMPARE(w.client.allCameras().size(), 3);
    QCOMPARE(lastConnection(w.bySerial("SN100002")), QStringLiteral("not yet seen"));
    QVERIFY(lastConnection(w.bySerial("SN100000")).startsWith("20"));
    QCOMPARE(versionValue(w.bySerial("SN100000"), "model"),
             versionValue(w.bySerial("SN100001"), "model"));
    // Without this, the comparison above would also hold for two empty values.
    QVERIFY(!versionValue(w.bySerial("SN100000"), "model").isEmpty());
    for (const QString &line : log.logLines())
        QVERIFY2(!line.contains(" 127.0.0.4 "), qPrintable(line));
    // Credentials of single cameras are not in the file: camera 1 logs in with the shared ones.
    QVERIFY(log.countLogLines("127.0.0.3", "POST", "/login", "200") >= 1);
}

void TestWindowSites::damagedSiteChangesNothing()
{
    const QString path = dir.filePath("damaged.site.json");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The first camera is valid and only the second lacks an address, so a reader that applied
    // entries as it went would leave camera A and a TTL of 9 behind.
    file.write(R"({"format":"camera-discovery-site","version":1,"scan":{"ttl":"9"},)"
               R"("cameras":[{"serial":"A","address":"192.0.2.1"},{"serial":"B"}]})");
    file.close();
    Window w;
    w.field("leTTL")->setText("1");
    QVERIFY(!w.client.openSite(path));
    QCOMPARE(closer.boxes.size(), 1);
    QCOMPARE(closer.boxes.first().icon, QMessageBox::Critical);
    QCOMPARE(closer.boxes.first().title, QStringLiteral("Open Site failed"));
    // The message counts from 1: camera 2 is the entry with serial B.
    QVERIFY2(closer.boxes.first().text.endsWith(": camera 2 has no valid address."),
             qPrintable(closer.boxes.first().text));
    // Plain text keeps characters in the path or the file from being shown as markup.
    QCOMPARE(closer.boxes.first().textFormat, Qt::PlainText);
    QCOMPARE(w.client.allCameras().size(), 0);
    QCOMPARE(w.field("leTTL")->text(), QStringLiteral("1"));
    // Not offered at the next start either.
    closer.reset();
    // A refused file must not be remembered as the last site, so no question appears.
    w.client.offerLastSite();
    QCOMPARE(closer.boxes.size(), 0);
}

int main(int argc, char *argv[])
{
    return runWindowTest<TestWindowSites>(argc, argv);
}

#include "tst_windowsites.moc"

// Credentials of single cameras, set through the window on the cameras selected in the tree,
// against simulated cameras with passwords of their own.

#include "app/CameraClient.h"
#include "model/CameraModel.h"
#include "tests/app/TreeWindow.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/common/CameraCategories.h"
#include "tests/common/DialogDriver.h"
#include "tests/common/SimulatorProcess.h"
#include "tests/common/TestNetwork.h"

#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSortFilterProxyModel>
#include <QTest>
#include <QTreeView>
#include <QUrlQuery>

#include <memory>

namespace {

using Camera = QSharedPointer<CameraItem>;

// Builds on TreeWindow's client, tree, proxy and model, and names a camera by its number in the
// simulator, so that a test never depends on the order in which cameras were found.
struct Window : TreeWindow
{
    void type(const char *field, const QString &text)
    {
        formChild<QLineEdit>(client, field)->setText(text);
    }

    // Waits up to 6 s for at least count cameras and then asks for exactly count, so that a
    // surplus camera fails the scan as a missing one does.
    bool scanFor(int count)
    {
        click("pbScan");
        return QTest::qWaitFor([&] { return client.allCameras().size() >= count; }, 6000) &&
               client.allCameras().size() == count;
    }

    // Camera 0 has the serial SN100000 and camera 2 has SN100002.
    Camera camera(int index) const { return bySerial(QStringLiteral("SN%1").arg(100000 + index)); }

    // Selects exactly these cameras' rows in the tree.
    void select(const QList<int> &indexes)
    {
        // The calls below add to the selection, so rows left from an earlier call would get the
        // credentials too.
        tree->selectionModel()->clearSelection();
        // The selection belongs to the tree, which shows the proxy: an index of the source model
        // has to be mapped first.
        for (int index : indexes)
            tree->selectionModel()->select(
                proxy->mapFromSource(model->indexOf(camera(index).data(), 0)),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // Gives the selected cameras these Web-API credentials of their own.
    void setOwn(const QList<int> &indexes, const QString &user, const QString &password)
    {
        // The selection has to stand before the click, which acts on the rows selected at that
        // moment. The two fields keep this camera's values afterwards, so a test that goes on to
        // set shared credentials types both again.
        select(indexes);
        type("leWebUser", user);
        type("leWebPassword", password);
        click("pbSetWebCredentialsSelected");
    }

    // An index of the source model, not of the proxy, so it holds however the tree sorts.
    QModelIndex rowOf(int index) const { return model->indexOf(camera(index).data(), 0); }
};

// Reads the password out of the form-encoded body of a login. Full decoding turns an escaped
// character back into itself: bravo%2B1 gives "bravo+1".
QString passwordOf(const SimulatorProcess::Request &login)
{
    return QUrlQuery(QString::fromUtf8(login.body)).queryItemValue("password", QUrl::FullyDecoded);
}

// Every text the model shows in a column or tool tip, at any depth.
void collectTexts(const QAbstractItemModel *model, const QModelIndex &parent, QStringList &out)
{
    for (int row = 0; row < model->rowCount(parent); ++row) {
        for (int column = 0; column < model->columnCount(parent); ++column) {
            const QModelIndex index = model->index(row, column, parent);
            out.append(index.data(Qt::DisplayRole).toString());
            out.append(index.data(Qt::ToolTipRole).toString());
        }
        // Children hang below column 0, the usual place in Qt's tree models. The recursion ends at
        // a row without children, where both loops have nothing to do.
        collectTexts(model, model->index(row, 0, parent), out);
    }
}

} // namespace

class TestOwnCredentials : public QObject
{
    Q_OBJECT

public:
    explicit TestOwnCredentials(const QString &) {}

private slots:
    // Runs before each test function. Settings kept by an earlier window would otherwise fill the
    // form of the next one.
    void init()
    {
        QSettings store;
        store.clear();
        closer.reset();
    }
    // Qt Test calls this after a failed or skipped test as well. The test's own Window is a local
    // and already gone by then, so the simulator outlives its client.
    void cleanup()
    {
        closer.reset();
        sim.stop();
    }

    void eachCameraLogsInWithItsOwn();
    void wrongOwnPasswordIsThatCamerasError();
    void nothingSelectedSetsNothing_data();
    void nothingSelectedSetsNothing();

private:
    SimulatorProcess sim;
    // Keeps the message boxes that appeared in boxes, where the tests read title, text and icon
    // afterwards.
    DialogDriver closer;
};

// Cameras 0 and 1 get passwords of their own and camera 2 the shared one. The request log then
// tells which password reached which camera.
void TestOwnCredentials::eachCameraLogsInWithItsOwn()
{
    REQUIRE_PRIVATE_NETWORK();
    // Camera 1 differs in user and password, and the plus sign in its password only arrives intact
    // if the login body is encoded properly.
    QVERIFY(sim.start({"--log-requests", "--cameras", "3", "--password", "0:alpha-0", "--password",
                       "1:bravo+1", "--user", "1:installer"}));
    Window w;
    QVERIFY(w.scanFor(3));

    // Cameras 0 and 1 get their own before any shared credentials exist: they log in alone.
    w.setOwn({0}, "admin", "alpha-0");
    w.setOwn({1}, "installer", "bravo+1");
    QVERIFY(QTest::qWaitFor(
        [&] { return categoriesFilled(w.camera(0)) && categoriesFilled(w.camera(1)); }, 10000));
    // Camera 2 has no credentials at this point, so a login there would mean that those of a
    // neighbour had leaked to it.
    QVERIFY(sim.requests(2, "/login").isEmpty());

    // The rest keep the Configuration tab's.
    w.type("leWebUser", "admin");
    w.type("leWebPassword", "admin");
    w.click("pbSetWebCredentials");
    QVERIFY(QTest::qWaitFor([&] { return categoriesFilled(w.camera(2)); }, 10000));
    // Let the availability task's logins come in too.
    QTest::qWait(600);

    const QString expected[] = {"alpha-0", "bravo+1", "admin"};
    for (int i = 0; i < 3; ++i) {
        // Checked for being empty first, because the loop below would pass without a single login.
        const auto logins = sim.requests(i, "/login");
        QVERIFY2(!logins.isEmpty(), qPrintable(QString::number(i)));
        for (const auto &login : logins) {
            QCOMPARE(passwordOf(login), expected[i]);
            QCOMPARE(login.status, 200);
        }
    }
    // Covers requests of every kind, not just logins: none may have been turned away on the way to
    // the right credentials.
    for (const auto &request : sim.requests())
        QVERIFY2(request.status < 400, qPrintable(request.path));

    // The tree marks the two, without a password anywhere.
    QVERIFY(w.rowOf(0).data().toString().endsWith("(own credentials)"));
    QVERIFY(w.rowOf(1).data().toString().endsWith("(own credentials)"));
    QCOMPARE(w.rowOf(2).data().toString(), QStringLiteral("Camera #3"));
    QCOMPARE(w.rowOf(1).data(Qt::ToolTipRole).toString(),
             QStringLiteral("Own credentials: Web-API as \"installer\""));
    // Taken from the source model, so the check does not depend on what the tree shows or has
    // expanded.
    QStringList texts;
    collectTexts(w.model, QModelIndex(), texts);
    for (const QString &text : std::as_const(texts)) {
        QVERIFY2(!text.contains("alpha-0"), qPrintable(text));
        QVERIFY2(!text.contains("bravo+1"), qPrintable(text));
    }
}

// A refused password of its own must stay with camera 0: no fallback to the shared password, and
// no effect on camera 1.
void TestOwnCredentials::wrongOwnPasswordIsThatCamerasError()
{
    REQUIRE_PRIVATE_NETWORK();
    QVERIFY(sim.start({"--log-requests", "--cameras", "2"}));
    Window w;
    QVERIFY(w.scanFor(2));
    w.type("leWebUser", "admin");
    w.type("leWebPassword", "admin");
    w.click("pbSetWebCredentials");
    QVERIFY(QTest::qWaitFor(
        [&] { return categoriesFilled(w.camera(0)) && categoriesFilled(w.camera(1)); }, 10000));
    // Logins from here on belong to the wrong password. With before at 3, the checks below start
    // at entry 3, the fourth login.
    const qsizetype before = sim.requests(0, "/login").size();

    w.setOwn({0}, "admin", "mistyped");
    QVERIFY(QTest::qWaitFor(
        [&] {
            // Other boxes may have been recorded ahead of the error, so the whole list is searched
            // rather than its first entry.
            for (const ShownBox &box : closer.boxes) {
                if (box.title == "1 Error")
                    return true;
            }
            return false;
        },
        10000));
    const QString errors = closer.describeAll().join('\n');
    QVERIFY2(errors.contains("Camera SN100000 at 127.0.0.2: HTTP Error: 401"), qPrintable(errors));
    QVERIFY2(!errors.contains("SN100001"), qPrintable(errors));

    // The availability task tries again with the same wrong password, never the shared one.
    QVERIFY(QTest::qWaitFor([&] { return sim.requests(0, "/login").size() >= before + 2; }, 8000));
    const auto logins = sim.requests(0, "/login");
    for (qsizetype i = before; i < logins.size(); ++i) {
        QCOMPARE(passwordOf(logins.at(i)), QStringLiteral("mistyped"));
        QCOMPARE(logins.at(i).status, 401);
    }
    for (const auto &login : sim.requests(1, "/login"))
        QCOMPARE(passwordOf(login), QStringLiteral("admin"));
    QTRY_VERIFY(w.camera(0)->isUnavailable());
    QVERIFY(!w.camera(1)->isUnavailable());

    // Back to the shared credentials: it logs in with those again.
    w.click("pbClearWebCredentialsSelected");
    // Waiting for the camera to be available again makes sure that the last login in the log is
    // one made after the switch.
    QTRY_VERIFY_WITH_TIMEOUT(!w.camera(0)->isUnavailable(), 10000);
    QCOMPARE(passwordOf(sim.requests(0, "/login").last()), QStringLiteral("admin"));
    QCOMPARE(w.rowOf(0).data().toString(), QStringLiteral("Camera #1"));
}

void TestOwnCredentials::nothingSelectedSetsNothing_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("title");
    QTest::newRow("web, none selected") << "pbSetWebCredentialsSelected"
                                        << "admin"
                                        << "No Cameras Selected";
    // The empty user marks the one row where the test selects a camera, so that the box can only
    // be about the credentials.
    QTest::newRow("web, empty user")
        << "pbSetWebCredentialsSelected" << QString() << "Empty Credentials";
    QTest::newRow("update, none selected") << "pbSetAdminCredentialsSelected"
                                           << "admin"
                                           << "No Cameras Selected";
    QTest::newRow("shared again, none selected") << "pbClearWebCredentialsSelected"
                                                 << "admin"
                                                 << "No Cameras Selected";
}

void TestOwnCredentials::nothingSelectedSetsNothing()
{
    QFETCH(QString, button);
    QFETCH(QString, user);
    QFETCH(QString, title);
    REQUIRE_PRIVATE_NETWORK();
    QVERIFY(sim.start({"--log-requests", "--cameras", "1"}));
    Window w;
    QVERIFY(w.scanFor(1));
    if (user.isEmpty())
        w.select({0});
    // Both pairs of fields are filled whichever button the row names, so one body serves the
    // Web-API and the update buttons.
    for (const char *field : {"leWebUser", "leUser"})
        w.type(field, user);
    for (const char *field : {"leWebPassword", "lePassword"})
        w.type(field, "secret");
    w.click(button.toLatin1().constData());
    // Read without waiting: the box has to open and be answered within the click.
    QCOMPARE(closer.boxes.size(), 1);
    QCOMPARE(closer.boxes.first().title, title);
    QCOMPARE(closer.boxes.first().icon, QMessageBox::Warning);
    // Leaves time for a login that should not come; checked at once, the empty log would prove
    // little.
    QTest::qWait(300);
    QVERIFY(sim.requests().isEmpty());
    QCOMPARE(w.rowOf(0).data().toString(), QStringLiteral("Camera #1"));
}

int main(int argc, char *argv[])
{
    return runWindowTest<TestOwnCredentials>(argc, argv);
}

#include "tst_owncredentials.moc"

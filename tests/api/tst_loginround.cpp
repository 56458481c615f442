/*
 * Feeds logins, error texts and connection errors straight into a LoginRound and checks what comes
 * out, with no network involved. Two signal spies record the output: finished carries the outcome
 * of the round, released gives back texts that the round had held. The table-driven test replays
 * short event scripts on three cameras, while the other test starts one round object three times.
 * Signals are counted right after the calls, without waiting, so the round has to emit them
 * synchronously.
 */
#include "api/ClientTexts.h"
#include "api/LoginRound.h"
#include "model/CameraItem.h"

#include <QSignalSpy>
#include <QTest>

namespace {

using Camera = QSharedPointer<CameraItem>;

Camera camera(int n, const QString &serial)
{
    std::tm t{};
    return Camera::create(n, serial, QHostAddress(QStringLiteral("10.0.0.%1").arg(n)), t,
                          QSharedPointer<Item>());
}

// Error texts must carry the camera's prefix, since takeError() gets nothing but the text to tell
// which camera it is about.
QString text(const Camera &cam, const QString &rest)
{
    return ClientTexts::cameraText(*cam, rest);
}

} // namespace

// The outcome of one press, event by event: "L<n>" camera n logged in, "E<n>:<text>" an
// error text about camera n, "C<n>" its connection error, "X:<text>" a text about no
// camera of the round.
class TestLoginRound : public QObject
{
    Q_OBJECT

private slots:
    void outcome_data();
    void outcome();
    void newPressReplacesTheRound();
};

void TestLoginRound::outcome_data()
{
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("summary"); // "" while the round still waits
    // Texts expected from released, in order. An "X" text doesn't belong here: it is refused at
    // once, so it is never held or released.
    QTest::addColumn<QStringList>("shownAsUsual");

    const QString head = "Credentials for the Web-API have been updated.\n\n";
    QTest::newRow("every camera logs in")
        << QStringList{"L1", "L2", "L3"} << head + "3 of 3 cameras logged in." << QStringList();
    // E1 is held, C1 turns it into camera 1's failure, and L3 settles the last camera: 2 of 3,
    // with the held text as the reason.
    QTest::newRow("one refused, in answer order")
        << QStringList{"L2", "E1:HTTP Error: 401 - Unauthorized", "C1", "L3"}
        << head + "2 of 3 cameras logged in.\n1 failed:\n"
                  "Camera SN1 at 10.0.0.1: HTTP Error: 401 - Unauthorized"
        << QStringList();
    QTest::newRow("waits for the last camera")
        << QStringList{"L1", "L2"} << QString() << QStringList();
    // A read that failed before the login answered is no login outcome: shown as usual.
    QTest::newRow("an earlier failure of a camera that then logs in")
        << QStringList{"E2:HTTP Error: 404 - Not Found", "L2", "L1", "L3"}
        << head + "3 of 3 cameras logged in."
        << QStringList{"Camera SN2 at 10.0.0.2: HTTP Error: 404 - Not Found"};
    QTest::newRow("the last text before the connection error is the reason")
        << QStringList{"E3:first", "E3:second", "C3", "L1", "L2"}
        << head + "2 of 3 cameras logged in.\n1 failed:\nCamera SN3 at 10.0.0.3: second"
        << QStringList{"Camera SN3 at 10.0.0.3: first"};
    QTest::newRow("texts about other cameras are not held")
        << QStringList{"X:Camera SN9 at 10.0.0.9: refused", "L1", "L2", "L3"}
        << head + "3 of 3 cameras logged in." << QStringList();
}

void TestLoginRound::outcome()
{
    QFETCH(QStringList, events);
    QFETCH(QString, summary);
    QFETCH(QStringList, shownAsUsual);
    const QList<Camera> cameras{camera(1, "SN1"), camera(2, "SN2"), camera(3, "SN3")};
    LoginRound round;
    QSignalSpy finished(&round, &LoginRound::finished);
    QSignalSpy released(&round, &LoginRound::released);
    round.start(cameras);
    QVERIFY(round.running());
    QStringList notHeld;
    for (const QString &event : events) {
        // Cuts at the first colon only, so "E1:HTTP Error: 401 - Unauthorized" keeps its inner
        // colon. "L1" gives an empty string.
        const QString rest = event.section(':', 1);
        if (event.startsWith('X')) {
            if (!round.takeError(rest))
                notHeld << rest;
            continue;
        }
        // A single digit counted from 1: "E3:second" gives 3, so index 2. A script can't name a
        // camera beyond the list.
        const Camera cam = cameras.at(event.mid(1, 1).toInt() - 1);
        if (event.startsWith('L'))
            round.onLoggedIn(cam);
        else if (event.startsWith('C'))
            round.onConnectionError(cam);
        else
            QVERIFY(round.takeError(text(cam, rest)));
    }
    QCOMPARE(finished.size(), summary.isEmpty() ? 0 : 1);
    if (!summary.isEmpty()) {
        QCOMPARE(LoginRound::summaryText(finished.first().first().value<LoginRound::Outcome>()),
                 summary);
        QVERIFY(!round.running());
    }
    QStringList given;
    for (const QList<QVariant> &args : released)
        given << args.first().toString();
    QCOMPARE(given, shownAsUsual);
    for (const QString &event : events) {
        // Compares with a one-element list, so a row can hold at most one "X" event.
        if (event.startsWith('X'))
            QCOMPARE(notHeld, QStringList{event.section(':', 1)});
    }
}

void TestLoginRound::newPressReplacesTheRound()
{
    const QList<Camera> cameras{camera(1, "SN1"), camera(2, "SN2")};
    LoginRound round;
    QSignalSpy finished(&round, &LoginRound::finished);
    QSignalSpy released(&round, &LoginRound::released);
    round.start(cameras);
    QVERIFY(round.takeError(text(cameras.at(0), "held")));
    // The held text is given back, the old round ends without an outcome.
    round.start({cameras.at(1)});
    QCOMPARE(released.size(), 1);
    QCOMPARE(released.first().first().toString(), text(cameras.at(0), "held"));
    // Camera 0 belongs only to the replaced round, so its late login must not finish the new one.
    round.onLoggedIn(cameras.at(0));
    QCOMPARE(finished.size(), 0);
    round.onLoggedIn(cameras.at(1));
    QCOMPARE(finished.size(), 1);
    // No cameras: the outcome at once, the plain confirmation.
    round.start({});
    // The spy counts across rounds: one outcome from camera 1's login, one from this empty start.
    QCOMPARE(finished.size(), 2);
    QCOMPARE(LoginRound::summaryText(finished.last().first().value<LoginRound::Outcome>()),
             QString("Credentials for the Web-API have been updated."));
}

QTEST_GUILESS_MAIN(TestLoginRound)
#include "tst_loginround.moc"

/*
 * Checks the bookkeeping of SessionBook directly, with plain ids and pointers in place of requests
 * and cameras. Logins are recorded with loginSent(), requests and announcements are attached to
 * them, and loginEnded() hands back what was attached; run() turns short text scripts into those
 * calls and the results into comparable strings. Further tables cover the choice between sending,
 * waiting and logging in, the handling of a 401, and the cookies kept per address.
 */
#include "api/SessionBook.h"

#include <QObject>
#include <QTest>

using Step = SessionBook::Step;

// Step travels through QVariant in the test table, which needs this declaration at global scope
// and ahead of the first addColumn<Step>.
Q_DECLARE_METATYPE(SessionBook::Step)

namespace {
// Cameras are names to the book, never followed.
const int cameraA = 0;
const int cameraB = 1;
// Two separate objects have two different addresses, and those addresses are the keys; the numbers
// stored there play no part.
const void *const camA = &cameraA;
const void *const camB = &cameraB;

// Every name but "A" means camera B, so a third camera in a script needs a change here.
const void *cameraNamed(const QString &name)
{
    return name == QLatin1String("A") ? camA : camB;
}

// Runs one script against a fresh book. Lines: "login CAM ID CREDENTIALS", "park CAM ID",
// "announce CAM", "end CAM ID"; each "end" adds "ID: waiting ids [announce]" to the result.
QStringList run(const QStringList &script, SessionBook *into = nullptr)
{
    // A caller that passes its own book can question it after the script, as followers() does;
    // otherwise the book lives only for this run.
    SessionBook own;
    SessionBook &book = into ? *into : own;
    QStringList ended;
    for (const QString &line : script) {
        // Words are parted by single spaces, so credentials in a script cannot contain one.
        // Missing words are read with value() and become empty: "announce A" yields id 0, which
        // goes unused.
        const QStringList word = line.split(QLatin1Char(' '));
        const void *cam = cameraNamed(word.value(1));
        const quint32 id = word.value(2).toUInt();
        if (word[0] == QLatin1String("login")) {
            book.loginSent(cam, id, word.value(3).toUtf8());
        } else if (word[0] == QLatin1String("park")) {
            book.park(cam, id);
        } else if (word[0] == QLatin1String("announce")) {
            book.announce(cam);
        } else if (word[0] == QLatin1String("end")) {
            // Ids are written in the order the book returns them, so the comparison also checks
            // the order. A login that hands back nothing gives just "1:".
            const SessionBook::Outcome outcome = book.loginEnded(cam, id);
            QString text = word.value(2) + QLatin1Char(':');
            for (const quint32 waiting : outcome.waiting)
                text += QLatin1Char(' ') + QString::number(waiting);
            if (outcome.announce)
                text += QLatin1String(" announce");
            ended.append(text);
        }
    }
    return ended;
}

// Without a date the cookie gets an invalid QDateTime, which makes it a session cookie that does
// not expire by time.
QNetworkCookie cookie(const QByteArray &name, const QByteArray &value,
                      const QDateTime &expires = QDateTime())
{
    QNetworkCookie made(name, value);
    made.setExpirationDate(expires);
    return made;
}
} // namespace

// The session rules of the Web-API client, without a socket: when a request waits for
// a login, what a login's end hands back, the 401 rule and the cookies kept.
class TestSessionBook : public QObject
{
    Q_OBJECT

private slots:
    void steps_data();
    void steps();
    void logins_data();
    void logins();
    void followers_data();
    void followers();
    void unauthorized_data();
    void unauthorized();
    void cookies_data();
    void cookies();
};

void TestSessionBook::steps_data()
{
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("underWay"); // credentials of the login under way, if any
    QTest::addColumn<Step>("step");
    QTest::newRow("trusted login, none under way") << true << QString() << Step::Send;
    QTest::newRow("trusted login beats one under way") << true << "pw" << Step::Send;
    QTest::newRow("no login") << false << QString() << Step::LogIn;
    QTest::newRow("joins the login under way") << false << "pw" << Step::Wait;
    // steps() always asks with "pw", so "old" under way is a login with other credentials: joining
    // it would tie the request to the wrong ones.
    QTest::newRow("new credentials while a login is under way") << false << "old" << Step::LogIn;
}

void TestSessionBook::steps()
{
    QFETCH(bool, valid);
    QFETCH(QString, underWay);
    QFETCH(Step, step);
    SessionBook book;
    // Tests for null rather than empty, because a null string in the table means that no login is
    // under way.
    if (!underWay.isNull())
        book.loginSent(camA, 7, underWay.toUtf8());
    QCOMPARE(book.stepFor(camA, valid, "pw"), step);
    // Another camera's login changes nothing for this one.
    QCOMPARE(book.stepFor(camB, valid, "pw"), valid ? Step::Send : Step::LogIn);
}

void TestSessionBook::logins_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QStringList>("ended");
    QTest::newRow("what waited comes back in order")
        << QStringList{"login A 1 pw", "park A 10", "park A 11", "end A 1"}
        << QStringList{"1: 10 11"};
    QTest::newRow("announced") << QStringList{"login A 1 pw", "announce A", "end A 1"}
                               << QStringList{"1: announce"};
    // The first end takes the waiting ids out of the book, so a repeated end cannot hand request
    // 10 back twice.
    QTest::newRow("a login ends once")
        << QStringList{"login A 1 pw", "park A 10", "end A 1", "end A 1"}
        << QStringList{"1: 10", "1:"};
    // Login 2 takes over request 10 and the announcement from login 1. The end of login 1
    // therefore yields nothing, and login 2 returns 10, the later 11 and the announcement.
    QTest::newRow("new credentials while a login is under way")
        << QStringList{"login A 1 old", "park A 10", "announce A", "login A 2 new",
                       "park A 11",     "end A 1",   "end A 2"}
        << QStringList{"1:", "2: 10 11 announce"};
    // The answer to login 1 arrives after login 2 has already released request 10, and must not
    // release it again.
    QTest::newRow("superseded login answers last")
        << QStringList{"login A 1 old", "park A 10", "login A 2 new", "end A 2", "end A 1"}
        << QStringList{"2: 10", "1:"};
    // "end B 1" names A's login id under camera B. It returns nothing and leaves A's login alone,
    // so "end A 1" still gives 10: camera and id must both match.
    QTest::newRow("cameras apart")
        << QStringList{"login A 1 pw", "login B 2 pw", "park A 10", "park B 20",
                       "announce B",   "end B 1",      "end A 1",   "end B 2"}
        << QStringList{"1:", "1: 10", "2: 20 announce"};
    // Parking and announcing attach to a login under way. With none recorded they are dropped, and
    // the login sent afterwards does not pick them up.
    QTest::newRow("nothing parks without a login")
        << QStringList{"park A 10", "announce A", "login A 1 pw", "end A 1"} << QStringList{"1:"};
}

void TestSessionBook::logins()
{
    QFETCH(QStringList, script);
    QFETCH(QStringList, ended);
    QCOMPARE(run(script), ended);
}

// A login keeps its connection only when more requests are sure to follow it.
void TestSessionBook::followers_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<bool>("readsAfterLogin");
    QTest::addColumn<bool>("followed");
    QTest::newRow("alone") << QStringList{"login A 1 pw"} << true << false;
    QTest::newRow("requests wait") << QStringList{"login A 1 pw", "park A 10"} << false << true;
    QTest::newRow("announced to a reader")
        << QStringList{"login A 1 pw", "announce A"} << true << true;
    // The announcement alone does not count here: it promises more requests only if reads follow
    // the login. Parked requests count either way, as the row "requests wait" shows.
    QTest::newRow("announced to the availability check")
        << QStringList{"login A 1 pw", "announce A"} << false << false;
    // Request 10 has moved to login 2, so nothing follows login 1 any more, even with reads after
    // the login.
    QTest::newRow("superseded") << QStringList{"login A 1 old", "park A 10", "login A 2 new"}
                                << true << false;
    QTest::newRow("ended") << QStringList{"login A 1 pw", "park A 10", "end A 1"} << true << false;
}

void TestSessionBook::followers()
{
    QFETCH(QStringList, script);
    QFETCH(bool, readsAfterLogin);
    QFETCH(bool, followed);
    SessionBook book;
    run(script, &book);
    // The question is always about login 1 of camera A, so each script has to use that id for the
    // login it examines.
    QCOMPARE(book.followed(camA, 1, readsAfterLogin), followed);
}

void TestSessionBook::unauthorized_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("login");
    QTest::addColumn<bool>("resendable");
    QTest::addColumn<bool>("retried");
    QTest::addColumn<bool>("sessionLost");
    QTest::addColumn<bool>("resends");
    QTest::newRow("a 401 resends once") << 401 << false << true << false << true << true;
    // The retried flag stops a resend loop: the session still counts as lost, but the request is
    // not sent a third time.
    QTest::newRow("the second 401 is reported") << 401 << false << true << true << true << false;
    QTest::newRow("a body sent once is reported")
        << 401 << false << false << false << true << false;
    // The 401 answers the login itself, so there is no session to lose, and resending is ruled out
    // although the request could be repeated.
    QTest::newRow("a refused login is only reported")
        << 401 << true << true << false << false << false;
    QTest::newRow("403 keeps the session") << 403 << false << true << false << false << false;
    QTest::newRow("no answer keeps the session") << -1 << false << true << false << false << false;
}

void TestSessionBook::unauthorized()
{
    QFETCH(int, status);
    QFETCH(bool, login);
    QFETCH(bool, resendable);
    QFETCH(bool, retried);
    QFETCH(bool, sessionLost);
    QFETCH(bool, resends);
    QCOMPARE(SessionBook::sessionLost(status, login), sessionLost);
    QCOMPARE(SessionBook::resends(status, login, resendable, retried), resends);
}

void TestSessionBook::cookies_data()
{
    // A fixed time keeps the expiry rows independent of the clock of the machine that runs them.
    const QDateTime now = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
    QTest::addColumn<QList<QList<QNetworkCookie>>>("replies"); // Set-Cookie of each reply
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QDateTime>("now");
    using Cookies = QList<QNetworkCookie>;
    QTest::newRow("kept") << QList<Cookies>{{cookie("sid", "1"), cookie("lang", "en")}}
                          << QByteArray("sid=1; lang=en") << now;
    // The replaced cookie moves to the end: "sid=1; lang=en" becomes "lang=en; sid=2", and the
    // header comparison depends on that order.
    QTest::newRow("a later reply replaces by name")
        << QList<Cookies>{{cookie("sid", "1"), cookie("lang", "en")}, {cookie("sid", "2")}}
        << QByteArray("lang=en; sid=2") << now;
    QTest::newRow("a reply without cookies keeps them")
        << QList<Cookies>{{cookie("sid", "1")}, {}} << QByteArray("sid=1") << now;
    // An expiry one second before now deletes the stored sid, leaving an empty header.
    QTest::newRow("an expired cookie removes its name")
        << QList<Cookies>{{cookie("sid", "1")}, {cookie("sid", "", now.addSecs(-1))}}
        << QByteArray() << now;
    QTest::newRow("a cookie for later is kept")
        << QList<Cookies>{{cookie("sid", "1", now.addSecs(60))}} << QByteArray("sid=1") << now;
    // Name and value come to 3 + 4094 = 4097 bytes. Only this cookie is dropped; sid from the same
    // reply stays.
    QTest::newRow("an oversized cookie is dropped")
        << QList<Cookies>{{cookie("big", QByteArray(4094, 'x')), cookie("sid", "1")}}
        << QByteArray("sid=1") << now;
    Cookies many;
    // Collects the expected header "c0=v; c1=v; ..." up to c7, so of ten cookies the first eight
    // are kept and c8 and c9 are turned away.
    QByteArray eight;
    for (int i = 0; i < 10; ++i) {
        many.append(cookie("c" + QByteArray::number(i), "v"));
        if (i < 8)
            eight += (i ? "; c" : "c") + QByteArray::number(i) + "=v";
    }
    QTest::newRow("at most eight") << QList<Cookies>{many} << eight << now;
}

void TestSessionBook::cookies()
{
    QFETCH(QList<QList<QNetworkCookie>>, replies);
    QFETCH(QByteArray, header);
    QFETCH(QDateTime, now);
    SessionBook book;
    // The replies go into the same book one after another, since replacing and removing depend on
    // what earlier replies left there.
    for (const QList<QNetworkCookie> &given : std::as_const(replies))
        book.keepCookies(QStringLiteral("10.0.0.1:80"), given, now);
    QCOMPARE(book.cookieHeader(QStringLiteral("10.0.0.1:80")), header);
    // Sent only to the address that set them.
    QCOMPARE(book.cookieHeader(QStringLiteral("10.0.0.2:80")), QByteArray());
    // The port is part of the key, so the same host on another port gets no cookie.
    QCOMPARE(book.cookieHeader(QStringLiteral("10.0.0.1:8080")), QByteArray());
}

// Runs on a QCoreApplication without a GUI, so no display is needed.
QTEST_GUILESS_MAIN(TestSessionBook)
#include "tst_sessionbook.moc"

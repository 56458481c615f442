// The simulator's update service, spoken to over raw TCP with the tool's own packaging.

#include "tests/common/SimulatorProcess.h"
#include "tests/common/TestNetwork.h"
#include "update/SecuredUpdateStream.h"
#include "update/UpdateKeyText.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTest>
#include <QtEndian>

namespace {

// What one upload showed from the sender's side. The defaults describe an attempt that never
// connected: no answer, not closed, no time taken.
struct Outcome
{
    QByteArray answer;
    // True when the connection had ended before the wait ran out, which tells a finished camera
    // from one that stays silent.
    bool closedByCamera = false;
    QAbstractSocket::SocketError error = QAbstractSocket::UnknownSocketError;
    qint64 elapsedMs = 0;
    // Time from the first to the last answer byte.
    qint64 answerSpreadMs = 0;
};

// Fresh random bytes on each run, so a test has to compare against the array it made. Size 0 skips
// the loop and gives an empty array.
QByteArray payload(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

// Packages a file in one call by asking the stream for its whole wire size. For a 10-byte file
// that is 16 bytes of ciphertext, 73 bytes of message, 100 characters of text and, with the 8-byte
// length in front, 108 bytes.
QByteArray wireForm(const QByteArray &file, const QString &password)
{
    QBuffer source;
    source.setData(file);
    source.open(QIODevice::ReadOnly);
    SecuredUpdateStream stream(decodeUpdateKey(deriveUpdateKey(password)), &source);
    return stream.next(stream.wireSize());
}

// Sends wire to the camera's update port and waits for the camera to finish with it.
Outcome upload(int camera, const QByteArray &wire, int waitMs = 10000)
{
    Outcome outcome;
    QTcpSocket socket;
    QElapsedTimer clock;
    clock.start();
    qint64 firstAnswer = -1;
    // The handlers are connected before the socket is, and they run inside the blocking waitFor
    // calls below, so no event loop is needed. An answer that arrives while data is still being
    // written is collected too.
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] {
        // A negative value means nothing has come yet. The spread is measured again for each
        // piece, so an answer in one piece leaves it near 0.
        if (firstAnswer < 0)
            firstAnswer = clock.elapsed();
        outcome.answer += socket.readAll();
        outcome.answerSpreadMs = clock.elapsed() - firstAnswer;
    });
    QObject::connect(&socket, &QTcpSocket::errorOccurred,
                     [&](QAbstractSocket::SocketError error) { outcome.error = error; });
    socket.connectToHost(SimulatorProcess::address(camera), 4799);
    if (!socket.waitForConnected(5000))
        return outcome;
    socket.write(wire);
    // The 5 seconds apply to each step of progress, not to the whole transfer. A camera that
    // closes or resets makes the wait fail and ends the loop, and the state check below then sorts
    // out what happened.
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(5000)) {
    }
    // The loop runs until the camera closes, not until the first bytes arrive, because an answer
    // may come in several pieces. The lower bound of 1 ms covers a deadline that passes between
    // the check and the call.
    QDeadlineTimer deadline(waitMs);
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired())
        socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    // Nothing in this function closes the socket, so a state other than connected means the
    // connection was ended from outside.
    outcome.closedByCamera = socket.state() != QAbstractSocket::ConnectedState;
    // The clock started before connecting, so this covers the connection, the sending and the wait
    // for the close.
    outcome.elapsedMs = clock.elapsed();
    return outcome;
}

} // namespace

// One simulator process serves one data row at a time: each test starts it with its own arguments
// and cleanup() stops it.
class tst_UpdateService : public QObject
{
    Q_OBJECT
    SimulatorProcess sim;

private slots:
    void initTestCase();
    void cleanup();
    void validUpdateIsLoggedWithItsHash_data();
    void validUpdateIsLoggedWithItsHash();
    void verdicts_data();
    void verdicts();
    void faultsShapeTheAnswer_data();
    void faultsShapeTheAnswer();
    void senderGoneIsLoggedTruncated();
    void resetAfterBytes();
    void slowReaderSlowsTheSender();
    void stalledCameraTakesNothing();
    void parallelUploadsAreCheckedTogether();
};

// A failure here makes Qt Test skip all the test functions, so a missing simulator is reported
// once and not for each row.
void tst_UpdateService::initTestCase()
{
    REQUIRE_PRIVATE_NETWORK();
    QVERIFY2(QFile::exists(SimulatorProcess::program()), "camera-sim is not built");
}

// Runs after each data row, also when a failed check made the test return early, so the next
// start() does not meet a running process.
void tst_UpdateService::cleanup()
{
    sim.stop();
}

// A size that is a multiple of 16 gains a full padding block: the empty file becomes 16 bytes of
// ciphertext and 6144 bytes become 6160.
void tst_UpdateService::validUpdateIsLoggedWithItsHash_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("empty file") << 0;
    QTest::newRow("one byte") << 1;
    QTest::newRow("one packaging chunk") << 6144;
    QTest::newRow("several verifier batches") << 300001;
    QTest::newRow("two mebibytes") << 2 * 1024 * 1024;
}

void tst_UpdateService::validUpdateIsLoggedWithItsHash()
{
    QFETCH(int, size);
    QVERIFY(sim.start({"--cameras", "1", "--log"}));
    const QByteArray file = payload(size);
    const Outcome outcome = upload(0, wireForm(file, "admin"));
    QCOMPARE(outcome.answer, QByteArray("0"));
    QVERIFY(outcome.closedByCamera);
    // The hash is taken over the plain file, so a matching log line shows that the camera
    // recovered the content and did not just accept its framing.
    const QString hash = QCryptographicHash::hash(file, QCryptographicHash::Sha256).toHex();
    QVERIFY(
        sim.waitForLogLine(QStringLiteral("cam 0 127.0.0.2 UPDATE %1 %2 0").arg(size).arg(hash)));
}

void tst_UpdateService::verdicts_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QByteArray>("expected");

    // 5000 bytes become 5008 of ciphertext, 5065 of message and 6756 characters of text. The rows
    // below change copies of this 6764-byte form, where text starts at offset 8.
    const QByteArray good = wireForm(payload(5000), "admin");
    // A sender that stalls is answered "truncated" after a short time here.
    const QStringList plain = {"--cameras", "1", "--log", "--update-idle", "300"};
    QTest::newRow("another administrator password")
        << (plain + QStringList{"--admin-password", "0:s3cret"}) << good << QByteArray("-201");
    QTest::newRow("password set per camera")
        << (plain + QStringList{"--admin-password", "0:s3cret"}) << wireForm(payload(10), "s3cret")
        << QByteArray("0");
    // The prefix promises 6756 characters but only 3374 follow, so the camera waits until its idle
    // time is over.
    QTest::newRow("sender stalls before the length")
        << plain << good.left(good.size() / 2) << QByteArray("-202");
    QTest::newRow("sender stalls inside the length prefix")
        << plain << good.left(5) << QByteArray("-202");
    QByteArray letters = good;
    // The plus sign belongs to the standard Base64 alphabet; the URL form uses a minus sign in its
    // place.
    letters[40] = '+';
    QTest::newRow("not Base64url") << plain << letters << QByteArray("-200");
    QByteArray early = good;
    early[20] = '=';
    QTest::newRow("padding inside the text") << plain << early << QByteArray("-200");
    QByteArray marker = good;
    // 0x80 starts with the bits 100000, which encode as 'g'. 'A' stands for six zero bits and
    // turns the marker into 0x00.
    marker[8] = 'A'; // the first six bits of the marker byte
    QTest::newRow("bad marker") << plain << marker << QByteArray("-200");
    QByteArray length = good;
    // Only the prefix changes, from 6756 to 6755; the text behind it stays whole.
    qToBigEndian<qint64>(good.size() - 8 - 1, length.data());
    QTest::newRow("length not a multiple of four") << plain << length << QByteArray("-200");
    QByteArray flipped = good;
    // Offset 200 is text character 192, which starts at message byte 144, inside the ciphertext.
    // The new letter always differs and stays in the alphabet, so the text still decodes and the
    // damage shows only when the content is verified.
    flipped[200] = flipped[200] == 'A' ? 'B' : 'A';
    QTest::newRow("ciphertext changed on the way") << plain << flipped << QByteArray("-201");
}

void tst_UpdateService::verdicts()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, wire);
    QFETCH(QByteArray, expected);
    QVERIFY(sim.start(args));
    const Outcome outcome = upload(0, wire);
    QCOMPARE(outcome.answer, expected);
    QVERIFY(outcome.closedByCamera);
    // An accepted update is logged with its size and hash in place of the dashes, so that row
    // passes by the second condition.
    QVERIFY(
        sim.waitForLogLine(QStringLiteral(" UPDATE - - %1").arg(QString::fromLatin1(expected))) ||
        expected == "0");
}

// The two minimum columns are lower bounds in milliseconds, and 0 sets no bound. Each row sends a
// valid update, so an answer other than 0 comes from the fault.
void tst_UpdateService::faultsShapeTheAnswer_data()
{
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<int>("minElapsedMs");
    QTest::addColumn<int>("minSpreadMs");

    QTest::newRow("a given code") << QStringList{"update-answer=32512"} << QByteArray("32512")
                                  << true << 0 << 0;
    QTest::newRow("a negative given code")
        << QStringList{"update-answer=-1"} << QByteArray("-1") << true << 0 << 0;
    QTest::newRow("letters") << QStringList{"update-letters"} << QByteArray("Update accepted")
                             << true << 0 << 0;
    QTest::newRow("close without answering")
        << QStringList{"update-close"} << QByteArray() << true << 0 << 0;
    QTest::newRow("never answer") << QStringList{"update-silent"} << QByteArray() << false << 0
                                  << 0;
    QTest::newRow("pause before answering")
        << QStringList{"update-pause=400"} << QByteArray("0") << true << 400 << 0;
    // The bound lies 50 ms under the requested gap, since the first piece may be noticed a little
    // late.
    QTest::newRow("answer in two pieces") << QStringList{"update-answer=-201", "update-split=300"}
                                          << QByteArray("-201") << true << 0 << 250;
}

void tst_UpdateService::faultsShapeTheAnswer()
{
    QFETCH(QStringList, faults);
    QFETCH(QByteArray, expected);
    QFETCH(bool, closed);
    QFETCH(int, minElapsedMs);
    QFETCH(int, minSpreadMs);
    // Each fault gets its own option, addressed to camera 0: update-split=300 is passed as --fault
    // 0:update-split=300.
    QStringList args = {"--cameras", "1"};
    for (const QString &fault : faults)
        args << "--fault"
             << "0:" + fault;
    QVERIFY(sim.start(args));
    // A camera that never closes would use up the full wait, so that row gets only 800 ms.
    const Outcome outcome = upload(0, wireForm(payload(3000), "admin"), closed ? 10000 : 800);
    QCOMPARE(outcome.answer, expected);
    QCOMPARE(outcome.closedByCamera, closed);
    QVERIFY2(outcome.elapsedMs >= minElapsedMs, qPrintable(QString::number(outcome.elapsedMs)));
    QVERIFY2(outcome.answerSpreadMs >= minSpreadMs,
             qPrintable(QString::number(outcome.answerSpreadMs)));
}

void tst_UpdateService::senderGoneIsLoggedTruncated()
{
    QVERIFY(sim.start({"--cameras", "1", "--log"}));
    const QByteArray wire = wireForm(payload(100000), "admin");
    QTcpSocket socket;
    socket.connectToHost(SimulatorProcess::address(0), 4799);
    QVERIFY(socket.waitForConnected(5000));
    // A third of the wire form is 44480 of 133440 bytes: the length prefix is complete, the text
    // is not.
    socket.write(wire.left(wire.size() / 3));
    QVERIFY(socket.waitForBytesWritten(5000));
    socket.close();
    // The sender has closed its socket and can read no answer, so the log is where the verdict
    // shows.
    QVERIFY(sim.waitForLogLine("cam 0 127.0.0.2 UPDATE - - -202"));
}

void tst_UpdateService::resetAfterBytes()
{
    QVERIFY(sim.start({"--cameras", "1", "--log", "--fault", "0:update-reset=100000"}));
    // About 5.6 MB of wire form against a reset after 100000 bytes, so the connection breaks while
    // most of the data is still unsent.
    const Outcome outcome = upload(0, wireForm(payload(4 * 1024 * 1024), "admin"));
    QVERIFY(outcome.answer.isEmpty());
    QVERIFY(outcome.closedByCamera);
    // Qt reports a reset by the peer as the remote end closing.
    QCOMPARE(outcome.error, QAbstractSocket::RemoteHostClosedError);
    QVERIFY(sim.waitForLogLine("cam 0 127.0.0.2 UPDATE - - reset"));
}

void tst_UpdateService::slowReaderSlowsTheSender()
{
    // 40 kB at 100 kB/s: about 0.4 s, where an unhindered camera takes a few milliseconds.
    QVERIFY(sim.start({"--cameras", "1", "--fault", "0:update-rate=100000"}));
    const Outcome outcome = upload(0, wireForm(payload(30000), "admin"));
    QCOMPARE(outcome.answer, QByteArray("0"));
    // The 40108 bytes of wire form need about 401 ms at this rate; the bound leaves a quarter of
    // that as slack.
    QVERIFY2(outcome.elapsedMs >= 300, qPrintable(QString::number(outcome.elapsedMs)));
}

void tst_UpdateService::stalledCameraTakesNothing()
{
    QVERIFY(sim.start({"--cameras", "1", "--log", "--fault", "0:update-stall"}));
    QTcpSocket socket;
    socket.connectToHost(SimulatorProcess::address(0), 4799);
    QVERIFY(socket.waitForConnected(5000));
    // Waiting for this line before writing shows that the stall begins with the connection, not
    // with the first data.
    QVERIFY(sim.waitForLogLine("cam 0 127.0.0.2 UPDATE - - stall"));
    // Far more than the buffers on the way hold: most of it stays here, and no answer comes.
    const QByteArray wire = wireForm(payload(8 * 1024 * 1024), "admin");
    socket.write(wire);
    // The event loop has to run here, because the socket passes its data on to the system from
    // there. Without it the check below would hold for any camera.
    QTest::qWait(500);
    QVERIFY2(socket.bytesToWrite() > wire.size() / 2,
             qPrintable(QString::number(socket.bytesToWrite())));
    QCOMPARE(socket.bytesAvailable(), 0);
    QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
}

void tst_UpdateService::parallelUploadsAreCheckedTogether()
{
    const int cameras = 8;
    QVERIFY(sim.start({"--cameras", QString::number(cameras), "--log"}));
    const QByteArray file = payload(2 * 1024 * 1024);
    const QByteArray wire = wireForm(file, "admin");
    QList<QTcpSocket *> sockets;
    QByteArray answers[cameras];
    int done = 0;
    for (int i = 0; i < cameras; ++i) {
        // The sockets work through signals and the event loop, not the blocking calls of upload(),
        // so that all eight transfers can overlap.
        auto *socket = new QTcpSocket(this);
        sockets.append(socket);
        connect(socket, &QTcpSocket::connected, [socket, &wire] { socket->write(wire); });
        // The index is captured by value because it changes with each round, while the array is
        // shared, with one slot for each camera.
        connect(socket, &QTcpSocket::readyRead,
                [socket, &answers, i] { answers[i] += socket->readAll(); });
        connect(socket, &QTcpSocket::disconnected, [&done] { ++done; });
        socket->connectToHost(SimulatorProcess::address(i), 4799);
    }
    // Runs the event loop that drives the sockets. A camera that never closes keeps the count
    // under 8 until the time is up.
    QTRY_COMPARE_WITH_TIMEOUT(done, cameras, 20000);
    for (int i = 0; i < cameras; ++i)
        QCOMPARE(answers[i], QByteArray("0"));
    qDeleteAll(sockets);
}

QTEST_GUILESS_MAIN(tst_UpdateService)
#include "tst_updateservice.moc"

// The tool as a user starts it: the real camera-client binary as a child process, its
// command line and its end on a termination signal.
#include <QFile>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/types.h>

#ifndef CDAS_CLIENT_PATH
#error "CDAS_CLIENT_PATH must name the camera-client executable"
#endif
#ifndef CDAS_PROJECT_VERSION
#error "CDAS_PROJECT_VERSION must be the project's version"
#endif

namespace {

// A temporary settings folder and nothing that names a display, so that a test sees
// neither the user's settings nor the desktop.
QProcessEnvironment toolEnvironment(const QString &configHome)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    return env;
}

// Whether the process has a handler of its own for sig: the SigCgt mask of its status.
bool catchesSignal(qint64 pid, int sig)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (!line.startsWith("SigCgt:"))
            continue;
        bool ok = false;
        const quint64 mask = line.mid(7).trimmed().toULongLong(&ok, 16);
        return ok && (mask & (quint64(1) << (sig - 1)));
    }
    return false;
}

} // namespace

class TestClientProcess : public QObject
{
    Q_OBJECT

private slots:
    void commandLine_data();
    void commandLine();
    void signalEndsAsClose_data();
    void signalEndsAsClose();
};

void TestClientProcess::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("stdoutHas");
    QTest::addColumn<QString>("stderrHas");

    const QString version = QStringLiteral("camera-client (Camera Discovery and Setup) %1\n")
                                .arg(QLatin1String(CDAS_PROJECT_VERSION));
    QTest::newRow("--version") << QStringList{"--version"} << 0 << QStringList{version}
                               << QString();
    QTest::newRow("-v") << QStringList{"-v"} << 0 << QStringList{version} << QString();
    const QStringList helpLines = {"Usage: ",
                                   "-h, --help",
                                   "Print the options and exit.",
                                   "-v, --version",
                                   "Print the name and version and exit.",
                                   "-platform"};
    QTest::newRow("--help") << QStringList{"--help"} << 0 << helpLines << QString();
    QTest::newRow("-h") << QStringList{"-h"} << 0 << helpLines << QString();
    // Refused once Qt has read its own options, so this needs a platform.
    QTest::newRow("unknown option")
        << QStringList{"-platform", "offscreen", "--scan"} << 1 << QStringList()
        << QStringLiteral("camera-client: Unknown option 'scan'.\n"
                          "Try 'camera-client --help' for the options.\n");
    QTest::newRow("argument") << QStringList{"-platform", "offscreen", "cameras.csv"} << 1
                              << QStringList()
                              << QStringLiteral("camera-client: unexpected argument "
                                                "'cameras.csv'\n");
}

// --help and --version answer without a display (none is in the environment).
void TestClientProcess::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QStringList, stdoutHas);
    QFETCH(QString, stderrHas);

    QTemporaryDir configHome;
    QVERIFY(configHome.isValid());
    QProcess tool;
    tool.setProcessEnvironment(toolEnvironment(configHome.path()));
    tool.start(QStringLiteral(CDAS_CLIENT_PATH), arguments);
    QVERIFY(tool.waitForFinished(30000));
    const QString out = QString::fromLocal8Bit(tool.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(tool.readAllStandardError());
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), exitCode);
    for (const QString &text : stdoutHas)
        QVERIFY2(out.contains(text), qPrintable(text + " not in:\n" + out));
    if (exitCode == 0)
        QVERIFY2(err.isEmpty(), qPrintable(err));
    else
        QVERIFY2(err.contains(stderrHas), qPrintable(err));
    // Nothing was started, so nothing was stored.
    QVERIFY(!QFile::exists(configHome.filePath("Quellon/Marovent.conf")));
}

void TestClientProcess::signalEndsAsClose_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

// The signal ends the tool as File > Close does: settings saved, threads stopped, status 0.
void TestClientProcess::signalEndsAsClose()
{
    QFETCH(int, signalNumber);

    QTemporaryDir configHome;
    QVERIFY(configHome.isValid());
    const QString store = configHome.filePath("Quellon/Marovent.conf");
    {
        // A stored value that is not the form's default: it is read at start and
        // written back at the end, together with every other setting.
        QSettings seeded(store, QSettings::IniFormat);
        seeded.setValue("cameraclient.discovery.multicastport", "4811");
    }

    QProcess tool;
    QProcessEnvironment env = toolEnvironment(configHome.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    tool.setProcessEnvironment(env);
    tool.setProcessChannelMode(QProcess::ForwardedChannels);
    tool.start(QStringLiteral(CDAS_CLIENT_PATH), QStringList());
    QVERIFY(tool.waitForStarted(30000));
    // The tool takes the signals once its handlers are in place; sent earlier, the
    // default action would end it at once.
    QTRY_VERIFY_WITH_TIMEOUT(
        catchesSignal(tool.processId(), SIGTERM) && catchesSignal(tool.processId(), SIGINT), 30000);
    QCOMPARE(tool.state(), QProcess::Running);

    QCOMPARE(::kill(pid_t(tool.processId()), signalNumber), 0);
    QVERIFY(tool.waitForFinished(30000));
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), 0);

    QSettings stored(store, QSettings::IniFormat);
    QCOMPARE(stored.value("cameraclient.discovery.multicastport").toString(),
             QStringLiteral("4811"));
    QCOMPARE(stored.value("cameraclient.discovery.multicastaddress").toString(),
             QStringLiteral("239.192.13.230"));
    QCOMPARE(stored.value("cameraclient.update.updateport").toString(), QStringLiteral("4799"));
    QVERIFY(stored.contains("cameraclient.configuration.user"));
}

QTEST_GUILESS_MAIN(TestClientProcess)

#include "tst_clientprocess.moc"

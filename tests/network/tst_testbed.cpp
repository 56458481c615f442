// The cases of the test bed (tests/network/testbed.sh): the real window in the tool's namespace,
// cameras on real interfaces behind a real router. Run only through testbed.sh, which builds the
// bed and names its layout in CDAS_TESTBED.

#include "app/CameraClient.h"
#include "model/CameraModel.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/common/CameraCategories.h"
#include "tests/common/DialogDriver.h"
#include "update/UpdateRun.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QSortFilterProxyModel>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QTest>
#include <QTreeView>
#include <QUrlQuery>

#include <cstdio>
#include <memory>
#include <type_traits>
#include <utility>

namespace {

using Camera = QSharedPointer<CameraItem>;

// Update runs with a transfer time-out of their own; a bed built on a tree without one skips
// the cut-off case rather than wait for a camera that never answers.
template <typename Run, typename = void> struct HasTransferTimeout : std::false_type
{
};
template <typename Run>
struct HasTransferTimeout<Run, std::void_t<decltype(std::declval<Run &>().setTransferTimeout(1))>>
    : std::true_type
{
};
template <typename Run> bool setTransferTimeout(Run *run, int ms)
{
    if constexpr (HasTransferTimeout<Run>::value) {
        run->setTransferTimeout(ms);
        return true;
    } else {
        Q_UNUSED(run);
        Q_UNUSED(ms);
        return false;
    }
}

QString updateText(const Camera &cam)
{
    return cam ? cam->updateStatusRow()->data(1).toString() : QString();
}

struct BedCamera
{
    QString serial;
    QString address;
    int subnet = 0;
    QString log; // the camera-sim's --log-requests output
    QString password;
    QString adminPassword;
    bool delayed = false;
    QString ns;
    int indexInLog = 0; // the camera's number in its simulator
};

struct Request
{
    QString method;
    QString path;
    QByteArray body;
    int status = 0;
};

struct Bed
{
    QList<BedCamera> cameras;
    int counts[3] = {0, 0, 0};

    bool load(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        QHash<QString, int> perLog;
        for (const QByteArray &raw : file.readAll().split('\n')) {
            const QStringList f = QString::fromUtf8(raw).split(' ', Qt::SkipEmptyParts);
            if (f.size() == 9 && f[0] == "camera") {
                BedCamera c{f[1], f[2], f[3].toInt(), f[4], f[5], f[6], f[7] == "1", f[8]};
                c.indexInLog = perLog[c.log]++;
                cameras.append(c);
            } else if (f.size() == 4 && f[0] == "counts") {
                for (int i = 0; i < 3; ++i)
                    counts[i] = f[i + 1].toInt();
            }
        }
        return !cameras.isEmpty();
    }

    QSet<QString> serials(const std::function<bool(const BedCamera &)> &which) const
    {
        QSet<QString> out;
        for (const BedCamera &c : cameras) {
            if (which(c))
                out.insert(c.serial);
        }
        return out;
    }
    const BedCamera *bySerial(const QString &serial) const
    {
        for (const BedCamera &c : cameras) {
            if (c.serial == serial)
                return &c;
        }
        return nullptr;
    }
};

bool isIpv4(const BedCamera &c)
{
    return c.address.contains(QLatin1Char('.'));
}

// The requests the simulator of c logged for c.
QList<Request> requestsOf(const BedCamera &c)
{
    QList<Request> out;
    QFile file(c.log);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.startsWith("request "))
            continue;
        const QJsonObject o = QJsonDocument::fromJson(line.mid(8)).object();
        if (o.value("cam").toInt(-1) != c.indexInLog)
            continue;
        out.append({o.value("method").toString(), o.value("path").toString(),
                    QByteArray::fromBase64(o.value("body").toString().toLatin1()),
                    o.value("status").toInt()});
    }
    return out;
}

QString passwordIn(const Request &login)
{
    return QUrlQuery(QString::fromUtf8(login.body)).queryItemValue("password", QUrl::FullyDecoded);
}

void figure(const QString &text)
{
    std::printf("testbed figure: %s\n", qPrintable(text));
    std::fflush(stdout);
}

} // namespace

class TestBed : public QObject
{
    Q_OBJECT

public:
    explicit TestBed(const QString &) {}

private slots:
    void initTestCase();
    void cleanupTestCase();

    void ttl1FindsOnlyTheLocalSubnet();
    void ttl2FindsTheFirstRoutedSubnet();
    void delayedLinkIsDelayed();
    void secondRoutedSubnetOnlyThroughItsRange();
    void mixedCredentialsEachWithItsOwn();
    void ipv6MulticastWithLinkLocalZones();
    void savedSiteReopenedFindsItsCameras();
    void cameraCutOffMidUpdateTimesOut();

private:
    void newWindow();
    QLineEdit *field(const char *name) { return formChild<QLineEdit>(*window, name); }
    void click(const char *name) { formChild<QPushButton>(*window, name)->click(); }
    void scan(const QString &group, const QString &ttl, const QString &probes);
    QSet<QString> shownSerials() const;
    // Waits until every camera of wanted is listed, then a little longer for any that should
    // not come; returns what the tree then holds.
    QSet<QString> waitFor(const QSet<QString> &wanted, int timeoutMs = 15000);
    Camera cameraOf(const QString &serial) const;
    void selectOnly(const Camera &cam);

    Bed bed;
    DialogDriver closer;
    std::unique_ptr<CameraClient> window;
    std::unique_ptr<QAbstractItemModelTester> tester;
    QElapsedTimer sinceStart;
};

void TestBed::initTestCase()
{
    const QString layout = qEnvironmentVariable("CDAS_TESTBED");
    if (layout.isEmpty())
        QSKIP("runs only inside the test bed (tests/network/testbed.sh)");
    QVERIFY2(bed.load(layout), qPrintable(layout));
    QSettings().clear();
    sinceStart.start();
    newWindow();
}

void TestBed::cleanupTestCase()
{
    tester.reset();
    window.reset();
    figure(QStringLiteral("cases took %1 s").arg(sinceStart.elapsed() / 1000.0, 0, 'f', 1));
}

void TestBed::newWindow()
{
    tester.reset();
    window = std::make_unique<CameraClient>();
    auto *tree = formChild<QTreeView>(*window, "tvCameras");
    auto *proxy = qobject_cast<QSortFilterProxyModel *>(tree->model());
    // The tester walks the whole tree on every insertion: seconds per camera read at a few
    // hundred cameras, so the larger beds run without it.
    if (bed.cameras.size() <= 50)
        tester = std::make_unique<QAbstractItemModelTester>(
            proxy->sourceModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
}

void TestBed::scan(const QString &group, const QString &ttl, const QString &probes)
{
    field("leMulticastAddress")->setText(group);
    field("leTTL")->setText(ttl);
    field("leProbeAddresses")->setText(probes);
    click("pbScan");
}

QSet<QString> TestBed::shownSerials() const
{
    QSet<QString> out;
    for (const Camera &cam : window->allCameras())
        out.insert(cam->serial());
    return out;
}

QSet<QString> TestBed::waitFor(const QSet<QString> &wanted, int timeoutMs)
{
    (void)QTest::qWaitFor([&] { return shownSerials().contains(wanted); }, timeoutMs);
    // Routed answers take milliseconds (the delayed link 0.1 s each way): two probe cycles
    // more tell what else would come.
    QTest::qWait(1200);
    return shownSerials();
}

Camera TestBed::cameraOf(const QString &serial) const
{
    for (const Camera &cam : window->allCameras()) {
        if (cam->serial() == serial)
            return cam;
    }
    return {};
}

void TestBed::selectOnly(const Camera &cam)
{
    auto *tree = formChild<QTreeView>(*window, "tvCameras");
    auto *proxy = qobject_cast<QSortFilterProxyModel *>(tree->model());
    auto *model = qobject_cast<CameraModel *>(proxy->sourceModel());
    tree->selectionModel()->clearSelection();
    tree->selectionModel()->select(proxy->mapFromSource(model->indexOf(cam.data(), 0)),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void TestBed::ttl1FindsOnlyTheLocalSubnet()
{
    // TB0-1 answers to the answer group, the others to the sender: both are taken.
    const QSet<QString> local =
        bed.serials([](const BedCamera &c) { return isIpv4(c) && c.subnet == 0; });
    QVERIFY(local.contains("TB0-1"));
    scan("239.192.13.230", "1", QString());
    QCOMPARE(waitFor(local), local);
}

void TestBed::ttl2FindsTheFirstRoutedSubnet()
{
    const QSet<QString> wanted =
        bed.serials([](const BedCamera &c) { return isIpv4(c) && c.subnet <= 1; });
    QElapsedTimer fill;
    fill.start();
    scan("239.192.13.230", "2", QString());
    QVERIFY(QTest::qWaitFor([&] { return shownSerials().contains(wanted); }, 15000));
    figure(QStringLiteral("TTL 2: %1 cameras of the local and the first routed subnet, the "
                          "delayed one included, listed %2 ms after Scan")
               .arg(wanted.size())
               .arg(fill.elapsed()));
    QCOMPARE(waitFor(wanted), wanted);
}

void TestBed::delayedLinkIsDelayed()
{
    // The bed itself: the wirefilter link adds 100 ms +- 20 ms each way, the others nothing.
    auto connectMs = [](const QString &address) {
        QTcpSocket socket;
        QElapsedTimer t;
        t.start();
        socket.connectToHost(QHostAddress(address), 80);
        return socket.waitForConnected(5000) ? t.elapsed() : -1;
    };
    for (const BedCamera &c : std::as_const(bed.cameras)) {
        if (!c.delayed)
            continue;
        const qint64 delayed = connectMs(c.address);
        const qint64 plain = connectMs("198.18.1.11");
        figure(QStringLiteral("TCP connect to the delayed camera %1 ms, to its neighbour %2 ms")
                   .arg(delayed)
                   .arg(plain));
        QVERIFY2(delayed >= 150, qPrintable(QString::number(delayed)));
        QVERIFY(plain >= 0);
        return;
    }
    QFAIL("the bed has no delayed link");
}

void TestBed::secondRoutedSubnetOnlyThroughItsRange()
{
    // Credentials first: every camera that answered is logged in, and the subnet that has not
    // answered must see nothing at all.
    field("leWebUser")->setText("admin");
    field("leWebPassword")->setText("admin");
    click("pbSetWebCredentials");
    QTest::qWait(1500);
    for (const BedCamera &c : std::as_const(bed.cameras)) {
        if (c.subnet == 2)
            QVERIFY2(requestsOf(c).isEmpty(), qPrintable(c.serial));
    }

    const QSet<QString> all = bed.serials(isIpv4);
    // The range covers the hosts and fifty addresses where nobody is.
    const QString range = QStringLiteral("198.18.2.10-%1").arg(qMin(254, 10 + bed.counts[2] + 50));
    scan("239.192.13.230", "2", range);
    QCOMPARE(waitFor(all, 20000), all);
    const QString progress = formChild<QLabel>(*window, "lbProbeProgress")->text();
    QVERIFY2(progress.contains(QString::number(qMin(254, 10 + bed.counts[2] + 50) - 9)),
             qPrintable(progress));
}

void TestBed::mixedCredentialsEachWithItsOwn()
{
    // Every second camera has passwords of its own; each gets exactly its own.
    QElapsedTimer fill;
    fill.start();
    for (const BedCamera &c : std::as_const(bed.cameras)) {
        if (!isIpv4(c) || c.password == "admin")
            continue;
        const Camera cam = cameraOf(c.serial);
        QVERIFY2(cam, qPrintable(c.serial));
        selectOnly(cam);
        field("leWebUser")->setText("admin");
        field("leWebPassword")->setText(c.password);
        click("pbSetWebCredentialsSelected");
    }
    QVERIFY(QTest::qWaitFor(
        [&] {
            for (const BedCamera &c : std::as_const(bed.cameras)) {
                if (isIpv4(c) && !categoriesFilled(cameraOf(c.serial)))
                    return false;
            }
            return true;
        },
        30000));
    figure(QStringLiteral("mixed credentials: %1 IPv4 cameras (delayed link included) read %2 ms "
                          "after the own passwords were set")
               .arg(bed.serials(isIpv4).size())
               .arg(fill.elapsed()));
    for (const BedCamera &c : std::as_const(bed.cameras)) {
        if (!isIpv4(c))
            continue;
        int logins = 0;
        for (const Request &r : requestsOf(c)) {
            if (r.path != "/login")
                continue;
            ++logins;
            // Those with their own got the shared one once, before theirs was set; never
            // another camera's.
            const QString sent = passwordIn(r);
            QVERIFY2(sent == c.password || sent == "admin", qPrintable(c.serial + ": " + sent));
        }
        QVERIFY2(logins > 0, qPrintable(c.serial));
    }
}

void TestBed::ipv6MulticastWithLinkLocalZones()
{
    // Global and link-local cameras of the local subnet answer the IPv6 group over eth0; the
    // link-local ones keep their zone, and their Web-API is reached through it.
    const QSet<QString> v6 = bed.serials([](const BedCamera &c) { return !isIpv4(c); });
    QVERIFY(!v6.isEmpty());
    click("pbIPv6Default");
    const QString group = field("leMulticastAddress")->text();
    scan(group, "1", QString());
    QVERIFY(QTest::qWaitFor([&] { return shownSerials().contains(v6); }, 15000));
    for (const BedCamera &c : std::as_const(bed.cameras)) {
        if (isIpv4(c))
            continue;
        const Camera cam = cameraOf(c.serial);
        QCOMPARE(cam->address(), QHostAddress(c.address));
        if (c.serial.startsWith("TBL")) {
            QCOMPARE(cam->address().scopeId(), QStringLiteral("eth0"));
            QVERIFY(cam->address().toString().endsWith("%eth0"));
        }
    }
    QVERIFY(QTest::qWaitFor(
        [&] {
            for (const QString &serial : v6) {
                if (!categoriesFilled(cameraOf(serial)))
                    return false;
            }
            return true;
        },
        20000));
    for (const BedCamera &c : std::as_const(bed.cameras)) {
        if (isIpv4(c))
            continue;
        bool loggedIn = false;
        for (const Request &r : requestsOf(c))
            loggedIn = loggedIn || (r.path == "/login" && r.status == 200);
        QVERIFY2(loggedIn, qPrintable(c.serial));
    }
}

void TestBed::savedSiteReopenedFindsItsCameras()
{
    // The site holds every camera found so far, the TTL and the range; a new window (a
    // restart) lists them before they answer and finds them all again.
    const QString path = QDir(qEnvironmentVariable("CDAS_TESTBED_DIR", QDir::tempPath()))
                             .filePath(QStringLiteral("bed.site.json"));
    field("leMulticastAddress")->setText("239.192.13.230");
    field("leTTL")->setText("2");
    const int before = int(window->allCameras().size());
    QCOMPARE(before, int(bed.cameras.size()));
    QVERIFY(window->saveSite(path));
    newWindow();
    QCOMPARE(window->allCameras().size(), 0);
    QElapsedTimer fill;
    fill.start();
    QVERIFY(window->openSite(path));
    QCOMPARE(int(window->allCameras().size()), before);
    for (const Camera &cam : window->allCameras())
        QCOMPARE(cam->lastConnectionRow()->data(1).toString(), QStringLiteral("not yet seen"));
    QVERIFY(QTest::qWaitFor(
        [&] {
            for (const Camera &cam : window->allCameras()) {
                if (cam->notYetSeen())
                    return false;
            }
            return true;
        },
        20000));
    figure(QStringLiteral("saved site: %1 cameras listed, all answered %2 ms after Open Site")
               .arg(before)
               .arg(fill.elapsed()));
    QTest::qWait(1200);
    QCOMPARE(int(window->allCameras().size()), before);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    QVERIFY(!saved.contains("pw-"));
    QVERIFY(!saved.contains("password"));
}

void TestBed::cameraCutOffMidUpdateTimesOut()
{
    // Three local cameras get an update; TB0-2 takes it slowly, and while it does the bed's
    // firewall drops everything to its update port. That camera fails with a time-out, the
    // other two (one with an administrator password of its own) are updated.
    auto *run = window->findChild<UpdateRun *>();
    QVERIFY(run);
    if (!setTransferTimeout(run, 3000))
        QSKIP("the update run has no transfer time-out in this tree");
    const QStringList serials = {"TB0-2", "TB0-3", "TB0-4"};
    QList<Camera> cameras;
    for (const QString &serial : serials) {
        cameras.append(cameraOf(serial));
        QVERIFY2(cameras.last(), qPrintable(serial));
    }
    field("leUser")->setText("admin");
    field("lePassword")->setText("admin");
    click("pbSetAdminCredentials");
    const BedCamera *own = bed.bySerial("TB0-3");
    QVERIFY(own && own->adminPassword != "admin");
    selectOnly(cameraOf("TB0-3"));
    field("lePassword")->setText(own->adminPassword);
    click("pbSetAdminCredentialsSelected");

    QTemporaryFile update;
    QVERIFY(update.open());
    update.write(QByteArray(8 * 1024 * 1024, 'u'));
    update.close();
    window->runUpdate(cameras, update.fileName(), 4799);
    // TB0-2 reads 64 KiB a second: two seconds in, most of the file is still to come.
    QTest::qWait(2000);
    const BedCamera *cut = bed.bySerial("TB0-2");
    QProcess nft;
    nft.start("ip", {"netns", "exec", cut->ns, "nft",
                     "add table inet cut; add chain inet cut input { type filter hook input "
                     "priority 0; }; add rule inet cut input tcp dport 4799 drop"});
    QVERIFY(nft.waitForFinished(5000));
    QCOMPARE(nft.exitCode(), 0);
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     return updateText(cameras[1]).startsWith("Updated (at ") &&
                            updateText(cameras[2]).startsWith("Updated (at ") &&
                            updateText(cameras[0]).contains("timed out", Qt::CaseInsensitive);
                 },
                 30000),
             qPrintable(updateText(cameras[0]) + " / " + updateText(cameras[1]) + " / " +
                        updateText(cameras[2])));
}

int main(int argc, char *argv[])
{
    return runWindowTest<TestBed>(argc, argv);
}

#include "tst_testbed.moc"

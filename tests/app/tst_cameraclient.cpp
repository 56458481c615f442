/*
 * Drives the CameraClient window through its form as a user would, and checks what it shows,
 * signals, sends on the network and stores. Widgets are found by object name, QSignalSpy records
 * the window's initFinder, probeAddresses and startScan signals, and a DialogDriver answers the
 * modal boxes that would otherwise hold up a click. main() points the per-user settings at a
 * temporary folder and names the application before the test object exists; initTestCase()
 * confirms this and init() empties the store ahead of each test. Tests in which a Scan is accepted
 * state REQUIRE_PRIVATE_NETWORK() before they create the window.
 */
#include "app/CameraClient.h"
#include "model/WebScheme.h"
#include "tests/common/DialogDriver.h"
#include "tests/common/TestNetwork.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QUdpSocket>

#include <algorithm>
#include <memory>

namespace {

// Runs parallel to settingEdits: the key at index i stores the text of the edit at index i, so
// "cameraclient.discovery.ttl" and "leTTL" both sit at index 2. Reordering one list alone breaks
// closingStoresTheSettings(). The scheme key is absent because it belongs to a combo box; that
// test adds it by hand.
const QStringList settingKeys = {
    "cameraclient.discovery.multicastaddress",
    "cameraclient.discovery.multicastport",
    "cameraclient.discovery.ttl",
    "cameraclient.update.updateport",
    "cameraclient.update.user",
    "cameraclient.configuration.user",
    "cameraclient.discovery.probeaddresses",
};
// In the order of settingKeys. The value lists in defaultButtons() and closingStoresTheSettings()
// follow this order too. The two password edits are left out, since they are expected never to
// reach the store.
const QStringList settingEdits = {"leMulticastAddress", "leMulticastPort", "leTTL",
                                  "leUpdatePort",       "leUser",          "leWebUser",
                                  "leProbeAddresses"};

// Matches on both type and object name, so a widget of another class under the same name counts as
// absent. qFatal() ends the whole run, which is why callers use the result without a null check.
template <typename T> T *widget(QWidget &window, const char *name)
{
    T *found = window.findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qFatal("form has no widget %s", name);
    return found;
}

QLineEdit *edit(QWidget &window, const char *name)
{
    return widget<QLineEdit>(window, name);
}
// The temporary from toLatin1() lives until the end of the full expression, so the pointer stays
// valid for the whole lookup. Don't split the line into one that keeps only the pointer.
QLineEdit *edit(QWidget &window, const QString &name)
{
    return edit(window, name.toLatin1().constData());
}

// The arguments of one initFinder by name.
struct FinderSetup
{
    QHostAddress address;
    quint16 port = 0;
    quint32 ttl = 0;
};

// Unpacks one recorded signal by position: address, port, TTL. QVariant::value() returns a
// default-constructed value when a type can't be converted, so a changed signal signature would
// show up here as an empty address or a 0 and not as an error.
FinderSetup finderSetup(const QList<QVariant> &args)
{
    return {args.at(0).value<QHostAddress>(), args.at(1).value<quint16>(),
            args.at(2).value<quint32>()};
}

// Owns one window for the length of a scope; leaving the scope destroys it without closing it, a
// difference editingAloneStoresNothing() relies on. *window is the CameraClient itself, so
// &*window is the plain pointer that spies and connections take.
struct Window
{
    Window() : client(std::make_unique<CameraClient>(nullptr)) {}
    CameraClient &operator*() { return *client; }
    std::unique_ptr<CameraClient> client;
};

} // namespace

// Qt Test runs the private slots in the order they are declared: initTestCase() once at the start,
// init() before each test and again before each data row. A slot ending in _data supplies the rows
// for the slot of the same name without the ending.
class TestCameraClient : public QObject
{
    Q_OBJECT

public:
    explicit TestCameraClient(const QString &configFolder) : configHome(configFolder) {}

private slots:
    void initTestCase();
    void init();

    void firstStartShowsDefaults();
    void windowShape();
    void versionBesideAbout();
    void expandAndCollapseActOnWholeTree();
    void nameColumnFitsExpandedRows();
    void storedInvalidValueLoadsAndIsRefusedAtScan();
    void scanValidation_data();
    void scanValidation();
    void probeTimerSendsTwentyCycles();
    void incompleteGroupSendsNoProbe();
    void probeAddressList_data();
    void probeAddressList();
    void pressDuringScanStartsNoSecondRun();
    void defaultButtons_data();
    void defaultButtons();
    void defaultsUsedByNextScan_data();
    void defaultsUsedByNextScan();
    void closingStoresTheSettings_data();
    void closingStoresTheSettings();
    void editingAloneStoresNothing();

private:
    // The path QSettings builds on Unix from XDG_CONFIG_HOME, the organization name and the
    // application name. It has to change together with the names set in main(); initTestCase()
    // fails if they drift apart.
    QString storeFile() const { return configHome + "/Quellon/Marovent.conf"; }
    // Sorted, so a caller must sort its expected keys as well. A store file that doesn't exist
    // gives an empty list, not an error.
    QStringList storedKeys() const
    {
        QSettings stored(storeFile(), QSettings::IniFormat);
        QStringList keys = stored.allKeys();
        keys.sort();
        return keys;
    }

    QString configHome;
};

// A failure here makes Qt Test skip all the tests, so none of them can write to a store other than
// the one in configHome.
void TestCameraClient::initTestCase()
{
    QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("Quellon"));
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Marovent"));
    // Everything below writes the per-user store: make sure it is ours.
    QCOMPARE(QSettings().fileName(), storeFile());
}

void TestCameraClient::init()
{
    QSettings store;
    // The order matters: sync() writes out the cleared state, so nothing is pending when store is
    // destroyed and the file removed below is not written again. Each test thus starts as on a
    // first launch.
    store.clear();
    store.sync();
    QFile::remove(storeFile());
}

// With the store emptied by init(), these texts can only be the window's own defaults. The TTL
// starts at 16 here, while the default buttons put in 255; see defaultButtons().
void TestCameraClient::firstStartShowsDefaults()
{
    Window window;
    QCOMPARE(edit(*window, "leMulticastAddress")->text(), QStringLiteral("239.192.13.230"));
    QCOMPARE(edit(*window, "leMulticastPort")->text(), QStringLiteral("4800"));
    QCOMPARE(edit(*window, "leTTL")->text(), QStringLiteral("16"));
    QCOMPARE(edit(*window, "leUpdatePort")->text(), QStringLiteral("4799"));
    QCOMPARE(edit(*window, "leUser")->text(), QString());
    QCOMPARE(edit(*window, "leWebUser")->text(), QString());
    QCOMPARE(edit(*window, "lePassword")->text(), QString());
    QCOMPARE(edit(*window, "leWebPassword")->text(), QString());
}

void TestCameraClient::windowShape()
{
    Window window;
    (*window).show();
    // Size and screen are read only after the window is really on screen, when the window system
    // has had its say on the geometry.
    QVERIFY(QTest::qWaitForWindowExposed(&*window));

    QCOMPARE((*window).objectName(), QStringLiteral("CameraClient"));
    QCOMPARE((*window).windowTitle(), QStringLiteral("Camera Discovery and Setup"));
    // 1000 x 800, or less where the screen is smaller (the test screen is 800 x 600).
    const QSize room = (*window).screen()->availableGeometry().size();
    const QSize size = (*window).size();
    // Either the exact size, or one within both limits, and the latter only if the screen is too
    // small in at least one direction. On an 800 x 600 screen the window may be at most 800 x 600;
    // on a 1920 x 1080 one nothing but 1000 x 800 passes.
    QVERIFY2(size == QSize(1000, 800) || (size.width() <= qMin(1000, room.width()) &&
                                          size.height() <= qMin(800, room.height()) &&
                                          (room.width() < 1000 || room.height() < 800)),
             qPrintable(QStringLiteral("%1x%2").arg(size.width()).arg(size.height())));

    auto *tabs = widget<QTabWidget>(*window, "twActions");
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(tabs->currentWidget()->objectName(), QStringLiteral("tbDiscover"));
    const QStringList titles = {tabs->tabText(0), tabs->tabText(1), tabs->tabText(2)};
    QCOMPARE(titles, QStringList({"Discovery", "Update", "Configuration"}));

    QCOMPARE(edit(*window, "lePassword")->echoMode(), QLineEdit::Password);
    QCOMPARE(edit(*window, "leWebPassword")->echoMode(), QLineEdit::Password);

    // The images come from the library's resources, which must be registered by
    // the window itself for the form to find them.
    QVERIFY(!(*window).windowIcon().isNull());
    QVERIFY(!widget<QLabel>(*window, "lbQuellonLogo")->pixmap().isNull());
    QVERIFY(!QPixmap(":/icon/placeholder.png").isNull());
}

// The Help menu: About, and after it the version of the build, which does nothing.
void TestCameraClient::versionBesideAbout()
{
    Window window;
    const QList<QAction *> help = widget<QMenu>(*window, "menuHelp")->actions();
    QCOMPARE(help.size(), 2);
    QCOMPARE(help.at(0)->objectName(), QStringLiteral("maAbout"));
    // "&About": the A is its mnemonic.
    QCOMPARE(help.at(0)->text(), QStringLiteral("&About"));
    // The literals are joined by the preprocessor stage, so CDAS_PROJECT_VERSION must be defined
    // as a quoted string, not as bare digits.
    QCOMPARE(help.at(1)->text(), QStringLiteral("Version " CDAS_PROJECT_VERSION));
    QVERIFY(!help.at(1)->isEnabled());
}

void TestCameraClient::expandAndCollapseActOnWholeTree()
{
    Window window;
    auto *tree = widget<QTreeView>(*window, "tvCameras");
    // Declared after window and therefore destroyed before it, which is why the tree is given a
    // null model at the end of the test.
    QStandardItemModel model;
    // Watches the model while it is filled and while the tree uses it, and reports an inconsistent
    // model as a test failure.
    QAbstractItemModelTester tester(&model);
    for (int camera = 0; camera < 2; ++camera) {
        auto *row = new QStandardItem(QString("camera %1").arg(camera));
        auto *category = new QStandardItem("Version");
        category->appendRow(new QStandardItem("S/N"));
        row->appendRow(category);
        model.appendRow(row);
    }
    tree->setModel(&model);

    // The two rows per camera that have children: the camera itself and its "Version" category.
    // The "S/N" leaves have nothing to expand, so their state would prove nothing. Checking both
    // levels shows that the buttons reach below the top rows.
    const QList<QModelIndex> parents = {model.index(0, 0), model.index(0, 0, model.index(0, 0)),
                                        model.index(1, 0), model.index(0, 0, model.index(1, 0))};
    widget<QPushButton>(*window, "pbExpand")->click();
    for (const QModelIndex &index : parents)
        QVERIFY2(tree->isExpanded(index), qPrintable(index.data().toString()));
    widget<QPushButton>(*window, "pbCollapse")->click();
    for (const QModelIndex &index : parents)
        QVERIFY2(!tree->isExpanded(index), qPrintable(index.data().toString()));
    tree->setModel(nullptr);
}

// Follows the width of column 0 from its start at 150 pixels through expansions and manual
// resizing: it grows to fit what an expansion reveals, stays within two thirds of the viewport,
// and never takes back width the user gave it.
void TestCameraClient::nameColumnFitsExpandedRows()
{
    Window window;
    (*window).show();
    QVERIFY(QTest::qWaitForWindowExposed(&*window));
    auto *tree = widget<QTreeView>(*window, "tvCameras");
    QHeaderView *header = tree->header();
    QStandardItemModel model;
    model.setColumnCount(2);
    // Both cameras get equally long child texts, so expanding the whole tree needs no more width
    // than expanding the first camera alone. The comparison with fitted after pbExpand depends on
    // that.
    for (int camera = 0; camera < 2; ++camera) {
        auto *row = new QStandardItem(QString("Camera #%1").arg(camera + 1));
        auto *category = new QStandardItem("Available classifiers");
        category->appendRow({new QStandardItem("Europe, long-range plates, night profile"),
                             new QStandardItem("v2")});
        row->appendRow({category, new QStandardItem()});
        model.appendRow({row, new QStandardItem("SN1")});
    }
    tree->setModel(&model);
    QCOMPARE(header->sectionSize(0), 150);
    // The least width a row can do with: its text plus one indentation step per level, so 1 for a
    // category and 2 for an entry below it. Margins of the style are not counted, hence the
    // comparisons with >= and not ==.
    const auto needs = [&](const QString &text, int depth) {
        return tree->fontMetrics().horizontalAdvance(text) + depth * tree->indentation();
    };

    const QModelIndex first = model.index(0, 0);
    tree->expand(first);
    QVERIFY2(header->sectionSize(0) >= needs("Available classifiers", 1),
             qPrintable(QString::number(header->sectionSize(0))));
    // The second level is opened separately, so the column has to be fitted again for the longer
    // text it reveals.
    tree->expand(model.index(0, 0, first));
    const int fitted = header->sectionSize(0);
    QVERIFY(fitted >= needs("Europe, long-range plates, night profile", 2));
    QVERIFY(fitted <= tree->viewport()->width() * 2 / 3);

    // Still the user's to resize; an expansion later widens it only where needed.
    QCOMPARE(header->sectionResizeMode(0), QHeaderView::Interactive);
    // Narrower than the texts need, so the next expansion has to widen the column back to exactly
    // fitted.
    header->resizeSection(0, 80);
    QCOMPARE(header->sectionSize(0), 80);
    widget<QPushButton>(*window, "pbExpand")->click();
    QCOMPARE(header->sectionSize(0), fitted);
    // The opposite case: the column is already 100 pixels wider than needed, and collapsing and
    // expanding again must leave it alone.
    header->resizeSection(0, fitted + 100);
    tree->collapse(first);
    tree->expand(first);
    QCOMPARE(header->sectionSize(0), fitted + 100);
    tree->setModel(nullptr);
}

void TestCameraClient::storedInvalidValueLoadsAndIsRefusedAtScan()
{
    {
        // The inner scope ends the QSettings object before the window is created, so the bad value
        // is in the store when the window loads it.
        QSettings store;
        store.setValue("cameraclient.discovery.ttl", QStringLiteral("abc"));
        store.sync();
    }
    Window window;
    // Loading shows the stored text unchanged, neither corrected nor replaced by 16; the value is
    // judged only when Scan is pressed.
    QCOMPARE(edit(*window, "leTTL")->text(), QStringLiteral("abc"));

    QSignalSpy configured(&*window, &CameraClient::initFinder);
    // Has to exist before the click. The message box runs its own event loop inside click(), and
    // the driver's timer answers it from there; without the driver, click() would not return.
    DialogDriver closer;
    widget<QPushButton>(*window, "pbScan")->click();
    QCOMPARE(closer.boxes.size(), 1);
    QCOMPARE(closer.boxes.first().title, QStringLiteral("Invalid TTL"));
    QCOMPARE(closer.boxes.first().text, QStringLiteral("TTL value is invalid."));
    QCOMPARE(configured.count(), 0);
}

// An empty title marks a row as accepted. Refused rows fill expectedPort and expectedTtl with 0
// because a row needs a value in every column; scanValidation() compares them only for accepted
// rows.
void TestCameraClient::scanValidation_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("ttl");
    QTest::addColumn<QString>("title"); // empty: accepted
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint16>("expectedPort");
    QTest::addColumn<quint32>("expectedTtl");

    const QString badAddress = "Invalid IP address";
    const QString badAddressText = "The specified IP address is invalid.";
    const QString badPort = "Invalid Port";
    const QString badPortText = "Given number is not a valid port number.";
    const QString badTtl = "Invalid TTL";
    const QString badTtlText = "TTL value is invalid.";

    QTest::newRow("IPv4 group") << "239.192.13.230"
                                << "4800"
                                << "16" << QString() << QString() << quint16(4800) << quint32(16);
    QTest::newRow("IPv6 group") << "ff18::CADA:DEE0"
                                << "4800"
                                << "16" << QString() << QString() << quint16(4800) << quint32(16);
    // For an address the box text is the general sentence, a space, and then the particular
    // reason. Port and TTL rows expect their general sentence alone.
    QTest::newRow("unicast address refused")
        << "127.0.0.1"
        << "4800"
        << "16" << badAddress
        << badAddressText + " 127.0.0.1 is not a multicast address: IPv4 multicast addresses run "
                            "from 224.0.0.0 to 239.255.255.255."
        << quint16(0) << quint32(0);
    QTest::newRow("incomplete IPv4 group refused")
        << "239.192.13"
        << "4800"
        << "16" << badAddress
        << badAddressText + " \"239.192.13\" is not a complete IPv4 address: it needs four "
                            "numbers from 0 to 255 separated by dots, such as 239.192.13.230."
        << quint16(0) << quint32(0);
    // Port 0 and port 65535 are the two ends of the accepted range; the rows for -1 and 65536 lie
    // just outside it.
    QTest::newRow("port 0 accepted") << "239.192.13.230"
                                     << "0"
                                     << "16" << QString() << QString() << quint16(0) << quint32(16);
    QTest::newRow("port 65535 accepted")
        << "239.192.13.230"
        << "65535"
        << "16" << QString() << QString() << quint16(65535) << quint32(16);
    QTest::newRow("TTL 300 accepted")
        << "239.192.13.230"
        << "4800"
        << "300" << QString() << QString() << quint16(4800) << quint32(300);
    // The largest value a quint32 holds. The row "TTL 2^32" is one higher and must be refused, not
    // wrap round to 0.
    QTest::newRow("TTL 2^32-1 accepted")
        << "239.192.13.230"
        << "4800"
        << "4294967295" << QString() << QString() << quint16(4800) << quint32(4294967295u);

    QTest::newRow("host name") << "cameras.local"
                               << "4800"
                               << "16" << badAddress
                               << badAddressText +
                                      " \"cameras.local\" is not an IPv4 or IPv6 address."
                               << quint16(0) << quint32(0);
    QTest::newRow("empty address")
        << ""
        << "4800"
        << "16" << badAddress
        << badAddressText + " No multicast address is given: enter the group the probe is sent "
                            "to, such as 239.192.13.230."
        << quint16(0) << quint32(0);
    QTest::newRow("port 65536") << "239.192.13.230"
                                << "65536"
                                << "16" << badPort << badPortText << quint16(0) << quint32(0);
    QTest::newRow("negative port") << "239.192.13.230"
                                   << "-1"
                                   << "16" << badPort << badPortText << quint16(0) << quint32(0);
    QTest::newRow("port with letters")
        << "239.192.13.230"
        << "48o0"
        << "16" << badPort << badPortText << quint16(0) << quint32(0);
    QTest::newRow("empty port") << "239.192.13.230"
                                << ""
                                << "16" << badPort << badPortText << quint16(0) << quint32(0);
    QTest::newRow("TTL abc") << "239.192.13.230"
                             << "4800"
                             << "abc" << badTtl << badTtlText << quint16(0) << quint32(0);
    QTest::newRow("TTL 2^32") << "239.192.13.230"
                              << "4800"
                              << "4294967296" << badTtl << badTtlText << quint16(0) << quint32(0);
    QTest::newRow("negative TTL") << "239.192.13.230"
                                  << "4800"
                                  << "-16" << badTtl << badTtlText << quint16(0) << quint32(0);
    // All three fields are wrong, yet scanValidation() expects exactly one box. Together with the
    // next row this fixes the order of the checks: address, port, TTL, stopping at the first
    // failure.
    QTest::newRow("address reported before port and TTL")
        << "nowhere"
        << "99999"
        << "abc" << badAddress << badAddressText + " \"nowhere\" is not an IPv4 or IPv6 address."
        << quint16(0) << quint32(0);
    QTest::newRow("port reported before TTL")
        << "239.192.13.230"
        << "99999"
        << "abc" << badPort << badPortText << quint16(0) << quint32(0);
}

void TestCameraClient::probeAddressList_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<qint64>("addresses"); // -1: refused
    QTest::addColumn<QString>("text");

    QTest::newRow("empty list probes nothing directly") << "" << qint64(0) << QString();
    QTest::newRow("range and single") << "127.0.0.2-5, 127.0.0.9" << qint64(5) << QString();
    // The first entry is valid and the second is not; a single bad entry refuses the list as a
    // whole, and the box names that entry.
    QTest::newRow("bad entry refuses the Scan")
        << "127.0.0.2, 127.0.0.256" << qint64(-1)
        << "\"127.0.0.256\" is not an IPv4 or IPv6 address.";
    QTest::newRow("network larger than a /16")
        << "10.0.0.0/8" << qint64(-1)
        << "\"10.0.0.0/8\": a network may be at most a /16 (n from "
           "16 to 32).";
}

void TestCameraClient::probeAddressList()
{
    QFETCH(QString, list);
    QFETCH(qint64, addresses);
    QFETCH(QString, text);
    REQUIRE_PRIVATE_NETWORK();

    Window window;
    edit(*window, "leProbeAddresses")->setText(list);
    QSignalSpy configured(&*window, &CameraClient::initFinder);
    QSignalSpy direct(&*window, &CameraClient::probeAddresses);
    DialogDriver closer;
    widget<QPushButton>(*window, "pbScan")->click();

    // Refusal comes before anything is started: neither the multicast finder is configured nor a
    // direct probe requested, although the multicast fields hold valid defaults.
    if (addresses < 0) {
        QCOMPARE(closer.boxes.size(), 1);
        const ShownBox &box = closer.boxes.first();
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.title, QStringLiteral("Invalid Probe Address"));
        QCOMPARE(box.text, text);
        QCOMPARE(configured.count(), 0);
        QCOMPARE(direct.count(), 0);
        return;
    }
    QVERIFY2(closer.boxes.isEmpty(), qPrintable(closer.describeAll().join('\n')));
    // The signal is sent once even for an empty list, then carrying 0 addresses.
    QCOMPARE(direct.count(), 1);
    QCOMPARE(direct.first().at(0).value<AddressList>().size(), addresses);
    // Both %1 are replaced by the one arg() call, so 5 addresses give "Probed 5 of 5 addresses";
    // an empty list leaves the label empty. The text is polled because probing goes on after the
    // click returns.
    auto *progress = widget<QLabel>(*window, "lbProbeProgress");
    const QString done =
        addresses ? QStringLiteral("Probed %1 of %1 addresses").arg(addresses) : QString();
    QTRY_COMPARE(progress->text(), done);
}

void TestCameraClient::scanValidation()
{
    QFETCH(QString, address);
    QFETCH(QString, port);
    QFETCH(QString, ttl);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(quint16, expectedPort);
    QFETCH(quint32, expectedTtl);

    const bool accepted = title.isEmpty();
    // An accepted Scan configures discovery, which joins groups and sends probes.
    if (accepted)
        REQUIRE_PRIVATE_NETWORK();

    Window window;
    edit(*window, "leMulticastAddress")->setText(address);
    edit(*window, "leMulticastPort")->setText(port);
    edit(*window, "leTTL")->setText(ttl);
    QSignalSpy configured(&*window, &CameraClient::initFinder);
    QSignalSpy probes(&*window, &CameraClient::startScan);

    DialogDriver closer;
    widget<QPushButton>(*window, "pbScan")->click();

    if (accepted) {
        QVERIFY2(closer.boxes.isEmpty(), qPrintable(closer.describeAll().join('\n')));
        QCOMPARE(configured.count(), 1);
        const FinderSetup setup = finderSetup(configured.first());
        // Compared as addresses, not as text, so the letter case of "ff18::CADA:DEE0" makes no
        // difference.
        QCOMPARE(setup.address, QHostAddress(address));
        QCOMPARE(setup.port, expectedPort);
        QCOMPARE(setup.ttl, expectedTtl);
        // The first probe is due 500 ms after the press, so it can't have been sent yet when the
        // wait starts; 2000 ms leaves room for a slow machine.
        QVERIFY(probes.wait(2000));
    } else {
        QCOMPARE(closer.boxes.size(), 1);
        const ShownBox &box = closer.boxes.first();
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.title, title);
        QCOMPARE(box.text, text);
        // Ok must be the only button, and the box must belong to the window, so that it blocks and
        // stays above it.
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(box.parent, static_cast<QWidget *>(&*window));
        QCOMPARE(configured.count(), 0);
        // A refused Scan must not start the probe timer either.
        QVERIFY(!probes.wait(800));
    }
}

// Checks two complete runs both at the startScan signal and at a socket that receives the
// datagrams. No cycle may come early: with 15 ms of tolerance the first is due no sooner than 485
// ms after the press and the twentieth no sooner than 9985 ms.
void TestCameraClient::probeTimerSendsTwentyCycles()
{
    REQUIRE_PRIVATE_NETWORK();
    Window window;
    QElapsedTimer clock;
    QList<qint64> sent;
    connect(&*window, &CameraClient::startScan, this, [&] { sent.append(clock.elapsed()); });

    // What the worker's finder really puts on the wire: the only interface here is lo.
    QUdpSocket wire;
    // The window's own finder uses port 4800 as well, so the port has to be bound in a way that
    // lets several sockets share it.
    QVERIFY(wire.bind(QHostAddress::AnyIPv4, 4800,
                      QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint));
    const auto interfaces = QNetworkInterface::allInterfaces();
    // With a single interface, interfaces.first() is certain to be the one the probes travel on.
    QCOMPARE(interfaces.size(), 1);
    QVERIFY(wire.joinMulticastGroup(QHostAddress("239.192.13.230"), interfaces.first()));
    QList<QByteArray> probes;
    // One readyRead may stand for several datagrams, so the handler reads until none is pending;
    // otherwise the count could fall short.
    connect(&wire, &QUdpSocket::readyRead, this, [&] {
        while (wire.hasPendingDatagrams())
            probes.append(wire.receiveDatagram().data());
    });

    for (int run = 0; run < 2; ++run) {
        sent.clear();
        probes.clear();
        // Started just before the click, so the times in sent count from the press.
        clock.start();
        widget<QPushButton>(*window, "pbScan")->click();
        // Twenty cycles of 500 ms take about 10 s; the limit is twice that.
        QTRY_COMPARE_WITH_TIMEOUT(sent.size(), 20, 20000);
        // Long enough for two more cycles, so a timer that failed to stop would raise the count
        // above 20.
        QTest::qWait(1200);
        QCOMPARE(sent.size(), 20); // stopped after the 20th cycle
        QCOMPARE(probes.size(), 20);
        for (const QByteArray &probe : probes)
            QCOMPARE(probe.toHex(' '), QByteArray("48 65 6c 6c 6f 20 74 68 65 72 65 21"));

        // 500 ms apart, the first 500 ms after the press. A single gap may be
        // short after a late tick, but the run never gets ahead of its schedule.
        for (int i = 0; i < sent.size(); ++i)
            QVERIFY2(sent.at(i) >= (i + 1) * 500 - 15,
                     qPrintable(QString("cycle %1 at %2 ms").arg(i + 1).arg(sent.at(i))));
        // The time from the press to the first cycle counts as a gap too, which makes 20 gaps for
        // 20 cycles.
        QList<qint64> gaps = {sent.first()};
        for (int i = 1; i < sent.size(); ++i)
            gaps.append(sent.at(i) - sent.at(i - 1));
        std::sort(gaps.begin(), gaps.end());
        // Index 10 of 20 sorted values, the upper of the two middle ones. A few late or short
        // ticks end up at the ends of the list and don't move it, while a wrong interval would.
        const qint64 median = gaps.at(gaps.size() / 2);
        QVERIFY2(median >= 490 && median <= 650,
                 qPrintable(QString("median gap %1 ms").arg(median)));
        // The second run proves the count starts again from 0 once a run ends.
    }
}

void TestCameraClient::incompleteGroupSendsNoProbe()
{
    REQUIRE_PRIVATE_NETWORK();
    Window window;
    // Where a lenient reading would send it (239.192.0.13), and the group meant.
    QUdpSocket wire;
    QVERIFY(wire.bind(QHostAddress::AnyIPv4, 4800,
                      QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint));
    const auto interfaces = QNetworkInterface::allInterfaces();
    QCOMPARE(interfaces.size(), 1);
    for (const char *group : {"239.192.0.13", "239.192.13.230"})
        QVERIFY(wire.joinMulticastGroup(QHostAddress(group), interfaces.first()));
    int probes = 0;
    connect(&wire, &QUdpSocket::readyRead, this, [&] {
        while (wire.hasPendingDatagrams()) {
            wire.receiveDatagram();
            ++probes;
        }
    });
    QSignalSpy configured(&*window, &CameraClient::initFinder);

    edit(*window, "leMulticastAddress")->setText("239.192.13");
    DialogDriver closer;
    widget<QPushButton>(*window, "pbScan")->click();
    QCOMPARE(closer.boxes.size(), 1);
    const ShownBox &box = closer.boxes.first();
    QCOMPARE(box.title, QStringLiteral("Invalid IP address"));
    QVERIFY2(box.text.contains("\"239.192.13\" is not a complete IPv4 address"),
             qPrintable(box.text));
    // Three cycles' worth of waiting, because a probe would be sent only some time after the click
    // and not during it.
    QTest::qWait(1500);
    QCOMPARE(configured.count(), 0);
    QCOMPARE(probes, 0);

    // The same wire sees the probe once the address is whole.
    edit(*window, "leMulticastAddress")->setText("239.192.13.230");
    widget<QPushButton>(*window, "pbScan")->click();
    QTRY_VERIFY_WITH_TIMEOUT(probes > 0, 5000);
}

// Follows one window through four cases of pressing Scan: at rest, during a run with the same
// settings, during a run with changed settings, and after the run has ended. The count of
// initFinder signals tells them apart: 1, still 1, then 2, then 3.
void TestCameraClient::pressDuringScanStartsNoSecondRun()
{
    REQUIRE_PRIVATE_NETWORK();
    Window window;
    QSignalSpy configured(&*window, &CameraClient::initFinder);
    QElapsedTimer clock;
    QList<qint64> sent;
    connect(&*window, &CameraClient::startScan, this, [&] { sent.append(clock.elapsed()); });
    auto *scan = widget<QPushButton>(*window, "pbScan");
    auto *status = widget<QLabel>(*window, "lbScanStatus");
    // Taken before the first press, as the button changes its text during a scan; its return to
    // this text is how the test later recognises the end of the run.
    const QString idle = scan->text();

    clock.start();
    scan->click();
    // The button and the window say the scan runs, and count what answered so far.
    QCOMPARE(scan->text(), QString("Scanning…"));
    QCOMPARE(status->text(), QString("Scanning… 0 cameras found so far"));
    // Pressing only after five cycles makes a restarted schedule or a second timer show up in the
    // times of the sixth and seventh.
    QTRY_COMPARE_WITH_TIMEOUT(sent.size(), 5, 10000);
    scan->click();
    scan->click();
    // No second run: nothing configured again, the probes keep their schedule.
    QCOMPARE(configured.count(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(sent.size(), 7, 10000);
    // Index 5 is the sixth probe, due no sooner than 2985 ms after the first press. Extra probes
    // from a second run would bring it forward, and a gap of 650 ms or more to the seventh would
    // mean the schedule was disturbed.
    QVERIFY2(sent.at(5) >= 6 * 500 - 15 && sent.at(6) - sent.at(5) < 650,
             qPrintable(QString("probes at %1 and %2 ms").arg(sent.at(5)).arg(sent.at(6))));

    // Changed settings replace the run: configured anew, twenty probes from this press.
    edit(*window, "leTTL")->setText("3");
    // No events are processed between this line and the click, so no probe of the old run can slip
    // in between. The replaced run adds nothing more: the final count is exactly before + 20, not
    // that plus what the old run had left.
    const int before = int(sent.size());
    scan->click();
    QCOMPARE(configured.count(), 2);
    QCOMPARE(finderSetup(configured.last()).ttl, quint32(3));
    QTRY_COMPARE_WITH_TIMEOUT(scan->text(), idle, 20000);
    QCOMPARE(int(sent.size()), before + 20);

    // Nothing answered here: the window says so, with the causes and the TTL used.
    QCOMPARE(status->text(), QString("Scan finished: 0 cameras answered"));
    QMessageBox *nothing = nullptr;
    // The assignment inside the macro keeps the pointer from the attempt that succeeded, so the
    // checks below use the box that was found. The box is not modal, so no DialogDriver is needed
    // to get past it.
    QTRY_VERIFY((nothing = window.client->findChild<QMessageBox *>("noCamerasFound")));
    QVERIFY(nothing->isVisible());
    QVERIFY(!nothing->isModal());
    QCOMPARE(nothing->textFormat(), Qt::PlainText);
    QVERIFY2(nothing->text().startsWith("No camera answered the scan."),
             qPrintable(nothing->text()));
    for (const QString &cause :
         {QString("Multicast is blocked"), QString("wrong network interface"),
          QString("with TTL 3 the probes")})
        QVERIFY2(nothing->text().contains(cause), qPrintable(cause + " in " + nothing->text()));

    // The next scan closes the box.
    scan->click();
    // The settings have not changed since the last press, yet the finder is configured again: an
    // unchanged press is ignored only while a scan runs.
    QCOMPARE(configured.count(), 3);
    // Polled, because the box may be deleted only once control is back in the event loop.
    QTRY_VERIFY(!window.client->findChild<QMessageBox *>("noCamerasFound"));
}

// These rows also serve defaultsUsedByNextScan(), so a new default button is covered by both tests
// with one row.
void TestCameraClient::defaultButtons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("address");
    QTest::newRow("IPv4") << "pbIPv4Default"
                          << "239.192.13.230";
    QTest::newRow("IPv6") << "pbIPv6Default"
                          << "ff18::CADA:DEE0";
}

void TestCameraClient::defaultButtons()
{
    QFETCH(QString, button);
    QFETCH(QString, address);

    Window window;
    // In the order of settingEdits, so TTL is "2" and the update port "3". The address, ports and
    // TTL differ from what the buttons fill in, so a field the button missed would still show its
    // old value; the two user names must survive the press.
    const QStringList before = {"10.1.2.3", "1", "2", "3", "admin", "web", "192.0.2.1"};
    for (int i = 0; i < settingEdits.size(); ++i)
        edit(*window, settingEdits.at(i))->setText(before.at(i));
    QSignalSpy configured(&*window, &CameraClient::initFinder);
    QSignalSpy probes(&*window, &CameraClient::startScan);

    window.client->findChild<QPushButton *>(button)->click();

    QCOMPARE(edit(*window, "leMulticastAddress")->text(), address);
    QCOMPARE(edit(*window, "leMulticastPort")->text(), QStringLiteral("4800"));
    QCOMPARE(edit(*window, "leUpdatePort")->text(), QStringLiteral("4799"));
    QCOMPARE(edit(*window, "leTTL")->text(), QStringLiteral("255"));
    QCOMPARE(edit(*window, "leUser")->text(), QStringLiteral("admin"));
    QCOMPARE(edit(*window, "leWebUser")->text(), QStringLiteral("web"));
    // Waits past the 500 ms at which a first probe would be due: a default button only fills in
    // the form and starts no scan.
    QVERIFY(!probes.wait(800));
    QCOMPARE(configured.count(), 0);
}

void TestCameraClient::defaultsUsedByNextScan_data()
{
    defaultButtons_data();
}

void TestCameraClient::defaultsUsedByNextScan()
{
    QFETCH(QString, button);
    QFETCH(QString, address);
    REQUIRE_PRIVATE_NETWORK();

    Window window;
    QSignalSpy configured(&*window, &CameraClient::initFinder);
    // The defaults are taken from the form as it stands; the window need not be closed or the
    // settings stored before the Scan uses them.
    window.client->findChild<QPushButton *>(button)->click();
    DialogDriver closer;
    widget<QPushButton>(*window, "pbScan")->click();

    QVERIFY2(closer.boxes.isEmpty(), qPrintable(closer.describeAll().join('\n')));
    QCOMPARE(configured.count(), 1);
    const FinderSetup setup = finderSetup(configured.first());
    QCOMPARE(setup.address, QHostAddress(address));
    QCOMPARE(setup.port, quint16(4800));
    QCOMPARE(setup.ttl, quint32(255));
}

// Both ways of closing must store the same settings, so the whole test runs once for each.
void TestCameraClient::closingStoresTheSettings_data()
{
    QTest::addColumn<bool>("byMenu");
    QTest::newRow("title bar") << false;
    QTest::newRow("File menu Close") << true;
}

void TestCameraClient::closingStoresTheSettings()
{
    QFETCH(bool, byMenu);
    // One value per entry of settingEdits, each different from its default, so that a value read
    // back can't be a default in disguise. The last one holds a comma, at which an INI file splits
    // unquoted text into a list; it has to come back as one string.
    const QStringList values = {
        "ff18::1", "4811", "7", "4798", "installer", "operator", "192.0.2.4-9, 2001:db8::7"};
    const QByteArray adminPassword = "admin-pass-6e1f";
    const QByteArray webPassword = "web-pass-93ac";

    {
        // This window is gone before the second one is created below, as with two separate starts
        // of the program.
        Window window;
        (*window).show();
        QVERIFY(QTest::qWaitForWindowExposed(&*window));
        for (int i = 0; i < settingEdits.size(); ++i)
            edit(*window, settingEdits.at(i))->setText(values.at(i));
        edit(*window, "lePassword")->setText(adminPassword);
        edit(*window, "leWebPassword")->setText(webPassword);
        // The scheme takes effect at once, for every Web-API URL.
        QCOMPARE(widget<QComboBox>(*window, "cbScheme")->currentText(), QString("HTTP"));
        widget<QComboBox>(*window, "cbScheme")->setCurrentText("HTTPS");
        QCOMPARE(WebScheme::current(), WebScheme::Https);

        if (byMenu)
            widget<QAction>(*window, "maClose")->trigger();
        else
            QVERIFY((*window).close());

        // A sorted copy: settingKeys itself must keep its order for the comparison by index
        // further down. Because the lists must be equal, an additional key, for instance one for a
        // password, fails the test as well.
        QStringList expectedKeys = settingKeys;
        expectedKeys << "cameraclient.configuration.scheme";
        expectedKeys.sort();
        QCOMPARE(storedKeys(), expectedKeys);
    }
    // The scheme is held for the whole process and outlives the window. Putting it back to HTTP
    // first means that the HTTPS seen after the next start can only come from the store.
    WebScheme::set(WebScheme::Http);

    QSettings stored(storeFile(), QSettings::IniFormat);
    for (int i = 0; i < settingKeys.size(); ++i) {
        const QVariant value = stored.value(settingKeys.at(i));
        QCOMPARE(value.toString(), values.at(i));
    }
    // Searches the bytes of the file itself, so a password would be found there as plain text
    // under whatever key it was written.
    QFile raw(storeFile());
    QVERIFY(raw.open(QIODevice::ReadOnly));
    const QByteArray content = raw.readAll();
    QVERIFY(!content.contains(adminPassword));
    QVERIFY(!content.contains(webPassword));

    // The next start shows what was stored, and no passwords.
    Window next;
    for (int i = 0; i < settingEdits.size(); ++i)
        QCOMPARE(edit(*next, settingEdits.at(i))->text(), values.at(i));
    QCOMPARE(edit(*next, "lePassword")->text(), QString());
    QCOMPARE(edit(*next, "leWebPassword")->text(), QString());
    QCOMPARE(stored.value("cameraclient.configuration.scheme").toString(), QString("HTTPS"));
    QCOMPARE(widget<QComboBox>(*next, "cbScheme")->currentText(), QString("HTTPS"));
    QCOMPARE(WebScheme::current(), WebScheme::Https);
    // Set back again, so that the HTTPS loaded by next doesn't carry over into the next data row
    // or test.
    WebScheme::set(WebScheme::Http);
}

void TestCameraClient::editingAloneStoresNothing()
{
    {
        Window window;
        edit(*window, "leMulticastPort")->setText("4811");
        edit(*window, "leUser")->setText("installer");
        // Gives a save triggered by editing, even one delayed by a short timer, time to happen
        // before the window is destroyed.
        QTest::qWait(100);
    } // destroyed without being closed, as when the process is killed
    // The store is checked twice, by its path and through the application's default QSettings, so
    // a write under either is noticed.
    QCOMPARE(storedKeys(), QStringList());
    QCOMPARE(QSettings().allKeys(), QStringList());
}

// Objects are destroyed in reverse order: the test first, then the application, and the temporary
// folder last, when nothing uses the store in it any more.
int main(int argc, char *argv[])
{
    // Keep the real user's settings out of reach: the per-user store goes to a
    // private folder before anything asks for it.
    QTemporaryDir configHome;
    if (!configHome.isValid())
        qFatal("cannot create a temporary settings folder");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));

    QApplication app(argc, argv);
    // A default-constructed QSettings takes its file from these names, so they must be set before
    // the first one is created. storeFile() contains the same two names.
    QCoreApplication::setOrganizationName(QStringLiteral("Quellon"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("quellon.example"));
    QCoreApplication::setApplicationName(QStringLiteral("Marovent"));
    QTEST_SET_MAIN_SOURCE_PATH
    TestCameraClient test(configHome.path());
    // qExec() returns the number of failed tests, which becomes the exit code: 0 means that none
    // failed.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_cameraclient.moc"

/*
 * Checks that a stored login is handed back only to a camera with the same serial and the same
 * address, and that logins of different kinds don't mix. Each test fills its own CameraCredentials
 * through set and reads it back with find, hasAny, userOf and count, using CameraItem objects as
 * keys.
 */
#include "model/CameraCredentials.h"
#include "model/CameraItem.h"
#include "model/RootItem.h"

#include <QTest>

#include <ctime>

class TestCameraCredentials : public QObject
{
    Q_OBJECT

private slots:
    void boundToSerialAndAddress_data();
    void boundToSerialAndAddress();
    void kindsAreSeparate();
};

void TestCameraCredentials::boundToSerialAndAddress_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("found");
    QTest::newRow("same camera") << "A1"
                                 << "192.0.2.5" << true;
    QTest::newRow("same serial, other address") << "A1"
                                                << "192.0.2.6" << false;
    QTest::newRow("other serial, same address") << "B2"
                                                << "192.0.2.5" << false;
    // The address carries zone eth0, while the link-local login is stored under eth1. The zone
    // counts as part of the address, so nothing is found.
    QTest::newRow("link-local, same zone") << "A1"
                                           << "fe80::5%eth0" << false;
}

void TestCameraCredentials::boundToSerialAndAddress()
{
    QFETCH(QString, serial);
    QFETCH(QString, address);
    QFETCH(bool, found);
    const auto root = QSharedPointer<RootItem>::create();
    const std::tm now{};
    CameraItem owner(1, "A1", QHostAddress("192.0.2.5"), now, root);
    // Shares serial A1 with owner. Storing its login second must not replace the first, or the
    // "same camera" case would read "zoned" instead of "s3cret".
    CameraItem zoned(2, "A1", QHostAddress("fe80::5%eth1"), now, root);
    CameraItem other(3, serial, QHostAddress(address), now, root);
    CameraCredentials store;
    store.set(CameraCredentials::Kind::WebApi, owner, {"admin", "s3cret"});
    store.set(CameraCredentials::Kind::WebApi, zoned, {"admin", "zoned"});

    const auto got = store.find(CameraCredentials::Kind::WebApi, other);
    QCOMPARE(got.has_value(), found);
    if (found)
        QCOMPARE(got->password, QStringLiteral("s3cret"));
    // hasAny has to agree with find, as WebApi is the only kind stored here.
    QCOMPARE(store.hasAny(other), found);
}

void TestCameraCredentials::kindsAreSeparate()
{
    const auto root = QSharedPointer<RootItem>::create();
    CameraItem cam(1, "A1", QHostAddress("192.0.2.5"), std::tm{}, root);
    CameraCredentials store;
    store.set(CameraCredentials::Kind::Update, cam, {"root", "upd"});
    // An Update login must not answer a WebApi lookup for the very same camera.
    QVERIFY(!store.find(CameraCredentials::Kind::WebApi, cam));
    QCOMPARE(store.userOf(CameraCredentials::Kind::Update, cam), QStringLiteral("root"));
    QVERIFY(store.hasAny(cam));
    store.clear(CameraCredentials::Kind::Update, cam);
    QVERIFY(!store.hasAny(cam));
    QCOMPARE(store.count(CameraCredentials::Kind::Update), 0);
}

QTEST_GUILESS_MAIN(TestCameraCredentials)
#include "tst_cameracredentials.moc"

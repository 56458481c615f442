/*
 * Feeds AddressList::parse() with accepted and rejected texts and checks the count, the expanded
 * addresses and the error message. One table serves both outcomes: an empty errorPart marks a row
 * that must parse, a filled one a row that must leave the list empty. Two further tests walk a
 * list through its cursor, once over a whole /16 and once with no entries at all.
 */
#include "discovery/AddressList.h"

#include <QTest>

class tst_AddressList : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void wholeSixteen();
    void emptyList();
};

void tst_AddressList::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("size");
    // The first addresses (at most three) and the last one; empty on an error.
    QTest::addColumn<QStringList>("someAddresses");
    // Matched as a part of the message, so a row pins down the reason for the error without fixing
    // the full wording.
    QTest::addColumn<QString>("errorPart");

    QTest::newRow("single IPv4") << "192.0.2.7" << qint64(1) << QStringList{"192.0.2.7"}
                                 << QString();
    QTest::newRow("last-octet range")
        << "198.51.100.10-12" << qint64(3)
        << QStringList{"198.51.100.10", "198.51.100.11", "198.51.100.12"} << QString();
    // Six addresses from .250 to .255, then 101.0 and 101.1, make eight. A range keeps .255 and
    // .0, which a network would drop only at its two ends.
    QTest::newRow("range with a full end address")
        << "198.51.100.250-198.51.101.1" << qint64(8)
        << QStringList{"198.51.100.250", "198.51.100.251", "198.51.100.252", "198.51.101.1"}
        << QString();
    QTest::newRow("/24 without network and broadcast")
        << "203.0.113.0/24" << qint64(254)
        << QStringList{"203.0.113.1", "203.0.113.2", "203.0.113.3", "203.0.113.254"} << QString();
    // A /30 around .77 spans .76 to .79; without the first and last, .77 and .78 remain.
    QTest::newRow("host bits of a network are ignored")
        << "203.0.113.77/30" << qint64(2) << QStringList{"203.0.113.77", "203.0.113.78"}
        << QString();
    // Dropping both ends of a two-address network would leave nothing, so /31 is exempt from that
    // rule.
    QTest::newRow("/31 keeps both")
        << "192.0.2.4/31" << qint64(2) << QStringList{"192.0.2.4", "192.0.2.5"} << QString();
    QTest::newRow("/32 is one address")
        << "192.0.2.4/32" << qint64(1) << QStringList{"192.0.2.4"} << QString();
    QTest::newRow("IPv6 single") << "2001:db8::5" << qint64(1) << QStringList{"2001:db8::5"}
                                 << QString();
    QTest::newRow("link-local IPv6 with its zone")
        << "fe80::1%lo" << qint64(1) << QStringList{"fe80::1%lo"} << QString();
    // The dash belongs to the interface name, so a split at the first dash must not happen after a
    // zone mark.
    QTest::newRow("zone with a dash is no range")
        << "fe80::1%veth-a" << qint64(1) << QStringList{"fe80::1%veth-a"} << QString();
    QTest::newRow("IPv4-mapped IPv6 is IPv4")
        << "::ffff:192.0.2.9" << qint64(1) << QStringList{"192.0.2.9"} << QString();
    // Commas, semicolons and white space all separate, and runs of them add no empty entries: 1 +
    // 1 + 2 addresses.
    QTest::newRow("mixed separators, order kept")
        << " 192.0.2.1,2001:db8::1;\n192.0.2.3-4\t" << qint64(4)
        << QStringList{"192.0.2.1", "2001:db8::1", "192.0.2.3", "192.0.2.4"} << QString();

    QTest::newRow("host name") << "camera.example" << qint64(0) << QStringList()
                               << "\"camera.example\" is not an IPv4 or IPv6 address.";
    // One bad entry discards the good one before it, and the message quotes the entry at fault.
    QTest::newRow("second entry bad, nothing kept")
        << "192.0.2.1, 192.0.2.300" << qint64(0) << QStringList() << "\"192.0.2.300\"";
    QTest::newRow("network larger than /16")
        << "10.0.0.0/15" << qint64(0) << QStringList() << "at most a /16";
    QTest::newRow("prefix not a number")
        << "10.0.0.0/x" << qint64(0) << QStringList() << "at most a /16";
    QTest::newRow("IPv6 network") << "2001:db8::/64" << qint64(0) << QStringList()
                                  << "IPv6 networks are too large";
    QTest::newRow("range backwards")
        << "192.0.2.9-3" << qint64(0) << QStringList() << "ends before it starts";
    QTest::newRow("range end not an octet")
        << "192.0.2.9-256" << qint64(0) << QStringList() << "a.b.c.d-e";
    // Both ends count, so this is 65536 + 1 addresses, one over the limit.
    QTest::newRow("range beyond 65536")
        << "10.0.0.0-10.1.0.0" << qint64(0) << QStringList() << "at most 65536";
    QTest::newRow("multicast group")
        << "239.192.13.230" << qint64(0) << QStringList() << "multicast";
    QTest::newRow("IPv6 multicast")
        << "ff18::cada:dee0" << qint64(0) << QStringList() << "multicast";
    QTest::newRow("broadcast") << "255.255.255.255" << qint64(0) << QStringList()
                               << "multicast, broadcast";
    QTest::newRow("wildcard") << "0.0.0.0" << qint64(0) << QStringList() << "wildcard";
    // This range breaks two rules; the size limit is the one reported.
    QTest::newRow("range into multicast")
        << "223.255.255.250-239.0.0.1" << qint64(0) << QStringList() << "at most 65536";
    // Only eight addresses, so the size limit is met and the multicast rule alone rejects it.
    QTest::newRow("range ending in multicast")
        << "223.255.255.250-224.0.0.1" << qint64(0) << QStringList() << "reaches into multicast";
    QTest::newRow("link-local IPv6 without zone")
        << "fe80::1" << qint64(0) << QStringList() << "needs its zone";
    // Each network is within the limit with 65534 addresses, but the limit also holds for the sum,
    // here 131068.
    QTest::newRow("two /16 are too many")
        << "10.0.0.0/16 10.1.0.0/16" << qint64(0) << QStringList() << "more than 65536";
}

void tst_AddressList::parse()
{
    QFETCH(QString, text);
    QFETCH(qint64, size);
    QFETCH(QStringList, someAddresses);
    QFETCH(QString, errorPart);

    // A leftover message shows that a successful parse clears the error instead of leaving it
    // untouched.
    QString error = QStringLiteral("stale");
    const AddressList list = AddressList::parse(text, &error);
    QCOMPARE(list.size(), size);
    if (!errorPart.isEmpty()) {
        QVERIFY2(error.contains(errorPart), qPrintable(error));
        QVERIFY(list.isEmpty());
        QVERIFY(list.addresses().isEmpty());
        return;
    }
    QCOMPARE(error, QString());
    const QList<QHostAddress> all = list.addresses();
    QCOMPARE(all.size(), size);
    QStringList got;
    for (qsizetype i = 0; i < all.size(); ++i) {
        // In a list of three, index 2 meets both conditions but is added once, so short lists
        // appear in full without a repeat.
        if (i < 3 || i == all.size() - 1)
            got << all.at(i).toString();
    }
    QCOMPARE(got, someAddresses);
}

void tst_AddressList::wholeSixteen()
{
    QString error;
    const AddressList list = AddressList::parse(QStringLiteral("10.20.0.0/16"), &error);
    QCOMPARE(error, QString());
    // 65536 addresses less the network and broadcast addresses.
    QCOMPARE(list.size(), qint64(65534));
    AddressList::Cursor cursor = list.begin();
    QHostAddress address;
    quint32 expected = QHostAddress(QStringLiteral("10.20.0.1")).toIPv4Address();
    qint64 n = 0;
    while (cursor.next(&address)) {
        // Each step must be exactly one higher, which rules out gaps, repeats and reordering up to
        // 10.20.255.254.
        QCOMPARE(address.toIPv4Address(), expected++);
        ++n;
    }
    QCOMPARE(n, list.size());
    // An exhausted cursor stays exhausted when asked again.
    QVERIFY(!cursor.next(&address));
}

void tst_AddressList::emptyList()
{
    // Separators alone are no error, so an empty list does not by itself mean a failed parse; the
    // error text tells the two apart.
    QString error = QStringLiteral("stale");
    const AddressList list = AddressList::parse(QStringLiteral("  ,\n "), &error);
    QVERIFY(list.isEmpty());
    QCOMPARE(error, QString());
    QHostAddress address;
    QVERIFY(!list.begin().next(&address));
}

QTEST_GUILESS_MAIN(tst_AddressList)
#include "tst_addresslist.moc"

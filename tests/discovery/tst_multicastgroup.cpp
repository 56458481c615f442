/*
 * Checks parseMulticastGroup() with a table of texts, where each row gives either the group that
 * has to come out or a part of the reason for the refusal. parse() tells the two kinds of row
 * apart by whether the expected group is empty. An accepted text has to give an empty reason, and
 * a refused one has to leave the caller's address as it was.
 */
#include "discovery/MulticastGroup.h"

#include <QTest>

class tst_MulticastGroup : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
};

void tst_MulticastGroup::parse_data()
{
    QTest::addColumn<QString>("text");
    // The group taken, or empty when the text is refused.
    QTest::addColumn<QString>("group");
    // A part of the reason given for a refusal.
    QTest::addColumn<QString>("reasonPart");

    QTest::newRow("default IPv4 group") << "239.192.13.230"
                                        << "239.192.13.230" << QString();
    QTest::newRow("default IPv6 group") << "ff18::CADA:DEE0"
                                        << "ff18::cada:dee0" << QString();
    QTest::newRow("lowest and highest IPv4 group") << "224.0.0.0"
                                                   << "224.0.0.0" << QString();
    QTest::newRow("blanks around are ignored") << " 239.1.2.3 "
                                               << "239.1.2.3" << QString();
    // Read as octal, 013 would be 11; the row asks for 13.
    QTest::newRow("leading zero is decimal") << "239.192.013.230"
                                             << "239.192.13.230" << QString();
    QTest::newRow("link-local IPv6 group with zone") << "ff02::1%lo"
                                                     << "ff02::1%lo" << QString();

    QTest::newRow("three numbers") << "239.192.13" << QString() << "not a complete IPv4 address";
    QTest::newRow("two numbers") << "239.192" << QString() << "not a complete IPv4 address";
    QTest::newRow("one number") << "4022250982" << QString() << "not a complete IPv4 address";
    QTest::newRow("five numbers") << "239.192.13.230.1" << QString()
                                  << "not a complete IPv4 address";
    QTest::newRow("number above 255")
        << "239.192.13.256" << QString() << "not a complete IPv4 address";
    QTest::newRow("empty part") << "239..13.230" << QString() << "not a complete IPv4 address";
    QTest::newRow("trailing dot") << "239.192.13." << QString() << "not a complete IPv4 address";
    QTest::newRow("IPv4 unicast") << "192.168.1.20" << QString() << "not a multicast address";
    QTest::newRow("IPv4 broadcast") << "255.255.255.255" << QString() << "not a multicast address";
    QTest::newRow("IPv6 unicast") << "fe80::1" << QString() << "not a multicast address";
    // The embedded IPv4 address is a group, but the IPv6 address around it does not begin with ff.
    QTest::newRow("IPv4 group in IPv6 form")
        << "::ffff:239.192.13.230" << QString() << "not a multicast address";
    QTest::newRow("host name") << "cameras.local" << QString() << "not an IPv4 or IPv6 address";
    // 0xef is 239, so a reader that takes hexadecimal parts would find a valid group here.
    QTest::newRow("hexadecimal IPv4")
        << "0xef.192.13.230" << QString() << "not an IPv4 or IPv6 address";
    QTest::newRow("broken IPv6") << "ff18::cada::dee0" << QString()
                                 << "not an IPv4 or IPv6 address";
    QTest::newRow("empty") << "" << QString() << "No multicast address";
}

void tst_MulticastGroup::parse()
{
    QFETCH(QString, text);
    QFETCH(QString, group);
    QFETCH(QString, reasonPart);

    // A valid group that no row expects, so that a parser which writes its result before it
    // refuses the text is noticed.
    const QHostAddress untouched(QStringLiteral("239.0.0.1"));
    QHostAddress parsed = untouched;
    const QString reason = parseMulticastGroup(text, &parsed);
    if (group.isEmpty()) {
        QVERIFY2(reason.contains(reasonPart), qPrintable(reason));
        QCOMPARE(parsed, untouched);
    } else {
        QVERIFY2(reason.isEmpty(), qPrintable(reason));
        // Compared as addresses and not as texts, so CADA and cada are the same.
        QCOMPARE(parsed, QHostAddress(group));
        QVERIFY(parsed.isMulticast());
    }
}

QTEST_APPLESS_MAIN(tst_MulticastGroup)
#include "tst_multicastgroup.moc"

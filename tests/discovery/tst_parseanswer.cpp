/*
 * Feeds datagrams to parseAnswer() and compares the resulting key and value map. One table pins
 * the text rules line by line: where a line splits, what is trimmed, and when the whole text
 * becomes the serial. The other table sends inputs of up to the largest UDP payload, where just
 * the presence of a serial and, if it can be predicted, the number of keys is checked. In both
 * tables the key S/N is expected even when the input has no such line.
 */
#include "discovery/CameraFinder.h"

#include <QRandomGenerator>
#include <QTest>

using Properties = QMap<QString, QString>;

class TestParseAnswer : public QObject
{
    Q_OBJECT

private slots:
    void parsesLines_data();
    void parsesLines();
    void survivesLargeInput_data();
    void survivesLargeInput();
};

void TestParseAnswer::parsesLines_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<Properties>("expected");

    QTest::newRow("CR LF lines, trailing line end")
        << QByteArray("S/N: 1234\r\nuname: cam-a\r\n")
        << Properties{{"S/N", "1234"}, {"uname", "cam-a"}};
    QTest::newRow("LF lines, no trailing line end")
        << QByteArray("uname: cam-a\nS/N: 1234") << Properties{{"S/N", "1234"}, {"uname", "cam-a"}};
    QTest::newRow("no separator: whole text is the serial")
        << QByteArray("1234") << Properties{{"S/N", "1234"}};
    QTest::newRow("empty answer") << QByteArray() << Properties{{"S/N", ""}};
    // The length is passed because the constructor would otherwise stop at the NUL: 9 bytes, the
    // NUL and 13 more make 23.
    QTest::newRow("bytes after NUL ignored")
        << QByteArray("S/N: 1234\0uname: cam-b\n", 23) << Properties{{"S/N", "1234"}};
    QTest::newRow("NUL as first byte") << QByteArray("\0S/N: 1234", 10) << Properties{{"S/N", ""}};
    QTest::newRow("NUL cuts fallback text")
        << QByteArray("1234\0S/N: 99", 12) << Properties{{"S/N", "1234"}};
    QTest::newRow("repeated key: later value wins")
        << QByteArray("S/N: 1\nmodel: A\nS/N: 2\nmodel: B\n")
        << Properties{{"S/N", "2"}, {"model", "B"}};
    QTest::newRow("colon without blank is no separator")
        << QByteArray("S/N:1234") << Properties{{"S/N", "S/N:1234"}};
    QTest::newRow("colon and tab is no separator")
        << QByteArray("S/N:\t1234") << Properties{{"S/N", "S/N:\t1234"}};
    // The fallback depends on the missing S/N key, not on a lack of separators: uname is still
    // read from its line, and the serial is the text with all its lines.
    QTest::newRow("fallback serial is the whole untrimmed text")
        << QByteArray("S/N:1234\r\nuname: cam-c\r\n")
        << Properties{{"S/N", "S/N:1234\r\nuname: cam-c\r\n"}, {"uname", "cam-c"}};
    QTest::newRow("fallback keeps surrounding white space")
        << QByteArray(" 1234 \r\n") << Properties{{"S/N", " 1234 \r\n"}};
    // The text splits into k, a and b; the third part is dropped.
    QTest::newRow("second separator ends the value")
        << QByteArray("S/N: 7\nk: a: b") << Properties{{"S/N", "7"}, {"k", "a"}};
    QTest::newRow("separator right after the value's separator")
        << QByteArray("S/N: 7\nk: : b") << Properties{{"S/N", "7"}, {"k", ""}};
    QTest::newRow("key and value trimmed") << QByteArray("  model \t:  X 1 \r\n\tS/N:   42\t\r")
                                           << Properties{{"S/N", "42"}, {"model", "X 1"}};
    // An S/N line with an empty value counts as given, so the fallback does not step in.
    QTest::newRow("empty key and empty value kept")
        << QByteArray("S/N: \n: x\n") << Properties{{"S/N", ""}, {"", "x"}};
    QTest::newRow("blank lines and lone CRs ignored")
        << QByteArray("\n\r\n\r\nS/N: 5\n\n\n") << Properties{{"S/N", "5"}};
    QTest::newRow("keys are case sensitive")
        << QByteArray("s/n: 1\n") << Properties{{"S/N", "s/n: 1\n"}, {"s/n", "1"}};
    // The literals are split because a hex escape runs on over further hex digits, and the c and d
    // that follow would be swallowed.
    QTest::newRow("UTF-8 text decoded")
        << QByteArray("S/N: 9\nsite: Br\xc3\xbc"
                      "cke S\xc3\xbc"
                      "d \xe2\x82\xac")
        << Properties{{"S/N", "9"}, {"site", QString::fromUtf8(u8"Brücke Süd €")}};
    QTest::newRow("invalid UTF-8 replaced, lines still split")
        << QByteArray("S/N: 12\xff"
                      "34\nuname: cam\xc3")
        << Properties{{"S/N", QStringView(u"12\uFFFD34").toString()},
                      {"uname", QStringView(u"cam\uFFFD").toString()}};
}

void TestParseAnswer::parsesLines()
{
    QFETCH(QByteArray, datagram);
    QFETCH(Properties, expected);
    QCOMPARE(parseAnswer(datagram), expected);
}

void TestParseAnswer::survivesLargeInput_data()
{
    // 65,507 bytes is the largest IPv4 UDP payload a camera could send.
    constexpr int maxDatagram = 65507;
    QTest::addColumn<QByteArray>("datagram");
    // -1 where the number of keys cannot be told beforehand.
    QTest::addColumn<int>("expectedSize");

    // The fixed seed gives the same bytes in each run, so a failure can be repeated.
    QRandomGenerator random(20261218);
    QByteArray noise(maxDatagram, Qt::Uninitialized);
    for (char &c : noise)
        c = char(random.bounded(256));
    // A NUL ends the parsing early; without any, the parser has to go through the full length.
    QByteArray noiseWithoutNul = noise;
    noiseWithoutNul.replace('\0', '\x01');
    QTest::newRow("random bytes") << noise << -1;
    QTest::newRow("random bytes without NUL") << noiseWithoutNul << -1;

    QByteArray lines;
    int count = 0;
    while (true) {
        const QByteArray line = "k" + QByteArray::number(count) + ": v\n";
        // Stops before the limit is passed: k0 to k7400 take 65,499 bytes, and the next line of 9
        // would make 65,508.
        if (lines.size() + line.size() > maxDatagram)
            break;
        lines += line;
        ++count;
    }
    // One more than the lines, since no line gives a serial and the fallback adds S/N: 7,401 lines
    // make 7,402 keys.
    QTest::newRow("most lines that fit, distinct keys") << lines << count + 1;
    // Rounded down to an even length, so that the blanks pair up into separators without a rest.
    // That leaves an empty key with an empty value, plus the fallback serial.
    QTest::newRow("one line of separators")
        << QByteArray(maxDatagram / 2 * 2, ' ').replace("  ", ": ") << 2;
    // No line holds a key, so the fallback serial is the single entry.
    QTest::newRow("only line ends") << QByteArray(maxDatagram, '\n') << 1;
}

void TestParseAnswer::survivesLargeInput()
{
    QFETCH(QByteArray, datagram);
    QFETCH(int, expectedSize);
    const Properties properties = parseAnswer(datagram);
    QVERIFY(properties.contains("S/N"));
    if (expectedSize >= 0)
        QCOMPARE(properties.size(), expectedSize);
}

QTEST_GUILESS_MAIN(TestParseAnswer)
#include "tst_parseanswer.moc"

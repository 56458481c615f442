/*
 * Checks how ResultMessages gathers error and success texts into message boxes, using a callback
 * in place of a real box. One test delivers further texts from inside that callback, as the event
 * loop of an open box would, and compares the title, text and order of everything shown. The other
 * hands finished lists to makeBox and checks when the text is shortened and the full list moves to
 * the details. Both work with a limit of 20 lines.
 */
#include "app/ResultMessages.h"

#include <QTest>

using Script = QList<QStringList>;
// Lets Script be held in a QVariant, which a column of test data needs.
Q_DECLARE_METATYPE(Script)

// The boxes shown for texts that arrive one by one, some while a box is open.
class TestResultMessages : public QObject
{
    Q_OBJECT

private slots:
    void noTextIsLost_data();
    void noTextIsLost();
    void longSummariesAreCapped_data();
    void longSummariesAreCapped();
};

namespace {
// "E:text" is an error, "S:text" a success.
void deliver(ResultMessages &messages, const QString &item)
{
    // The two characters of the prefix are cut off; whatever does not start with "E:" counts as a
    // success.
    if (item.startsWith("E:"))
        messages.onError(item.mid(2));
    else
        messages.onSuccess(item.mid(2));
}
} // namespace

// A text that opens a box at once stands there bare, "a". Texts collected behind an open box each
// end in a newline, even a single one, as in "z\n".
void TestResultMessages::noTextIsLost_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<Script>("whileOpen");  // texts arriving while box i is open
    QTest::addColumn<QStringList>("boxes"); // "title|text" of every box, in order
    QTest::newRow("one error") << "E:a" << Script{} << QStringList{"1 Error|a"};
    QTest::newRow("one success") << "S:a" << Script{} << QStringList{"Success|a"};
    QTest::newRow("three errors while a box is open")
        << "E:a" << Script{{"E:b", "E:c", "E:d"}} << QStringList{"1 Error|a", "3 Errors|b\nc\nd\n"};
    // The successes come first although the error arrived before them.
    QTest::newRow("a success and an error while a box is open")
        << "S:a" << Script{{"E:z", "S:y"}}
        << QStringList{"Success|a", "Success|y\n", "1 Error|z\n"};
    // Box 0 collects b and c. While box 1 shows b, d and e arrive; d joins the waiting c in box 2,
    // e follows in box 3, and f, arriving then, gets box 4.
    QTest::newRow("texts while a summary box is open come after it")
        << "E:a" << Script{{"S:b", "E:c"}, {"E:d", "S:e"}, {}, {"E:f"}}
        << QStringList{"1 Error|a", "Success|b\n", "2 Errors|c\nd\n", "Success|e\n", "1 Error|f\n"};
    QTest::newRow("multi-line error texts stay whole")
        << "E:x" << Script{{"E:HTTP Error: 401\nInvalid", "E:y"}}
        << QStringList{"1 Error|x", "2 Errors|HTTP Error: 401\nInvalid\ny\n"};
}

void TestResultMessages::noTextIsLost()
{
    QFETCH(QString, first);
    QFETCH(Script, whileOpen);
    QFETCH(QStringList, boxes);
    QStringList shown;
    // The callback needs the object it is passed to, which does not exist yet; the pointer is set
    // before the first text is delivered.
    ResultMessages *self = nullptr;
    ResultMessages messages(
        [&](const ResultMessages::Box &box) {
            QVERIFY(self->boxOpen());
            QCOMPARE(box.error, box.title != "Success");
            QVERIFY(box.details.isEmpty());
            // Taken before the box is added, so the first box gets entry 0. Past the end of the
            // script value() gives an empty list.
            const int index = int(shown.size());
            shown << box.title + '|' + box.text;
            // The nested event loop of this box delivers these.
            for (const QString &item : whileOpen.value(index))
                deliver(*self, item);
        },
        20);
    self = &messages;
    deliver(messages, first);
    QCOMPARE(shown, boxes);
    QVERIFY(!messages.boxOpen());

    // Once everything is shown, the next text opens a box of its own.
    shown.clear();
    // The callback holds the script by reference and counts from 0 again, so it would deliver the
    // first entry a second time.
    whileOpen.clear();
    messages.onError("later");
    QCOMPARE(shown, QStringList{"1 Error|later"});
}

// Lines count against the limit, not texts: 11 texts of two lines make 22 and are capped, 20 of
// one line are not.
void TestResultMessages::longSummariesAreCapped_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("linesPerText");
    QTest::addColumn<bool>("capped");
    QTest::newRow("20 one-line texts fit") << 20 << 1 << false;
    QTest::newRow("21 one-line texts") << 21 << 1 << true;
    QTest::newRow("11 two-line texts") << 11 << 2 << true;
    QTest::newRow("500 texts") << 500 << 1 << true;
    QTest::newRow("one text of 40 lines") << 1 << 40 << true;
}

void TestResultMessages::longSummariesAreCapped()
{
    QFETCH(int, count);
    QFETCH(int, linesPerText);
    QFETCH(bool, capped);
    QStringList texts;
    for (int i = 0; i < count; ++i) {
        QStringList lines;
        for (int l = 0; l < linesPerText; ++l)
            lines << QStringLiteral("Camera C%1 at 127.0.0.%2: line %3").arg(i).arg(i % 250).arg(l);
        texts << lines.join('\n');
    }
    const ResultMessages::Box box = ResultMessages::makeBox(true, texts, 20);
    QCOMPARE(box.title, count == 1 ? QString("1 Error") : QStringLiteral("%1 Errors").arg(count));
    QCOMPARE(!box.details.isEmpty(), capped);
    // Four line breaks more than the limit are allowed for what a capped box says around the
    // texts.
    QVERIFY2(box.text.count('\n') <= 20 + 4, qPrintable(box.text));
    if (capped) {
        const QString counted =
            count == 1 ? QStringLiteral("1 message;") : QStringLiteral("%1 messages;").arg(count);
        QVERIFY2(box.text.startsWith(counted), qPrintable(box.text));
        // Just the first line, since a single text of 40 lines is itself cut; the details below
        // must hold each text whole.
        QVERIFY(box.text.contains(texts.first().section('\n', 0, 0)));
        for (const QString &text : texts)
            QVERIFY(box.details.contains(text + '\n'));
    } else {
        for (const QString &text : texts)
            QVERIFY(box.text.contains(text));
    }
}

QTEST_GUILESS_MAIN(TestResultMessages)
#include "tst_resultmessages.moc"

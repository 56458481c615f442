/*
 * Checks how a JSON document turns into rows of name and value below a category item, and how
 * items know their place. The tests parse a document, pass it with a fresh category to
 * buildJsonTree, and compare the rows, flattened to text by dump, and the document the category
 * stored. The value texts are also tested alone; the rows use them too, except that an array
 * inside an array shows no count.
 */
#include "model/Item.h"
#include "model/JsonItem.h"
#include "model/JsonTree.h"
#include "model/RootItem.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

namespace {

// One line per row, "name=value", indented by two spaces per level.
void dump(const Item &item, int level, QStringList &lines)
{
    for (int i = 0; i < item.childCount(); ++i) {
        const QSharedPointer<Item> row = item.child(i);
        // Level 2 gives four spaces, as for "b=true" inside the second element of "a".
        lines << QString(level * 2, QLatin1Char(' ')) + row->data(0).toString() + QLatin1Char('=') +
                     row->data(1).toString();
        dump(*row, level + 1, lines);
    }
}

// Starts with the children, so the item itself gets no line, and an item without rows yields an
// empty list.
QStringList dump(const Item &item)
{
    QStringList lines;
    dump(item, 0, lines);
    return lines;
}

QSharedPointer<JsonItem> category()
{
    // One root serves all categories. A category only names it as parent and is not added to its
    // children, so the tests do not see each other's rows.
    static const QSharedPointer<Item> root = QSharedPointer<RootItem>::create();
    return QSharedPointer<JsonItem>::create(QList<QVariant>{QStringLiteral("System"), QString()},
                                            root);
}

} // namespace

class TestJsonTree : public QObject
{
    Q_OBJECT

private slots:
    void valueTextOfEveryType_data();
    void valueTextOfEveryType();
    void buildsRows_data();
    void buildsRows();
    void nullDocumentChangesNothing();
    void emptyDocumentClearsAndIsStored_data();
    void emptyDocumentClearsAndIsStored();
    void rowsKnowTheirPosition();
    void itemBounds();
};

void TestJsonTree::valueTextOfEveryType_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << "null";
    QTest::newRow("true") << QJsonValue(true) << "true";
    QTest::newRow("false") << QJsonValue(false) << "false";
    QTest::newRow("forty-two") << QJsonValue(42) << "42";
    QTest::newRow("one half") << QJsonValue(0.5) << "0.5";
    // Numbers keep six significant digits: 123456 just fits, 1234567 is rounded to 1.23457e+06,
    // and 100000000 shortens to 1e+08.
    QTest::newRow("six digits in full") << QJsonValue(123456) << "123456";
    QTest::newRow("seven digits rounded") << QJsonValue(1234567) << "1.23457e+06";
    QTest::newRow("hundred million") << QJsonValue(100000000) << "1e+08";
    QTest::newRow("negative") << QJsonValue(-3.25) << "-3.25";
    QTest::newRow("string") << QJsonValue(QStringLiteral("cam 7")) << "cam 7";
    QTest::newRow("empty string") << QJsonValue(QString()) << "";
    QTest::newRow("empty array") << QJsonValue(QJsonArray()) << "0 elements in list";
    QTest::newRow("one element") << QJsonValue(QJsonArray{1}) << "1 element in list";
    QTest::newRow("three elements") << QJsonValue(QJsonArray{1, 2, 3}) << "3 elements in list";
    // An object has no text of its own, since its members become child rows. Undefined is empty as
    // well, unlike null, which gives a word.
    QTest::newRow("object") << QJsonValue(QJsonObject{{"a", 1}}) << "";
    QTest::newRow("undefined") << QJsonValue(QJsonValue::Undefined) << "";
}

void TestJsonTree::valueTextOfEveryType()
{
    QFETCH(QJsonValue, value);
    QFETCH(QString, text);
    QCOMPARE(valueText(value), text);
}

void TestJsonTree::buildsRows_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("rows");

    // Elements are named from #1, not #0. The object at #2 has an empty value and its member sits
    // one level deeper.
    QTest::newRow("example: array with nested object, then null")
        << QByteArray(R"({"c": null, "a": [1, {"b": true}]})")
        << QStringList{"a=2 elements in list", "  #1=1", "  #2=", "    b=true", "c=null"};
    QTest::newRow("numbers") << QByteArray(R"({"big": 100000000, "long": 1234567, "int": 42,
                                              "half": 0.5})")
                             << QStringList{"big=1e+08", "half=0.5", "int=42", "long=1.23457e+06"};
    QTest::newRow("empty containers as members")
        << QByteArray(R"({"list": [], "one": ["x"], "obj": {}})")
        << QStringList{"list=0 elements in list", "obj=", "one=1 element in list", "  #1=x"};
    // The elements of a top-level array are themselves the first rows. [1, 2] stays blank here,
    // where valueText alone would say "2 elements in list".
    QTest::newRow("nested arrays show no count")
        << QByteArray(R"([[1, 2], [], {}, "s"])")
        << QStringList{"#1=", "  #1=1", "  #2=2", "#2=", "#3=", "#4=s"};
    // The code units are 90 for "Z", 95 for "_" and 97 for "a", so capitals come before small
    // letters.
    QTest::newRow("keys by UTF-16 code units, not as received")
        << QByteArray(R"({"b": 1, "a": 2, "Z": 3, "_": 4})")
        << QStringList{"Z=3", "_=4", "a=2", "b=1"};
    QTest::newRow("top-level array of scalars")
        << QByteArray(R"([true, null, "x", 7])")
        << QStringList{"#1=true", "#2=null", "#3=x", "#4=7"};
    QTest::newRow("deep object chain") << QByteArray(R"({"a": {"b": {"c": {"d": "e"}}}})")
                                       << QStringList{"a=", "  b=", "    c=", "      d=e"};
}

void TestJsonTree::buildsRows()
{
    QFETCH(QByteArray, json);
    QFETCH(QStringList, rows);

    const QJsonDocument doc = QJsonDocument::fromJson(json);
    // A slip in the test data would give a null document, which the build ignores; this stops the
    // test here with a clear cause.
    QVERIFY(!doc.isNull());
    const auto parent = category();
    buildJsonTree(doc, parent, 0);
    QCOMPARE(dump(*parent), rows);
    QCOMPARE(parent->document(), doc);

    // A second build replaces the rows instead of adding to them.
    buildJsonTree(doc, parent, 0);
    QCOMPARE(dump(*parent), rows);
}

void TestJsonTree::nullDocumentChangesNothing()
{
    const auto parent = category();
    const QJsonDocument first = QJsonDocument::fromJson(R"({"gain": 3})");
    buildJsonTree(first, parent, 0);

    // Text that does not parse gives a null document. Both the row and the stored document of the
    // first build must survive it.
    buildJsonTree(QJsonDocument::fromJson("not json"), parent, 0);
    QCOMPARE(dump(*parent), QStringList{"gain=3"});
    QCOMPARE(parent->document(), first);
}

// Both texts are valid JSON, so unlike a failed parse they have to replace what was there.
void TestJsonTree::emptyDocumentClearsAndIsStored_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("empty object") << QByteArray("{}");
    QTest::newRow("empty array") << QByteArray("[]");
}

void TestJsonTree::emptyDocumentClearsAndIsStored()
{
    QFETCH(QByteArray, json);
    const auto parent = category();
    buildJsonTree(QJsonDocument::fromJson(R"({"gain": 3, "list": [1]})"), parent, 0);

    const QJsonDocument empty = QJsonDocument::fromJson(json);
    // With a null document the build would leave the two old rows in place, so the difference is
    // made sure of first.
    QVERIFY(!empty.isNull());
    buildJsonTree(empty, parent, 0);
    QCOMPARE(parent->childCount(), 0);
    QCOMPARE(parent->document(), empty);
}

void TestJsonTree::rowsKnowTheirPosition()
{
    const auto parent = category();
    buildJsonTree(QJsonDocument::fromJson(R"({"a": 1, "b": [5, 6, 7], "c": 2})"), parent, 0);
    for (int i = 0; i < parent->childCount(); ++i) {
        QCOMPARE(parent->child(i)->row(), i);
        // The cast gives both sides the same pointer type, which QCOMPARE needs.
        QCOMPARE(parent->child(i)->parentItem(), parent.staticCast<Item>());
    }
    // Row 1 is "b" with the elements 5, 6 and 7, so its last child stands at row 2.
    const QSharedPointer<Item> list = parent->child(1);
    QCOMPARE(list->lastChild()->row(), 2);
    QCOMPARE(list->firstChild()->data(1).toString(), QStringLiteral("5"));
    // The root and an item its parent does not hold are at row 0.
    QSharedPointer<Item> root = QSharedPointer<RootItem>::create();
    QCOMPARE(root->row(), 0);
    QCOMPARE(Item({"x", "y"}, parent).row(), 0);
}

void TestJsonTree::itemBounds()
{
    RootItem root;
    QCOMPARE(root.columnCount(), 2);
    QCOMPARE(root.data(0).toString(), QStringLiteral("Camera Property"));
    QCOMPARE(root.data(1).toString(), QStringLiteral("Value"));
    // There are two columns, so -1 and 2 lie just outside on either side. Reading there gives an
    // invalid value, and asking for a missing child gives a null pointer.
    QVERIFY(!root.data(-1).isValid());
    QVERIFY(!root.data(2).isValid());
    QVERIFY(root.child(0).isNull());
    QVERIFY(root.child(-1).isNull());
    QVERIFY(root.parentItem().isNull());
    // Column 2 is one past the end: a write that appended would raise the column count to 3.
    root.setData(2, "ignored");
    root.setData(-1, "ignored");
    QCOMPARE(root.columnCount(), 2);
    // A write inside the range takes effect, so the two before were ignored for their column
    // alone.
    root.setData(1, "Changed");
    QCOMPARE(root.data(1).toString(), QStringLiteral("Changed"));
}

QTEST_GUILESS_MAIN(TestJsonTree)
#include "tst_jsontree.moc"

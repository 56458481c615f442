#include "model/CameraFilterProxy.h"
#include "model/CameraModel.h"

#include <QAbstractItemModelTester>
#include <QJsonDocument>
#include <QSortFilterProxyModel>
#include <QTest>

#include <ctime>

namespace {

// Every visible row's path of names, depth first, as the view would walk it, and
// whether the view would draw it as having children.
QStringList visibleRows(const QAbstractItemModel &model, const QModelIndex &parent = {},
                        const QString &prefix = {})
{
    QStringList rows;
    for (int r = 0; r < model.rowCount(parent); ++r) {
        const QModelIndex index = model.index(r, 0, parent);
        const QString path = prefix + '/' + index.data().toString();
        rows << path + (model.hasChildren(index) ? QStringLiteral(" +") : QString())
             << visibleRows(model, index, path);
    }
    return rows;
}

void configure(QSortFilterProxyModel &proxy, QAbstractItemModel *source)
{
    proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    proxy.setFilterKeyColumn(-1);
    proxy.setRecursiveFilteringEnabled(true);
    proxy.setSourceModel(source);
}

// Three cameras with a System document each, the second with an ROI list too.
void fillFleet(CameraModel &model)
{
    std::tm t{};
    t.tm_year = 126;
    t.tm_mday = 1;
    for (int i = 0; i < 3; ++i) {
        model.addCamera(QHostAddress(QStringLiteral("127.0.0.%1").arg(i + 2)),
                        {{"S/N", QStringLiteral("SN10%1").arg(i + 1)}, {"uname", "cam"}}, t);
        const auto cam = allCameras(model.root().data()).last();
        cam->setSystem(QJsonDocument::fromJson(
            QStringLiteral(
                R"x({"gain": %1, "location": "München", "exposure": 10, "mount": "pole (north)"})x")
                .arg(i)
                .toUtf8()));
        if (i == 1)
            cam->setRoi(QJsonDocument::fromJson(R"({"zones": [{"name": "lane1"}]})"));
    }
}

// The fleet under the proxy being tested and under the regular-expression filter
// whose rows it must show, the proxy checked by a model tester throughout.
struct FilteredFleet
{
    CameraModel model;
    QSortFilterProxyModel reference;
    CameraFilterProxy proxy;
    QAbstractItemModelTester tester{&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest};

    FilteredFleet()
    {
        fillFleet(model);
        configure(reference, &model);
        configure(proxy, &model);
    }
};

// Persistent indexes for every row of model, as a view that has expanded it all
// or an accessibility client that has read it holds them.
QList<QPersistentModelIndex> holdAll(const QAbstractItemModel &model,
                                     const QModelIndex &parent = {})
{
    QList<QPersistentModelIndex> held;
    for (int r = 0; r < model.rowCount(parent); ++r) {
        for (int c = 0; c < model.columnCount(parent); ++c)
            held << QPersistentModelIndex(model.index(r, c, parent));
        held << holdAll(model, model.index(r, 0, parent));
    }
    return held;
}

} // namespace

class TestCameraFilterProxy : public QObject
{
    Q_OBJECT

private slots:
    void plainTextDetection_data();
    void plainTextDetection();
    void sameRowsAsRegularExpressionFilter_data();
    void sameRowsAsRegularExpressionFilter();
    void invalidExpressionMatchesAsText();
    void sameRowsThroughTypingAndChanges_data();
    void sameRowsThroughTypingAndChanges();
};

void TestCameraFilterProxy::plainTextDetection_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("plain");
    QTest::newRow("word") << "gain" << true;
    QTest::newRow("blank and colon") << "Gate 1: lane" << true;
    QTest::newRow("hyphen and slash") << "2026-12-18T11/x" << true;
    QTest::newRow("dot") << "127.0.0.2" << false;
    QTest::newRow("alternation") << "cam|gain" << false;
    QTest::newRow("anchor") << "^Camera" << false;
    QTest::newRow("escape") << "a\\d" << false;
    QTest::newRow("class") << "[0-9]" << false;
    QTest::newRow("repeat") << "x{2}" << false;
}

void TestCameraFilterProxy::plainTextDetection()
{
    QFETCH(QString, pattern);
    QFETCH(bool, plain);
    QCOMPARE(CameraFilterProxy::isPlainText(pattern), plain);
}

void TestCameraFilterProxy::sameRowsAsRegularExpressionFilter_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::newRow("empty") << "";
    QTest::newRow("camera row, other case") << "camera #2";
    QTest::newRow("serial") << "SN102";
    QTest::newRow("nested value only") << "LANE1";
    QTest::newRow("umlaut in other case") << "MÜNCHEN";
    QTest::newRow("matches nothing") << "no such text";
    QTest::newRow("regular expression") << "^gain$|exposure";
    QTest::newRow("dot as any character") << "127.0.0";
    QTest::newRow("invalid expression") << "(unclosed";
    QTest::newRow("invalid expression that is text") << "(NORTH";
    QTest::newRow("open parenthesis") << "(";
}

// The plain-text path must show exactly the rows the regular-expression filter shows.
void TestCameraFilterProxy::sameRowsAsRegularExpressionFilter()
{
    QFETCH(QString, pattern);

    FilteredFleet fleet;
    // A pattern that is no valid expression is matched as the text it is.
    fleet.reference.setFilterRegularExpression(CameraFilterProxy::filterExpression(
        pattern, fleet.reference.filterRegularExpression().patternOptions()));
    fleet.proxy.setFilterRegularExpression(pattern);
    QCOMPARE(visibleRows(fleet.proxy), visibleRows(fleet.reference));
    fleet.proxy.setFilterRegularExpression(QString());
    fleet.proxy.setFilterText(pattern);
    QCOMPARE(visibleRows(fleet.proxy), visibleRows(fleet.reference));
}

// "(" alone is no expression: the rows holding it stay, with the rows above them.
void TestCameraFilterProxy::invalidExpressionMatchesAsText()
{
    FilteredFleet fleet;
    QVERIFY(CameraFilterProxy::isTakenAsText(QStringLiteral("(")));
    QVERIFY(!CameraFilterProxy::isTakenAsText(QStringLiteral("\\(")));
    fleet.proxy.setFilterText(QStringLiteral("("));
    const QStringList rows = visibleRows(fleet.proxy);
    QCOMPARE(rows.filter(QStringLiteral("/mount")).size(), 3);
    QVERIFY(rows.filter(QStringLiteral("/gain")).isEmpty());
    // Typing on keeps matching as text, down to the one value.
    fleet.proxy.setFilterText(QStringLiteral("(n"));
    QCOMPARE(visibleRows(fleet.proxy).filter(QStringLiteral("/mount")).size(), 3);
    fleet.proxy.setFilterText(QStringLiteral("(s"));
    QVERIFY(visibleRows(fleet.proxy).isEmpty());
}

void TestCameraFilterProxy::sameRowsThroughTypingAndChanges_data()
{
    QTest::addColumn<bool>("holdIndexes");
    QTest::newRow("few indexes held") << false;
    QTest::newRow("every row held") << true;
}

// Typed as the window does it, letter by letter and back, and then the tree changes
// under the filter: the rows match the regular-expression filter's at every step.
void TestCameraFilterProxy::sameRowsThroughTypingAndChanges()
{
    QFETCH(bool, holdIndexes);
    FilteredFleet fleet;
    QList<QPersistentModelIndex> held;
    if (holdIndexes)
        held = holdAll(fleet.proxy);

    auto type = [&](const QString &text) {
        fleet.reference.setFilterRegularExpression(text);
        fleet.proxy.setFilterText(text);
        return visibleRows(fleet.proxy) == visibleRows(fleet.reference);
    };
    // Each letter typed narrows the previous pattern and each deleted one widens it;
    // the umlaut in another case narrows it only once both are case-folded.
    for (const QString &word : {QStringLiteral("MÜnchen"), QStringLiteral("lane1")}) {
        for (int n = 1; n <= word.size(); ++n)
            QVERIFY2(type(word.left(n)), qPrintable(word.left(n)));
        for (int n = int(word.size()) - 1; n >= 1; --n)
            QVERIFY2(type(word.left(n)), qPrintable(word.left(n)));
    }
    QVERIFY(type(QStringLiteral("lane")));
    QCOMPARE(fleet.proxy.filterRegularExpression().pattern(), QStringLiteral("lane"));
    QVERIFY(fleet.proxy.filterRegularExpression().patternOptions() &
            QRegularExpression::CaseInsensitiveOption);

    const auto cams = allCameras(fleet.model.root().data());
    // A camera gains a matching row, the one that matched loses it, a new camera matches.
    cams.at(0)->setRoi(QJsonDocument::fromJson(R"({"zones": [{"name": "LANE7"}]})"));
    QCOMPARE(visibleRows(fleet.proxy), visibleRows(fleet.reference));
    cams.at(1)->setRoi(QJsonDocument::fromJson(R"({"zones": []})"));
    QCOMPARE(visibleRows(fleet.proxy), visibleRows(fleet.reference));
    std::tm t{};
    t.tm_year = 126;
    fleet.model.addCamera(QHostAddress(QStringLiteral("127.0.0.9")),
                          {{"S/N", QStringLiteral("lane-side")}}, t);
    QCOMPARE(visibleRows(fleet.proxy), visibleRows(fleet.reference));
    QVERIFY(type(QStringLiteral("zones")));
    QVERIFY(type(QString()));
}

QTEST_GUILESS_MAIN(TestCameraFilterProxy)
#include "tst_camerafilterproxy.moc"

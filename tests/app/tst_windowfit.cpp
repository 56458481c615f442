#include "app/CameraClient.h"
#include "dialogs/BulkDialog.h"
#include "dialogs/ListEditor.h"
#include "model/AccessEntryTable.h"
#include "model/CameraModel.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/common/DialogDriver.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

namespace {

CameraModel *cameraModelOf(CameraClient &window)
{
    auto *tree = formChild<QTreeView>(window, "tvCameras");
    auto *proxy = qobject_cast<QSortFilterProxyModel *>(tree->model());
    return proxy ? qobject_cast<CameraModel *>(proxy->sourceModel()) : nullptr;
}

// Names of the rows the tree shows, depth first, with their parents' names.
QStringList shownRows(const QAbstractItemModel &model, const QModelIndex &parent = {},
                      const QString &prefix = {})
{
    QStringList rows;
    for (int r = 0; r < model.rowCount(parent); ++r) {
        const QModelIndex index = model.index(r, 0, parent);
        const QString path = prefix + '/' + index.data().toString();
        rows << path + '=' + index.siblingAtColumn(1).data().toString()
             << shownRows(model, index, path);
    }
    return rows;
}

// Line edits the user types in (not those inside spin boxes and date edits).
QList<QLineEdit *> fieldsOf(QWidget *root)
{
    QList<QLineEdit *> fields;
    for (QLineEdit *edit : root->findChildren<QLineEdit *>()) {
        if (!qobject_cast<QAbstractSpinBox *>(edit->parentWidget()))
            fields.append(edit);
    }
    return fields;
}

QString accessibleName(QWidget *widget)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

// The title of the group box a widget sits in, if any.
QString groupTitle(QWidget *widget)
{
    for (QWidget *w = widget->parentWidget(); w; w = w->parentWidget()) {
        if (auto *box = qobject_cast<QGroupBox *>(w))
            return box->title();
    }
    return QString();
}

bool hasBuddy(QWidget *widget)
{
    for (QLabel *label : widget->window()->findChildren<QLabel *>()) {
        if (label->buddy() == widget)
            return true;
    }
    return false;
}

// Every field of a form, and the other controls a screen reader cannot name from
// their own text: each must have a label as buddy or a name of its own, and the name
// read must not be the surrounding group box's title.
QStringList unnamedInputs(QWidget *root)
{
    QStringList unnamed;
    QList<QWidget *> inputs;
    for (QWidget *w : root->findChildren<QWidget *>()) {
        // The form's own widgets, which all have names: not Qt's internal parts (a
        // table's corner button) nor the widgets of the dialogs the form owns.
        if (w->window() != root || w->objectName().isEmpty() || w->objectName().startsWith("qt_"))
            continue;
        if (qobject_cast<QLineEdit *>(w) && qobject_cast<QAbstractSpinBox *>(w->parentWidget()))
            continue;
        const auto *button = qobject_cast<QAbstractButton *>(w);
        const bool textless = button && (button->text().isEmpty() || button->text() == "..." ||
                                         button->text() == ">>" || button->text() == "<<");
        if (qobject_cast<QLineEdit *>(w) || qobject_cast<QComboBox *>(w) ||
            qobject_cast<QAbstractSpinBox *>(w) || qobject_cast<QAbstractItemView *>(w) || textless)
            inputs.append(w);
    }
    for (QWidget *w : std::as_const(inputs)) {
        const QString name = accessibleName(w);
        const bool own = !w->accessibleName().isEmpty() || hasBuddy(w);
        if (!own || name.isEmpty() ||
            (w->accessibleName().isEmpty() && !hasBuddy(w) && name == groupTitle(w)))
            unnamed << QStringLiteral("%1 %2 (read as \"%3\")")
                           .arg(w->metaObject()->className(), w->objectName(), name);
    }
    return unnamed;
}

// Shows every tab of tabs in turn and gives its layout a turn to settle.
template <typename Check> void forEachPage(QTabWidget *tabs, Check check)
{
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        QCoreApplication::processEvents();
        check(tabs->widget(i));
    }
    tabs->setCurrentIndex(0);
}

} // namespace

// The main window as a user on a laptop meets it: what fits, what the fields show,
// what a keyboard and a screen reader find.
class TestWindowFit : public QObject
{
    Q_OBJECT

public:
    explicit TestWindowFit(const QString &) {}

private slots:
    void init();
    void invalidFilterMatchesAsText();
    void fieldsKeepTheirWidth_data();
    void fieldsKeepTheirWidth();
    void everyBulkTabShows();
    void entryColumnsFitTheTable();
    void logoStaysVisibleOnDark();
    void keyboard();
    void screenReaderNames();
    void exportResultsWithoutCredentialsSaysSo();
};

void TestWindowFit::init()
{
    QSettings store;
    store.clear();
    store.sync();
}

void TestWindowFit::invalidFilterMatchesAsText()
{
    CameraClient window;
    CameraModel *model = cameraModelOf(window);
    QVERIFY(model);
    std::tm t{};
    model->addCamera(QHostAddress("10.0.0.5"), {{"S/N", "A1"}}, t);
    model->addCamera(QHostAddress("10.0.0.6"), {{"S/N", "B2"}}, t);
    const auto cams = window.allCameras();
    cams.at(0)->setSystem(QJsonDocument::fromJson(R"x({"mount": "pole (north)", "gain": 1})x"));
    cams.at(1)->setSystem(QJsonDocument::fromJson(R"({"mount": "wall", "gain": 2})"));
    window.show();

    auto *filter = formChild<QLineEdit>(window, "lePropertyFilter");
    auto *tree = formChild<QTreeView>(window, "tvCameras");
    auto markShown = [&] {
        for (QToolButton *button : filter->findChildren<QToolButton *>()) {
            if (button->isVisible() && button->defaultAction() &&
                button->defaultAction()->toolTip().contains("matched as plain text"))
                return true;
        }
        return false;
    };

    filter->setText("(");
    const QStringList rows = shownRows(*tree->model());
    QVERIFY2(rows.filter("/mount=pole (north)").size() == 1, qPrintable(rows.join('\n')));
    QVERIFY(rows.filter("wall").isEmpty());
    QVERIFY(rows.filter("gain").isEmpty());
    QVERIFY(markShown());
    QVERIFY(filter->accessibleDescription().contains("matched as plain text"));

    // A valid expression is one again, and the mark goes.
    filter->setText("(wall|north)");
    QCOMPARE(shownRows(*tree->model()).filter("/mount=").size(), 2);
    QVERIFY(!markShown());
    QCOMPARE(filter->accessibleDescription(), QString());
}

void TestWindowFit::fieldsKeepTheirWidth_data()
{
    QTest::addColumn<QSize>("size"); // empty: as the window opens on the screen
    QTest::newRow("as opened") << QSize();
    QTest::newRow("1000 x 700") << QSize(1000, 700);
}

// On the laptop's screen the window opens within it; no field of any tab is narrower
// than its contents need, also in a smaller window, where the tab scrolls instead.
void TestWindowFit::fieldsKeepTheirWidth()
{
    QFETCH(QSize, size);
    CameraClient window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect available = window.screen()->availableGeometry();
    if (size.isEmpty()) {
        QVERIFY2(available.contains(window.frameGeometry()),
                 qPrintable(QStringLiteral("%1x%2 on %3x%4")
                                .arg(window.frameGeometry().width())
                                .arg(window.frameGeometry().height())
                                .arg(available.width())
                                .arg(available.height())));
    } else {
        window.resize(size);
    }
    QVERIFY(window.minimumSizeHint().width() <= 1366);
    QVERIFY(window.minimumSizeHint().height() <= 700);

    auto *tabs = formChild<QTabWidget>(window, "twActions");
    QStringList narrow;
    forEachPage(tabs, [&](QWidget *page) {
        for (QLineEdit *field : fieldsOf(page)) {
            const int needed = qMax(field->sizeHint().width(),
                                    field->fontMetrics().horizontalAdvance(field->text()) + 8);
            if (field->width() < needed)
                narrow << QStringLiteral("%1: %2 < %3")
                              .arg(field->objectName())
                              .arg(field->width())
                              .arg(needed);
        }
        // At the laptop's size, no page needs scrolling sideways.
        auto *area = page->findChild<QScrollArea *>();
        QVERIFY2(area, qPrintable(page->objectName()));
        if (size.isEmpty())
            QVERIFY2(!area->horizontalScrollBar()->isVisible(), qPrintable(page->objectName()));
    });
    QVERIFY2(narrow.isEmpty(), qPrintable(narrow.join("; ")));
    QCOMPARE(tabs->currentWidget()->objectName(), QStringLiteral("tbDiscover"));
}

// All six tabs of Bulk Operations show at the dialog's default size, none hidden
// behind scroll arrows.
void TestWindowFit::everyBulkTabShows()
{
    CameraClient window;
    window.show();
    formChild<QPushButton>(window, "pbBulkProperty")->click();
    auto *dialog = window.findChild<BulkDialog *>();
    QVERIFY(dialog);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    auto *tabs = formChild<QTabWidget>(*dialog, "twProperties");
    QTabBar *bar = tabs->tabBar();
    QCOMPARE(bar->count(), 6);
    QVERIFY(dialog->screen()->availableGeometry().contains(dialog->frameGeometry()));
    for (int i = 0; i < bar->count(); ++i) {
        const QRect shown = bar->tabRect(i);
        QVERIFY2(bar->rect().contains(shown) && tabs->rect().contains(shown.translated(bar->pos())),
                 qPrintable(bar->tabText(i)));
    }
    for (QToolButton *arrow : bar->findChildren<QToolButton *>())
        QVERIFY(!arrow->isVisible());
    dialog->close();
}

// The entry table's columns fit their contents within its width: all of them show
// without scrolling sideways, each at least as wide as its header.
void TestWindowFit::entryColumnsFitTheTable()
{
    CameraClient window;
    CameraModel *model = cameraModelOf(window);
    model->addCamera(QHostAddress("10.0.0.5"), {{"S/N", "A1"}}, std::tm{});
    const auto cam = window.allCameras().constFirst();
    window.show();
    formChild<QPushButton>(window, "pbEditLists")->click();
    auto *editor = window.findChild<ListEditor *>();
    QVERIFY(QTest::qWaitForWindowExposed(editor));
    auto *view = formChild<QTableView>(*editor, "tvListEntries");
    auto *table = qobject_cast<AccessEntryTable *>(view->model());
    QVERIFY(table);
    QList<AccessEntry> entries;
    for (int i = 0; i < 30; ++i) {
        AccessEntry entry;
        entry.position = i;
        entry.plate = QStringLiteral("AB-%1 CD").arg(1000 + i);
        entry.start = "2026-01-01";
        entry.end = "2026-12-31";
        entry.from = "06:00";
        entry.to = "22:00";
        entry.weekdays = {"Mo", "Tu", "We", "Th", "Fr"};
        entries.append(entry);
    }
    table->setEntries(cam, entries);
    QCoreApplication::processEvents();
    QHeaderView *header = view->horizontalHeader();
    QTRY_VERIFY2(
        header->length() <= view->viewport()->width(),
        qPrintable(QStringLiteral("%1 > %2").arg(header->length()).arg(view->viewport()->width())));
    QVERIFY(!view->horizontalScrollBar()->isVisible());
    for (int c = 0; c < header->count(); ++c)
        QVERIFY2(header->sectionSize(c) >= header->sectionSizeHint(c),
                 qPrintable(table->headerData(c, Qt::Horizontal).toString()));
    // A plate shows whole.
    const int plate = AccessEntryTable::PlateColumn;
    QVERIFY(header->sectionSize(plate) >=
            view->fontMetrics().horizontalAdvance(entries.constFirst().plate));
    editor->close();
}

// On a dark palette the logo's name is drawn light, so it stands out from the window.
void TestWindowFit::logoStaysVisibleOnDark()
{
    CameraClient window;
    auto *logo = formChild<QLabel>(window, "lbQuellonLogo");
    auto nameLightness = [&] {
        const QImage image = logo->pixmap().toImage();
        qint64 sum = 0, weight = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = image.width() / 3; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                sum += qint64(c.lightness()) * c.alpha();
                weight += c.alpha();
            }
        return weight ? int(sum / weight) : -1;
    };
    const int normal = nameLightness();
    QVERIFY(normal >= 0 && normal < 100);

    QPalette dark = window.palette();
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x24));
    dark.setColor(QPalette::WindowText, Qt::white);
    window.setPalette(dark);
    QVERIFY2(nameLightness() > 180, qPrintable(QString::number(nameLightness())));
    window.setPalette(QPalette());
    QCOMPARE(nameLightness(), normal);
}

void TestWindowFit::keyboard()
{
    CameraClient window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    DialogDriver closer;

    // Enter in a password field sets the credentials of its group.
    auto *tabs = formChild<QTabWidget>(window, "twActions");
    tabs->setCurrentIndex(1);
    formChild<QLineEdit>(window, "leUser")->setText("admin");
    auto *password = formChild<QLineEdit>(window, "lePassword");
    password->setText("secret");
    QTest::keyClick(password, Qt::Key_Return);
    QTRY_COMPARE(closer.boxes.size(), 1);
    QCOMPARE(closer.boxes.at(0).title, QString("Set Credentials"));
    QCOMPARE(closer.boxes.at(0).text, QString("Credentials have been updated."));

    tabs->setCurrentIndex(2);
    QSignalSpy web(&window, &CameraClient::newCredentials);
    formChild<QLineEdit>(window, "leWebUser")->setText("admin");
    auto *webPassword = formChild<QLineEdit>(window, "leWebPassword");
    webPassword->setText("admin");
    QTest::keyClick(webPassword, Qt::Key_Enter);
    QTRY_COMPARE(web.count(), 1);
    QCOMPARE(web.at(0).at(0).toString(), QString("admin"));
    tabs->setCurrentIndex(0);

    // Ctrl+Q closes; Alt opens the menus by their mnemonics.
    auto *close = window.findChild<QAction *>("maClose");
    QCOMPARE(close->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    QStringList menus;
    for (QAction *menu : window.menuBar()->actions())
        menus << menu->text();
    QCOMPARE(menus, QStringList({"&File", "&Help"}));
    QCOMPARE(close->text(), QString("&Close"));
    QCOMPARE(window.findChild<QAction *>("maAbout")->text(), QString("&About"));

    // Tab follows the screen: the tree's controls, the tree, the tab bar, the fields.
    const QStringList order = {"pbExpand",        "pbCollapse",    "lePropertyFilter",
                               "tvCameras",       "twActions",     "leMulticastAddress",
                               "leMulticastPort", "leTTL",         "leProbeAddresses",
                               "pbScan",          "pbIPv4Default", "pbIPv6Default",
                               "pbLiveFeed",      "pbExport",      "pbClear"};
    QStringList visited;
    QWidget *w = formChild<QWidget>(window, "pbExpand");
    for (int steps = 0; w && steps < 200 && visited.size() < order.size(); ++steps) {
        QWidget *named = w;
        // The tab widget takes focus through its tab bar.
        if (qobject_cast<QTabBar *>(w))
            named = w->parentWidget();
        if (order.contains(named->objectName()) && !visited.contains(named->objectName()))
            visited << named->objectName();
        w = w->nextInFocusChain();
    }
    QCOMPARE(visited, order);
}

void TestWindowFit::screenReaderNames()
{
    CameraClient window;
    window.show();
    formChild<QPushButton>(window, "pbBulkProperty")->click();
    formChild<QPushButton>(window, "pbEditLists")->click();
    auto *bulk = window.findChild<BulkDialog *>();
    auto *editor = window.findChild<ListEditor *>();
    QVERIFY(QTest::qWaitForWindowExposed(editor));

    for (QWidget *form : {static_cast<QWidget *>(&window), static_cast<QWidget *>(bulk),
                          static_cast<QWidget *>(editor)}) {
        const QStringList unnamed = unnamedInputs(form);
        QVERIFY2(unnamed.isEmpty(), qPrintable(form->objectName() + ": " + unnamed.join(", ")));
    }

    // The names read are the labels', never the group box's title.
    const QList<QPair<const char *, const char *>> mainNames = {
        {"leMulticastAddress", "Multicast Address"},
        {"leMulticastPort", "Port"},
        {"leTTL", "Time to Live"},
        {"leUser", "User"},
        {"lePassword", "Password"},
        {"leUpdatePort", "Update Port"},
        {"lePropertyFilter", "Filter camera properties"},
        {"tvCameras", "Cameras"}};
    for (const auto &[name, text] : mainNames)
        QCOMPARE(accessibleName(formChild<QWidget>(window, name)), QString(text));
    for (QWidget *dialog : {static_cast<QWidget *>(bulk), static_cast<QWidget *>(editor)})
        QCOMPARE(accessibleName(formChild<QWidget>(*dialog, "cbAlways")),
                 QString("Always Enabled"));
    QCOMPARE(accessibleName(formChild<QWidget>(*editor, "lvSelectedCameras")),
             QString("Selected Cameras"));
    QCOMPARE(accessibleName(formChild<QWidget>(*bulk, "lvCameras")), QString("Available Cameras"));
    QCOMPARE(accessibleName(formChild<QWidget>(*bulk, "pbAdd")),
             QString("Add to selected cameras"));
    QCOMPARE(accessibleName(formChild<QWidget>(*bulk, "tbAccessFile")),
             QString("Choose access list file"));
    bulk->close();
    editor->close();
}

// Export Results never ends silently: without Web-API credentials nothing can be
// fetched, and the window says so, and how many files it wrote where.
void TestWindowFit::exportResultsWithoutCredentialsSaysSo()
{
    CameraClient window;
    CameraModel *model = cameraModelOf(window);
    model->addCamera(QHostAddress("10.0.0.5"), {{"S/N", "A1"}}, std::tm{});
    model->addCamera(QHostAddress("10.0.0.6"), {{"S/N", "B2"}}, std::tm{});
    QTemporaryDir target;
    DialogDriver closer;
    closer.fileName = target.path();
    formChild<QPushButton>(window, "pbExportResults")->click();
    QCOMPARE(closer.fileDialogs, 1);
    QTRY_VERIFY(!closer.boxes.isEmpty() &&
                closer.boxes.last().text.contains("Export Results is done"));
    const QString all = closer.describeAll().join('\n');
    QVERIFY2(all.contains("Camera A1 at 10.0.0.5: Results not exported: no Web-API credentials "
                          "are set"),
             qPrintable(all));
    QVERIFY2(all.contains(QStringLiteral("Export Results is done: 0 files written to %1; 2 of 2 "
                                         "cameras wrote none.")
                              .arg(QDir::toNativeSeparators(target.path()))),
             qPrintable(all));
    QCOMPARE(closer.boxes.last().icon, QMessageBox::Warning);
    QCOMPARE(QDir(target.path()).entryList(QDir::Files), QStringList());
}

int main(int argc, char *argv[])
{
    // A laptop's screen of 1366 x 768 (in device pixels times the scale factor, when
    // one is set), so that the window opens as it would there.
    QTemporaryDir screenFolder;
    const double scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
                             ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble()
                             : 1.0;
    const QString config = screenFolder.filePath("screen.json");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write the screen configuration");
    file.write(QStringLiteral(R"({"screens": [{"name": "laptop", "x": 0, "y": 0,
        "width": %1, "height": %2, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                   .arg(int(1366 * scale))
                   .arg(int(768 * scale))
                   .toUtf8());
    file.close();
    qputenv("QT_QPA_PLATFORM", QFile::encodeName("offscreen:configfile=" + config));
    return runWindowTest<TestWindowFit>(argc, argv);
}

#include "tst_windowfit.moc"

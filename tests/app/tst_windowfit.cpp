#include "app/CameraClient.h"
#include "model/CameraModel.h"
#include "tests/app/WindowTestSupport.h"

#include <QAction>
#include <QJsonDocument>
#include <QLineEdit>
#include <QSettings>
#include <QSortFilterProxyModel>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

#include <memory>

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

} // namespace

// The main window as a user on a laptop meets it: what the fields show and say.
class TestWindowFit : public QObject
{
    Q_OBJECT

public:
    explicit TestWindowFit(const QString &) {}

private slots:
    void init();
    void invalidFilterMatchesAsText();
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

int main(int argc, char *argv[])
{
    return runWindowTest<TestWindowFit>(argc, argv);
}

#include "tst_windowfit.moc"

/*
 * Each test gets a fresh window, with pointers to its tree, proxy and source model resolved in the
 * constructor.
 */
#pragma once

#include "app/CameraClient.h"
#include "model/CameraItem.h"
#include "model/CameraModel.h"
#include "tests/app/WindowTestSupport.h"

#include <QAbstractItemModelTester>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTreeView>

#include <memory>

// The main window for tests that drive its camera tree, with the tree's model
// under QAbstractItemModelTester for the whole test.
struct TreeWindow
{
    // Declared first and so destroyed last: the tester goes before the window whose model it
    // watches.
    CameraClient client;
    QTreeView *tree = nullptr;
    QSortFilterProxyModel *proxy = nullptr;
    CameraModel *model = nullptr;
    std::unique_ptr<QAbstractItemModelTester> tester;

    TreeWindow()
    {
        tree = formChild<QTreeView>(client, "tvCameras");
        // The view shows the proxy; rows come from the source model behind it, and that is what
        // the tester checks.
        proxy = qobject_cast<QSortFilterProxyModel *>(tree->model());
        model = qobject_cast<CameraModel *>(proxy->sourceModel());
        tester = std::make_unique<QAbstractItemModelTester>(
            model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    }

    void click(const char *button) { formChild<QPushButton>(client, button)->click(); }

    // Gives a null pointer when no camera has that serial, so check the result.
    QSharedPointer<CameraItem> bySerial(const QString &serial) const
    {
        for (const QSharedPointer<CameraItem> &cam : client.allCameras()) {
            if (cam->serial() == serial)
                return cam;
        }
        return {};
    }
};

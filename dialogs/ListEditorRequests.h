#pragma once

#include "model/CameraItem.h"

#include <QDate>
#include <QObject>
#include <QSharedPointer>
#include <QStringList>
#include <QTime>

// The writes the access-list editor asks for, as signals the main window connects
// to the Web-API client; kept apart so that the editor's own signal stays its one.
class ListEditorRequests : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    void addAccessListEntry(QSharedPointer<CameraItem> cam, QString access_list, QString plate,
                            bool always, QDate start, QDate end, QStringList weekdays, QTime from,
                            QTime to);
};

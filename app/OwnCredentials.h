#pragma once

#include "model/CameraCredentials.h"
#include "model/CameraItem.h"

#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QStringList>

#include <optional>

class CameraModel;

// The window's commands on the cameras' own credentials: gives chosen cameras credentials of
// their own or returns them to the shared ones, marks their rows, and has the cameras whose
// Web-API credentials changed log in again. Owns the store the clients read.
class OwnCredentials : public QObject
{
    Q_OBJECT

public:
    explicit OwnCredentials(CameraModel *model, QObject *parent = nullptr);

    const CameraCredentials *store() const { return &credentials; }

    // credentials empty: the cameras use the shared ones again.
    void set(CameraCredentials::Kind kind, const QList<QSharedPointer<CameraItem>> &cameras,
             const std::optional<Credentials> &credentials);
    // One entry per camera: its own administrator password, or empty for the shared one.
    QStringList updatePasswords(const QList<QSharedPointer<CameraItem>> &cameras) const;

signals:
    // The camera's session was made with other credentials: it logs in anew and is read.
    void loginAgain(QSharedPointer<CameraItem> cam);

private:
    CameraModel *model;
    CameraCredentials credentials;
};

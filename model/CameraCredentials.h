#pragma once

#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QString>

#include <optional>

class CameraItem;

// A user name with its password.
struct Credentials
{
    QString user;
    QString password;

    bool complete() const { return !user.isEmpty() && !password.isEmpty(); }
    bool operator==(const Credentials &other) const
    {
        return user == other.user && password == other.password;
    }
};

// Credentials the user set for single cameras, kept in memory only. A camera is named by its
// serial and address together, so that what was set for one address never reaches another,
// even when a second camera reports the same serial. Written on the GUI thread, read by the
// Web-API clients and the update run in their threads.
class CameraCredentials
{
public:
    enum class Kind { WebApi, Update };

    void set(Kind kind, const CameraItem &camera, const Credentials &credentials);
    void clear(Kind kind, const CameraItem &camera);
    // The camera's own credentials of this kind; empty when it uses the shared ones.
    std::optional<Credentials> find(Kind kind, const CameraItem &camera) const;
    // The user names the camera's own credentials carry, for the tree (never a password).
    QString userOf(Kind kind, const CameraItem &camera) const;
    bool hasAny(const CameraItem &camera) const;
    int count(Kind kind) const;

private:
    static QString keyOf(const CameraItem &camera);
    QHash<QString, Credentials> &table(Kind kind);
    const QHash<QString, Credentials> &table(Kind kind) const;

    mutable QMutex lock;
    QHash<QString, Credentials> web;
    QHash<QString, Credentials> update;
};

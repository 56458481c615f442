#pragma once

#include "model/CategoryTable.h"
#include "simulator/AccessList.h"
#include "simulator/CameraConfig.h"
#include "simulator/HttpReply.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QTimer>
#include <QUrlQuery>

// The state and behaviour of one simulated camera: its identity, its Web-API
// documents and lists, its sessions, its faults and whether it is up. The network
// services (discovery, HTTP) only carry bytes to and from it.
class SimCamera : public QObject
{
    Q_OBJECT
public:
    struct Request
    {
        QByteArray method; // upper case, as on the wire
        QString path;      // percent-decoded
        QString rawPath;   // as sent, percent-encoding kept
        // The path's segments, each decoded on its own: an encoded "/" stays in its segment.
        QStringList segments;
        QUrlQuery query;
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };

    SimCamera(int index, const CameraConfig &config, int rebootTimeMs, QObject *parent = nullptr);

    int index() const { return m_index; }
    const CameraConfig &config() const { return m_config; }
    const FaultSet &faults() const { return m_config.faults; }
    QHostAddress address() const { return m_config.address; }

    // HTTP connections are taken only while this holds.
    bool acceptsConnections() const;
    bool answersDiscovery() const;

    // "/access/a%2Fb/file" gives "access", "a/b", "file".
    static QStringList pathSegments(const QString &rawPath);

    QByteArray discoveryAnswer() const;
    HttpReply handle(const Request &request);

    bool addFault(const QString &faultText, QString *error);
    void clearFaults();
    void setDown(bool down);
    // Stops answering for the reboot time and forgets every session.
    void reboot();

signals:
    // Whether the camera takes connections or answers probes may have changed.
    void stateChanged();

private:
    HttpReply login(const Request &request);
    bool checkSession(const Request &request);
    HttpReply route(const Request &request);
    HttpReply categoryRead(Category category);
    HttpReply accessRequest(const Request &request, const QString &name);
    HttpReply accessFile(const Request &request, const QString &name);
    HttpReply patchProperty(const Request &request, QJsonObject &document,
                            const QStringList &readOnly, const QString &key);
    HttpReply classifierRequest(const Request &request, const QString &name);
    HttpReply snapshot();
    HttpReply exportResults();

    QJsonObject liveStatus() const;
    QJsonObject anprDocument() const;
    QJsonObject accessDocument() const;
    void resetProperties();

    static QHash<QByteArray, QByteArray> parseForm(const QByteArray &body);
    static QByteArray hugeDocument();
    static QByteArray deepDocument();

    int m_index;
    CameraConfig m_config;
    int m_rebootTimeMs;
    bool m_down = false;
    bool m_rebooting = false;
    QTimer m_rebootTimer;
    QDateTime m_bootTime;

    QHash<QByteArray, int> m_sessions; // token -> authenticated requests made with it
    QList<QByteArray> m_sessionOrder;

    QJsonObject m_system;
    QJsonObject m_anpr;
    QMap<QString, AccessList> m_lists;
    QMap<QString, QJsonObject> m_classifiers;
    QString m_defaultClassifier;
    quint64 m_frame = 0;
    QStringList m_camlog;
};

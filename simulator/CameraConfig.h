#pragma once

#include "simulator/FaultSet.h"

#include <QHostAddress>
#include <QString>

// What a simulated camera is started with: identity, credentials and faults.
struct CameraConfig
{
    QHostAddress address;
    QString serial;
    QString uname;
    QString user = QStringLiteral("admin");
    QString password = QStringLiteral("admin");
    // Administrator password of the update service; its key checks every update.
    QString adminPassword = QStringLiteral("admin");
    QString model = QStringLiteral("ANPR-C4 Lite");
    QString firmware;
    QString mac;
    FaultSet faults;
    bool answerToGroup = false;
    bool crlf = true;
    // The Web-API over HTTPS; with ownTlsKey the camera has a key of its own instead
    // of the fleet's, as one that was given a new key would.
    bool tls = false;
    bool ownTlsKey = false;
};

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
};

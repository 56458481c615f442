#pragma once

#include "simulator/UpdateFaults.h"

#include <QJsonValue>
#include <QString>
#include <QStringList>

// The misbehaviours a simulated camera can be given, alone or combined.
class FaultSet
{
public:
    bool refuse = false;      // HTTP port closed
    bool http500 = false;     // every request answers 500 with a "msg"
    bool nonJson = false;     // JSON reads answer 200 with text that is not JSON
    int delayMs = 0;          // every answer delayed by this much
    bool hang = false;        // connections accepted, nothing ever answered
    int dropSessionAfter = 0; // session forgotten after this many authenticated requests
    bool rejectLogin = false; // every login fails
    bool huge = false;        // category reads return 200,000 members
    bool deep = false;        // category reads return a document nested 1,000 levels
    bool noDiscovery = false; // probes are not answered
    UpdateFaults update;      // the update service's own ("update-...")

    // Adds one fault given as MODE or MODE=ARG; false with a message if it is unknown.
    bool add(const QString &faultText, QString *error);
    // Adds faults from a fleet file: {"delay":500,"hang":true} or ["delay=500","hang"].
    bool addJson(const QJsonValue &value, QString *error);
    void clear() { *this = FaultSet(); }

    static QStringList modes();
};

#pragma once

#include "simulator/CameraConfig.h"
#include "simulator/Fleet.h"

#include <QList>
#include <QStringList>

// The command line of camera-sim turned into camera configurations and fleet
// settings, with every check that must pass before anything is bound.
class SimulatorOptions
{
public:
    QList<CameraConfig> cameras;
    Fleet::Settings settings;
    bool helpShown = false;

    // False with a message for the user when the command line cannot be used.
    bool parse(const QStringList &arguments, QString *error);

private:
    // Camera i with its made-up identity and the fleet-wide discovery answer style.
    CameraConfig defaultCamera(int index, const QHostAddress &address) const;
    bool readFleetFile(const QString &path, const QHostAddress &base, QString *error);

    bool settingsAnswerToGroup = false;
    bool settingsCrlf = true;
};

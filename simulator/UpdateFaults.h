#pragma once

#include <QString>
#include <QStringList>

// Misbehaviours of a camera's update service, given as "update-..." faults. Each connection
// takes a copy when it is accepted, so a change applies from the next update on.
class UpdateFaults
{
public:
    bool answerGiven = false; // answer answerCode instead of the verdict
    int answerCode = 0;
    bool letters = false;       // answer a text that is no number
    bool closeSilently = false; // close the connection instead of answering
    bool neverAnswer = false;   // keep the connection open and say nothing
    bool neverRead = false;     // accept the connection and read nothing of it
    qint64 resetAfter = -1;     // reset the connection once this many bytes have arrived
    qint64 readRate = 0;        // read at most this many bytes per second (0: as fast as possible)
    int pauseMs = 0;            // wait this long before answering
    int splitMs = -1;           // send the answer in two pieces this far apart

    static bool handles(const QString &mode) { return mode.startsWith(QLatin1String("update-")); }
    // mode is lower case; false with a message when it is unknown or its argument is wrong.
    bool add(const QString &mode, const QString &arg, bool hasArg, QString *error);
    static QStringList modes();
};

/*
 * Turns one fault given as a mode and an optional argument into fields of UpdateFaults. add()
 * parses the argument as a number up front and then lets the matching mode decide whether it needs
 * that number, and in which range. Faults add up over several calls, and a call that fails leaves
 * the fields as they were.
 */
#include "simulator/UpdateFaults.h"

#include <climits>

// Texts for messages, with placeholders such as CODE, so they are not meant to be compared with a
// mode.
QStringList UpdateFaults::modes()
{
    return {QStringLiteral("update-answer=CODE"),
            QStringLiteral("update-letters"),
            QStringLiteral("update-close"),
            QStringLiteral("update-silent"),
            QStringLiteral("update-stall"),
            QStringLiteral("update-reset=BYTES"),
            QStringLiteral("update-rate=BYTES_PER_S"),
            QStringLiteral("update-pause=MS"),
            QStringLiteral("update-split=MS")};
}

bool UpdateFaults::add(const QString &mode, const QString &arg, bool hasArg, QString *error)
{
    bool ok = false;
    // A missing or non-numeric argument leaves ok false, which matters only to the modes that want
    // a number.
    const qint64 value = arg.toLongLong(&ok);
    // For update-rate=0 with min 1 the message reads "fault update-rate needs a number of at least
    // 1, as in update-rate=100".
    auto needNumber = [&](qint64 min) {
        if (hasArg && ok && value >= min)
            return true;
        *error = QStringLiteral("fault %1 needs a number of at least %2, as in %1=100")
                     .arg(mode)
                     .arg(min);
        return false;
    };
    auto noArgument = [&](bool *flag) {
        if (hasArg) {
            *error = QStringLiteral("fault %1 takes no argument").arg(mode);
            return false;
        }
        *flag = true;
        return true;
    };
    if (mode == QLatin1String("update-answer")) {
        // The code is stored as an int, so a larger number is rejected instead of being cut down.
        if (!hasArg || !ok || value < INT_MIN || value > INT_MAX) {
            *error = QStringLiteral("fault update-answer needs a status code, as in "
                                    "update-answer=-201");
            return false;
        }
        // A flag of its own, because 0 is a possible code too.
        answerGiven = true;
        answerCode = int(value);
        return true;
    }
    if (mode == QLatin1String("update-letters"))
        return noArgument(&letters);
    if (mode == QLatin1String("update-close"))
        return noArgument(&closeSilently);
    if (mode == QLatin1String("update-silent"))
        return noArgument(&neverAnswer);
    if (mode == QLatin1String("update-stall"))
        return noArgument(&neverRead);
    if (mode == QLatin1String("update-reset")) {
        // 0 is allowed and resets at the first bytes received; -1 is what stands for no reset.
        if (!needNumber(0))
            return false;
        resetAfter = value;
        return true;
    }
    if (mode == QLatin1String("update-rate")) {
        // 0 would mean unlimited reading.
        if (!needNumber(1))
            return false;
        readRate = value;
        return true;
    }
    if (mode == QLatin1String("update-pause") || mode == QLatin1String("update-split")) {
        // The upper limit is one hour. This message replaces the one needNumber() may have set, as
        // that names no upper limit.
        if (!needNumber(0) || value > 3600000) {
            *error = QStringLiteral("fault %1 needs milliseconds from 0 to 3600000").arg(mode);
            return false;
        }
        (mode == QLatin1String("update-pause") ? pauseMs : splitMs) = int(value);
        return true;
    }
    *error = QStringLiteral("unknown fault '%1' (update faults: %2)")
                 .arg(mode, modes().join(QStringLiteral(", ")));
    return false;
}

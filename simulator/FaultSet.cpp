/*
 * Parses fault texts into the fields of the set. add() splits MODE=ARG, hands update modes to
 * UpdateFaults and sets a number or a flag for the others. addJson turns each JSON member into the
 * same text form and passes it to add(), so both routes obey the same rules.
 */
#include "simulator/FaultSet.h"

#include <QJsonArray>
#include <QJsonObject>

QStringList FaultSet::modes()
{
    return QStringList{QStringLiteral("refuse"),       QStringLiteral("http500"),
                       QStringLiteral("nonjson"),      QStringLiteral("delay=MS"),
                       QStringLiteral("hang"),         QStringLiteral("drop-session=N"),
                       QStringLiteral("reject-login"), QStringLiteral("huge"),
                       QStringLiteral("deep"),         QStringLiteral("no-discovery")} +
           UpdateFaults::modes();
}

bool FaultSet::add(const QString &faultText, QString *error)
{
    // The first equals sign divides the text. The mode ignores case and outer spaces: " Delay =
    // 500" gives "delay" and "500".
    const qsizetype eq = faultText.indexOf(QLatin1Char('='));
    const QString mode = (eq < 0 ? faultText : faultText.left(eq)).trimmed().toLower();
    const QString arg = eq < 0 ? QString() : faultText.mid(eq + 1).trimmed();
    const bool hasArg = eq >= 0;
    if (UpdateFaults::handles(mode))
        return update.add(mode, arg, hasArg, error);
    // Stores the value only if it is a whole number of at least 0. A missing argument is an empty
    // text and fails too, so "delay" alone is refused.
    auto number = [&](int *into) {
        bool ok = false;
        const int v = arg.toInt(&ok);
        if (!ok || v < 0) {
            *error = QStringLiteral("fault %1 needs a number, as in %1=100").arg(mode);
            return false;
        }
        *into = v;
        return true;
    };
    if (mode == QLatin1String("delay"))
        return number(&delayMs);
    if (mode == QLatin1String("drop-session")) {
        if (!hasArg) {
            dropSessionAfter = 1;
            return true;
        }
        if (!number(&dropSessionAfter))
            return false;
        // 0 is the field's value for no such fault, so it cannot be asked for as a count.
        if (dropSessionAfter == 0) {
            *error = QStringLiteral("drop-session needs at least 1");
            return false;
        }
        return true;
    }
    if (hasArg) {
        *error = QStringLiteral("fault %1 takes no argument").arg(mode);
        return false;
    }
    // The modes left are plain switches; a pointer still null after the chain means the name is
    // unknown.
    bool *flag = nullptr;
    if (mode == QLatin1String("refuse"))
        flag = &refuse;
    else if (mode == QLatin1String("http500"))
        flag = &http500;
    else if (mode == QLatin1String("nonjson"))
        flag = &nonJson;
    else if (mode == QLatin1String("hang"))
        flag = &hang;
    else if (mode == QLatin1String("reject-login"))
        flag = &rejectLogin;
    else if (mode == QLatin1String("huge"))
        flag = &huge;
    else if (mode == QLatin1String("deep"))
        flag = &deep;
    else if (mode == QLatin1String("no-discovery"))
        flag = &noDiscovery;
    if (!flag) {
        *error = QStringLiteral("unknown fault '%1' (known: %2)").arg(mode, modes().join(", "));
        return false;
    }
    *flag = true;
    return true;
}

bool FaultSet::addJson(const QJsonValue &value, QString *error)
{
    if (value.isArray()) {
        for (const QJsonValue &item : value.toArray()) {
            if (!item.isString() || !add(item.toString(), error)) {
                // add() writes its own message, so an empty one means the item was not a text.
                // This relies on the caller passing in an empty error.
                if (error->isEmpty())
                    *error = QStringLiteral("faults must be texts");
                return false;
            }
        }
        return true;
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            const QJsonValue v = it.value();
            if (v.isBool()) {
                // A false member is skipped and does not switch off a fault set earlier.
                if (v.toBool() && !add(it.key(), error))
                    return false;
            } else if (v.isDouble()) {
                // {"delay":500} becomes "delay=500". A number for a switch, such as {"hang":1}, is
                // refused because "hang" takes no argument.
                if (!add(QStringLiteral("%1=%2").arg(it.key()).arg(v.toInt()), error))
                    return false;
            } else {
                *error = QStringLiteral("fault %1: expected true or a number").arg(it.key());
                return false;
            }
        }
        return true;
    }
    // A missing or null value means no faults and is no error.
    if (value.isUndefined() || value.isNull())
        return true;
    *error = QStringLiteral("faults must be an object or an array");
    return false;
}

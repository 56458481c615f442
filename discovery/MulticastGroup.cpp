/*
 * Checks the text of a multicast address field and converts it to an address. After trimming, text
 * of digits and dots alone goes through the strict IPv4 reader, anything else must be IPv6 with a
 * colon; each then has to be multicast. The result is written only on success, which the empty
 * return text signals; otherwise a sentence for the user comes back.
 */
#include "discovery/MulticastGroup.h"

#include <QCoreApplication>
#include <QStringList>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("MulticastGroup", text);
}

// Digits and dots only: meant as IPv4, whatever QHostAddress would make of it.
bool looksLikeIPv4(const QString &text)
{
    for (const QChar c : text) {
        if (!c.isDigit() && c != QLatin1Char('.'))
            return false;
    }
    return true;
}

// Four decimal numbers of 0 to 255, each of one to three digits.
bool readIPv4(const QString &text, quint32 *address)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    quint32 value = 0;
    for (const QString &part : parts) {
        // An empty part comes from two dots in a row or a dot at either end.
        if (part.isEmpty() || part.size() > 3)
            return false;
        bool ok = false;
        const uint number = part.toUInt(&ok, 10);
        if (!ok || number > 255)
            return false;
        value = (value << 8) | number;
    }
    *address = value;
    return true;
}

} // namespace

QString parseMulticastGroup(const QString &text, QHostAddress *group)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return tr("No multicast address is given: enter the group the probe is sent to, such as "
                  "239.192.13.230.");
    if (looksLikeIPv4(trimmed)) {
        quint32 value = 0;
        if (!readIPv4(trimmed, &value))
            return tr("\"%0\" is not a complete IPv4 address: it needs four numbers from 0 to 255 "
                      "separated by dots, such as 239.192.13.230.")
                .arg(trimmed);
        const QHostAddress address(value);
        if (!address.isMulticast())
            return tr("%0 is not a multicast address: IPv4 multicast addresses run from "
                      "224.0.0.0 to 239.255.255.255.")
                .arg(trimmed);
        *group = address;
        return QString();
    }
    QHostAddress address;
    // The family is checked as well because setAddress alone also accepts IPv4 text.
    if (!trimmed.contains(QLatin1Char(':')) || !address.setAddress(trimmed) ||
        address.protocol() != QAbstractSocket::IPv6Protocol)
        return tr("\"%0\" is not an IPv4 or IPv6 address.").arg(trimmed);
    // An IPv4 address in IPv6 form (::ffff:239.1.2.3) is not an IPv6 group.
    if (address.toIPv6Address()[0] != 0xff)
        return tr("%0 is not a multicast address: IPv6 multicast addresses begin with ff.")
            .arg(trimmed);
    *group = address;
    return QString();
}

/*
 * Turns typed text into a compact list of address ranges and hands the addresses out one at a
 * time. parse checks each entry and reduces it to a first address and a count; a single bad entry
 * empties the whole result. A cursor from begin then walks the ranges in order, computing each
 * address from its offset, so nothing is expanded unless addresses is called. The cursor points
 * into its list, which must outlive it, and total must stay equal to the sum of the range counts.
 */
#include "discovery/AddressList.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("AddressList", text);
}

// An address a probe may go to: no group, no broadcast, no wildcard.
bool isProbeTarget(const QHostAddress &address)
{
    return !address.isMulticast() && !address.isBroadcast() &&
           address != QHostAddress(QHostAddress::AnyIPv4) &&
           address != QHostAddress(QHostAddress::AnyIPv6);
}

bool parseIPv4(const QString &text, quint32 *value)
{
    QHostAddress address;
    if (!address.setAddress(text) || address.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    *value = address.toIPv4Address();
    return true;
}

} // namespace

AddressList AddressList::parse(const QString &text, QString *error)
{
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    AddressList list;
    const QStringList entries = text.split(separators, Qt::SkipEmptyParts);
    for (const QString &entry : entries) {
        Range range{QHostAddress(), 1};
        QString problem;
        const qsizetype slash = entry.indexOf(QLatin1Char('/'));
        const qsizetype dash = entry.indexOf(QLatin1Char('-'));
        quint32 first = 0;
        if (slash >= 0) {
            bool ok = false;
            const int prefix = entry.mid(slash + 1).toInt(&ok, 10);
            if (!parseIPv4(entry.left(slash), &first)) {
                problem = entry.left(slash).contains(QLatin1Char(':'))
                              ? tr("\"%1\": IPv6 networks are too large to probe; enter single "
                                   "IPv6 addresses.")
                              : tr("\"%1\" is not a network of the form a.b.c.d/n.");
            } else if (!ok || prefix < 16 || prefix > 32) {
                problem = tr("\"%1\": a network may be at most a /16 (n from 16 to 32).");
            } else {
                const quint32 mask = prefix == 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> prefix);
                first &= mask;
                range.count = quint32(1) << (32 - prefix);
                // The network and broadcast addresses of a subnet are no camera's.
                if (prefix <= 30) {
                    ++first;
                    range.count -= 2;
                }
            }
            range.first = QHostAddress(first);
        } else if (dash >= 0 && !entry.contains(QLatin1Char(':'))) {
            // Text with a colon never gets here, since the zone name of an IPv6 address may hold a
            // dash.
            const QString endText = entry.mid(dash + 1);
            bool ok = false;
            quint32 last = 0;
            if (!parseIPv4(entry.left(dash), &first)) {
                problem = tr("\"%1\" is not a range of the form a.b.c.d-e.");
            } else if (endText.contains(QLatin1Char('.'))) {
                ok = parseIPv4(endText, &last);
            } else {
                const uint octet = endText.toUInt(&ok, 10);
                ok = ok && octet <= 255;
                last = (first & 0xFFFFFF00u) | octet;
            }
            if (problem.isEmpty() && !ok)
                problem = tr("\"%1\" is not a range of the form a.b.c.d-e.");
            else if (problem.isEmpty() && last < first)
                problem = tr("\"%1\": the range ends before it starts.");
            else if (problem.isEmpty() && qint64(last) - qint64(first) >= maxAddresses)
                problem = tr("\"%1\": a range may hold at most 65536 addresses.");
            range.first = QHostAddress(first);
            range.count = last - first + 1;
        } else {
            QHostAddress address;
            bool mapped = false;
            if (!address.setAddress(entry)) {
                problem = tr("\"%1\" is not an IPv4 or IPv6 address.");
            } else {
                const quint32 v4 = address.toIPv4Address(&mapped);
                if (mapped)
                    address = QHostAddress(v4);
                if (address.protocol() == QAbstractSocket::IPv6Protocol && address.isLinkLocal() &&
                    address.scopeId().isEmpty())
                    problem = tr("\"%1\" is a link-local address and needs its zone, as in "
                                 "fe80::1%eth0.");
            }
            range.first = address;
        }
        if (problem.isEmpty() && !isProbeTarget(range.first))
            problem = tr("\"%1\" is a multicast, broadcast or wildcard address; enter the "
                         "cameras' own addresses.");
        // Checking the last address is enough: the IPv4 multicast block is far larger than 65536
        // addresses, so a range cannot start below it and end beyond it.
        if (problem.isEmpty() && range.count > 1 &&
            (QHostAddress(range.first.toIPv4Address() + range.count - 1).isBroadcast() ||
             QHostAddress(range.first.toIPv4Address() + range.count - 1).isMulticast()))
            problem = tr("\"%1\" reaches into multicast or broadcast addresses; enter the "
                         "cameras' own addresses.");
        if (problem.isEmpty() && list.total + range.count > maxAddresses)
            problem = tr("\"%1\": the list would hold more than 65536 addresses.");
        if (!problem.isEmpty()) {
            if (error)
                *error = problem.arg(entry);
            return {};
        }
        if (range.count == 0)
            continue;
        list.ranges.append(range);
        list.total += range.count;
    }
    // An empty text also gives an empty list, so only the error text tells it from a refused one.
    if (error)
        error->clear();
    return list;
}

AddressList::Cursor AddressList::begin() const
{
    Cursor cursor;
    cursor.list = this;
    return cursor;
}

bool AddressList::Cursor::next(QHostAddress *address)
{
    if (!list || range >= list->ranges.size())
        return false;
    const Range &r = list->ranges.at(range);
    *address = offset == 0 ? r.first : QHostAddress(r.first.toIPv4Address() + offset);
    // The offset restarts with each range. An IPv6 range holds one address, so the IPv4 arithmetic
    // above never touches it.
    if (++offset >= r.count) {
        ++range;
        offset = 0;
    }
    return true;
}

QList<QHostAddress> AddressList::addresses() const
{
    QList<QHostAddress> all;
    all.reserve(total);
    Cursor cursor = begin();
    QHostAddress address;
    while (cursor.next(&address))
        all.append(address);
    return all;
}

void AddressList::append(const AddressList &other)
{
    // Both must change together, because size and isEmpty answer from total alone. Duplicates are
    // kept.
    ranges += other.ranges;
    total += other.total;
}

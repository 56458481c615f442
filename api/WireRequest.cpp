#include "api/WireRequest.h"

#include <QUrl>

namespace {

// The Host header of a link-local address without its zone ("%eth0"): the zone
// only names this machine's interface, and never goes on the wire (RFC 6874).
// Empty where the address has no zone and Qt's own header is right.
QByteArray hostWithoutZone(const QUrl &url)
{
    const QString host = url.host(QUrl::FullyDecoded);
    const qsizetype zone = host.indexOf(QLatin1Char('%'));
    if (zone < 0)
        return QByteArray();
    QByteArray value = '[' + host.left(zone).toLatin1() + ']';
    if (url.port() >= 0)
        value += ':' + QByteArray::number(url.port());
    return value;
}

} // namespace

void WireRequest::settle(QNetworkRequest &made)
{
    // The client keeps each camera's session itself: no shared jar to search, and
    // no cookie of one camera can reach another address.
    made.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    made.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    const QByteArray host = hostWithoutZone(made.url());
    if (!host.isEmpty())
        made.setRawHeader("Host", host);
}

QNetworkRequest WireRequest::prepared(const QNetworkRequest &settled, const QByteArray &cookies,
                                      bool closeConnection)
{
    QNetworkRequest request = settled;
    if (!cookies.isEmpty())
        request.setRawHeader("Cookie", cookies);
    if (closeConnection)
        request.setRawHeader("Connection", "close");
    return request;
}

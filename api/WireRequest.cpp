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

QNetworkRequest WireRequest::prepared(const QNetworkRequest &made, const QByteArray &cookies,
                                      bool closeConnection)
{
    QNetworkRequest request = made;
    // The client keeps each camera's session itself: no shared jar to search, and
    // no cookie of one camera can reach another address.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    if (!cookies.isEmpty())
        request.setRawHeader("Cookie", cookies);
    if (closeConnection)
        request.setRawHeader("Connection", "close");
    const QByteArray host = hostWithoutZone(request.url());
    if (!host.isEmpty())
        request.setRawHeader("Host", host);
    return request;
}

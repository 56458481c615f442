#pragma once

#include <QByteArray>
#include <QNetworkRequest>

// The headers a Web-API request gets on top of what it was made with: a Host header
// without a link-local zone and no use of the manager's cookie jar, once when it is made;
// as it goes on the wire, the camera's own cookies and whether the camera should close
// the connection after it.
namespace WireRequest {

// Once per request, not per attempt: changing a request copies it (bench-api
// --cameras 10000 --thread-times).
void settle(QNetworkRequest &made);
QNetworkRequest prepared(const QNetworkRequest &settled, const QByteArray &cookies,
                         bool closeConnection);

} // namespace WireRequest

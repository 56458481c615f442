#pragma once

#include <QByteArray>
#include <QNetworkRequest>

// The headers a Web-API request gets as it goes on the wire, on top of what it was
// made with: the camera's own cookies (never the manager's jar), whether the camera
// should close the connection after it, and a Host header without a link-local zone.
namespace WireRequest {

QNetworkRequest prepared(const QNetworkRequest &made, const QByteArray &cookies,
                         bool closeConnection);

} // namespace WireRequest

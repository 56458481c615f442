/*
 * Turns a socket error number into the message for the user. The table pairs enum values with
 * texts, and socketErrorText searches it from the top, falling back to the bare number.
 */
#include "update/SocketErrorText.h"

#include <QAbstractSocket>

#include <iterator>

namespace {
// The value is stored beside its text, so the order of the table does not matter and a new entry
// can go anywhere.
struct ErrorText
{
    QAbstractSocket::SocketError error;
    const char *text;
};

// The texts are shown to the user as they are, spelling included.
const ErrorText errorTexts[] = {
    {QAbstractSocket::UnknownSocketError, "Unknown socket error"},
    {QAbstractSocket::ConnectionRefusedError, "Connection refused by peer."},
    {QAbstractSocket::RemoteHostClosedError, "Remote host closed connection."},
    {QAbstractSocket::HostNotFoundError, "Host address not found."},
    {QAbstractSocket::SocketAccessError, "Socket acces denied. Lacking privileges."},
    {QAbstractSocket::SocketResourceError, "Ran out of resources (e.g. too many sockets)."},
    {QAbstractSocket::SocketTimeoutError, "Connection timeout"},
    {QAbstractSocket::DatagramTooLargeError, "Datagramm too large"},
    {QAbstractSocket::NetworkError, "Network error"},
    {QAbstractSocket::AddressInUseError, "Address already in use."},
    {QAbstractSocket::SocketAddressNotAvailableError, "Address does not belong to host."},
    {QAbstractSocket::UnsupportedSocketOperationError, "Unsupported operation"},
    {QAbstractSocket::UnfinishedSocketOperationError, "Unfinished socket operation in progress."},
    {QAbstractSocket::ProxyAuthenticationRequiredError, "Authentication required by proxy."},
    {QAbstractSocket::SslHandshakeFailedError,
     "SSL/TLS handshake failed, no secured connection could be established."},
    {QAbstractSocket::ProxyConnectionRefusedError, "Proxy refused connection."},
    {QAbstractSocket::ProxyConnectionClosedError, "Proxy closed connection."},
    {QAbstractSocket::ProxyConnectionTimeoutError, "Proxy timed out."},
    {QAbstractSocket::ProxyNotFoundError, "Proxy not found."},
    {QAbstractSocket::ProxyProtocolError, "Proxy response could not be understood."},
    {QAbstractSocket::OperationError, "Operation not permitted."},
    {QAbstractSocket::SslInternalError, "Internal SSL error."},
    {QAbstractSocket::SslInvalidUserDataError,
     "Invalid SSL data (certificate, key, cypher, etc.)."},
    {QAbstractSocket::TemporaryError, "A temporary error occured."},
};
} // namespace

QString socketErrorText(int socketError)
{
    // A search rather than an index, because the values do not start at 0: UnknownSocketError is
    // -1. With 1 the loop stops at RemoteHostClosedError and returns "Remote host closed
    // connection."
    for (const ErrorText &entry : errorTexts) {
        if (int(entry.error) == socketError)
            return QString::fromLatin1(entry.text);
    }
    // Reached for values without an entry, so the number is not lost: 999 gives "Error: 999".
    return QStringLiteral("Error: %1").arg(socketError);
}

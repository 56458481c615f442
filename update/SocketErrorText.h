#pragma once

#include <QString>

// What an update task reports for a socket error (the value of QAbstractSocket::SocketError).
QString socketErrorText(int socketError);

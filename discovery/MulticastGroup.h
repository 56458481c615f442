#pragma once

#include <QHostAddress>
#include <QString>

// Reads the text of a multicast address field. A text is taken only when it is one
// complete address of its family, IPv4 as four decimal numbers or IPv6, that is a
// multicast address: QHostAddress alone reads "239.192.13" as 239.192.0.13, and a
// typo would then send the probe to a group of its own. Returns the empty text and
// sets *group, or returns the reason as a sentence for the user and leaves it alone.
QString parseMulticastGroup(const QString &text, QHostAddress *group);

#pragma once

#include <QSet>
#include <QString>

// Process-wide names seen on any camera so far (GUI thread only). They only
// grow: clearing the camera list keeps them.
QSet<QString> &discoveryKeys();
QSet<QString> &systemKeys();
QSet<QString> &anprKeys();
QSet<QString> &accessListNames();
const QSet<QString> &excludedSystemKeys();
const QSet<QString> &excludedAnprKeys();

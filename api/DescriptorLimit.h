#pragma once

#include <QtGlobal>

// Every camera costs the process several sockets (two clients, the update link,
// the preview), so the default soft limit of 1,024 open files on Linux stalls a
// site of a few hundred cameras. Raises the soft limit of open descriptors to the
// hard limit where the platform has one. Returns the soft limit in effect
// afterwards, or -1 where there is no such limit (or it cannot be read).
qint64 raiseDescriptorLimit();
// The soft limit of open descriptors in effect, or -1 where there is none (or it
// cannot be read).
qint64 descriptorLimit();

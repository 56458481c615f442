#pragma once

#include <QtGlobal>

// Bytes written to a TCP socket that its peer has not yet acknowledged, from the kernel's send
// queue; 0 where the platform does not say.
qint64 unacknowledgedBytes(qintptr descriptor);

#pragma once

#include <QString>

// Text of an update status code as the camera's Update Status row shows it
// (without the time). The update code table belongs here.
QString updateStatusText(int code);

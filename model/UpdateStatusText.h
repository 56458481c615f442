#pragma once

#include <QString>

// The update status of a camera not updated or scanned since: shown as "Unknown".
constexpr int updateStatusUnknown = -255;

// Text of an update status code as the camera's Update Status row shows it
// (without the time).
QString updateStatusText(int code);

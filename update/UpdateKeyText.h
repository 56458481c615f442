#pragma once

#include "update/UpdateKeys.h"

#include <QString>

// The key text an update task keeps, from the password to it and from it to the two keys
// (UpdateKeys.h holds the pair itself).

// Key text (Base64url of the derived 16-byte key written twice, 44 characters) for the camera's
// administrator password.
QString deriveUpdateKey(const QString &password);

// Splits a key text into its two keys; throws std::invalid_argument "Key too short" when it
// decodes to fewer than 32 bytes.
UpdateKeys decodeUpdateKey(const QString &keyText);

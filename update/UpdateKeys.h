#pragma once

#include <QByteArray>

// The two 16-byte keys of a secured update, split by position from the decoded key text.
struct UpdateKeys
{
    QByteArray macKey;    // HMAC-SHA256 key: decoded bytes 0 to 15
    QByteArray cipherKey; // AES-128 key: decoded bytes 16 to 31
};

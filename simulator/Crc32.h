#pragma once

#include <QByteArray>

// The CRC-32 of zip archives (polynomial 0xEDB88320, as zlib computes it).
class Crc32
{
public:
    static quint32 of(const QByteArray &data);
};

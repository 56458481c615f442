/*
 * Collects files in memory and joins them into one zip archive. addFile prepares the name,
 * checksum and DOS time; archive writes a local header and the data of each entry while building
 * the central directory beside them, then appends that directory and the end record. Building the
 * archive leaves the entries unchanged, so it can be repeated or continued with more files.
 */
#include "simulator/ZipWriter.h"

#include "simulator/Crc32.h"

namespace {
// Zip numbers are little-endian: put32 of 0x04034b50 writes 50 4B 03 04, which starts with "PK".
void put16(QByteArray &out, quint16 v)
{
    out.append(char(v & 0xFF));
    out.append(char(v >> 8));
}

void put32(QByteArray &out, quint32 v)
{
    put16(out, quint16(v & 0xFFFF));
    put16(out, quint16(v >> 16));
}
} // namespace

void ZipWriter::addFile(const QString &name, const QByteArray &data, const QDateTime &modified)
{
    Entry e;
    e.name = name.toUtf8();
    e.data = data;
    e.crc = Crc32::of(data);
    const QDate d = modified.date();
    const QTime t = modified.time();
    // DOS dates start in 1980.
    e.dosDate = quint16(((qMax(d.year(), 1980) - 1980) << 9) | (d.month() << 5) | d.day());
    // Five bits of hours, six of minutes and five of two-second steps. 13:45:31 gives 26624 + 1440
    // + 15 = 28079, and the odd second is lost.
    e.dosTime = quint16((t.hour() << 11) | (t.minute() << 5) | (t.second() / 2));
    m_entries.append(e);
}

QByteArray ZipWriter::archive() const
{
    QByteArray out;
    QByteArray central;
    // Marks the names as UTF-8; without it, tools may read them in an old code page.
    const quint16 utf8Flag = 0x0800;
    for (const Entry &e : m_entries) {
        // Taken before the local header is written, because the central directory must point to
        // its first byte.
        const quint32 offset = quint32(out.size());
        put32(out, 0x04034b50);
        put16(out, 20); // version needed
        put16(out, utf8Flag);
        put16(out, 0); // stored
        put16(out, e.dosTime);
        put16(out, e.dosDate);
        put32(out, e.crc);
        // Compressed and uncompressed size, equal because the data is stored as it is.
        put32(out, quint32(e.data.size()));
        put32(out, quint32(e.data.size()));
        put16(out, quint16(e.name.size()));
        put16(out, 0);
        out.append(e.name);
        out.append(e.data);

        put32(central, 0x02014b50);
        put16(central, 0x031E); // made by: Unix, 3.0
        put16(central, 20);
        put16(central, utf8Flag);
        put16(central, 0);
        put16(central, e.dosTime);
        put16(central, e.dosDate);
        put32(central, e.crc);
        put32(central, quint32(e.data.size()));
        put32(central, quint32(e.data.size()));
        put16(central, quint16(e.name.size()));
        put16(central, 0); // extra
        put16(central, 0); // comment
        put16(central, 0); // disk
        put16(central, 0); // internal attributes
        // The upper half holds the Unix mode, here rw-r--r--, which readers apply because the
        // entry says it was made on Unix.
        put32(central, 0644u << 16);
        put32(central, offset);
        central.append(e.name);
    }
    const quint32 centralOffset = quint32(out.size());
    out.append(central);
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    // Entries on this disk and in total, the same for an archive in one piece. The fields have 16
    // bits, enough for 65535 entries.
    put16(out, quint16(m_entries.size()));
    put16(out, quint16(m_entries.size()));
    put32(out, quint32(central.size()));
    put32(out, centralOffset);
    put16(out, 0);
    return out;
}

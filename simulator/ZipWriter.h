#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// Builds a zip archive in memory with stored (uncompressed) entries: enough for a
// results download that any unzip tool opens.
class ZipWriter
{
public:
    void addFile(const QString &name, const QByteArray &data,
                 const QDateTime &modified = QDateTime::currentDateTime());
    QByteArray archive() const;

private:
    struct Entry
    {
        QByteArray name;
        QByteArray data;
        quint32 crc = 0;
        quint16 dosTime = 0;
        quint16 dosDate = 0;
    };
    QList<Entry> m_entries;
};

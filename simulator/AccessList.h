#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

// One access list of a camera: plate entries, each {"always", "plate"[, "schedules"]}.
// The file form has one entry a line: a plate alone (always), or
// plate;start;end;weekdays;from;to with weekdays separated by commas.
class AccessList
{
public:
    QList<QJsonObject> entries;

    // Entries whose plate matches the glob pattern (* and ?), all for an empty pattern,
    // with their positions in the whole list.
    QList<int> matching(const QString &pattern) const;
    QJsonArray toJson(const QString &pattern = QString()) const;

    // Checks and normalises one posted entry; false with a message if it is unusable.
    static bool validEntry(const QJsonObject &in, QJsonObject *out, QString *error);

    QByteArray toFile() const;
    // Replaces the entries with those of a file (the line form, or a JSON array of entries).
    bool fromFile(const QByteArray &data, QString *error);
};

#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

// One entry of a camera's access list as the tool reads it. The entries document
// is the camera's own: whatever does not fit the known members is kept as
// compact JSON text, and an entry the tool could not send back as it is marks
// itself as not copyable.
struct AccessEntry
{
    int position = 0; // zero-based place in the camera's list
    QString plate;
    bool always = false;
    QString start; // period, "yyyy-MM-dd"
    QString end;
    QString from; // time span, "HH:mm"
    QString to;
    QStringList weekdays;
    QString other; // members not shown above, as compact JSON
    bool copyable = false;

    static AccessEntry fromJson(const QJsonValue &value, int position);
    // The entries of a document: an array of entries, or an object holding one
    // under "entries"; any other object counts as a single entry. A null document
    // holds none.
    static QList<AccessEntry> listFromDocument(const QJsonDocument &doc);
    // The same entries as JSON values, in the camera's order.
    static QJsonArray entriesArray(const QJsonDocument &doc);

    // Equal for entries that give the same rule when sent to a camera.
    QString ruleKey() const;
};

#pragma once

#include <QHash>
#include <QString>

// The key texts of one update run, derived once per distinct administrator password: the
// derivation is slow by design, and a fleet usually shares a handful of passwords.
class UpdateKeyBook
{
public:
    QString keyFor(const QString &password);
    int derivations() const { return int(keys.size()); }

private:
    QHash<QString, QString> keys;
};

#pragma once

#include "discovery/AddressList.h"

#include <QHostAddress>
#include <QList>
#include <QString>

// One camera of a saved site: what identifies it again, never a credential.
struct SiteCamera
{
    QString serial;
    QHostAddress address;
    QString uname;
};

// What an installer brings back to a site: its cameras, the typed probe list and the scan
// settings, as the Discovery tab's fields hold them.
struct Site
{
    QList<SiteCamera> cameras;
    QString probeAddresses;
    QString multicastAddress;
    QString multicastPort;
    QString ttl;
};

// Reads and writes site files: JSON with a format name and a version. A file that is damaged,
// foreign, of a later version or out of bounds is refused whole with a readable reason.
class SiteFile
{
public:
    static constexpr int version = 1;
    static constexpr qint64 maxFileBytes = 16 * 1024 * 1024;
    static constexpr int maxCameras = int(AddressList::maxAddresses);
    static constexpr int maxTextLength = 1024;

    static QByteArray toJson(const Site &site);
    // false with reason set when text is no site file this version can take.
    static bool fromJson(const QByteArray &text, Site *site, QString *reason);

    // Written through QSaveFile: an existing file is replaced only by a complete one. Returns
    // an empty text, or the reason it failed.
    static QString write(const QString &path, const Site &site);
    static bool read(const QString &path, Site *site, QString *reason);
};

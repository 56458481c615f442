/*
 * Saves a site, its scan settings and its cameras, as a JSON file and reads it back. write
 * serialises through toJson and replaces the target only once everything is written; read limits
 * the size and passes the text to fromJson. That checks the format name, version, settings and
 * finally each camera, stopping at the first problem with a reason. The caller's site is assigned
 * only after all checks have passed, so a refused file changes nothing in it.
 */
#include "discovery/SiteFile.h"

#include "discovery/AddressList.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSaveFile>

namespace {

const char formatName[] = "camera-discovery-site";

// A missing key counts as empty text, while null, a number or an overlong text clears ok. Nothing
// here sets ok back to true, so a caller can read several keys and test it once.
QString boundedText(const QJsonObject &object, const char *key, bool *ok)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined())
        return QString();
    if (!value.isString() || value.toString().size() > SiteFile::maxTextLength) {
        *ok = false;
        return QString();
    }
    return value.toString();
}

bool readCamera(const QJsonValue &value, SiteCamera *camera, QString *reason, qsizetype number)
{
    // The message counts from one: index 0 is reported as camera 1.
    const QString where = QStringLiteral("camera %1").arg(number + 1);
    if (!value.isObject()) {
        *reason = QStringLiteral("%1 is not an object").arg(where);
        return false;
    }
    const QJsonObject object = value.toObject();
    bool ok = true;
    camera->serial = boundedText(object, "serial", &ok);
    // A missing address comes back empty and is refused by setAddress below.
    const QString address = boundedText(object, "address", &ok);
    camera->uname = boundedText(object, "uname", &ok);
    if (!ok) {
        *reason = QStringLiteral("%1 has a value that is no text or is too long").arg(where);
        return false;
    }
    if (camera->serial.isEmpty()) {
        *reason = QStringLiteral("%1 has no serial number").arg(where);
        return false;
    }
    // Only single addresses: a saved camera never widens into a range.
    if (!camera->address.setAddress(address) || camera->address.isMulticast() ||
        camera->address.isBroadcast() || camera->address == QHostAddress::AnyIPv4 ||
        camera->address == QHostAddress::AnyIPv6) {
        *reason = QStringLiteral("%1 has no valid address").arg(where);
        return false;
    }
    return true;
}

} // namespace

QByteArray SiteFile::toJson(const Site &site)
{
    QJsonArray cameras;
    for (const SiteCamera &camera : site.cameras) {
        QJsonObject entry{{QStringLiteral("serial"), camera.serial},
                          {QStringLiteral("address"), camera.address.toString()}};
        // Leaving the key out loses nothing, as boundedText reads a missing one as empty.
        if (!camera.uname.isEmpty())
            entry.insert(QStringLiteral("uname"), camera.uname);
        cameras.append(entry);
    }
    // Port and TTL are stored as text like the other settings, so a blank field stays blank
    // instead of turning into a number.
    const QJsonObject scan{{QStringLiteral("multicastAddress"), site.multicastAddress},
                           {QStringLiteral("multicastPort"), site.multicastPort},
                           {QStringLiteral("ttl"), site.ttl},
                           {QStringLiteral("probeAddresses"), site.probeAddresses}};
    const QJsonObject root{{QStringLiteral("format"), QLatin1String(formatName)},
                           {QStringLiteral("version"), version},
                           {QStringLiteral("scan"), scan},
                           {QStringLiteral("cameras"), cameras}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

bool SiteFile::fromJson(const QByteArray &text, Site *site, QString *reason)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        *reason = QStringLiteral("it is not a site file (no JSON object)");
        return false;
    }
    const QJsonObject root = doc.object();
    if (root.value(QLatin1String("format")).toString() != QLatin1String(formatName)) {
        *reason = QStringLiteral("it is not a site file of this tool");
        return false;
    }
    const QJsonValue versionValue = root.value(QLatin1String("version"));
    // JSON numbers are read as doubles and the version must match exactly: a fraction or an older
    // number is refused too, with the second reason.
    if (!versionValue.isDouble() || versionValue.toDouble() != double(version)) {
        *reason = versionValue.isDouble() && versionValue.toDouble() > version
                      ? QStringLiteral("it was written by a later version of the tool")
                      : QStringLiteral("its version is missing or unknown");
        return false;
    }
    const QJsonValue scanValue = root.value(QLatin1String("scan"));
    const QJsonValue camerasValue = root.value(QLatin1String("cameras"));
    if (!scanValue.isObject() || !camerasValue.isArray()) {
        *reason = QStringLiteral("its scan settings or camera list are missing");
        return false;
    }
    const QJsonObject scan = scanValue.toObject();
    Site read;
    bool ok = true;
    read.multicastAddress = boundedText(scan, "multicastAddress", &ok);
    read.multicastPort = boundedText(scan, "multicastPort", &ok);
    read.ttl = boundedText(scan, "ttl", &ok);
    // This value does not go through boundedText, so maxTextLength does not limit it; it only has
    // to be text or missing.
    const QJsonValue probes = scan.value(QLatin1String("probeAddresses"));
    if (!probes.isUndefined() && !probes.isString())
        ok = false;
    read.probeAddresses = probes.toString();
    if (!ok) {
        *reason = QStringLiteral("its scan settings hold a value that is no text or is too long");
        return false;
    }
    // Both start true so that empty fields pass. toUShort refuses anything above 65535: 65535 is
    // taken, 65536 is not.
    bool portOk = true;
    bool ttlOk = true;
    if (!read.multicastPort.isEmpty())
        read.multicastPort.toUShort(&portOk, 10);
    if (!read.ttl.isEmpty())
        read.ttl.toUInt(&ttlOk, 10);
    if ((!read.multicastAddress.isEmpty() && !QHostAddress(read.multicastAddress).isMulticast()) ||
        !portOk || !ttlOk) {
        *reason = QStringLiteral("its multicast address, port or TTL is invalid");
        return false;
    }
    QString listError;
    // Parsed for the error text alone; parse clears it on success, so an empty one means a usable
    // list. An empty field passes too.
    AddressList::parse(read.probeAddresses, &listError);
    if (!listError.isEmpty()) {
        *reason = QStringLiteral("its probe addresses are invalid: %1").arg(listError);
        return false;
    }
    const QJsonArray cameras = camerasValue.toArray();
    // Tested before the reserve below, so that the list's length cannot ask for more room than the
    // limit allows.
    if (cameras.size() > maxCameras) {
        *reason = QStringLiteral("it lists more than %1 cameras").arg(maxCameras);
        return false;
    }
    read.cameras.reserve(cameras.size());
    for (qsizetype i = 0; i < cameras.size(); ++i) {
        SiteCamera camera;
        if (!readCamera(cameras.at(i), &camera, reason, i))
            return false;
        read.cameras.append(camera);
    }
    *site = std::move(read);
    return true;
}

QString SiteFile::write(const QString &path, const Site &site)
{
    // QSaveFile writes to a temporary file and renames it on commit, so a failure leaves the
    // previous site file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    const QByteArray text = toJson(site);
    if (file.write(text) != text.size()) {
        // Taken first, because cancelWriting sets an error text of its own.
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason;
    }
    if (!file.commit())
        return file.errorString();
    return QString();
}

bool SiteFile::read(const QString &path, Site *site, QString *reason)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *reason = file.errorString();
        return false;
    }
    if (file.size() > maxFileBytes) {
        *reason = QStringLiteral("it is larger than a site file can be");
        return false;
    }
    // One byte more than allowed is asked for, so a file that grew since the size check, or
    // reports no true size, is still caught.
    const QByteArray text = file.read(maxFileBytes + 1);
    if (text.size() > maxFileBytes) {
        *reason = QStringLiteral("it is larger than a site file can be");
        return false;
    }
    return fromJson(text, site, reason);
}

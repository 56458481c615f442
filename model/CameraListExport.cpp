#include "model/CameraListExport.h"

#include "model/KeyRegistries.h"

#include <QHash>
#include <QIODevice>
#include <QSaveFile>

namespace {

QStringList withoutExcluded(const QSet<QString> &keys, const QSet<QString> &excluded)
{
    QStringList columns;
    columns.reserve(keys.size());
    for (const QString &key : keys) {
        if (!excluded.contains(key))
            columns.append(key);
    }
    return columns;
}

// Name to value text of the direct children of row; a later name replaces an earlier one.
QHash<QString, QString> childValues(const QSharedPointer<Item> &row)
{
    QHash<QString, QString> values;
    if (!row)
        return values;
    const int count = row->childCount();
    values.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QSharedPointer<Item> child = row->child(i);
        values.insert(child->data(0).toString(), child->data(1).toString());
    }
    return values;
}

QString valueText(const QSharedPointer<Item> &row)
{
    return row ? row->data(1).toString() : QString();
}

void appendFields(QString &line, const QStringList &columns, const QHash<QString, QString> &values)
{
    for (const QString &column : columns) {
        line += CameraListExport::field(values.value(column));
        line += QLatin1Char(',');
    }
}

} // namespace

CameraListExport::CameraListExport()
    : discovery(withoutExcluded(discoveryKeys(), {})),
      system(withoutExcluded(systemKeys(), excludedSystemKeys())),
      anpr(withoutExcluded(anprKeys(), excludedAnprKeys()))
{}

CameraListExport::CameraListExport(const QStringList &discoveryColumns,
                                   const QStringList &systemColumns, const QStringList &anprColumns)
    : discovery(discoveryColumns), system(systemColumns), anpr(anprColumns)
{}

const char *CameraListExport::lineEnd()
{
#ifdef Q_OS_WIN
    return "\r\n";
#else
    return "\n";
#endif
}

QString CameraListExport::field(const QString &text)
{
    for (const QChar c : text) {
        if (c == QLatin1Char(',') || c == QLatin1Char('"') || c == QLatin1Char('\r') ||
            c == QLatin1Char('\n')) {
            QString quoted = text;
            quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
            return QLatin1Char('"') + quoted + QLatin1Char('"');
        }
    }
    return text;
}

QByteArray CameraListExport::headerLine() const
{
    QString line = QStringLiteral("IPv4 Address,IPv6 Address,");
    for (const QStringList *columns : {&discovery, &system, &anpr}) {
        for (const QString &column : *columns) {
            line += field(column);
            line += QLatin1Char(',');
        }
    }
    line += QLatin1String("Last Connection");
    return line.toUtf8() + lineEnd();
}

QByteArray CameraListExport::cameraLine(const CameraItem &camera) const
{
    QString line = field(valueText(camera.ipv4Row()));
    line += QLatin1Char(',');
    line += field(valueText(camera.ipv6Row()));
    line += QLatin1Char(',');
    appendFields(line, discovery, childValues(camera.versionRow()));
    appendFields(line, system, childValues(camera.systemRow()));
    appendFields(line, anpr, childValues(camera.anprRow()));
    line += field(valueText(camera.lastConnectionRow()));
    return line.toUtf8() + lineEnd();
}

bool CameraListExport::write(QIODevice &device,
                             const QList<QSharedPointer<CameraItem>> &cameras) const
{
    if (device.write(headerLine()) < 0)
        return false;
    for (const QSharedPointer<CameraItem> &camera : cameras) {
        if (camera && device.write(cameraLine(*camera)) < 0)
            return false;
    }
    return true;
}

QString CameraListExport::writeFile(const QString &path,
                                    const QList<QSharedPointer<CameraItem>> &cameras) const
{
    // Written beside the target and renamed over it at the end, so that a failed
    // export leaves an earlier file as it was. Where no file can be made beside
    // the target, it is written in place.
    QSaveFile file(path);
    file.setDirectWriteFallback(true);
    // Binary mode with the platform's line end written by hand: text mode would
    // also turn a line break inside a quoted value into CR LF on Windows.
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (!write(file, cameras)) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason;
    }
    if (!file.commit())
        return file.errorString();
    return QString();
}

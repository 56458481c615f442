#pragma once

#include "model/CameraItem.h"

#include <QByteArray>
#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

class QIODevice;

// Writes the camera list as comma-separated text: a header, then one line per
// camera with its addresses, discovery, system and ANPR properties and its last
// connection. The property columns are fixed when the object is made, so that
// every line of one file has the header's fields: each name once (in the first of
// the discovery, system and ANPR groups that has it), the registries' keys sorted.
class CameraListExport
{
public:
    // Columns from the key registries as they stand now, less the excluded names.
    CameraListExport();
    CameraListExport(const QStringList &discoveryColumns, const QStringList &systemColumns,
                     const QStringList &anprColumns);

    QByteArray headerLine() const;
    QByteArray cameraLine(const CameraItem &camera) const;

    // Header and one line per camera; false as soon as the device refuses a write.
    bool write(QIODevice &device, const QList<QSharedPointer<CameraItem>> &cameras) const;
    // Replaces the file at path only once the whole list is written. Returns the
    // reason of a failure, or an empty text.
    QString writeFile(const QString &path, const QList<QSharedPointer<CameraItem>> &cameras) const;

    // A field as RFC 4180 writes it: quoted, with doubled quotes, only when it holds
    // a comma, a double quote, CR or LF. A text a spreadsheet would take as a
    // formula (starting with =, +, -, @, TAB or CR, and not a plain number) gets a
    // leading single quote; NUL becomes U+FFFD. Every other text stays as it is.
    static QString field(const QString &text);
    // The platform's line end, as a text-mode file would write it.
    static const char *lineEnd();

private:
    QStringList discovery;
    QStringList system;
    QStringList anpr;
};

#include "model/CameraListExport.h"

#include "model/KeyRegistries.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIODevice>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>

#include <algorithm>
#include <initializer_list>

namespace {

// The fixed columns: a registry key of the same name is no column of its own.
const QStringList &fixedColumns()
{
    static const QStringList names = {QStringLiteral("IPv4 Address"),
                                      QStringLiteral("IPv6 Address"),
                                      QStringLiteral("Last Connection")};
    return names;
}

// The keys in ascending order, without the excluded ones: a hash set's order differs
// from run to run, and two exports of one fleet are to be the same file.
QStringList withoutExcluded(const QSet<QString> &keys, const QSet<QString> &excluded)
{
    QStringList columns;
    columns.reserve(keys.size());
    for (const QString &key : keys) {
        if (!excluded.contains(key))
            columns.append(key);
    }
    std::sort(columns.begin(), columns.end());
    return columns;
}

// columns less those already taken, each once, in their order; taken grows by them.
QStringList unseen(const QStringList &columns, QSet<QString> *taken)
{
    QStringList kept;
    kept.reserve(columns.size());
    for (const QString &column : columns) {
        if (!taken->contains(column)) {
            taken->insert(column);
            kept.append(column);
        }
    }
    return kept;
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

// A key of several groups (a discovery "hostname" also in the System document) has
// one column, in the first group that has it; its value comes from the first map, in
// the groups' order, that holds the key.
void appendFields(QString &line, const QStringList &columns,
                  std::initializer_list<const QHash<QString, QString> *> sources)
{
    for (const QString &column : columns) {
        QString value;
        for (const QHash<QString, QString> *values : sources) {
            const auto it = values->constFind(column);
            if (it != values->cend()) {
                value = it.value();
                break;
            }
        }
        line += CameraListExport::field(value);
        line += QLatin1Char(',');
    }
}

} // namespace

CameraListExport::CameraListExport()
    : CameraListExport(withoutExcluded(discoveryKeys(), {}),
                       withoutExcluded(systemKeys(), excludedSystemKeys()),
                       withoutExcluded(anprKeys(), excludedAnprKeys()))
{}

CameraListExport::CameraListExport(const QStringList &discoveryColumns,
                                   const QStringList &systemColumns, const QStringList &anprColumns)
{
    QSet<QString> taken(fixedColumns().cbegin(), fixedColumns().cend());
    discovery = unseen(discoveryColumns, &taken);
    system = unseen(systemColumns, &taken);
    anpr = unseen(anprColumns, &taken);
}

const char *CameraListExport::lineEnd()
{
#ifdef Q_OS_WIN
    return "\r\n";
#else
    return "\n";
#endif
}

namespace {

// A whole field that a spreadsheet reads as a number, sign included ("-5", "+3.5").
bool isPlainNumber(const QString &text)
{
    static const QRegularExpression number(
        QStringLiteral("\\A[+-]?(\\d+(\\.\\d*)?|\\.\\d+)([eE][+-]?\\d+)?\\z"));
    return number.match(text).hasMatch();
}

// A spreadsheet takes a cell starting with one of these as a formula.
bool startsFormula(const QString &text)
{
    if (text.isEmpty())
        return false;
    const QChar c = text.front();
    return c == QLatin1Char('=') || c == QLatin1Char('+') || c == QLatin1Char('-') ||
           c == QLatin1Char('@') || c == QLatin1Char('\t') || c == QLatin1Char('\r');
}

} // namespace

QString CameraListExport::field(const QString &text)
{
    // Camera text is outside input: a NUL would end the cell early in some
    // readers, and a formula would run when the file is opened.
    QString value = text;
    value.replace(QChar(0), QChar::ReplacementCharacter);
    if (startsFormula(value) && !isPlainNumber(value))
        value.prepend(QLatin1Char('\''));
    for (const QChar c : std::as_const(value)) {
        if (c == QLatin1Char(',') || c == QLatin1Char('"') || c == QLatin1Char('\r') ||
            c == QLatin1Char('\n')) {
            value.replace(QLatin1Char('"'), QLatin1String("\"\""));
            return QLatin1Char('"') + value + QLatin1Char('"');
        }
    }
    return value;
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
    const QHash<QString, QString> versionValues = childValues(camera.versionRow());
    const QHash<QString, QString> systemValues = childValues(camera.systemRow());
    const QHash<QString, QString> anprValues = childValues(camera.anprRow());
    appendFields(line, discovery, {&versionValues, &systemValues, &anprValues});
    appendFields(line, system, {&systemValues, &anprValues});
    appendFields(line, anpr, {&anprValues});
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
    if (!file.open(QIODevice::WriteOnly)) {
        // Qt writes in place only where the folder refuses new files outright; a
        // folder that cannot hold them at all (/proc) would otherwise report the
        // missing temporary file instead of what the target itself says. Only an
        // empty target is tried, so that no earlier export can be lost by it.
        const QFileInfo target(path);
        if (!target.isFile() || target.size() != 0)
            return file.errorString();
        QFile direct(path);
        if (!direct.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return direct.errorString();
        if (!write(direct, cameras) || !direct.flush())
            return direct.errorString();
        return QString();
    }
    // Flushed here, so that a refused write reports its own reason: commit() alone
    // would give the text of whatever failed earlier, such as the file it could
    // not make beside the target.
    if (!write(file, cameras) || !file.flush()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason;
    }
    if (!file.commit())
        return file.errorString();
    return QString();
}

/*
 * Plays one camera: it holds the settings, access lists, classifiers, sessions and faults, and
 * turns each HTTP request into a reply. A request passes the general faults first, then the login
 * or session check, and then routing by path to a handler that reads or changes the state. Control
 * commands change the same state from the side and announce it with stateChanged. A reboot is only
 * a flag and a timer, during which connections and discovery are turned off, and everything except
 * the sessions outlives it.
 */
#include "simulator/SimCamera.h"

#include "simulator/MultipartBody.h"
#include "simulator/SnapshotPainter.h"
#include "simulator/ZipWriter.h"

#include "model/CategoryTable.h"
#include "simulator/Crc32.h"

#include <QJsonArray>
#include <QRandomGenerator>

namespace {
// Bounds the memory for logins; login drops the oldest sessions beyond it.
const int maxSessions = 64;

QJsonObject entry(const QString &plate)
{
    return QJsonObject{{QStringLiteral("plate"), plate}, {QStringLiteral("always"), true}};
}

// Makes an entry that is valid only inside one schedule: a date range, a daily time span and a set
// of weekdays.
QJsonObject scheduledEntry(const QString &plate, const QString &start, const QString &end,
                           const QStringList &days, const QString &from, const QString &to)
{
    const QJsonObject schedule{
        {QStringLiteral("period"),
         QJsonObject{{QStringLiteral("start"), start}, {QStringLiteral("end"), end}}},
        {QStringLiteral("time-span"),
         QJsonObject{{QStringLiteral("from"), from}, {QStringLiteral("to"), to}}},
        {QStringLiteral("weekdays"), QJsonArray::fromStringList(days)}};
    return QJsonObject{{QStringLiteral("plate"), plate},
                       {QStringLiteral("always"), false},
                       {QStringLiteral("schedules"), QJsonArray{schedule}}};
}

// Keeps the JSON type of the value a property already has.
bool convertValue(const QJsonValue &old, const QString &text, QJsonValue *out)
{
    // The old value's type decides how the text is read. A property holding 10 accepts "12" as a
    // number and refuses "abc", and a refusal leaves the output untouched.
    switch (old.type()) {
    case QJsonValue::Double: {
        bool ok = false;
        const double d = text.trimmed().toDouble(&ok);
        if (!ok)
            return false;
        *out = d;
        return true;
    }
    case QJsonValue::Bool: {
        const QString t = text.trimmed().toLower();
        if (t == QLatin1String("true") || t == QLatin1String("1") || t == QLatin1String("on"))
            *out = true;
        else if (t == QLatin1String("false") || t == QLatin1String("0") ||
                 t == QLatin1String("off"))
            *out = false;
        else
            return false;
        return true;
    }
    case QJsonValue::Object:
    case QJsonValue::Array: {
        // Text that is not JSON gives a null document. An object cannot be replaced by an array or
        // the other way round.
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
        if (doc.isNull() || doc.isObject() != old.isObject())
            return false;
        *out = doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
        return true;
    }
    // Strings take the text as it is, without trimming.
    default:
        *out = text;
        return true;
    }
}

const char *nonJsonBody = "<html><head><title>Camera</title></head>"
                          "<body><h1>Service temporarily unavailable</h1></body></html>\n";
} // namespace

SimCamera::SimCamera(int index, const CameraConfig &config, int rebootTimeMs, QObject *parent)
    : QObject(parent), m_index(index), m_config(config), m_rebootTimeMs(rebootTimeMs),
      m_bootTime(QDateTime::currentDateTimeUtc())
{
    m_rebootTimer.setSingleShot(true);
    // Runs when a reboot is over. The boot time moves to now, so the uptime in liveStatus counts
    // from zero again.
    connect(&m_rebootTimer, &QTimer::timeout, this, [this] {
        m_rebooting = false;
        m_bootTime = QDateTime::currentDateTimeUtc();
        m_camlog.append(m_bootTime.toString(Qt::ISODate) + QStringLiteral(" system started"));
        emit stateChanged();
    });
    resetProperties();

    const QString n = QString::number(index);
    // Some plates carry the index so that cameras differ: index 7 gives "B-SC 1007" and "K-DE
    // 307". The remainders keep the digit count fixed, so the first repeats after 1000 cameras and
    // the second after 100.
    m_lists[QStringLiteral("white")].entries = {
        entry(QStringLiteral("B-SC 1%1").arg(index % 1000, 3, 10, QLatin1Char('0'))),
        entry(QStringLiteral("M-AX 42")), entry(QStringLiteral("HH-QL 7701")),
        scheduledEntry(QStringLiteral("K-DE 3%1").arg(index % 100, 2, 10, QLatin1Char('0')),
                       QStringLiteral("2026-01-01"), QStringLiteral("2026-12-31"),
                       {QStringLiteral("Mo"), QStringLiteral("Tu"), QStringLiteral("We"),
                        QStringLiteral("Th"), QStringLiteral("Fr")},
                       QStringLiteral("07:00"), QStringLiteral("19:00"))};
    m_lists[QStringLiteral("black")].entries = {entry(QStringLiteral("F-XX 666")),
                                                entry(QStringLiteral("S-TO 1%1").arg(n))};
    m_lists[QStringLiteral("ignore")].entries = {entry(QStringLiteral("SERVICE"))};

    m_classifiers[QStringLiteral("eu-standard")] =
        QJsonObject{{QStringLiteral("size"), 4194304},
                    {QStringLiteral("uploaded"), QStringLiteral("2026-03-01T09:00:00Z")},
                    {QStringLiteral("crc32"), QStringLiteral("5e1f0a42")}};
    m_classifiers[QStringLiteral("eu-night")] =
        QJsonObject{{QStringLiteral("size"), 3670016},
                    {QStringLiteral("uploaded"), QStringLiteral("2026-03-01T09:05:00Z")},
                    {QStringLiteral("crc32"), QStringLiteral("9a0c11d3")}};
    // Must name a key of m_classifiers, because the current-classifier answer looks up its size
    // and upload time by this name.
    m_defaultClassifier = QStringLiteral("eu-standard");
    m_camlog = {QStringLiteral("2026-03-01T09:00:00Z system started"),
                QStringLiteral("2026-03-01T09:00:02Z anpr engine ready")};
}

// Puts both property documents back to their defaults, at construction and on /camera/reset;
// access lists and classifiers are left alone. The members set here also define what can be
// patched and with which JSON type, since patchProperty refuses unknown keys and convertValue
// keeps the type.
void SimCamera::resetProperties()
{
    m_system = QJsonObject{
        {QStringLiteral("hostname"), m_config.uname},
        {QStringLiteral("timezone"), QStringLiteral("Europe/Berlin")},
        {QStringLiteral("ntp"), QStringLiteral("ntp.site.local")},
        {QStringLiteral("ntp_enabled"), true},
        {QStringLiteral("exposure"), 10},
        {QStringLiteral("gain"), 2},
        {QStringLiteral("brightness"), 50},
        {QStringLiteral("contrast"), 50},
        {QStringLiteral("ir_mode"), QStringLiteral("auto")},
        {QStringLiteral("location"), QStringLiteral("Gate %1").arg(m_index + 1)},
        {QStringLiteral("language"), QStringLiteral("en")},
        {QStringLiteral("config"),
         QJsonObject{{QStringLiteral("revision"), 3},
                     {QStringLiteral("saved"), QStringLiteral("2026-03-01T09:10:00Z")},
                     {QStringLiteral("checksum"), QStringLiteral("c0ffee%1").arg(m_index)}}}};
    // The entry counts, version information and log are missing here on purpose: anprDocument adds
    // them at each read.
    m_anpr = QJsonObject{{QStringLiteral("country"), QStringLiteral("DE")},
                         {QStringLiteral("region"), QStringLiteral("EU")},
                         {QStringLiteral("min_confidence"), 70},
                         {QStringLiteral("plate_confidence"), 60},
                         {QStringLiteral("char_confidence"), 50},
                         {QStringLiteral("direction"), QStringLiteral("both")},
                         {QStringLiteral("trigger"), QStringLiteral("continuous")},
                         {QStringLiteral("repeat_timeout"), 30}};
}

// Each change made here to the down flag, the reboot flag or the faults is followed by
// stateChanged, so a listener can ask again at that moment.
bool SimCamera::acceptsConnections() const
{
    return !m_down && !m_rebooting && !m_config.faults.refuse;
}

// Has its own fault beside the one for connections, so a camera can be found yet refuse HTTP, or
// serve HTTP without being found.
bool SimCamera::answersDiscovery() const
{
    return !m_down && !m_rebooting && !m_config.faults.noDiscovery;
}

// The host name comes from the system document, so a PATCH of it shows in the next answer, while
// uname keeps the configured value. A reset makes the two equal again.
QByteArray SimCamera::discoveryAnswer() const
{
    const QString end = m_config.crlf ? QStringLiteral("\r\n") : QStringLiteral("\n");
    QString text;
    text += QStringLiteral("S/N: ") + m_config.serial + end;
    text += QStringLiteral("uname: ") + m_config.uname + end;
    text += QStringLiteral("model: ") + m_config.model + end;
    text += QStringLiteral("firmware: ") + m_config.firmware + end;
    text += QStringLiteral("mac: ") + m_config.mac + end;
    text +=
        QStringLiteral("hostname: ") + m_system.value(QLatin1String("hostname")).toString() + end;
    text += (m_config.tls ? QStringLiteral("webapi: https") : QStringLiteral("webapi: http")) + end;
    return text.toUtf8();
}

bool SimCamera::addFault(const QString &faultText, QString *error)
{
    // The fault is added to a copy, so text that is refused leaves the active set unchanged.
    FaultSet next = m_config.faults;
    if (!next.add(faultText, error))
        return false;
    m_config.faults = next;
    emit stateChanged();
    return true;
}

void SimCamera::clearFaults()
{
    m_config.faults.clear();
    emit stateChanged();
}

void SimCamera::setDown(bool down)
{
    m_down = down;
    // Bringing a camera up also cuts a running reboot short. The timer has to stop, or it would
    // later log a start and move the boot time. In the other direction, a camera set down during a
    // reboot stays down when the timer fires.
    if (!down && m_rebooting) {
        m_rebootTimer.stop();
        m_rebooting = false;
    }
    emit stateChanged();
}

// Forgets all sessions, so clients must log in again afterwards. A second call during a reboot
// restarts the timer and so lengthens the outage.
void SimCamera::reboot()
{
    m_sessions.clear();
    m_sessionOrder.clear();
    m_rebooting = true;
    m_camlog.append(QDateTime::currentDateTimeUtc().toString(Qt::ISODate) +
                    QStringLiteral(" reboot requested"));
    // Trims to 20 lines after the request is logged. The timer's "system started" line comes
    // later, so the log can stand at 21 until the next reboot.
    while (m_camlog.size() > 20)
        m_camlog.removeFirst();
    m_rebootTimer.start(m_rebootTimeMs);
    emit stateChanged();
}

// An item without "=" becomes a key with an empty value, and of two equal keys the last one wins.
// For example, "a=1&b&a=2" gives a as 2 and b as empty.
QHash<QByteArray, QByteArray> SimCamera::parseForm(const QByteArray &body)
{
    QHash<QByteArray, QByteArray> out;
    for (const QByteArray &item : body.split('&')) {
        if (item.isEmpty())
            continue;
        const qsizetype eq = item.indexOf('=');
        QByteArray key = eq < 0 ? item : item.left(eq);
        QByteArray value = eq < 0 ? QByteArray() : item.mid(eq + 1);
        // Form encoding: '+' is a space, a literal plus arrives as %2B.
        key.replace('+', ' ');
        value.replace('+', ' ');
        // Percent decoding must come after the plus signs are replaced: "a%2Bb+c" becomes "a+b c",
        // while the other order would turn the literal plus into a space too.
        out.insert(QByteArray::fromPercentEncoding(key), QByteArray::fromPercentEncoding(value));
    }
    return out;
}

// Splits first and decodes afterwards, so "/access/a%2Fb/file" gives access, a/b and file. A
// trailing slash leaves an empty last segment, which the handlers answer with 404 as an empty
// name.
QStringList SimCamera::pathSegments(const QString &rawPath)
{
    QStringList segments = rawPath.split(QLatin1Char('/'));
    if (!segments.isEmpty() && segments.first().isEmpty())
        segments.removeFirst();
    for (QString &segment : segments)
        segment = QUrl::fromPercentEncoding(segment.toUtf8());
    return segments;
}

// The order decides which answer wins. A hang or a 500 fault also hits the login, and the login is
// the one path that needs no session. Everything else gets 401 before its path or method is looked
// at, so an unknown path shows as 404 only after a login.
HttpReply SimCamera::handle(const Request &request)
{
    const FaultSet &f = m_config.faults;
    if (f.hang) {
        HttpReply r;
        r.hang = true;
        return r;
    }
    if (f.http500)
        return HttpReply::message(QStringLiteral("Internal server error"), 500);
    if (request.path == QLatin1String("/login")) {
        if (request.method != "POST")
            return HttpReply::message(QStringLiteral("Method not allowed"), 405);
        return login(request);
    }
    if (!checkSession(request))
        return HttpReply::message(QStringLiteral("Not logged in"), 401);
    return route(request);
}

HttpReply SimCamera::login(const Request &request)
{
    const auto form = parseForm(request.body);
    const QString user = QString::fromUtf8(form.value("username"));
    const QString password = QString::fromUtf8(form.value("password"));
    // The contains checks tell a missing field from an empty one, which value() alone would not.
    // Each kind of failure gets the same answer.
    if (m_config.faults.rejectLogin || !form.contains("username") || !form.contains("password") ||
        user != m_config.user || password != m_config.password)
        return HttpReply::message(QStringLiteral("Invalid username or password"), 401);

    // Two 64-bit random numbers in hexadecimal form the token. Leading zeros are not written, so
    // its length varies up to 32 digits.
    const quint64 a = QRandomGenerator::system()->generate64();
    const quint64 b = QRandomGenerator::system()->generate64();
    const QByteArray token = (QByteArray::number(a, 16) + QByteArray::number(b, 16));
    // The value counts the requests made with this session, for the fault that drops it after a
    // number of them.
    m_sessions.insert(token, 0);
    m_sessionOrder.append(token);
    // Goes by login order and not by last use: the 65th login removes the first session even if it
    // is still active.
    while (m_sessionOrder.size() > maxSessions)
        m_sessions.remove(m_sessionOrder.takeFirst());
    HttpReply r = HttpReply::message(QStringLiteral("Login successful"));
    r.headers.append({"Set-Cookie", "session=" + token + "; Path=/; HttpOnly"});
    return r;
}

// Looks for a known token in the Cookie header and counts the request against it. An unknown
// session cookie is skipped, so a stale one in front does not hide a valid one behind it.
bool SimCamera::checkSession(const Request &request)
{
    const QByteArray cookies = request.headers.value("cookie");
    for (const QByteArray &piece : cookies.split(';')) {
        const QByteArray c = piece.trimmed();
        if (!c.startsWith("session="))
            continue;
        const QByteArray token = c.mid(8);
        auto it = m_sessions.find(token);
        if (it == m_sessions.end())
            continue;
        const int limit = m_config.faults.dropSessionAfter;
        // With a limit of 3, the requests that find the counts 0, 1 and 2 pass, and the fourth
        // finds 3 and is refused. A limit of 0 turns this off.
        if (limit > 0 && it.value() >= limit) {
            m_sessions.erase(it);
            // The token has to leave both containers, or the order list would keep a dead token
            // that counts towards maxSessions.
            m_sessionOrder.removeOne(token);
            return false;
        }
        ++it.value();
        return true;
    }
    return false;
}

// Tries the fixed paths first, then the paths that carry a name, and answers 404 when nothing
// matches. Handlers return their own errors, so a reply from here is final.
HttpReply SimCamera::route(const Request &request)
{
    const QString &path = request.path;
    const QByteArray &method = request.method;

    if (const CategoryInfo *category = categoryOfPath(path)) {
        if (method != "GET")
            return HttpReply::message(QStringLiteral("Method not allowed"), 405);
        // These faults replace the body of a category read but leave status 200. If several are
        // set, the first in this order wins. The login and the changing requests keep working.
        if (m_config.faults.nonJson)
            return HttpReply::raw("text/html", nonJsonBody);
        if (m_config.faults.huge)
            return HttpReply::raw("application/json", hugeDocument());
        if (m_config.faults.deep)
            return HttpReply::raw("application/json", deepDocument());
        return categoryRead(category->category);
    }
    if (path == QLatin1String("/live/snapshot")) {
        if (method != "GET")
            return HttpReply::message(QStringLiteral("Method not allowed"), 405);
        return snapshot();
    }
    if (path == QLatin1String("/export/results")) {
        if (method != "GET")
            return HttpReply::message(QStringLiteral("Method not allowed"), 405);
        return exportResults();
    }
    // Names are taken from the segments, so that an encoded "/" or "?" in a name stays
    // part of that name, as on a camera.
    const QStringList &segments = request.segments;
    // value() gives an empty string when the segment does not exist, so a short path needs no size
    // check here.
    const QString first = segments.value(0);
    if (first == QLatin1String("access")) {
        if (segments.size() == 2)
            return accessRequest(request, segments.at(1));
        if (segments.size() == 3 && segments.at(2) == QLatin1String("file"))
            return accessFile(request, segments.at(1));
        return HttpReply::message(QStringLiteral("Not found"), 404);
    }
    // Another method on such a path falls through to the 404 at the end instead of getting a 405.
    if (first == QLatin1String("system") && segments.size() == 2 && method == "PATCH")
        return patchProperty(request, m_system, {}, segments.at(1));
    // The listed names are the members anprDocument computes. They are not in m_anpr, so without
    // this list a PATCH would answer 404 as unknown instead of 403 as read-only.
    if (first == QLatin1String("anpr") && segments.size() == 2 && method == "PATCH")
        return patchProperty(request, m_anpr,
                             {QStringLiteral("blackentries"), QStringLiteral("ignoreentries"),
                              QStringLiteral("whiteentries"), QStringLiteral("versioninfo"),
                              QStringLiteral("camlog")},
                             segments.at(1));
    if (first == QLatin1String("classifier") && segments.value(1) == QLatin1String("file")) {
        if (segments.size() != 3)
            return HttpReply::message(QStringLiteral("Not found"), 404);
        return classifierRequest(request, segments.at(2));
    }
    if (path == QLatin1String("/camera/reinit") || path == QLatin1String("/camera/reset") ||
        path == QLatin1String("/camera/reboot")) {
        if (method != "POST")
            return HttpReply::message(QStringLiteral("Method not allowed"), 405);
        HttpReply r;
        if (path.endsWith(QLatin1String("reinit"))) {
            r = HttpReply::message(QStringLiteral("Reinitialisation started"));
        } else if (path.endsWith(QLatin1String("reset"))) {
            // The properties are back at their defaults before the answer is sent. The other two
            // commands change no settings and lead only to the reboot.
            resetProperties();
            r = HttpReply::message(QStringLiteral("Reset started"));
        } else {
            r = HttpReply::message(QStringLiteral("Reboot started"));
        }
        // The reboot is left to whoever sends the reply. Calling reboot() here would stop the
        // camera accepting connections before the client has its answer.
        r.goDownAfterSent = true;
        return r;
    }
    return HttpReply::message(QStringLiteral("Not found"), 404);
}

QJsonObject SimCamera::liveStatus() const
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Makes the readings move between polls, by the last digit of the current second: at second 37
    // it is 0.7, so the temperature is 42.2 and the load 0.39.
    const double wobble = (now.time().second() % 10) / 10.0;
    // The number of recognitions follows the snapshot counter and stays between 120 and 619. It
    // rises when snapshots are taken, not with time.
    return QJsonObject{
        {QStringLiteral("state"), QStringLiteral("running")},
        {QStringLiteral("serial"), m_config.serial},
        {QStringLiteral("time"), now.toString(Qt::ISODate)},
        {QStringLiteral("uptime"), m_bootTime.secsTo(now)},
        {QStringLiteral("temperature"), 41.5 + wobble},
        {QStringLiteral("cpu_load"), 0.25 + wobble / 5},
        {QStringLiteral("memory_free"), 183500800},
        {QStringLiteral("storage"), QJsonObject{{QStringLiteral("total"), 31914983424.0},
                                                {QStringLiteral("free"), 20514983424.0}}},
        {QStringLiteral("recognitions_today"), int(m_frame % 500) + 120},
        {QStringLiteral("network"),
         QJsonObject{{QStringLiteral("address"), m_config.address.toString()},
                     {QStringLiteral("mac"), m_config.mac},
                     {QStringLiteral("link"), QStringLiteral("1000baseT-FD")}}}};
}

// Works on a copy, so the computed members never get into m_anpr, where they could then be
// patched. A list that does not exist counts as 0 entries.
QJsonObject SimCamera::anprDocument() const
{
    QJsonObject doc = m_anpr;
    doc.insert(QStringLiteral("whiteentries"),
               m_lists.value(QStringLiteral("white")).entries.size());
    doc.insert(QStringLiteral("blackentries"),
               m_lists.value(QStringLiteral("black")).entries.size());
    doc.insert(QStringLiteral("ignoreentries"),
               m_lists.value(QStringLiteral("ignore")).entries.size());
    doc.insert(QStringLiteral("versioninfo"),
               QJsonObject{{QStringLiteral("engine"), QStringLiteral("5.1.2")},
                           {QStringLiteral("ocr"), QStringLiteral("2.4.0")},
                           {QStringLiteral("classifier"), m_defaultClassifier},
                           {QStringLiteral("firmware"), m_config.firmware}});
    doc.insert(QStringLiteral("camlog"), QJsonArray::fromStringList(m_camlog));
    return doc;
}

QJsonObject SimCamera::accessDocument() const
{
    QJsonObject doc;
    for (auto it = m_lists.begin(); it != m_lists.end(); ++it) {
        // Lists that clients create under other names are shown with the mode "ignore".
        const QString mode = it.key() == QLatin1String("white")   ? QStringLiteral("allow")
                             : it.key() == QLatin1String("black") ? QStringLiteral("alarm")
                                                                  : QStringLiteral("ignore");
        doc.insert(it.key(), QJsonObject{{QStringLiteral("entries"), it.value().entries.size()},
                                         {QStringLiteral("enabled"), true},
                                         {QStringLiteral("mode"), mode}});
    }
    return doc;
}

HttpReply SimCamera::categoryRead(Category category)
{
    switch (category) {
    case Category::CameraStatus:
        return HttpReply::json(QJsonDocument(liveStatus()));
    case Category::Applications: {
        auto app = [](const char *version, const char *state) {
            return QJsonObject{{QStringLiteral("version"), QLatin1String(version)},
                               {QStringLiteral("state"), QLatin1String(state)}};
        };
        return HttpReply::json(
            QJsonDocument(QJsonObject{{QStringLiteral("anpr"), app("5.1.2", "running")},
                                      {QStringLiteral("webserver"), app("2.0.7", "running")},
                                      {QStringLiteral("updater"), app("1.4.0", "idle")},
                                      {QStringLiteral("recorder"), app("3.3.1", "stopped")}}));
    }
    case Category::System:
        return HttpReply::json(QJsonDocument(m_system));
    case Category::Anpr:
        return HttpReply::json(QJsonDocument(anprDocument()));
    case Category::AccessLists:
        return HttpReply::json(QJsonDocument(accessDocument()));
    case Category::ActionEvents:
        return HttpReply::json(QJsonDocument(QJsonObject{
            {QStringLiteral("on_white"),
             QJsonObject{{QStringLiteral("action"), QStringLiteral("relay-pulse")},
                         {QStringLiteral("output"), 1},
                         {QStringLiteral("duration_ms"), 800}}},
            {QStringLiteral("on_black"),
             QJsonObject{{QStringLiteral("action"), QStringLiteral("http-notify")},
                         {QStringLiteral("url"), QStringLiteral("http://alarm.site.local/hook")}}},
            {QStringLiteral("on_unknown"),
             QJsonObject{{QStringLiteral("action"), QStringLiteral("log-only")}}}}));
    case Category::Roi: {
        const QJsonArray lane1{QJsonArray{40, 300}, QJsonArray{600, 300}, QJsonArray{620, 700},
                               QJsonArray{20, 700}};
        return HttpReply::json(QJsonDocument(
            QJsonObject{{QStringLiteral("regions"),
                         QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("lane1")},
                                                {QStringLiteral("enabled"), true},
                                                {QStringLiteral("points"), lane1}}}},
                        {QStringLiteral("min_plate_width"), 80},
                        {QStringLiteral("max_plate_width"), 400}}));
    }
    case Category::Actions:
        return HttpReply::json(QJsonDocument(
            QJsonObject{{QStringLiteral("actions"),
                         QJsonArray{QStringLiteral("relay-pulse"), QStringLiteral("relay-toggle"),
                                    QStringLiteral("http-notify"), QStringLiteral("ftp-upload"),
                                    QStringLiteral("log-only")}}}));
    case Category::CurrentClassifier: {
        // Read at each request, so an upload that overwrites the default classifier shows its new
        // size and time at once. The classes are the same for each classifier.
        const QJsonObject info = m_classifiers.value(m_defaultClassifier);
        return HttpReply::json(QJsonDocument(QJsonObject{
            {QStringLiteral("name"), m_defaultClassifier},
            {QStringLiteral("size"), info.value(QLatin1String("size"))},
            {QStringLiteral("uploaded"), info.value(QLatin1String("uploaded"))},
            {QStringLiteral("classes"),
             QJsonArray{QStringLiteral("car"), QStringLiteral("van"), QStringLiteral("truck"),
                        QStringLiteral("bus"), QStringLiteral("motorbike")}}}));
    }
    case Category::AvailableClassifiers: {
        QJsonObject list;
        for (auto it = m_classifiers.begin(); it != m_classifiers.end(); ++it)
            list.insert(it.key(), it.value());
        return HttpReply::json(QJsonDocument(list));
    }
    case Category::DigitalIo:
        // Input in2 changes with every snapshot, since it follows whether the frame counter is
        // odd. The other states are fixed.
        return HttpReply::json(QJsonDocument(QJsonObject{
            {QStringLiteral("inputs"),
             QJsonObject{{QStringLiteral("in1"),
                          QJsonObject{{QStringLiteral("state"), false},
                                      {QStringLiteral("mode"), QStringLiteral("trigger")}}},
                         {QStringLiteral("in2"),
                          QJsonObject{{QStringLiteral("state"), bool(m_frame % 2)},
                                      {QStringLiteral("mode"), QStringLiteral("unused")}}}}},
            {QStringLiteral("outputs"),
             QJsonObject{
                 {QStringLiteral("out1"), QJsonObject{{QStringLiteral("state"), false},
                                                      {QStringLiteral("pulse_ms"), 800}}}}}}));
    }
    // Reached only by a category without a case above.
    return HttpReply::message(QStringLiteral("Not found"), 404);
}

// Lists, adds or deletes entries of one access list. The body is parsed before the method is
// looked at, so malformed JSON gives 400 even on a GET. An empty body counts as an empty object.
HttpReply SimCamera::accessRequest(const Request &request, const QString &name)
{
    const QByteArray &method = request.method;
    if (name.isEmpty())
        return HttpReply::message(QStringLiteral("Not found"), 404);

    QJsonObject body;
    if (!request.body.trimmed().isEmpty()) {
        const QJsonDocument doc = QJsonDocument::fromJson(request.body);
        if (!doc.isObject())
            return HttpReply::message(QStringLiteral("Body is not a JSON object"), 400);
        body = doc.object();
    }

    // Adding comes before the lookup because it may name a new list: operator[] creates it. The
    // entry is checked first, so a refused one leaves no empty list behind. The other methods
    // answer 404 for an unknown name.
    if (method == "POST") {
        QJsonObject e;
        QString error;
        if (!AccessList::validEntry(body, &e, &error))
            return HttpReply::message(error, 400);
        m_lists[name].entries.append(e);
        return HttpReply::message(QStringLiteral("Entry added to %1").arg(name));
    }
    auto list = m_lists.find(name);
    if (list == m_lists.end())
        return HttpReply::message(QStringLiteral("Access list '%1' not found").arg(name), 404);

    if (method == "GET") {
        if (m_config.faults.nonJson)
            return HttpReply::raw("text/html", nonJsonBody);
        // A pattern in the body takes precedence over one in the query string.
        QString pattern = body.value(QLatin1String("pattern")).toString();
        if (pattern.isEmpty())
            pattern = request.query.queryItemValue(QStringLiteral("pattern"), QUrl::FullyDecoded);
        return HttpReply::json(QJsonDocument(list->toJson(pattern)));
    }
    if (method == "DELETE") {
        const bool hasIndex = body.contains(QLatin1String("index"));
        const QString pattern = body.value(QLatin1String("pattern")).toString();
        if (!hasIndex && pattern.isEmpty())
            return HttpReply::message(QStringLiteral("Give an \"index\" or a \"pattern\""), 400);
        // With a pattern the index counts within the matching entries, as a filtered
        // listing shows them; alone the pattern removes every match.
        QList<int> matches = list->matching(pattern);
        // If the pattern matches the entries at 1, 4 and 6, index 1 deletes only entry 4.
        if (hasIndex) {
            const QJsonValue iv = body.value(QLatin1String("index"));
            // toInt(-1) gives -1 for a fraction such as 1.5, so that is answered like an index out
            // of range.
            const int i = iv.toInt(-1);
            if (!iv.isDouble() || i < 0 || i >= matches.size())
                return HttpReply::message(QStringLiteral("No entry at index %1").arg(iv.toInt(-1)),
                                          404);
            matches = {matches.at(i)};
        }
        // Deletes from the back so that the remaining positions stay right: with 1 and 4, removing
        // 1 first would move the other entry to 3. This relies on the matches being in ascending
        // order.
        for (auto it = matches.crbegin(); it != matches.crend(); ++it)
            list->entries.removeAt(*it);
        return HttpReply::message(QStringLiteral("Deleted %1 entries").arg(matches.size()));
    }
    return HttpReply::message(QStringLiteral("Method not allowed"), 405);
}

// Downloads a list as text, or replaces it as a whole from the uploaded part "list". An upload
// under a new name creates that list, while a download of an unknown one is a 404.
HttpReply SimCamera::accessFile(const Request &request, const QString &name)
{
    if (name.isEmpty())
        return HttpReply::message(QStringLiteral("Not found"), 404);
    if (request.method == "GET") {
        auto list = m_lists.find(name);
        if (list == m_lists.end())
            return HttpReply::message(QStringLiteral("Access list '%1' not found").arg(name), 404);
        HttpReply r = HttpReply::raw("text/plain; charset=utf-8", list->toFile());
        r.headers.append(
            {"Content-Disposition", "attachment; filename=\"" + name.toUtf8() + ".txt\""});
        return r;
    }
    if (request.method == "PUT" || request.method == "POST") {
        MultipartBody multipart;
        if (!multipart.parse(request.headers.value("content-type"), request.body))
            return HttpReply::message(QStringLiteral("Expected a multipart body"), 400);
        const MultipartBody::Part *part = multipart.part("list");
        if (!part)
            return HttpReply::message(QStringLiteral("Missing part \"list\""), 400);
        // The file is read into a separate list, so an upload with an error leaves the current
        // entries as they were.
        AccessList replacement;
        QString error;
        if (!replacement.fromFile(part->data, &error))
            return HttpReply::message(error, 400);
        m_lists[name] = replacement;
        return HttpReply::message(QStringLiteral("Access list %1 replaced: %2 entries")
                                      .arg(name)
                                      .arg(replacement.entries.size()));
    }
    return HttpReply::message(QStringLiteral("Method not allowed"), 405);
}

// Changes one member of the document passed by reference, m_system or m_anpr, so the next read
// shows it. Read-only names are tested before unknown ones, because they are absent from the
// document and need their own answer.
HttpReply SimCamera::patchProperty(const Request &request, QJsonObject &document,
                                   const QStringList &readOnly, const QString &key)
{
    if (key.isEmpty())
        return HttpReply::message(QStringLiteral("Not found"), 404);
    if (readOnly.contains(key))
        return HttpReply::message(QStringLiteral("Property '%1' is read-only").arg(key), 403);
    if (!document.contains(key))
        return HttpReply::message(QStringLiteral("Unknown property '%1'").arg(key), 404);
    const auto form = parseForm(request.body);
    // The body has to repeat the key from the path: a PATCH of /system/gain needs "gain=4". Other
    // fields in the body are ignored.
    const QByteArray keyBytes = key.toUtf8();
    if (!form.contains(keyBytes))
        return HttpReply::message(QStringLiteral("Body must be %1=<value>").arg(key), 400);
    QJsonValue value;
    if (!convertValue(document.value(key), QString::fromUtf8(form.value(keyBytes)), &value))
        return HttpReply::message(QStringLiteral("Invalid value for '%1'").arg(key), 400);
    document.insert(key, value);
    return HttpReply::message(QStringLiteral("Property '%1' changed").arg(key));
}

// PATCH makes a stored classifier the default, and POST uploads one without changing the default.
HttpReply SimCamera::classifierRequest(const Request &request, const QString &name)
{
    if (name.isEmpty())
        return HttpReply::message(QStringLiteral("Not found"), 404);
    if (request.method == "PATCH") {
        // Keeps the default pointing at an existing record; nothing here removes classifiers
        // afterwards.
        if (!m_classifiers.contains(name))
            return HttpReply::message(QStringLiteral("Classifier '%1' not found").arg(name), 404);
        m_defaultClassifier = name;
        return HttpReply::message(QStringLiteral("Classifier '%1' is the default").arg(name));
    }
    if (request.method == "POST") {
        MultipartBody multipart;
        if (!multipart.parse(request.headers.value("content-type"), request.body))
            return HttpReply::message(QStringLiteral("Expected a multipart body"), 400);
        const MultipartBody::Part *file = multipart.part("classifier");
        if (!file)
            return HttpReply::message(QStringLiteral("Missing part \"classifier\""), 400);
        const MultipartBody::Part *overwrite = multipart.part("overwrite");
        // A missing part means no, and only the lower-case word true allows replacing. Otherwise
        // an existing name is answered with 409.
        const bool mayOverwrite = overwrite && overwrite->data.trimmed() == "true";
        if (m_classifiers.contains(name) && !mayOverwrite)
            return HttpReply::message(QStringLiteral("Classifier '%1' exists").arg(name), 409);
        // The uploaded bytes are not kept, only their size, time and checksum. The checksum is
        // padded to eight hexadecimal digits, so 0x2a is stored as "0000002a".
        m_classifiers[name] = QJsonObject{
            {QStringLiteral("size"), double(file->data.size())},
            {QStringLiteral("uploaded"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)},
            {QStringLiteral("crc32"),
             QStringLiteral("%1").arg(Crc32::of(file->data), 8, 16, QLatin1Char('0'))}};
        return HttpReply::message(QStringLiteral("Classifier '%1' stored").arg(name));
    }
    return HttpReply::message(QStringLiteral("Method not allowed"), 405);
}

// Each snapshot advances the frame counter, which also drives input in2 and the number of
// recognitions in the other answers.
HttpReply SimCamera::snapshot()
{
    QByteArray mime;
    const QByteArray image =
        SnapshotPainter::paint(m_config.serial, ++m_frame, QDateTime::currentDateTime(), &mime);
    return HttpReply::raw(mime, image);
}

// Invents 25 recognitions and returns them as a CSV file in a ZIP archive. Nothing is stored, so
// each call makes its rows anew.
HttpReply SimCamera::exportResults()
{
    QByteArray csv = "time;plate;country;confidence;list;lane\r\n";
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QStringList lists = m_lists.keys();
    // The seed depends on the camera and the current minute, so repeated exports within a minute
    // show the same plates, and other cameras show different ones.
    QRandomGenerator rng(quint32(m_index * 7919 + now.toSecsSinceEpoch() / 60));
    for (int i = 0; i < 25; ++i) {
        // The first row lies 25 minutes back and the last one 1 minute, each up to 49 seconds
        // more. As that is less than the minute between rows, the times stay in ascending order.
        const QDateTime t = now.addSecs(-60 * (25 - i) - int(rng.bounded(50)));
        QString plate;
        for (int k = 0; k < 2; ++k)
            plate += QChar('A' + int(rng.bounded(26)));
        plate += QLatin1Char('-');
        for (int k = 0; k < 2; ++k)
            plate += QChar('A' + int(rng.bounded(26)));
        // The upper bound is exclusive, so the number runs from 1 to 9998.
        plate += QStringLiteral(" %1").arg(rng.bounded(1, 9999));
        // About one row in four names an access list, picked at random from those that exist now.
        // The plate is not looked up in it.
        const QString list =
            rng.bounded(4) == 0 ? lists.value(int(rng.bounded(lists.size()))) : QString();
        csv += QStringLiteral("%1;%2;DE;%3;%4;lane1\r\n")
                   .arg(t.toString(Qt::ISODate), plate)
                   .arg(60 + int(rng.bounded(40)))
                   .arg(list)
                   .toUtf8();
    }
    ZipWriter zip;
    // ZIP entries carry local time by convention, while the rows inside are in UTC.
    zip.addFile(QStringLiteral("results.csv"), csv, now.toLocalTime());
    HttpReply r = HttpReply::raw("application/zip", zip.archive());
    r.headers.append(
        {QByteArray("Content-Disposition"), QByteArray("attachment; filename=\"results.zip\"")});
    return r;
}

// Built at the first call and then shared by all cameras of the process. Initialisation of a local
// static is thread-safe, which matters because shards run in different threads. The result is
// valid JSON of nearly 4.3 million bytes.
QByteArray SimCamera::hugeDocument()
{
    static const QByteArray doc = [] {
        QByteArray out;
        out.reserve(200000 * 20);
        out += '{';
        for (int i = 0; i < 200000; ++i) {
            if (i)
                out += ',';
            // Padding makes the names equally long and unique: 42 becomes "member000042":42.
            out += "\"member" + QByteArray::number(i).rightJustified(6, '0') +
                   "\":" + QByteArray::number(i);
        }
        out += '}';
        return out;
    }();
    return doc;
}

// Valid JSON that is small but nested: 999 "level" objects around one innermost object make a
// depth of 1000. It is built once and shared like the huge document.
QByteArray SimCamera::deepDocument()
{
    static const QByteArray doc = [] {
        const int depth = 1000;
        QByteArray out;
        for (int i = 0; i < depth - 1; ++i)
            out += "{\"level\":";
        out += "{\"bottom\":true}";
        // One brace for each "level" opened above; the innermost object has closed itself already.
        out += QByteArray(depth - 1, '}');
        return out;
    }();
    return doc;
}

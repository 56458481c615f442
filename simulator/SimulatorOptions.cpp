/*
 * Turns the command line, and optionally a JSON fleet file, into the list of camera configurations
 * and the settings shared by the whole fleet. Parsing runs in a fixed order: shared settings
 * first, then the cameras built from defaults or the fleet file, then IPv6 cameras, then
 * per-camera overrides, and last a check of every address. The order matters because new cameras
 * copy two of the shared settings, and because overrides name a camera by its final position in
 * the list. A failing step stops the parse with a message in the caller's error string. The list
 * and settings may then be partly filled, and a second parse on the same object would append to
 * the old list.
 */
#include "simulator/SimulatorOptions.h"

#include "simulator/ConsoleOutput.h"

#include <QCommandLineParser>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace {
QHostAddress offset(const QHostAddress &base, int index, bool *ok)
{
    // The conversion also sets ok, so a base without an IPv4 form fails in the test below.
    const quint32 v4 = base.toIPv4Address(ok);
    if (!*ok || quint64(v4) + quint64(index) > 0xFFFFFFFFull) {
        *ok = false;
        return QHostAddress();
    }
    return QHostAddress(v4 + quint32(index));
}

// Splits "I:VALUE" into its index and value.
bool indexed(const QString &text, int count, int *index, QString *value, QString *error,
             const QString &option)
{
    // Only the first colon separates, so the value may hold colons itself: "2:a:b" gives index 2
    // and value "a:b". The value may also be empty, as in "2:".
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    bool ok = false;
    // A missing colon gives -1 and a leading one gives 0. Both leave ok false and so end in the
    // format error, as does an index that is not a number.
    if (colon > 0)
        *index = text.left(colon).toInt(&ok);
    if (!ok) {
        *error = QStringLiteral("--%1 expects INDEX:VALUE, got '%2'").arg(option, text);
        return false;
    }
    // The index is checked here so that callers can use it on the camera list without a test of
    // their own.
    if (*index < 0 || *index >= count) {
        *error = QStringLiteral("--%1 %2: there is no camera %3 (0 to %4)")
                     .arg(option, text)
                     .arg(*index)
                     .arg(count - 1);
        return false;
    }
    *value = text.mid(colon + 1);
    return true;
}
} // namespace

// Derives an identity from the index, so cameras differ without any configuration. Index 300 gives
// SN100300, cam300, firmware 4.2.6 (300 modulo 7) and a MAC address ending in 00:01:2c.
CameraConfig SimulatorOptions::defaultCamera(int index, const QHostAddress &address) const
{
    CameraConfig c;
    c.address = address;
    c.serial = QStringLiteral("SN%1").arg(100000 + index);
    c.uname = QStringLiteral("cam%1").arg(index);
    c.firmware = QStringLiteral("4.2.%1").arg(index % 7);
    // The low 24 bits of the index fill the last three octets, each padded to two hex digits.
    c.mac = QStringLiteral("02:53:49:%1:%2:%3")
                .arg((index >> 16) & 0xFF, 2, 16, QLatin1Char('0'))
                .arg((index >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
                .arg(index & 0xFF, 2, 16, QLatin1Char('0'));
    // These two values are copied, not looked up later, so parse must have stored them before it
    // builds the first camera.
    c.answerToGroup = settingsAnswerToGroup;
    c.crlf = settingsCrlf;
    return c;
}

// Appends one camera for each entry of the "cameras" array, in file order, so an entry's position
// is the index that the per-camera options use. Entries before a bad one stay in the list when
// this returns false.
bool SimulatorOptions::readFleetFile(const QString &path, const QHostAddress &base, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read fleet file %1: %2").arg(path, file.errorString());
        return false;
    }
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &pe);
    // Reading the object before the check is harmless: a document that failed to parse, or that
    // holds an array, yields an empty object here.
    const QJsonValue list = doc.object().value(QLatin1String("cameras"));
    // One test covers both bad syntax and a wrong layout. The parser's own message is added in
    // brackets only when there was a syntax error.
    if (!doc.isObject() || !list.isArray()) {
        *error =
            QStringLiteral("fleet file %1: expected {\"cameras\": [...]}%2")
                .arg(path, pe.error ? QStringLiteral(" (") + pe.errorString() + ')' : QString());
        return false;
    }
    const QJsonArray array = list.toArray();
    for (int i = 0; i < array.size(); ++i) {
        // An entry that is not an object becomes an empty one and so yields a camera with default
        // values.
        const QJsonObject o = array.at(i).toObject();
        const QString where = QStringLiteral("fleet file %1, camera %2: ").arg(path).arg(i);
        QHostAddress address;
        if (o.contains(QLatin1String("address"))) {
            if (!address.setAddress(o.value(QLatin1String("address")).toString())) {
                *error = where + QStringLiteral("invalid address");
                return false;
            }
        } else {
            bool ok = false;
            // The offset is the entry's position, not a count of entries without an address. Entry
            // 2 gets base+2 even if entries 0 and 1 name their own addresses. A clash with a named
            // address is found by the duplicate check in parse.
            address = offset(base, i, &ok);
            if (!ok) {
                *error = where + QStringLiteral("no address and none after the base");
                return false;
            }
        }
        CameraConfig c = defaultCamera(i, address);
        // Overwrites a default only if the key holds a string. A missing key or another JSON type
        // leaves the default in place.
        auto text = [&](const char *key, QString *into) {
            const QJsonValue v = o.value(QLatin1String(key));
            if (v.isString())
                *into = v.toString();
        };
        text("serial", &c.serial);
        text("uname", &c.uname);
        text("user", &c.user);
        text("password", &c.password);
        text("adminPassword", &c.adminPassword);
        text("model", &c.model);
        text("firmware", &c.firmware);
        text("mac", &c.mac);
        // The fault set writes its message to error, and the file and camera number are then put
        // in front of it.
        if (!c.faults.addJson(o.value(QLatin1String("faults")), error)) {
            *error = where + *error;
            return false;
        }
        // A missing key reads as an empty string, which passes the check and keeps the value taken
        // from --answer-to. The "lineEnd" key below works the same way with --line-end.
        const QString answer = o.value(QLatin1String("answer")).toString();
        if (!answer.isEmpty() && answer != QLatin1String("source") &&
            answer != QLatin1String("group")) {
            *error = where + QStringLiteral("\"answer\" must be \"source\" or \"group\"");
            return false;
        }
        if (!answer.isEmpty())
            c.answerToGroup = answer == QLatin1String("group");
        const QString lineEnd = o.value(QLatin1String("lineEnd")).toString();
        if (!lineEnd.isEmpty() && lineEnd != QLatin1String("crlf") &&
            lineEnd != QLatin1String("lf")) {
            *error = where + QStringLiteral("\"lineEnd\" must be \"crlf\" or \"lf\"");
            return false;
        }
        if (!lineEnd.isEmpty())
            c.crlf = lineEnd == QLatin1String("crlf");
        cameras.append(c);
    }
    return true;
}

// Returns true with helpShown set when help was asked for. No cameras or settings have been read
// at that point, so the caller must look at helpShown before it starts anything.
bool SimulatorOptions::parse(const QStringList &arguments, QString *error)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulates a fleet of ANPR cameras on local addresses: discovery, Web-API and faults."));
    // Help is declared as an ordinary option so that parse can print it through ConsoleOutput, add
    // the control commands and return to the caller.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help."));
    const QCommandLineOption count(QStringLiteral("cameras"),
                                   QStringLiteral("Number of IPv4 cameras (default 8)."),
                                   QStringLiteral("N"), QStringLiteral("8"));
    const QCommandLineOption base(QStringLiteral("address-base"),
                                  QStringLiteral("Address of camera 0; camera i gets base+i "
                                                 "(default 127.0.0.2)."),
                                  QStringLiteral("A"), QStringLiteral("127.0.0.2"));
    const QCommandLineOption ipv6(
        QStringLiteral("ipv6-address"),
        QStringLiteral("Adds a camera at this IPv6 address (repeatable)."), QStringLiteral("ADDR"));
    const QCommandLineOption fleet(QStringLiteral("fleet"),
                                   QStringLiteral("JSON fleet description (replaces --cameras)."),
                                   QStringLiteral("FILE"));
    const QCommandLineOption serial(QStringLiteral("serial"),
                                    QStringLiteral("Serial number of camera I."),
                                    QStringLiteral("I:TEXT"));
    const QCommandLineOption uname(QStringLiteral("uname"), QStringLiteral("uname of camera I."),
                                   QStringLiteral("I:TEXT"));
    const QCommandLineOption user(QStringLiteral("user"),
                                  QStringLiteral("Web-API user of camera I (default admin)."),
                                  QStringLiteral("I:NAME"));
    const QCommandLineOption password(
        QStringLiteral("password"), QStringLiteral("Web-API password of camera I (default admin)."),
        QStringLiteral("I:PW"));
    const QCommandLineOption adminPassword(
        QStringLiteral("admin-password"),
        QStringLiteral("Administrator password of camera I's update service (default admin)."),
        QStringLiteral("I:PW"));
    // The list of modes comes from FaultSet, so the help text follows it when modes are added.
    const QCommandLineOption fault(
        QStringLiteral("fault"),
        QStringLiteral("Fault of camera I: %1.").arg(FaultSet::modes().join(QStringLiteral(", "))),
        QStringLiteral("I:MODE[=ARG]"));
    const QCommandLineOption answerTo(QStringLiteral("answer-to"),
                                      QStringLiteral("Where probes are answered: source or group "
                                                     "(default source)."),
                                      QStringLiteral("WHERE"), QStringLiteral("source"));
    const QCommandLineOption lineEnd(QStringLiteral("line-end"),
                                     QStringLiteral("Line end of discovery answers: crlf or lf."),
                                     QStringLiteral("END"), QStringLiteral("crlf"));
    const QCommandLineOption group(QStringLiteral("group"),
                                   QStringLiteral("Extra probe group to listen on (repeatable)."),
                                   QStringLiteral("ADDR"));
    const QCommandLineOption probePort(QStringLiteral("probe-port"),
                                       QStringLiteral("Port the probes arrive on (default 4800)."),
                                       QStringLiteral("PORT"), QStringLiteral("4800"));
    const QCommandLineOption httpPort(QStringLiteral("http-port"),
                                      QStringLiteral("Web-API port (default 80)."),
                                      QStringLiteral("PORT"), QStringLiteral("80"));
    const QCommandLineOption updatePort(QStringLiteral("update-port"),
                                        QStringLiteral("Update port (default 4799)."),
                                        QStringLiteral("PORT"), QStringLiteral("4799"));
    const QCommandLineOption updateIdle(
        QStringLiteral("update-idle"),
        QStringLiteral("How long an update may stall before it counts as truncated, in ms "
                       "(default 10000)."),
        QStringLiteral("MS"), QStringLiteral("10000"));
    const QCommandLineOption rebootTime(QStringLiteral("reboot-time"),
                                        QStringLiteral("How long a reboot keeps a camera down, "
                                                       "in ms (default 3000)."),
                                        QStringLiteral("MS"), QStringLiteral("3000"));
    const QCommandLineOption log(QStringLiteral("log"),
                                 QStringLiteral("Print one line per HTTP request."));
    const QCommandLineOption logRequests(
        QStringLiteral("log-requests"),
        QStringLiteral("Print every HTTP request as one line: method, path as sent, "
                       "content type and body."));
    // The default of 0 lies within the accepted range and is passed on unchanged as the thread
    // setting.
    const QCommandLineOption threads(
        QStringLiteral("threads"),
        QStringLiteral("Event-loop threads the cameras are spread over (default: one per %1 "
                       "cameras, at most %2).")
            .arg(Fleet::camerasPerThread)
            .arg(Fleet::maxThreads),
        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption tls(
        QStringLiteral("tls"),
        QStringLiteral("Serve the Web-API over HTTPS with a key and self-signed certificate "
                       "made at start (port 443 unless --http-port is given)."));
    const QCommandLineOption tlsRotate(
        QStringLiteral("tls-rotate"),
        QStringLiteral("Camera I gets a key of its own instead of the fleet's (repeatable)."),
        QStringLiteral("I"));
    const QCommandLineOption external(QStringLiteral("allow-external"),
                                      QStringLiteral("Allow addresses that are not loopback."));
    parser.addOptions({help, count, base, ipv6, fleet, serial, uname, user, password, fault,
                       answerTo, lineEnd, group, probePort, httpPort, rebootTime, log, logRequests,
                       external});
    parser.addOptions({adminPassword, updatePort, updateIdle, threads, tls, tlsRotate});
    // Unlike process(), parse() reports bad options to the caller instead of ending the program.
    // It takes the first argument as the program name and skips it.
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return false;
    }
    // Help is tested before stray arguments and option values, so it is shown even when those are
    // wrong.
    if (parser.isSet(help)) {
        ConsoleOutput::line(parser.helpText() +
                            QStringLiteral("\nControl lines on standard input: fault I MODE[=ARG], "
                                           "clear I, down I, up I, reboot I, tls-rotate I "
                                           "(I may be 'all'), quit."));
        helpShown = true;
        return true;
    }
    if (!parser.positionalArguments().isEmpty()) {
        *error =
            QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first());
        return false;
    }

    // Reads one option as a whole number and stores it only if it lies between min and max, both
    // included. If the option was given more than once, the last value counts.
    auto number = [&](const QCommandLineOption &option, int min, int max, int *into) {
        bool ok = false;
        const int v = parser.value(option).toInt(&ok);
        if (!ok || v < min || v > max) {
            *error = QStringLiteral("--%1 expects a number from %2 to %3")
                         .arg(option.names().first())
                         .arg(min)
                         .arg(max);
            return false;
        }
        *into = v;
        return true;
    };
    int n = 0, pp = 0, hp = 0, up = 0;
    // The chain stops at the first bad value, so error holds the message for that option. The
    // camera count is checked even when a fleet file will replace it.
    if (!number(count, 0, 65536, &n) || !number(probePort, 1, 65535, &pp) ||
        !number(httpPort, 1, 65535, &hp) ||
        !number(rebootTime, 0, 3600000, &settings.rebootTimeMs) ||
        !number(updatePort, 1, 65535, &up) ||
        !number(updateIdle, 1, 3600000, &settings.updateIdleMs) ||
        !number(threads, 0, 256, &settings.threads))
        return false;
    // The casts lose nothing, because the ranges above keep the ports between 1 and 65535.
    settings.updatePort = quint16(up);
    settings.probePort = quint16(pp);
    settings.httpPort = quint16(hp);
    // isSet tells a given option from its default, so an explicit "--http-port 80" together with
    // --tls keeps port 80.
    if (parser.isSet(tls) && !parser.isSet(httpPort))
        settings.httpPort = 443;
    settings.log = parser.isSet(log);
    settings.logRequests = parser.isSet(logRequests);

    const QString answer = parser.value(answerTo);
    if (answer != QLatin1String("source") && answer != QLatin1String("group")) {
        *error = QStringLiteral("--answer-to expects source or group");
        return false;
    }
    // This and the line-end choice must be stored before any camera is built, because
    // defaultCamera copies them.
    settingsAnswerToGroup = answer == QLatin1String("group");
    const QString end = parser.value(lineEnd);
    if (end != QLatin1String("crlf") && end != QLatin1String("lf")) {
        *error = QStringLiteral("--line-end expects crlf or lf");
        return false;
    }
    settingsCrlf = end == QLatin1String("crlf");

    QHostAddress baseAddress;
    // The base has to be IPv4 even when a fleet file is used, since entries without an address are
    // counted from it with 32-bit arithmetic.
    if (!baseAddress.setAddress(parser.value(base)) ||
        baseAddress.protocol() != QAbstractSocket::IPv4Protocol) {
        *error = QStringLiteral("--address-base expects an IPv4 address");
        return false;
    }
    if (parser.isSet(fleet)) {
        if (!readFleetFile(parser.value(fleet), baseAddress, error))
            return false;
    } else {
        // A count of 0 is allowed and adds nothing here, which leaves room for a fleet of IPv6
        // cameras only.
        for (int i = 0; i < n; ++i) {
            bool ok = false;
            const QHostAddress address = offset(baseAddress, i, &ok);
            if (!ok) {
                *error = QStringLiteral("--address-base %1 leaves no room for %2 cameras")
                             .arg(baseAddress.toString())
                             .arg(n);
                return false;
            }
            cameras.append(defaultCamera(i, address));
        }
    }
    for (const QString &text : parser.values(ipv6)) {
        QHostAddress address;
        if (!address.setAddress(text) || address.protocol() != QAbstractSocket::IPv6Protocol) {
            *error = QStringLiteral("--ipv6-address expects an IPv6 address, got '%1'").arg(text);
            return false;
        }
        // Numbering continues after the cameras already listed: with the default eight, the first
        // IPv6 address becomes camera 8 with serial SN100008.
        cameras.append(defaultCamera(int(cameras.size()), address));
    }

    // The list is complete from here on, so the options below can reach fleet-file and IPv6
    // cameras too, by indexes 0 to total-1.
    const int total = int(cameras.size());
    // Pairs each option with the field it sets, so one loop serves them all. Since it runs after
    // the fleet file was read, the command line wins over the file.
    const std::pair<const QCommandLineOption *, QString CameraConfig::*> texts[] = {
        {&serial, &CameraConfig::serial},
        {&uname, &CameraConfig::uname},
        {&user, &CameraConfig::user},
        {&password, &CameraConfig::password},
        {&adminPassword, &CameraConfig::adminPassword}};
    for (const auto &[option, member] : texts) {
        // Values are applied in the order given, so the last one for a camera stays.
        for (const QString &text : parser.values(*option)) {
            int index = 0;
            QString value;
            if (!indexed(text, total, &index, &value, error, option->names().first()))
                return false;
            cameras[index].*member = value;
        }
    }
    for (const QString &text : parser.values(fault)) {
        int index = 0;
        QString value;
        if (!indexed(text, total, &index, &value, error, QStringLiteral("fault")))
            return false;
        // Faults are added to the ones the camera already has from the fleet file or an earlier
        // --fault. For "2:MODE=ARG", camera 2 receives the text "MODE=ARG".
        if (!cameras[index].faults.add(value, error)) {
            *error = QStringLiteral("--fault %1: %2").arg(text, *error);
            return false;
        }
    }

    if (parser.isSet(tlsRotate) && !parser.isSet(tls)) {
        *error = QStringLiteral("--tls-rotate needs --tls");
        return false;
    }
    // TLS applies to the whole fleet at once; a fleet file has no key for it.
    for (CameraConfig &c : cameras)
        c.tls = parser.isSet(tls);
    for (const QString &text : parser.values(tlsRotate)) {
        bool ok = false;
        // This option takes a bare index without a value, so it is checked here and not by
        // indexed().
        const int index = text.toInt(&ok);
        if (!ok || index < 0 || index >= total) {
            *error = QStringLiteral("--tls-rotate %1: there is no camera %1 (0 to %2)")
                         .arg(text)
                         .arg(total - 1);
            return false;
        }
        cameras[index].ownTlsKey = true;
    }

    // The two standard groups are always present; --group can add to them but not replace them.
    settings.groups = {QHostAddress(QStringLiteral("239.192.13.230")),
                       QHostAddress(QStringLiteral("ff18::cada:dee0"))};
    for (const QString &text : parser.values(group)) {
        QHostAddress address;
        if (!address.setAddress(text) || !address.isMulticast()) {
            *error = QStringLiteral("--group expects a multicast address, got '%1'").arg(text);
            return false;
        }
        // Naming a group twice, or naming a standard one, leaves a single entry.
        if (!settings.groups.contains(address))
            settings.groups.append(address);
    }

    // Safety: nothing is bound outside this machine unless asked for explicitly.
    QSet<QString> seen;
    // The checks come last so that they cover addresses from every source: base and offset, fleet
    // file and IPv6 options.
    for (const CameraConfig &c : std::as_const(cameras)) {
        if (!c.address.isLoopback() && !parser.isSet(external)) {
            *error = QStringLiteral("refusing to bind %1: not a loopback address "
                                    "(use --allow-external to permit it)")
                         .arg(c.address.toString());
            return false;
        }
        // This holds even with --allow-external, which only lifts the loopback rule.
        if (c.address.isMulticast() || c.address.isNull()) {
            *error = QStringLiteral("%1 cannot be a camera address").arg(c.address.toString());
            return false;
        }
        // Comparing the canonical text catches one IPv6 address written in two ways, such as "::1"
        // and "0:0:0:0:0:0:0:1".
        const QString key = c.address.toString();
        if (seen.contains(key)) {
            *error = QStringLiteral("two cameras at %1").arg(key);
            return false;
        }
        seen.insert(key);
    }
    return true;
}

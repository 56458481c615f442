/*
 * Keeps one entry per camera while a login is under way, and the cookies of each address.
 * loginSent creates the entry and loginEnded removes it, so its presence is what makes stepFor
 * answer Wait. loginSent has to come before park and announce, which do nothing without an entry.
 */
#include "api/SessionBook.h"

namespace {
// A camera's cookies are outside input: a few short ones are all a session needs.
constexpr int maxCookies = 8;
// Limits the name and value of one cookie, so an address keeps at most 8 * 4096 = 32768 such
// bytes.
constexpr int maxCookieBytes = 4096;
} // namespace

SessionBook::Step SessionBook::stepFor(const void *camera, bool loginValid,
                                       const QByteArray &credentials) const
{
    if (loginValid)
        return Step::Send;
    const auto running = sessions.constFind(camera);
    // A corrected password gets a login of its own rather than joining the old one.
    if (running == sessions.constEnd() || running->credentials != credentials)
        return Step::LogIn;
    return Step::Wait;
}

void SessionBook::loginSent(const void *camera, quint32 id, const QByteArray &credentials)
{
    // An existing entry is reused: only id and credentials are replaced, so waiting requests and a
    // pending announce carry over to the new login.
    Session &session = sessions[camera];
    session.login = id;
    session.credentials = credentials;
}

void SessionBook::park(const void *camera, quint32 id)
{
    const auto running = sessions.find(camera);
    if (running != sessions.end())
        running->waiting.append(id);
}

void SessionBook::announce(const void *camera)
{
    const auto running = sessions.find(camera);
    if (running != sessions.end())
        running->announce = true;
}

SessionBook::Outcome SessionBook::loginEnded(const void *camera, quint32 id)
{
    const auto running = sessions.find(camera);
    // If login 7 replaced login 5, the end of 5 returns nothing and leaves the entry for 7 to
    // collect.
    if (running == sessions.end() || running->login != id)
        return {};
    Outcome outcome{running->waiting, running->announce};
    sessions.erase(running);
    return outcome;
}

// Must be asked before loginEnded, which erases the entry this reads.
bool SessionBook::followed(const void *camera, quint32 id, bool readsAfterLogin) const
{
    const auto running = sessions.constFind(camera);
    return running != sessions.constEnd() && running->login == id &&
           ((readsAfterLogin && running->announce) || !running->waiting.isEmpty());
}

bool SessionBook::sessionLost(int status, bool login)
{
    return status == 401 && !login;
}

bool SessionBook::resends(int status, bool login, bool resendable, bool retried)
{
    // The first 401 finds retried false and resends; the second finds it true, which stops a loop.
    return sessionLost(status, login) && resendable && !retried;
}

void SessionBook::keepCookies(const QString &address, const QList<QNetworkCookie> &given,
                              const QDateTime &now)
{
    if (given.isEmpty())
        return;
    QList<QNetworkCookie> &kept = cookies[address];
    for (const QNetworkCookie &cookie : given) {
        // The old cookie goes before the new one is judged, so an expired cookie deletes its
        // namesake, and a replacement still fits when eight are kept.
        kept.removeIf([&](const QNetworkCookie &old) { return old.name() == cookie.name(); });
        const bool expired = cookie.expirationDate().isValid() && cookie.expirationDate() <= now;
        const qsizetype bytes = cookie.name().size() + cookie.value().size();
        if (!expired && bytes <= maxCookieBytes && kept.size() < maxCookies)
            kept.append(cookie);
    }
    if (kept.isEmpty())
        cookies.remove(address);
}

QByteArray SessionBook::cookieHeader(const QString &address) const
{
    QByteArray header;
    for (const QNetworkCookie &cookie : cookies.value(address)) {
        if (!header.isEmpty())
            header += "; ";
        header += cookie.toRawForm(QNetworkCookie::NameAndValueOnly);
    }
    return header;
}

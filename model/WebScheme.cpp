/*
 * Holds the scheme in one atomic, so readers need no lock; a URL text built before set() keeps the
 * old scheme.
 */
#include "model/WebScheme.h"

#include <atomic>

namespace {
std::atomic<int> currentScheme{WebScheme::Http};
}

void WebScheme::set(Scheme scheme)
{
    currentScheme.store(scheme);
}

WebScheme::Scheme WebScheme::current()
{
    return Scheme(currentScheme.load());
}

QString WebScheme::urlScheme()
{
    return current() == Https ? QStringLiteral("https") : QStringLiteral("http");
}

QString WebScheme::text(Scheme scheme)
{
    return scheme == Https ? QStringLiteral("HTTPS") : QStringLiteral("HTTP");
}

WebScheme::Scheme WebScheme::fromText(const QString &text)
{
    // The match is exact and case-sensitive: "https" gives Http.
    return text == QLatin1String("HTTPS") ? Https : Http;
}

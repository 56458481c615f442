/*
 * Each function returns a reference to its own static set, created on the first call, so callers
 * share one set and additions are seen everywhere. The two excluded sets are filled at creation
 * and handed out as const.
 */
#include "model/KeyRegistries.h"

QSet<QString> &discoveryKeys()
{
    static QSet<QString> keys;
    return keys;
}

QSet<QString> &systemKeys()
{
    static QSet<QString> keys;
    return keys;
}

QSet<QString> &anprKeys()
{
    static QSet<QString> keys;
    return keys;
}

QSet<QString> &accessListNames()
{
    static QSet<QString> names;
    return names;
}

const QSet<QString> &excludedSystemKeys()
{
    static const QSet<QString> keys{QStringLiteral("config")};
    return keys;
}

const QSet<QString> &excludedAnprKeys()
{
    static const QSet<QString> keys{QStringLiteral("blackentries"), QStringLiteral("ignoreentries"),
                                    QStringLiteral("whiteentries"), QStringLiteral("versioninfo"),
                                    QStringLiteral("camlog")};
    return keys;
}

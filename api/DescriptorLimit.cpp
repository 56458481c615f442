/*
 * Reads the process's soft limit of open descriptors and lifts it as far as the hard limit allows,
 * which needs no special rights.
 */
#include "api/DescriptorLimit.h"

#if defined(Q_OS_UNIX)
#include <climits>
#include <limits>
#include <sys/resource.h>
#endif

qint64 raiseDescriptorLimit()
{
#if defined(Q_OS_UNIX)
    struct rlimit limit
    {
    };
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return -1;
    rlim_t wanted = limit.rlim_max;
#if defined(Q_OS_DARWIN) && defined(OPEN_MAX)
    // Darwin refuses an unlimited soft limit for descriptors; OPEN_MAX is its ceiling.
    if (wanted == RLIM_INFINITY || wanted > rlim_t(OPEN_MAX))
        wanted = rlim_t(OPEN_MAX);
#endif
    // The limit is only ever raised. If setrlimit refuses, limit keeps the old values and the old
    // soft limit is returned.
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
        struct rlimit raised = limit;
        raised.rlim_cur = wanted;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    if (limit.rlim_cur == RLIM_INFINITY)
        return std::numeric_limits<qint64>::max();
    return qint64(limit.rlim_cur);
#else
    return -1;
#endif
}

qint64 descriptorLimit()
{
#if defined(Q_OS_UNIX)
    struct rlimit limit
    {
    };
    // Unlimited gives -1 here, whereas raiseDescriptorLimit returns the largest qint64 for it.
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return -1;
    return qint64(limit.rlim_cur);
#else
    return -1;
#endif
}

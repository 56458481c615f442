/*
 * Asks the Linux kernel through SIOCOUTQ; a negative descriptor or failed call also yields 0, so 0
 * may mean unknown.
 */
#include "update/SendQueue.h"

#ifdef Q_OS_LINUX
#include <linux/sockios.h>
#include <sys/ioctl.h>
#endif

qint64 unacknowledgedBytes(qintptr descriptor)
{
#ifdef Q_OS_LINUX
    int queued = 0;
    if (descriptor >= 0 && ::ioctl(int(descriptor), SIOCOUTQ, &queued) == 0)
        return queued;
#else
    Q_UNUSED(descriptor);
#endif
    return 0;
}

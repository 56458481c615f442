#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>

// The benchmarks' one reader of a process's resident memory (VmRSS), so that every figure they
// print is taken the same way. 0 reads this process; -1 when the status file cannot be read.
inline qint64 statusKiB(const QByteArray &field, qint64 pid = 0)
{
    QFile status(pid ? QStringLiteral("/proc/%1/status").arg(pid)
                     : QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

inline qint64 residentKiB(qint64 pid = 0)
{
    return statusKiB("VmRSS:", pid);
}

inline double residentMiB()
{
    return std::max<qint64>(0, residentKiB()) / 1024.0;
}

// The most resident memory this process has held since the last resetPeakResident (VmHWM),
// so that a peak between two samples is not missed.
inline double peakResidentMiB()
{
    return std::max<qint64>(0, statusKiB("VmHWM:")) / 1024.0;
}

// Sets the peak back to what is resident now; false where the kernel does not allow it.
inline bool resetPeakResident()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

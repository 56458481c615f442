#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>

// The benchmarks' one reader of a process's resident memory (VmRSS), so that every figure they
// print is taken the same way. 0 reads this process; -1 when the status file cannot be read.
inline qint64 residentKiB(qint64 pid = 0)
{
    QFile status(pid ? QStringLiteral("/proc/%1/status").arg(pid)
                     : QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

inline double residentMiB()
{
    return std::max<qint64>(0, residentKiB()) / 1024.0;
}

#include "api/DescriptorLimit.h"

#include <QTest>

#if defined(Q_OS_UNIX)
#include <sys/resource.h>
#endif

// The start-up raise of the open-descriptor limit, from a process started with
// the Linux default soft limit.
class TestDescriptorLimit : public QObject
{
    Q_OBJECT

private slots:
    void raisesSoftLimitToHardLimit();
};

void TestDescriptorLimit::raisesSoftLimitToHardLimit()
{
#if defined(Q_OS_UNIX)
    struct rlimit limit
    {
    };
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max <= 1024)
        QSKIP("the hard limit leaves nothing to raise");
    limit.rlim_cur = 1024;
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &limit), 0);

    const qint64 reported = raiseDescriptorLimit();

    struct rlimit after
    {
    };
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &after), 0);
    QVERIFY(after.rlim_cur > 1024);
#if !defined(Q_OS_DARWIN)
    QCOMPARE(after.rlim_cur, limit.rlim_max);
#endif
    QCOMPARE(reported, after.rlim_cur == RLIM_INFINITY ? std::numeric_limits<qint64>::max()
                                                       : qint64(after.rlim_cur));
    // A second call finds nothing left to raise and changes nothing.
    QCOMPARE(raiseDescriptorLimit(), reported);
#else
    QCOMPARE(raiseDescriptorLimit(), qint64(-1));
#endif
}

QTEST_GUILESS_MAIN(TestDescriptorLimit)
#include "tst_descriptorlimit.moc"

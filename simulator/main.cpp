/*
 * Runs the simulator as a console program: it reads the options, starts the fleet, reports that it
 * is ready and then answers each control line with an output line from the event loop. Bad options
 * end it with code 2, a fleet that cannot start with 1.
 */
#include "simulator/ConsoleOutput.h"
#include "simulator/ControlChannel.h"
#include "simulator/Fleet.h"
#include "simulator/SimulatorOptions.h"

#include <QCoreApplication>

#include <sys/resource.h>

namespace {
// A thousand cameras need a few thousand sockets.
void raiseFileLimit()
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        // A process may raise its soft limit up to the hard one without privileges. If that fails,
        // the old limit simply stays.
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("camera-sim"));

    SimulatorOptions options;
    QString error;
    if (!options.parse(app.arguments(), &error)) {
        ConsoleOutput::error(error);
        return 2;
    }
    if (options.helpShown)
        return 0;
    // Has to happen before the fleet starts and opens its sockets.
    raiseFileLimit();

    Fleet fleet(options.cameras, options.settings);
    if (!fleet.start(&error)) {
        ConsoleOutput::error(error);
        return 1;
    }
    QObject::connect(&fleet, &Fleet::quitRequested, &app, &QCoreApplication::quit);

    ControlChannel control;
    QObject::connect(&control, &ControlChannel::lineReceived, &fleet,
                     [&fleet](const QString &line) { ConsoleOutput::line(fleet.command(line)); });
    // A closed pipe means the process that started us is gone; a terminal or
    // /dev/null reaching its end does not.
    const bool quitOnEnd = ControlChannel::inputIsPipe();
    QObject::connect(&control, &ControlChannel::endOfInput, &app, [&app, quitOnEnd] {
        if (quitOnEnd)
            app.quit();
    });

    // Printed only after the fleet has started and the control channel is connected, so a process
    // that waits for this line can begin right away.
    ConsoleOutput::line(QStringLiteral("ready %1").arg(fleet.size()));
    return app.exec();
}

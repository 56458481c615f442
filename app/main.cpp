#include "api/DescriptorLimit.h"
#include "app/CameraClient.h"
#include "app/CommandLine.h"
#include "app/TerminationSignals.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char *argv[])
{
    CommandLine commandLine;
    if (const auto answered = commandLine.answerEarly(argc, argv))
        return *answered;
    // Before the application object: its event dispatcher takes descriptors too.
    raiseDescriptorLimit();
    QApplication app(argc, argv);
    if (const auto refused = commandLine.refuseUnknown(QCoreApplication::arguments()))
        return *refused;
    QCoreApplication::setOrganizationName(QStringLiteral("Quellon"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("quellon.example"));
    QCoreApplication::setApplicationName(QStringLiteral("Marovent"));

    // Declared after the application, so the window goes first when main returns.
    CameraClient window(nullptr);
    // SIGTERM and SIGINT end the tool as File > Close does.
    TerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &TerminationSignals::received, &window,
                     &CameraClient::onClose);
    window.show();
    // Once the loop runs, so that the signals above can end the tool while the offer is open.
    QTimer::singleShot(0, &window, &CameraClient::offerLastSite);
    return QApplication::exec();
}

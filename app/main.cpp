#include "api/DescriptorLimit.h"
#include "app/CameraClient.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // Before the application object: its event dispatcher takes descriptors too.
    raiseDescriptorLimit();
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Quellon"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("quellon.example"));
    QCoreApplication::setApplicationName(QStringLiteral("Marovent"));

    // Declared after the application, so the window goes first when main returns.
    CameraClient window(nullptr);
    window.show();
    return QApplication::exec();
}

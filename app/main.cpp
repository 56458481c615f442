#include "CameraClient.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Quellon"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("quellon.example"));
    QCoreApplication::setApplicationName(QStringLiteral("Marovent"));

    // Declared after the application, so the window goes first when main returns.
    CameraClient window(nullptr);
    window.show();
    return QApplication::exec();
}

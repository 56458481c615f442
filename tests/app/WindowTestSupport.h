#pragma once

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <QTest>

// Helpers for tests that drive the main window through its form.

template <typename T> T *formChild(QWidget &window, const char *name)
{
    T *found = window.findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qFatal("form has no widget %s", name);
    return found;
}

// main() of a window test: the per-user settings store goes to a private folder
// before anything asks for it, so that the real user's settings stay untouched.
template <typename Test> int runWindowTest(int argc, char *argv[])
{
    QTemporaryDir configHome;
    if (!configHome.isValid())
        qFatal("cannot create a temporary settings folder");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));

    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Quellon"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("quellon.example"));
    QCoreApplication::setApplicationName(QStringLiteral("Marovent"));
    Test test(configHome.path());
    return QTest::qExec(&test, argc, argv);
}

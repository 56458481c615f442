#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <optional>

// The tool's own options: --help and --version, nothing else. They are answered before
// the window's application object exists, so that they work without a display; the rest
// of the command line is checked once Qt has taken out the options it knows itself
// (-platform, -display, -style, ...).
class CommandLine
{
public:
    CommandLine();

    // Before QApplication: the exit code when the command line asks only for output
    // (--help, --version), which is then printed on standard output.
    std::optional<int> answerEarly(int argc, char *argv[]);
    // After QApplication, with its arguments: 1 and a message on standard error for an
    // option or argument the tool does not take.
    std::optional<int> refuseUnknown(const QStringList &arguments);

    // "camera-client (Camera Discovery and Setup) 1.0.0"
    static QString versionText();

private:
    QCommandLineParser parser;
    QCommandLineOption helpOption;
    QCommandLineOption versionOption;
};

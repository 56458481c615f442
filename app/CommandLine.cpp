#include "app/CommandLine.h"

#include "app/AppVersion.h"

#include <QCoreApplication>

#include <cstdio>

CommandLine::CommandLine()
    : helpOption(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                 QStringLiteral("Print the options and exit.")),
      versionOption(QStringList{QStringLiteral("v"), QStringLiteral("version")},
                    QStringLiteral("Print the name and version and exit."))
{
    // Lines of at most 80 characters, as a terminal shows them.
    parser.setApplicationDescription(
        QStringLiteral("%1: finds networked ANPR cameras, sets them up\n"
                       "and updates their software; everything else is done in the window.\n"
                       "The options every Qt application takes (-platform, -display, -style,\n"
                       "...) are accepted as well.")
            .arg(QLatin1String(appProductName)));
    parser.addOption(helpOption);
    parser.addOption(versionOption);
}

QString CommandLine::versionText()
{
    return QStringLiteral("%1 (%2) %3")
        .arg(QLatin1String(appCommandName), QLatin1String(appProductName),
             QLatin1String(appVersion));
}

std::optional<int> CommandLine::answerEarly(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    // Qt's own options are still in the list and count as unknown here: only the
    // refusal after QApplication judges the command line.
    parser.parse(arguments);
    if (parser.isSet(versionOption)) {
        std::fputs(qPrintable(versionText() + QLatin1Char('\n')), stdout);
        return 0;
    }
    if (parser.isSet(helpOption)) {
        // The help text names the program from the application object's arguments; a
        // core application needs no display.
        QCoreApplication core(argc, argv);
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    return std::nullopt;
}

std::optional<int> CommandLine::refuseUnknown(const QStringList &arguments)
{
    if (!parser.parse(arguments)) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for the options.\n", appCommandName,
                     qPrintable(parser.errorText()), appCommandName);
        return 1;
    }
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "%s: unexpected argument '%s'\nTry '%s --help' for the options.\n",
                     appCommandName, qPrintable(parser.positionalArguments().constFirst()),
                     appCommandName);
        return 1;
    }
    return std::nullopt;
}

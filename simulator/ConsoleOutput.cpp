/*
 * Writes each text as UTF-8 with a newline and flushes it: line() to standard output, error() to
 * standard error behind a program prefix.
 */
#include "simulator/ConsoleOutput.h"

#include <cstdio>

void ConsoleOutput::line(const QString &text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void ConsoleOutput::error(const QString &text)
{
    const QByteArray bytes = "camera-sim: " + text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

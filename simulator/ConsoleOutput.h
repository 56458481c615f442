#pragma once

#include <QString>

// Lines on standard output (ready, command answers, request log), flushed at once
// because the reader is usually a test waiting for them.
class ConsoleOutput
{
public:
    static void line(const QString &text);
    static void error(const QString &text);
};

#pragma once

#include <ctime>

// A broken-down local time as the finder hands it to the model, for tests that
// give cameras a time of discovery.
inline std::tm makeTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

// The same on one fixed day (5 March 2024), for tests where only the time of day differs.
inline std::tm makeTime(int hour, int minute, int second)
{
    return makeTime(2024, 3, 5, hour, minute, second);
}

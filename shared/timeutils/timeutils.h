// Calendar arithmetic for file timestamps and the time module: proleptic
// Gregorian dates, seconds counted from 1970-01-01 00:00:00 without leap
// seconds.
#pragma once

#include <cstdint>

struct timeutils_struct_time_t {
    int32_t year;   // e.g. 2016
    uint8_t month;  // 1 to 12
    uint8_t mday;   // 1 to 31
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
};

int64_t timeutils_seconds_since_1970(int32_t year, unsigned month, unsigned mday, unsigned hour, unsigned minute,
                                     unsigned second);
void timeutils_seconds_since_1970_to_struct_time(int64_t t, timeutils_struct_time_t *tm);

// Calendar arithmetic for file timestamps and the time module: proleptic
// Gregorian dates, seconds counted from 1970-01-01 00:00:00 without leap
// seconds.
#pragma once

#include <cstdint>

struct timeutils_struct_time_t {
    int32_t tm_year;  // e.g. 2016
    uint8_t tm_mon;   // 1 to 12
    uint8_t tm_mday;  // 1 to 31
    uint8_t tm_hour;
    uint8_t tm_min;
    uint8_t tm_sec;
    uint8_t tm_wday;   // 0 = Monday
    uint16_t tm_yday;  // 1 to 366
};

int64_t timeutils_seconds_since_1970(int32_t year, unsigned month, unsigned mday, unsigned hour, unsigned minute,
                                     unsigned second);
// Fills every field, weekday and day of year included.
void timeutils_seconds_since_1970_to_struct_time(int64_t t, timeutils_struct_time_t *tm);

bool timeutils_is_leap_year(int32_t year);
// Days in `month` (1 to 12) of `year`.
unsigned timeutils_days_in_month(int32_t year, unsigned month);
// Day of the year (1 for 1 January) of a valid date.
unsigned timeutils_year_day(int32_t year, unsigned month, unsigned mday);

// Seconds since 1970 of a date whose fields may lie outside their ranges:
// seconds carry into minutes, minutes into hours, hours into days (negative
// values borrow), the month is brought into 1..12 through the year, then the
// day through the months (31 April is 1 May, second 60 the next minute).
int64_t timeutils_mktime_1970(int32_t year, int32_t month, int32_t mday, int32_t hours, int32_t minutes,
                              int32_t seconds);

// Days from the civil date and back, by the era method: 400-year eras of
// 146097 days starting on 1 March, so that the leap day ends its year.
#include "shared/timeutils/timeutils.h"

namespace {

// Day count from 1 March of year 0, where era 0 starts, to 1970-01-01; the two conversions
// subtract it and add it back.
constexpr int64_t DAYS_1970_FROM_ERA_0 = 719468;
constexpr uint8_t DAYS_IN_MONTH[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr uint16_t DAYS_BEFORE_MONTH[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// C++ division truncates toward zero, so negatives are biased to round down. For -1 and 60 this
// gives -1, and floor_mod then gives 59. The divisor must be positive.
constexpr int64_t floor_div(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
constexpr int64_t floor_mod(int64_t a, int64_t b) { return a - floor_div(a, b) * b; }

int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    // January and February belong to the year that began the previous March.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Months count from March as 0, and (153 * n + 2) / 5 is the days before month n: April gives
    // 155 / 5 = 31, January 1532 / 5 = 306.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - DAYS_1970_FROM_ERA_0;
}

}  // namespace

int64_t timeutils_seconds_since_1970(int32_t year, unsigned month, unsigned mday, unsigned hour, unsigned minute,
                                     unsigned second) {
    return days_from_civil(year, month, mday) * 86400 + hour * 3600 + minute * 60 + second;
}

void timeutils_seconds_since_1970_to_struct_time(int64_t t, timeutils_struct_time_t *tm) {
    // Rounds down so that secs stays in 0..86399: t = -1 is day -1 at 23:59:59.
    int64_t days = t >= 0 ? t / 86400 : (t - 86399) / 86400;
    int64_t secs = t - days * 86400;
    tm->tm_hour = static_cast<uint8_t>(secs / 3600);
    tm->tm_min = static_cast<uint8_t>(secs / 60 % 60);
    tm->tm_sec = static_cast<uint8_t>(secs % 60);
    // 1970-01-01 was a Thursday (3 with Monday as 0).
    tm->tm_wday = static_cast<uint8_t>(floor_mod(days + 3, 7));
    days += DAYS_1970_FROM_ERA_0;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    // Takes out the leap days before dividing by 365. The last term matters only on the era's
    // final day: 146096 becomes 145999, giving year 399 instead of 400.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    tm->tm_mday = static_cast<uint8_t>(doy - (153 * mp + 2) / 5 + 1);
    tm->tm_mon = static_cast<uint8_t>(mp < 10 ? mp + 3 : mp - 9);
    // Needs tm_mon already set, as January and February move on to the next civil year.
    tm->tm_year = static_cast<int32_t>(yoe + era * 400 + (tm->tm_mon <= 2));
    tm->tm_yday = static_cast<uint16_t>(timeutils_year_day(tm->tm_year, tm->tm_mon, tm->tm_mday));
}

bool timeutils_is_leap_year(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned timeutils_days_in_month(int32_t year, unsigned month) {
    if (month == 2) {
        return timeutils_is_leap_year(year) ? 29 : 28;
    }
    // The month must be 1 to 12, since it indexes the table unchecked.
    return DAYS_IN_MONTH[month - 1];
}

unsigned timeutils_year_day(int32_t year, unsigned month, unsigned mday) {
    unsigned yday = DAYS_BEFORE_MONTH[month - 1] + mday;
    return month > 2 && timeutils_is_leap_year(year) ? yday + 1 : yday;
}

int64_t timeutils_mktime_1970(int32_t year, int32_t month, int32_t mday, int32_t hours, int32_t minutes,
                              int32_t seconds) {
    // Each carry feeds the next unit, so the order is fixed; 64-bit sums keep extreme arguments
    // from overflowing.
    int64_t min = int64_t(minutes) + floor_div(seconds, 60);
    int64_t hour = int64_t(hours) + floor_div(min, 60);
    int64_t day = int64_t(mday) + floor_div(hour, 24);
    int64_t mon0 = int64_t(month) - 1;
    int64_t y = int64_t(year) + floor_div(mon0, 12);
    auto mon = static_cast<unsigned>(floor_mod(mon0, 12) + 1);
    // Whole years first, so that a huge day count takes few steps.
    while (day > 366) {
        // From March on, the next leap day to cross lies in the following year: March 2023 to
        // March 2024 takes 366 days.
        day -= timeutils_is_leap_year(int32_t(mon > 2 ? y + 1 : y)) ? 366 : 365;
        y++;
    }
    while (day < -366) {
        y--;
        day += timeutils_is_leap_year(int32_t(mon > 2 ? y + 1 : y)) ? 366 : 365;
    }
    while (day < 1) {
        mon = mon == 1 ? 12 : mon - 1;
        // Tests the month just stepped to, so 12 means January was left backwards.
        y -= mon == 12;
        day += timeutils_days_in_month(int32_t(y), mon);
    }
    while (day > timeutils_days_in_month(int32_t(y), mon)) {
        day -= timeutils_days_in_month(int32_t(y), mon);
        // Must precede the month step, because it tests the month being left: 32 December 2023
        // becomes 1 January 2024.
        y += mon == 12;
        mon = mon == 12 ? 1 : mon + 1;
    }
    return timeutils_seconds_since_1970(int32_t(y), mon, unsigned(day), unsigned(floor_mod(hour, 24)),
                                        unsigned(floor_mod(min, 60)), unsigned(floor_mod(seconds, 60)));
}

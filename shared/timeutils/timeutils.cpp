// Days from the civil date and back, by the era method: 400-year eras of
// 146097 days starting on 1 March, so that the leap day ends its year.
#include "shared/timeutils/timeutils.h"

namespace {

// Days from 0000-03-01, where era 0 starts, to 1970-01-01; subtracting it makes 1970-01-01 day 0.
constexpr int64_t DAYS_1970_FROM_ERA_0 = 719468;

int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    // January and February count as months 10 and 11 of the previous March-based year.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted first to round down: -1 gives
    // era -1 and yoe 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Whole months before this one, counted from March: April gives (153 + 2) / 5 = 31 days. The
    // arithmetic is unsigned, so d must be at least 1.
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
    // Rounds down so that secs stays in 0 to 86399: t = -1 gives day -1 and 23:59:59.
    int64_t days = t >= 0 ? t / 86400 : (t - 86399) / 86400;
    int64_t secs = t - days * 86400;
    tm->hour = static_cast<uint8_t>(secs / 3600);
    tm->minute = static_cast<uint8_t>(secs / 60 % 60);
    tm->second = static_cast<uint8_t>(secs % 60);
    days += DAYS_1970_FROM_ERA_0;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    // Takes out the leap days before dividing by 365; the last term keeps the era's final day, doe
    // 146096, in year 399 instead of 400.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Inverts the month formula: doy 306 gives mp 10, which is January 1.
    const int64_t mp = (5 * doy + 2) / 153;
    tm->mday = static_cast<uint8_t>(doy - (153 * mp + 2) / 5 + 1);
    tm->month = static_cast<uint8_t>(mp < 10 ? mp + 3 : mp - 9);
    // Reads tm->month, so the month must be stored first; January and February move back to the
    // next civil year.
    tm->year = static_cast<int32_t>(yoe + era * 400 + (tm->month <= 2));
}

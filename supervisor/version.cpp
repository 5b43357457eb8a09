// The banner, assembled at compile time from the compiler's date.
#include "supervisor/version.h"

#include <cstddef>

#include "ports/zephyr/boards/orvane_kestle_nrf52840_devev/board_config.h"

namespace {

// __DATE__ is "Mmm dd yyyy" (day padded with a space).
constexpr int month_number(const char *d) {
    // Three letters a month with no separators, so month m starts at 3 * m: for "Mar", m = 2
    // matches at index 6 and the result is 3. A name that isn't found gives 0.
    constexpr const char *names = "JanFebMarAprMayJunJulAugSepOctNovDec";
    for (int m = 0; m < 12; m++) {
        if (names[3 * m] == d[0] && names[3 * m + 1] == d[1] && names[3 * m + 2] == d[2]) {
            return m + 1;
        }
    }
    return 0;
}

struct iso_date_t {
    char text[11];
};

// Puts the year first and turns the padding space into a zero, so "Mar  5 2024" becomes
// "2024-03-05".
constexpr iso_date_t iso_date(const char *d) {
    int month = month_number(d);
    return iso_date_t{{d[7], d[8], d[9], d[10], '-', char('0' + month / 10), char('0' + month % 10), '-',
                       d[4] == ' ' ? '0' : d[4], d[5], '\0'}};
}

constexpr iso_date_t build_date = iso_date(__DATE__);

template <size_t N> constexpr size_t length(const char (&)[N]) { return N - 1; }

// Must add up the same pieces that make_banner appends, with 10 for YYYY-MM-DD. A piece added only
// there would write outside the array, which constant evaluation rejects at compile time.
constexpr size_t BANNER_LEN = length("Tavrix ") + length(TAVRIX_VERSION) + length(" on ") + 10 +
                              length("; ") + length(TAVRIX_BOARD_NAME) + length(" with ") +
                              length(TAVRIX_CHIP_NAME);

struct banner_t {
    char text[BANNER_LEN + 1];
};

constexpr banner_t make_banner() {
    banner_t b{};
    size_t n = 0;
    auto add = [&](const char *s) {
        while (*s != '\0') {
            b.text[n++] = *s++;
        }
    };
    add("Tavrix ");
    add(TAVRIX_VERSION);
    add(" on ");
    add(build_date.text);
    add("; ");
    add(TAVRIX_BOARD_NAME);
    add(" with ");
    add(TAVRIX_CHIP_NAME);
    b.text[n] = '\0';
    return b;
}

// Static storage keeps the returned pointers valid for the whole run.
constexpr banner_t banner = make_banner();

}  // namespace

const char *tavrix_build_date() { return build_date.text; }

const char *tavrix_banner() { return banner.text; }

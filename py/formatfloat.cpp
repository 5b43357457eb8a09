// Float to text.
//
// Digits come from scaling the value by a power of ten (ox_decimal_exp, the
// same routine the decimal parser uses) and rounding to a 32-bit integer.
// Because that scaling is itself single precision, the first rounding can be
// a unit off; every candidate is therefore parsed back and compared with the
// float object being printed, and a short walk towards the target repairs
// the last digit. The walk keeps the candidate with the smallest read-back
// error, so requests that cannot read back exactly (few digits) still get
// the nearest text.
#include "py/formatfloat.h"

#include <cassert>
#include <cmath>
#include <cstring>

#include "py/parsenum.h"
#include "py/print.h"

namespace {

constexpr int MAX_DIGITS = 9;    // at most this many are ever computed
constexpr int EXACT_DIGITS = 7;  // integers below 10^7 are exact floats
constexpr int FIRST_DIGITS = 6;  // generation starts with this many
constexpr int MAX_ATTEMPTS = 12;
constexpr int REPR_DIGITS = 9;
constexpr int REPR_EXP_FORM_FROM = 16;
constexpr int PREC_LIMIT = 1 << 20;  // keeps digit counts far from overflow

constexpr uint32_t POW10[MAX_DIGITS + 1] = {
    1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000,
};

// What the caller asked for.
struct request_t {
    char kind;      // 'e', 'f' or 'g'
    bool upper;
    bool shortest;  // repr: "g" with up to 9 digits, exponent form from e16
    int prec;
};

// A decimal number digits * 10^unit.
struct candidate_t {
    uint32_t digits;
    int unit;
};

int digit_count(uint32_t v) {
    int n = 0;
    while (n <= MAX_DIGITS && v >= POW10[n]) {
        n++;
    }
    return n;
}

// ---------------------------------------------------------------------------
// Digits.

uint32_t float_bits(ox_float_t f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// floor(log10 f) for finite f > 0, measured against the same powers of ten
// the digit scaling uses, so a value like 1e-05 that is the float nearest a
// power of ten gets that power's exponent.
int decimal_exponent(ox_float_t f) {
    int binary = static_cast<int>((float_bits(f) >> 23) & 0xFF) - 127;
    int e = static_cast<int>(std::floor(static_cast<ox_float_t>(binary) * 0.30103f));
    while (e < 38 && ox_decimal_exp(1, e + 1) <= f) {
        e++;
    }
    while (e > -45 && ox_decimal_exp(1, e) > f) {
        e--;
    }
    return e;
}

// f rounded to n digits with the first of weight 10^e. From 7 digits on the
// scaling stops at 7 (still exact in a float) and the integer is widened.
// A rounding carry gives 10^n: n + 1 digits ending in a zero.
candidate_t scaled_candidate(ox_float_t f, int n, int e) {
    int k = n < EXACT_DIGITS ? n : EXACT_DIGITS;
    ox_float_t x = std::round(ox_decimal_exp(f, k - 1 - e));
    uint32_t digits = x < static_cast<ox_float_t>(POW10[k]) ? static_cast<uint32_t>(x) : POW10[k];
    digits *= POW10[n - k];
    if (digits < POW10[n - 1]) {
        digits = POW10[n - 1];
    }
    return candidate_t{digits, e - n + 1};
}

// Writes the digits of c and an exponent; the text the parser reads back.
size_t candidate_text(const candidate_t &c, char *text) {
    size_t len = 0;
    for (int i = digit_count(c.digits); i-- > 0;) {
        text[len++] = static_cast<char>('0' + (c.digits / POW10[i]) % 10);
    }
    int exp = c.unit;
    text[len++] = 'e';
    if (exp < 0) {
        text[len++] = '-';
        exp = -exp;
    }
    char rev[12];
    size_t r = 0;
    do {
        rev[r++] = static_cast<char>('0' + exp % 10);
        exp /= 10;
    } while (exp > 0);
    while (r > 0) {
        text[len++] = rev[--r];
    }
    return len;
}

ox_float_t read_back(const candidate_t &c) {
    if (c.digits == 0) {
        return 0;
    }
    char text[24];
    size_t len = candidate_text(c, text);
    ox_float_t v = 0;
    ox_parse_float_internal(text, text + len, &v);
    return v;
}

bool same_float_object(ox_float_t a, ox_float_t b) {
    return ox_obj_new_float(a) == ox_obj_new_float(b);
}

// The best candidate seen so far; on equal error a last digit 0 wins.
struct best_t {
    candidate_t c{0, 0};
    ox_float_t error = INFINITY;
    bool any = false;

    void offer(const candidate_t &cand, ox_float_t err) {
        bool zero_end = cand.digits % 10 == 0;
        bool best_zero_end = c.digits % 10 == 0;
        if (!any || err < error || (err == error && zero_end && !best_zero_end)) {
            c = cand;
            error = err;
            any = true;
        }
    }
};

// Walks one digit count towards the target. True when a candidate read back
// exactly (it is then in best->c).
bool search_digits(ox_float_t f, ox_float_t target, int n, int e, best_t *best) {
    candidate_t c = scaled_candidate(f, n, e);
    uint32_t range = n <= FIRST_DIGITS ? 1 : uint32_t(1) << (3 * n - 18);
    for (int attempt = 0;; attempt++) {
        ox_float_t v = read_back(c);
        if (same_float_object(v, target)) {
            best->c = c;
            return true;
        }
        best->offer(c, std::fabs(v - target));
        if (attempt == MAX_ATTEMPTS) {
            return false;
        }
        uint32_t next = v < target ? c.digits + range : c.digits - range;
        if (next < POW10[n - 1] || next > POW10[n]) {
            return false;  // the walk left this digit count
        }
        c.digits = next;
        range = range > 1 ? range / 2 : 1;
    }
}

// Significant digits the request asks for, given the value's exponent.
int digit_budget(const request_t &req, int e) {
    switch (req.kind) {
        case 'e':
            return req.prec + 1;
        case 'f':
            return e + 1 + req.prec;
        default:
            return req.shortest ? REPR_DIGITS : (req.prec > 0 ? req.prec : 1);
    }
}

// Chooses the digits of f > 0 (finite) for the request.
candidate_t choose_digits(ox_float_t f, const request_t &req) {
    ox_float_t target = ox_obj_float_get(ox_obj_new_float(f));
    int e = decimal_exponent(f);
    int budget = digit_budget(req, e);
    best_t best;
    if (budget <= 0) {
        // "f" with every shown decimal below the value's first digit: the
        // text is zero or one unit of the last decimal, whichever is nearer.
        candidate_t unit{1, -req.prec};
        best.offer(candidate_t{0, 0}, target);
        best.offer(unit, std::fabs(read_back(unit) - target));
        return best.c;
    }
    int first = budget < FIRST_DIGITS ? budget : FIRST_DIGITS;
    int last = budget < MAX_DIGITS ? budget : MAX_DIGITS;
    for (int n = first; n <= last; n++) {
        if (search_digits(f, target, n, e, &best)) {
            break;
        }
    }
    return best.c;
}

// ---------------------------------------------------------------------------
// Layout. A sink either measures the text or writes it; zero runs are
// written out when the whole text fits and described otherwise.

struct sink_t {
    char *buf;
    bool measuring;
    bool runs_only;  // the text does not fit: every zero run stays unwritten
    size_t len = 0;
    size_t total = 0;
    ox_float_zeros_t zeros{{0, 0}, {0, 0}};
    int runs = 0;

    void chars(const char *s, size_t n) {
        total += n;
        if (!measuring) {
            std::memcpy(buf + len, s, n);
            len += n;
        }
    }
    void chars(const char *s) { chars(s, std::strlen(s)); }
    void zero_run(int n) {
        if (n <= 0) {
            return;
        }
        total += static_cast<size_t>(n);
        if (measuring) {
            return;
        }
        if (!runs_only) {
            std::memset(buf + len, '0', static_cast<size_t>(n));
            len += static_cast<size_t>(n);
            return;
        }
        // Every layout below has at most two zero runs.
        assert(runs < 2);
        zeros.at[runs] = len;
        zeros.count[runs] = static_cast<size_t>(n);
        runs++;
        if (runs == 1) {
            zeros.at[1] = len;
        }
    }
};

// The digits of v as characters; d[0] is '0' for zero, which has none.
int digit_chars(uint32_t v, char *d) {
    int n = digit_count(v);
    d[0] = '0';
    for (int i = 0; i < n; i++) {
        d[i] = static_cast<char>('0' + (v / POW10[n - 1 - i]) % 10);
    }
    return n;
}

// Positional: n digits d, the first of weight 10^e, with prec decimals.
void layout_fixed(sink_t &s, const char *d, int n, int e, int prec) {
    if (e >= 0) {
        int int_digits = e + 1;
        int in_int = n < int_digits ? n : int_digits;
        s.chars(d, static_cast<size_t>(in_int));
        s.zero_run(int_digits - in_int);
        if (prec > 0) {
            s.chars(".");
            s.chars(d + in_int, static_cast<size_t>(n - in_int));
            s.zero_run(prec - (n - in_int));
        }
        return;
    }
    s.chars("0");
    if (prec > 0) {
        int lead = -e - 1;
        s.chars(".");
        s.zero_run(lead);
        s.chars(d, static_cast<size_t>(n));
        s.zero_run(prec - lead - n);
    }
}

// Exponent form with `sig` significant digits, n of them from d.
void layout_exponent(sink_t &s, const char *d, int n, int e, int sig, bool upper) {
    s.chars(d, 1);
    if (sig > 1) {
        s.chars(".");
        s.chars(d + 1, static_cast<size_t>(n - 1));
        s.zero_run(sig - n);
    }
    char exp[5] = {upper ? 'E' : 'e', e < 0 ? '-' : '+', 0, 0, 0};
    int a = e < 0 ? -e : e;
    size_t len = 2;
    if (a >= 100) {
        exp[len++] = static_cast<char>('0' + a / 100);
    }
    exp[len++] = static_cast<char>('0' + a / 10 % 10);
    exp[len++] = static_cast<char>('0' + a % 10);
    s.chars(exp, len);
}

void layout_number(sink_t &s, const candidate_t &c, const request_t &req) {
    char d[MAX_DIGITS + 2];
    int n = digit_chars(c.digits, d);
    int e = n == 0 ? (req.kind == 'f' ? -1 : 0) : c.unit + n - 1;
    if (req.kind == 'e') {
        int sig = req.prec + 1;
        // A carried candidate has one digit more than asked for: a zero.
        n = n == 0 ? 1 : n > sig ? sig : n;
        layout_exponent(s, d, n, e, sig, req.upper);
        return;
    }
    if (req.kind == 'f') {
        layout_fixed(s, d, n, e, req.prec);
        return;
    }
    // "g": trailing zeros go, and with them a bare point.
    bool zero = n == 0;
    while (n > 1 && d[n - 1] == '0') {
        n--;
    }
    int exp_form_from = req.shortest ? REPR_EXP_FORM_FROM : (req.prec > 0 ? req.prec : 1);
    if (zero) {
        s.chars("0");
    } else if (e >= -4 && e < exp_form_from) {
        int decimals = n - (e + 1);
        layout_fixed(s, d, n, e, decimals > 0 ? decimals : 0);
    } else {
        layout_exponent(s, d, n, e, n, req.upper);
    }
}

// Everything but the layout: the sign, a word for infinity and NaN, or the
// digits (worked out once, then laid out twice).
struct plan_t {
    char sign;
    const char *word;
    candidate_t c;
};

plan_t make_plan(ox_float_t f, const request_t &req, char sign) {
    plan_t plan{sign, nullptr, {0, 0}};
    if (std::signbit(f) && !std::isnan(f)) {
        plan.sign = '-';
        f = -f;
    }
    if (std::isinf(f)) {
        plan.word = req.upper ? "INF" : "inf";
    } else if (std::isnan(f)) {
        plan.word = req.upper ? "NAN" : "nan";
    } else if (f != 0) {
        plan.c = choose_digits(f, req);
    }
    return plan;
}

void layout(sink_t &s, const plan_t &plan, const request_t &req) {
    if (plan.sign != 0) {
        s.chars(&plan.sign, 1);
    }
    if (plan.word != nullptr) {
        s.chars(plan.word);
    } else {
        layout_number(s, plan.c, req);
    }
}

request_t make_request(char fmt, int prec) {
    request_t req;
    req.upper = fmt >= 'A' && fmt <= 'Z';
    req.kind = static_cast<char>(fmt | 0x20);
    if (req.kind != 'e' && req.kind != 'f') {
        req.kind = 'g';
    }
    req.shortest = req.kind == 'g' && prec == OX_FORMAT_FLOAT_PREC_REPR;
    req.prec = prec < 0 ? 6 : prec > PREC_LIMIT ? PREC_LIMIT : prec;
    return req;
}

// "f" keeps its integer digits in the buffer; when they alone do not fit,
// the number is written in "g" form.
void fit_fixed_integer_digits(request_t *req, ox_float_t f, size_t buf_size) {
    ox_float_t a = std::fabs(f);
    if (req->kind != 'f' || !std::isfinite(a) || a < 1) {
        return;
    }
    size_t needed = 1 + static_cast<size_t>(decimal_exponent(a) + 1) + 1;  // sign, digits, zero
    if (needed > buf_size) {
        req->kind = 'g';
    }
}

int format(ox_float_t f, char *buf, size_t buf_size, const request_t &req, char sign,
           ox_float_zeros_t *zeros) {
    assert(buf_size >= OX_FORMAT_FLOAT_MIN_BUF);
    plan_t plan = make_plan(f, req, sign);
    sink_t measure{buf, true, false};
    layout(measure, plan, req);
    // Text and terminating zero must fit, else the zero runs stay unwritten.
    sink_t out{buf, false, measure.total + 1 > buf_size};
    layout(out, plan, req);
    buf[out.len] = '\0';
    *zeros = out.zeros;
    return static_cast<int>(out.len);
}

}  // namespace

int ox_format_float_split(ox_float_t f, char *buf, size_t buf_size, char fmt, int prec, char sign,
                          ox_float_zeros_t *zeros) {
    request_t req = make_request(fmt, prec);
    fit_fixed_integer_digits(&req, f, buf_size);
    return format(f, buf, buf_size, req, sign, zeros);
}

int ox_format_float(ox_float_t f, char *buf, size_t buf_size, char fmt, int prec, char sign) {
    request_t req = make_request(fmt, prec);
    fit_fixed_integer_digits(&req, f, buf_size);
    for (;;) {
        ox_float_zeros_t zeros;
        int len = format(f, buf, buf_size, req, sign, &zeros);
        size_t unwritten = zeros.count[0] + zeros.count[1];
        if (unwritten == 0) {
            return len;
        }
        // Too long for the buffer: fewer decimals, until it fits (at
        // precision 0 every form fits the smallest buffer).
        size_t excess = static_cast<size_t>(len) + unwritten + 1 - buf_size;
        req.prec = static_cast<size_t>(req.prec) > excess ? req.prec - static_cast<int>(excess) : 0;
        req.shortest = false;
    }
}

size_t ox_float_text_len(size_t len, const ox_float_zeros_t *zeros) {
    return len + zeros->count[0] + zeros->count[1];
}

void ox_float_text_print(const ox_print_t *print, const char *buf, size_t len,
                         const ox_float_zeros_t *zeros) {
    static const char ZEROS[16] = {'0', '0', '0', '0', '0', '0', '0', '0',
                                   '0', '0', '0', '0', '0', '0', '0', '0'};
    size_t pos = 0;
    for (int run = 0; run < 2; run++) {
        print->print_strn(print->data, buf + pos, zeros->at[run] - pos);
        pos = zeros->at[run];
        for (size_t left = zeros->count[run]; left > 0;) {
            size_t n = left < sizeof ZEROS ? left : sizeof ZEROS;
            print->print_strn(print->data, ZEROS, n);
            left -= n;
        }
    }
    print->print_strn(print->data, buf + pos, len - pos);
}

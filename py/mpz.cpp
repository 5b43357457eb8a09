// Arbitrary-precision integers in sign-and-magnitude form over 16-bit digits.
//
// A 16-bit digit keeps every product of two digits plus two carries inside a
// 32-bit word, which the chip multiplies in one instruction; nothing here
// needs 64-bit arithmetic in its inner loops.
//
// Aliasing: every *_inpl operation may be given a destination that is also
// an operand. The digit loops below read position k of their sources before
// they write position k of the destination (or work from the top down where
// the destination moves up), and the operations that cannot work in place
// (multiply, divide, power, text) build their result in separate storage.
#include "py/mpz.h"

#include <cassert>
#include <cstring>

#include "py/misc.h"
#include "py/ox_hooks.h"

namespace {

constexpr mpz_dbl_dig_t DIG_MASK = 0xFFFF;
constexpr mpz_dbl_dig_t DIG_BASE = 0x10000;
constexpr size_t MIN_ALLOC = 2;

[[noreturn]] void mpz_size_fail() { m_malloc_fail(SIZE_MAX); }

// a + b as a digit count, refusing anything the record cannot describe.
size_t dig_count_add(size_t a, size_t b) {
    if (a > MPZ_MAX_DIGITS || b > MPZ_MAX_DIGITS - a) {
        mpz_size_fail();
    }
    return a + b;
}

// A zero number may have no storage at all.
void copy_digits(mpz_dig_t *dst, const mpz_dig_t *src, size_t n) {
    if (n != 0) {
        std::memcpy(dst, src, n * sizeof(mpz_dig_t));
    }
}

// Digits hold no object words, so their blocks are not scanned.
mpz_dig_t *dig_alloc(size_t n) {
    return static_cast<mpz_dig_t *>(m_malloc_without_collect(m_array_bytes(n, sizeof(mpz_dig_t))));
}

// Room for `need` digits, keeping the digits in use.
void mpz_need_dig(mpz_t *z, size_t need) {
    if (need < MIN_ALLOC) {
        need = MIN_ALLOC;
    }
    if (z->dig != nullptr && need <= z->alloc) {
        return;
    }
    // Fixed storage holds promoted machine words only and is never a
    // destination that needs to grow.
    assert(!z->fixed_dig);
    if (need > MPZ_MAX_DIGITS) {
        mpz_size_fail();
    }
    size_t bytes = m_array_bytes(need, sizeof(mpz_dig_t));
    mpz_dig_t *grown = nullptr;
    if (z->dig != nullptr) {
        // Growing in place keeps the block's unscanned kind.
        grown = static_cast<mpz_dig_t *>(m_realloc_maybe(z->dig, bytes, false));
    }
    if (grown == nullptr) {
        grown = dig_alloc(need);
        if (z->dig != nullptr) {
            copy_digits(grown, z->dig, z->len);
            m_free(z->dig);
        }
    }
    z->dig = grown;
    z->alloc = need;
}

// Replaces z's storage by `dig` (of `alloc` digits, `len` in use).
void mpz_adopt(mpz_t *z, mpz_dig_t *dig, size_t alloc, size_t len, bool neg) {
    assert(!z->fixed_dig);
    if (z->dig != nullptr && z->dig != dig) {
        m_free(z->dig);
    }
    z->dig = dig;
    z->alloc = alloc;
    z->len = len;
    z->neg = neg && len != 0;
}

void mpz_set_zero(mpz_t *z) {
    z->len = 0;
    z->neg = 0;
}

void mpz_set_from_ull(mpz_t *z, unsigned long long v, bool neg) {
    mpz_need_dig(z, 4);
    size_t n = 0;
    while (v != 0) {
        z->dig[n++] = static_cast<mpz_dig_t>(v & DIG_MASK);
        v >>= 16;
    }
    z->len = n;
    z->neg = neg && n != 0;
}

// Moves the result held by `src` (a stack temporary) into `dest`.
void mpz_move(mpz_t *dest, mpz_t *src) {
    mpz_adopt(dest, src->dig, src->alloc, src->len, src->neg);
    mpz_init_zero(src);
}

// dig[0 .. len-1] = dig * mul + add; dig has room for len + 1 digits.
size_t mpn_mul_dig_add_dig(mpz_dig_t *dig, size_t len, mpz_dbl_dig_t mul, mpz_dbl_dig_t add) {
    mpz_dbl_dig_t carry = add;
    for (size_t k = 0; k < len; k++) {
        carry += static_cast<mpz_dbl_dig_t>(dig[k]) * mul;
        dig[k] = static_cast<mpz_dig_t>(carry & DIG_MASK);
        carry >>= 16;
    }
    if (carry != 0) {
        dig[len++] = static_cast<mpz_dig_t>(carry);
    }
    return len;
}

// dig /= div in place; returns the remainder. div is below 2^16.
mpz_dbl_dig_t mpn_div_dig(mpz_dig_t *dig, size_t *len, mpz_dbl_dig_t div) {
    mpz_dbl_dig_t rem = 0;
    for (size_t k = *len; k-- > 0;) {
        rem = (rem << 16) | dig[k];
        dig[k] = static_cast<mpz_dig_t>(rem / div);
        rem %= div;
    }
    *len = mpn_remove_trailing_zeros(dig, *len);
    return rem;
}

// mpn_div_dig by 10000 (the decimal chunk of text conversion), a constant
// the compiler divides by without a division instruction.
mpz_dbl_dig_t mpn_div_dig_by_10000(mpz_dig_t *dig, size_t *len) {
    constexpr mpz_dbl_dig_t div = 10000;
    static_assert(div <= (mpz_dbl_dig_t(1) << MPZ_DIG_SIZE));
    mpz_dbl_dig_t rem = 0;
    for (size_t k = *len; k-- > 0;) {
        rem = (rem << 16) | dig[k];
        dig[k] = static_cast<mpz_dig_t>(rem / div);
        rem %= div;
    }
    *len = mpn_remove_trailing_zeros(dig, *len);
    return rem;
}

// i = j << n; i has room for jlen + n / 16 + 1 digits. Works from the top
// down, so i may be j.
size_t mpn_shl(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, size_t n) {
    size_t n_whole = n / 16;
    unsigned n_part = n % 16;
    mpz_dbl_dig_t d = 0;
    for (size_t k = jlen; k-- > 0;) {
        d = (d << 16) | jdig[k];
        idig[k + n_whole + 1] = static_cast<mpz_dig_t>((d >> (16 - n_part)) & DIG_MASK);
    }
    idig[n_whole] = static_cast<mpz_dig_t>((d << n_part) & DIG_MASK);
    std::memset(idig, 0, n_whole * sizeof(mpz_dig_t));
    return mpn_remove_trailing_zeros(idig, jlen + n_whole + 1);
}

// i = j * k; i holds jlen + klen zeroed digits and is neither operand.
// Background work runs after every row, so that a long multiplication does
// not starve USB and the console; i must stay reachable meanwhile (the
// callers keep it in a local).
size_t mpn_mul(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, const mpz_dig_t *kdig,
               size_t klen) {
    for (size_t a = 0; a < jlen; a++) {
        mpz_dbl_dig_t jd = jdig[a];
        mpz_dbl_dig_t carry = 0;
        for (size_t b = 0; b < klen; b++) {
            carry += idig[a + b] + jd * kdig[b];
            idig[a + b] = static_cast<mpz_dig_t>(carry & DIG_MASK);
            carry >>= 16;
        }
        idig[a + klen] = static_cast<mpz_dig_t>(carry);
        ox_hook_background_work();
    }
    return mpn_remove_trailing_zeros(idig, jlen + klen);
}

// One digit of the two's-complement form of a magnitude: the inverted digit
// plus the running carry of the "+ 1" (only for negatives).
mpz_dbl_dig_t twos_digit(const mpz_dig_t *dig, size_t len, size_t k, bool neg,
                         mpz_dbl_dig_t *carry) {
    mpz_dbl_dig_t d = k < len ? dig[k] : 0;
    if (!neg) {
        return d;
    }
    d = (~d & DIG_MASK) + *carry;
    *carry = d >> 16;
    return d & DIG_MASK;
}

enum class bitwise_op_t : uint8_t { AND, OR, XOR };

mpz_dbl_dig_t bitwise_apply(bitwise_op_t op, mpz_dbl_dig_t a, mpz_dbl_dig_t b) {
    switch (op) {
        case bitwise_op_t::AND: return a & b;
        case bitwise_op_t::OR: return a | b;
        case bitwise_op_t::XOR: return a ^ b;
    }
    return 0;
}

// Combines the two operands digit by digit in two's complement and turns the
// result back into sign and magnitude. Beyond both operands' top digits every
// digit is 0 or all ones, so one extra position is enough to absorb the last
// carry of the result's conversion (e.g. -0x8000 & -0x8001 = -0x10000).
void mpz_bitwise_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs, bitwise_op_t op) {
    size_t jlen = lhs->len, klen = rhs->len;
    bool jneg = lhs->neg, kneg = rhs->neg;
    bool rneg = op == bitwise_op_t::AND  ? (jneg && kneg)
                : op == bitwise_op_t::OR ? (jneg || kneg)
                                         : (jneg != kneg);
    size_t n = dig_count_add(jlen > klen ? jlen : klen, 1);
    mpz_need_dig(dest, n);
    const mpz_dig_t *jdig = lhs->dig, *kdig = rhs->dig;
    mpz_dig_t *idig = dest->dig;
    mpz_dbl_dig_t jc = 1, kc = 1, rc = 1;
    for (size_t k = 0; k < n; k++) {
        mpz_dbl_dig_t jd = twos_digit(jdig, jlen, k, jneg, &jc);
        mpz_dbl_dig_t kd = twos_digit(kdig, klen, k, kneg, &kc);
        mpz_dbl_dig_t r = bitwise_apply(op, jd, kd);
        if (rneg) {
            r = (~r & DIG_MASK) + rc;
            rc = r >> 16;
            r &= DIG_MASK;
        }
        idig[k] = static_cast<mpz_dig_t>(r);
    }
    dest->len = mpn_remove_trailing_zeros(idig, n);
    dest->neg = rneg && dest->len != 0;
}

// dest = lhs + rhs with the given signs (rneg may differ from rhs->neg for
// subtraction). The larger magnitude decides the sign.
void mpz_add_signed(mpz_t *dest, const mpz_t *lhs, bool lneg, const mpz_t *rhs, bool rneg) {
    if (mpn_cmp(lhs->dig, lhs->len, rhs->dig, rhs->len) < 0) {
        const mpz_t *t = lhs;
        lhs = rhs;
        rhs = t;
        bool tn = lneg;
        lneg = rneg;
        rneg = tn;
    }
    mpz_need_dig(dest, dig_count_add(lhs->len, 1));
    size_t len;
    if (lneg == rneg) {
        len = mpn_add(dest->dig, lhs->dig, lhs->len, rhs->dig, rhs->len);
    } else {
        len = mpn_sub(dest->dig, lhs->dig, lhs->len, rhs->dig, rhs->len);
    }
    dest->len = len;
    dest->neg = lneg && len != 0;
}

// Estimate of the quotient digit of (u[vlen] u[vlen-1] ...) / v from the top
// two digits of u and the top digit of v, lowered while the next divisor
// digit shows it too large. With a normalised v it is at most one too large.
mpz_dbl_dig_t quotient_digit_estimate(const mpz_dig_t *u, const mpz_dig_t *v, size_t vlen) {
    mpz_dbl_dig_t vtop = v[vlen - 1], vnext = v[vlen - 2];
    mpz_dbl_dig_t num = (static_cast<mpz_dbl_dig_t>(u[vlen]) << 16) | u[vlen - 1];
    mpz_dbl_dig_t qhat = num / vtop, rhat = num % vtop;
    // qhat * vnext is only formed once qhat is below the base, so it fits.
    while (qhat >= DIG_BASE || qhat * vnext > ((rhat << 16) | u[vlen - 2])) {
        qhat--;
        rhat += vtop;
        if (rhat >= DIG_BASE) {
            break;
        }
    }
    return qhat;
}

// u[0 .. vlen] -= qhat * v; returns the new top digit as a signed value
// (negative when qhat was too large).
int32_t mpn_submul_dig(mpz_dig_t *u, const mpz_dig_t *v, size_t vlen, mpz_dbl_dig_t qhat) {
    mpz_dbl_dig_t carry = 0;
    int32_t borrow = 0;
    for (size_t i = 0; i < vlen; i++) {
        mpz_dbl_dig_t p = qhat * v[i] + carry;
        carry = p >> 16;
        int32_t t = static_cast<int32_t>(u[i]) - static_cast<int32_t>(p & DIG_MASK) + borrow;
        u[i] = static_cast<mpz_dig_t>(t & DIG_MASK);
        borrow = t >> 16;
    }
    return static_cast<int32_t>(u[vlen]) - static_cast<int32_t>(carry) + borrow;
}

// u[0 .. vlen-1] += v; returns the carry out.
int32_t mpn_add_back(mpz_dig_t *u, const mpz_dig_t *v, size_t vlen) {
    mpz_dbl_dig_t c = 0;
    for (size_t i = 0; i < vlen; i++) {
        c += static_cast<mpz_dbl_dig_t>(u[i]) + v[i];
        u[i] = static_cast<mpz_dig_t>(c & DIG_MASK);
        c >>= 16;
    }
    return static_cast<int32_t>(c);
}

// Long division of magnitudes u / v with u > v >= 1 and vlen >= 2, after
// normalising so that the divisor's top digit has its top bit set. q
// receives ulen - vlen + 1 digits, r the remainder.
void mpn_divmod_long(mpz_t *q, mpz_t *r, const mpz_dig_t *u, size_t ulen, const mpz_dig_t *v,
                     size_t vlen) {
    unsigned s = 0;
    for (mpz_dbl_dig_t top = v[vlen - 1]; (top & 0x8000) == 0; top <<= 1) {
        s++;
    }
    // mpn_shl writes one digit above its input: zero for vn (the divisor's
    // top bit lands at bit 15), the extra top digit of the dividend for un.
    mpz_dig_t *vn = dig_alloc(dig_count_add(vlen, 1));
    mpn_shl(vn, v, vlen, s);
    mpz_dig_t *un = dig_alloc(dig_count_add(ulen, 1));
    mpn_shl(un, u, ulen, s);
    size_t qlen = ulen - vlen + 1;
    mpz_need_dig(q, qlen);
    for (size_t j = qlen; j-- > 0;) {
        mpz_dbl_dig_t qhat = quotient_digit_estimate(un + j, vn, vlen);
        int32_t top = mpn_submul_dig(un + j, vn, vlen, qhat);
        // The estimate was too large: add the divisor back until the partial
        // remainder is non-negative again.
        while (top < 0) {
            qhat--;
            top += mpn_add_back(un + j, vn, vlen);
        }
        un[j + vlen] = static_cast<mpz_dig_t>(top & DIG_MASK);
        q->dig[j] = static_cast<mpz_dig_t>(qhat);
    }
    q->len = mpn_remove_trailing_zeros(q->dig, qlen);
    size_t rlen = mpn_shr(un, un, vlen, s);
    mpz_adopt(r, un, ulen + 1, rlen, false);
    m_free(vn);
}

// Magnitudes only: q = |lhs| / |rhs|, r = |lhs| % |rhs|, into fresh
// temporaries q and r.
void mpz_divmod_magnitude(mpz_t *q, mpz_t *r, const mpz_t *lhs, const mpz_t *rhs) {
    int cmp = mpn_cmp(lhs->dig, lhs->len, rhs->dig, rhs->len);
    if (cmp < 0) {
        mpz_set_zero(q);
        mpz_set(r, lhs);
        r->neg = 0;
    } else if (cmp == 0) {
        mpz_set_from_int(q, 1);
        mpz_set_zero(r);
    } else if (rhs->len == 1) {
        mpz_set(q, lhs);
        q->neg = 0;
        mpz_set_from_int(r, static_cast<intptr_t>(mpn_div_dig(q->dig, &q->len, rhs->dig[0])));
    } else {
        mpn_divmod_long(q, r, lhs->dig, lhs->len, rhs->dig, rhs->len);
    }
}

unsigned bits_per_char(unsigned base) {
    unsigned b = 1;
    while ((1u << b) < base) {
        b++;
    }
    return b;
}

unsigned char_digit_value(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<unsigned>(c - '0');
    }
    if (c >= 'a' && c <= 'z') {
        return static_cast<unsigned>(c - 'a') + 10;
    }
    if (c >= 'A' && c <= 'Z') {
        return static_cast<unsigned>(c - 'A') + 10;
    }
    return 36;  // no digit in any base
}

void reverse_chars(char *s, size_t n) {
    for (size_t a = 0, b = n; a + 1 < b; a++, b--) {
        char t = s[a];
        s[a] = s[b - 1];
        s[b - 1] = t;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Digit-array helpers.

size_t mpn_remove_trailing_zeros(const mpz_dig_t *dig, size_t len) {
    while (len > 0 && dig[len - 1] == 0) {
        len--;
    }
    return len;
}

int mpn_cmp(const mpz_dig_t *idig, size_t ilen, const mpz_dig_t *jdig, size_t jlen) {
    if (ilen != jlen) {
        return ilen < jlen ? -1 : 1;
    }
    for (size_t k = ilen; k-- > 0;) {
        if (idig[k] != jdig[k]) {
            return idig[k] < jdig[k] ? -1 : 1;
        }
    }
    return 0;
}

size_t mpn_add(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, const mpz_dig_t *kdig,
               size_t klen) {
    mpz_dbl_dig_t carry = 0;
    size_t k = 0;
    for (; k < klen; k++) {
        carry += static_cast<mpz_dbl_dig_t>(jdig[k]) + kdig[k];
        idig[k] = static_cast<mpz_dig_t>(carry & DIG_MASK);
        carry >>= 16;
    }
    for (; k < jlen; k++) {
        carry += jdig[k];
        idig[k] = static_cast<mpz_dig_t>(carry & DIG_MASK);
        carry >>= 16;
    }
    if (carry != 0) {
        idig[k++] = static_cast<mpz_dig_t>(carry);
    }
    return k;
}

size_t mpn_sub(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, const mpz_dig_t *kdig,
               size_t klen) {
    int32_t borrow = 0;
    size_t k = 0;
    for (; k < klen; k++) {
        int32_t t = static_cast<int32_t>(jdig[k]) - static_cast<int32_t>(kdig[k]) + borrow;
        idig[k] = static_cast<mpz_dig_t>(t & DIG_MASK);
        borrow = t >> 16;
    }
    for (; k < jlen; k++) {
        int32_t t = static_cast<int32_t>(jdig[k]) + borrow;
        idig[k] = static_cast<mpz_dig_t>(t & DIG_MASK);
        borrow = t >> 16;
    }
    return mpn_remove_trailing_zeros(idig, jlen);
}

size_t mpn_shr(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, size_t n) {
    size_t n_whole = n / 16;
    unsigned n_part = n % 16;
    if (n_whole >= jlen) {
        return 0;
    }
    size_t out = jlen - n_whole;
    for (size_t k = 0; k < out; k++) {
        mpz_dbl_dig_t d = jdig[k + n_whole];
        if (k + n_whole + 1 < jlen) {
            d |= static_cast<mpz_dbl_dig_t>(jdig[k + n_whole + 1]) << 16;
        }
        idig[k] = static_cast<mpz_dig_t>((d >> n_part) & DIG_MASK);
    }
    return mpn_remove_trailing_zeros(idig, out);
}

// ---------------------------------------------------------------------------
// Life cycle.

void mpz_init_zero(mpz_t *z) {
    z->neg = 0;
    z->fixed_dig = 0;
    z->alloc = 0;
    z->len = 0;
    z->dig = nullptr;
}

void mpz_init_from_int(mpz_t *z, intptr_t val) {
    mpz_init_zero(z);
    mpz_set_from_int(z, val);
}

void mpz_init_fixed_from_int(mpz_t *z, mpz_dig_t *dig, size_t dig_alloc, intptr_t val) {
    assert(dig_alloc >= MIN_ALLOC);
    z->neg = 0;
    z->fixed_dig = 1;
    z->alloc = dig_alloc;
    z->len = 0;
    z->dig = dig;
    mpz_set_from_int(z, val);
}

void mpz_deinit(mpz_t *z) {
    if (z != nullptr && !z->fixed_dig && z->dig != nullptr) {
        m_free(z->dig);
        z->dig = nullptr;
        z->alloc = 0;
    }
}

void mpz_free(mpz_t *z) {
    if (z != nullptr) {
        mpz_deinit(z);
        m_free(z);
    }
}

mpz_t *mpz_clone(const mpz_t *src) {
    mpz_t *z = m_new<mpz_t>(1);
    mpz_init_zero(z);
    mpz_set(z, src);
    return z;
}

// ---------------------------------------------------------------------------
// Setting.

void mpz_set(mpz_t *dest, const mpz_t *src) {
    if (dest == src) {
        return;
    }
    mpz_need_dig(dest, src->len);
    copy_digits(dest->dig, src->dig, src->len);
    dest->len = src->len;
    dest->neg = src->neg;
}

void mpz_set_from_int(mpz_t *z, intptr_t val) {
    // Through unsigned arithmetic so that the most negative word negates.
    uintptr_t mag = val < 0 ? -static_cast<uintptr_t>(val) : static_cast<uintptr_t>(val);
    mpz_need_dig(z, MIN_ALLOC);
    size_t n = 0;
    while (mag != 0) {
        z->dig[n++] = static_cast<mpz_dig_t>(mag & DIG_MASK);
        mag >>= 16;
    }
    z->len = n;
    z->neg = val < 0;
}

void mpz_set_from_ll(mpz_t *z, long long val, bool is_signed) {
    if (is_signed && val < 0) {
        mpz_set_from_ull(z, -static_cast<unsigned long long>(val), true);
    } else {
        mpz_set_from_ull(z, static_cast<unsigned long long>(val), false);
    }
}

void mpz_set_from_float(mpz_t *z, float src) {
    uint32_t bits;
    std::memcpy(&bits, &src, sizeof bits);
    bool neg = (bits >> 31) != 0;
    int exp = static_cast<int>((bits >> 23) & 0xFF) - 127;
    if (exp < 0) {
        mpz_set_zero(z);  // magnitude below 1, zero and subnormals
        return;
    }
    uint32_t mant = (bits & 0x7FFFFFu) | 0x800000u;
    if (exp < 23) {
        mpz_set_from_ull(z, mant >> (23 - exp), false);
    } else {
        mpz_set_from_ull(z, mant, false);
        mpz_shl_inpl(z, z, static_cast<size_t>(exp - 23));
    }
    z->neg = neg && z->len != 0;
}

size_t mpz_set_from_str(mpz_t *z, const char *str, size_t len, bool neg, unsigned base) {
    assert(base >= 2 && base <= 36);
    unsigned bits = bits_per_char(base);
    if (len > SIZE_MAX / bits) {
        mpz_size_fail();
    }
    // n characters of base b stay below 2^(n * bits).
    mpz_need_dig(z, dig_count_add(len * bits / 16, 2));
    z->len = 0;
    size_t used = 0;
    for (; used < len; used++) {
        char c = str[used];
        if (c == '_') {
            continue;
        }
        unsigned d = char_digit_value(c);
        if (d >= base) {
            break;
        }
        z->len = mpn_mul_dig_add_dig(z->dig, z->len, base, d);
    }
    z->neg = neg && z->len != 0;
    return used;
}

void mpz_set_from_bytes(mpz_t *z, bool big_endian, size_t len, const uint8_t *buf) {
    size_t n = len / 2 + (len & 1);
    mpz_need_dig(z, n);
    std::memset(z->dig, 0, n * sizeof(mpz_dig_t));
    for (size_t k = 0; k < len; k++) {
        mpz_dbl_dig_t b = big_endian ? buf[len - 1 - k] : buf[k];
        z->dig[k / 2] = static_cast<mpz_dig_t>(z->dig[k / 2] | (b << (8 * (k & 1))));
    }
    z->len = mpn_remove_trailing_zeros(z->dig, n);
    z->neg = 0;
}

// ---------------------------------------------------------------------------
// Comparison and sign.

int mpz_cmp(const mpz_t *lhs, const mpz_t *rhs) {
    if (lhs->neg != rhs->neg) {
        return lhs->neg ? -1 : 1;
    }
    int c = mpn_cmp(lhs->dig, lhs->len, rhs->dig, rhs->len);
    return lhs->neg ? -c : c;
}

size_t mpz_max_num_bits(const mpz_t *z) {
    if (z->len > SIZE_MAX / MPZ_DIG_SIZE) {
        mpz_size_fail();
    }
    return z->len * MPZ_DIG_SIZE;
}

void mpz_abs_inpl(mpz_t *dest, const mpz_t *z) {
    mpz_set(dest, z);
    dest->neg = 0;
}

void mpz_neg_inpl(mpz_t *dest, const mpz_t *z) {
    mpz_set(dest, z);
    dest->neg = dest->len != 0 && !dest->neg;
}

void mpz_not_inpl(mpz_t *dest, const mpz_t *z) {
    mpz_dig_t one_dig[MIN_ALLOC];
    mpz_t one;
    mpz_init_fixed_from_int(&one, one_dig, MIN_ALLOC, 1);
    mpz_add_inpl(dest, z, &one);
    mpz_neg_inpl(dest, dest);
}

// ---------------------------------------------------------------------------
// Shifts.

void mpz_shl_inpl(mpz_t *dest, const mpz_t *lhs, size_t rhs) {
    if (lhs->len == 0 || rhs == 0) {
        mpz_set(dest, lhs);
        return;
    }
    size_t jlen = lhs->len;
    bool neg = lhs->neg;
    mpz_need_dig(dest, dig_count_add(jlen, dig_count_add(rhs / 16, 1)));
    dest->len = mpn_shl(dest->dig, lhs->dig, jlen, rhs);
    dest->neg = neg;
}

void mpz_shr_inpl(mpz_t *dest, const mpz_t *lhs, size_t rhs) {
    if (lhs->len == 0 || rhs == 0) {
        mpz_set(dest, lhs);
        return;
    }
    size_t jlen = lhs->len;
    bool neg = lhs->neg;
    // A negative number rounds towards minus infinity: when any bit shifted
    // out is set, the magnitude grows by one. Look before the digits move.
    bool lost_bits = false;
    if (neg) {
        size_t n_whole = rhs / 16;
        for (size_t k = 0; k < n_whole && k < jlen && !lost_bits; k++) {
            lost_bits = lhs->dig[k] != 0;
        }
        if (!lost_bits && n_whole < jlen) {
            lost_bits = (lhs->dig[n_whole] & ((1u << (rhs % 16)) - 1)) != 0;
        }
    }
    mpz_need_dig(dest, jlen);
    dest->len = mpn_shr(dest->dig, lhs->dig, jlen, rhs);
    if (lost_bits) {
        // The shifted magnitude is below 2^(16 * jlen - 1), so adding one
        // stays within the jlen digits of room.
        if (dest->len == 0) {
            dest->dig[0] = 1;
            dest->len = 1;
        } else {
            mpz_dig_t one = 1;
            dest->len = mpn_add(dest->dig, dest->dig, dest->len, &one, 1);
        }
    }
    dest->neg = neg && dest->len != 0;
}

// ---------------------------------------------------------------------------
// Arithmetic.

void mpz_add_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_add_signed(dest, lhs, lhs->neg, rhs, rhs->neg);
}

void mpz_sub_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_add_signed(dest, lhs, lhs->neg, rhs, rhs->len != 0 && !rhs->neg);
}

void mpz_and_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_bitwise_inpl(dest, lhs, rhs, bitwise_op_t::AND);
}

void mpz_or_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_bitwise_inpl(dest, lhs, rhs, bitwise_op_t::OR);
}

void mpz_xor_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_bitwise_inpl(dest, lhs, rhs, bitwise_op_t::XOR);
}

void mpz_mul_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    if (lhs->len == 0 || rhs->len == 0) {
        mpz_set_zero(dest);
        return;
    }
    size_t n = dig_count_add(lhs->len, rhs->len);
    bool neg = lhs->neg != rhs->neg;
    if (dest != lhs && dest != rhs && dest->dig != nullptr && dest->alloc >= n) {
        std::memset(dest->dig, 0, n * sizeof(mpz_dig_t));
        dest->len = mpn_mul(dest->dig, lhs->dig, lhs->len, rhs->dig, rhs->len);
        dest->neg = neg;
        return;
    }
    // Fresh storage: the destination may be an operand, whose digits are
    // read until the last row.
    mpz_dig_t *prod = dig_alloc(n);
    std::memset(prod, 0, n * sizeof(mpz_dig_t));
    size_t len = mpn_mul(prod, lhs->dig, lhs->len, rhs->dig, rhs->len);
    mpz_adopt(dest, prod, n, len, neg);
}

void mpz_pow_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    if (rhs->len == 0) {
        mpz_set_from_int(dest, 1);
        return;
    }
    if (lhs->len == 0 || rhs->neg) {
        mpz_set_zero(dest);
        return;
    }
    // Square-and-multiply on copies, so dest may be either operand.
    mpz_t x, n, acc;
    mpz_init_zero(&x);
    mpz_init_zero(&n);
    mpz_init_from_int(&acc, 1);
    mpz_set(&x, lhs);
    mpz_set(&n, rhs);
    for (;;) {
        if (n.dig[0] & 1) {
            mpz_mul_inpl(&acc, &acc, &x);
        }
        mpz_shr_inpl(&n, &n, 1);
        if (n.len == 0) {
            break;
        }
        mpz_mul_inpl(&x, &x, &x);
    }
    mpz_move(dest, &acc);
    mpz_deinit(&x);
    mpz_deinit(&n);
}

void mpz_pow3_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs, const mpz_t *m) {
    assert(m->len != 0 && !rhs->neg);
    mpz_t x, n, acc, mod;
    mpz_init_zero(&x);
    mpz_init_zero(&n);
    mpz_init_zero(&mod);
    mpz_init_from_int(&acc, 1);
    mpz_set(&mod, m);
    mpz_set(&n, rhs);
    mpz_divmod_inpl(nullptr, &x, lhs, &mod);
    mpz_divmod_inpl(nullptr, &acc, &acc, &mod);  // 1 mod m: 0 when |m| is 1
    while (n.len != 0) {
        if (n.dig[0] & 1) {
            mpz_mul_inpl(&acc, &acc, &x);
            mpz_divmod_inpl(nullptr, &acc, &acc, &mod);
        }
        mpz_shr_inpl(&n, &n, 1);
        if (n.len != 0) {
            mpz_mul_inpl(&x, &x, &x);
            mpz_divmod_inpl(nullptr, &x, &x, &mod);
        }
    }
    mpz_move(dest, &acc);
    mpz_deinit(&x);
    mpz_deinit(&n);
    mpz_deinit(&mod);
}

void mpz_divmod_inpl(mpz_t *dest_quo, mpz_t *dest_rem, const mpz_t *lhs, const mpz_t *rhs) {
    assert(rhs->len != 0);
    bool lneg = lhs->neg, rneg = rhs->neg;
    mpz_t q, r;
    mpz_init_zero(&q);
    mpz_init_zero(&r);
    mpz_divmod_magnitude(&q, &r, lhs, rhs);
    q.neg = lneg != rneg && q.len != 0;
    r.neg = lneg && r.len != 0;
    // Floor semantics: with differing signs and a remainder, the quotient
    // moves down by one and the remainder takes the divisor's sign.
    if (lneg != rneg && r.len != 0) {
        mpz_dig_t one_dig[MIN_ALLOC];
        mpz_t one;
        mpz_init_fixed_from_int(&one, one_dig, MIN_ALLOC, 1);
        mpz_sub_inpl(&q, &q, &one);
        mpz_add_inpl(&r, &r, rhs);
    }
    if (dest_quo != nullptr) {
        mpz_move(dest_quo, &q);
    }
    if (dest_rem != nullptr) {
        mpz_move(dest_rem, &r);
    }
    mpz_deinit(&q);
    mpz_deinit(&r);
}

// ---------------------------------------------------------------------------
// Conversions out.

intptr_t mpz_hash(const mpz_t *z) {
    uint32_t h = 0;
    for (size_t k = z->len; k-- > 0;) {
        h = (h << 16) + z->dig[k];
    }
    if (z->neg) {
        h = 0u - h;
    }
    return static_cast<intptr_t>(h);
}

namespace {
// The magnitude when it fits 64 bits.
bool mpz_magnitude_u64(const mpz_t *z, unsigned long long *mag) {
    if (z->len > 4) {
        return false;
    }
    unsigned long long m = 0;
    for (size_t k = z->len; k-- > 0;) {
        m = (m << 16) | z->dig[k];
    }
    *mag = m;
    return true;
}
}  // namespace

bool mpz_as_int_checked(const mpz_t *z, intptr_t *value) {
    unsigned long long mag;
    if (!mpz_magnitude_u64(z, &mag)) {
        return false;
    }
    // The most negative word, -2^31, has a magnitude one above the largest
    // positive one and must be accepted.
    unsigned long long limit = z->neg ? 0x80000000ull : 0x7FFFFFFFull;
    if (mag > limit) {
        return false;
    }
    *value = z->neg ? static_cast<intptr_t>(-static_cast<long long>(mag)) : static_cast<intptr_t>(mag);
    return true;
}

bool mpz_as_uint_checked(const mpz_t *z, uintptr_t *value) {
    unsigned long long mag;
    if (z->neg || !mpz_magnitude_u64(z, &mag) || mag > 0xFFFFFFFFull) {
        return false;
    }
    *value = static_cast<uintptr_t>(mag);
    return true;
}

bool mpz_as_ll_checked(const mpz_t *z, long long *value, bool is_signed) {
    unsigned long long mag;
    if (!mpz_magnitude_u64(z, &mag)) {
        return false;
    }
    if (!is_signed) {
        if (z->neg) {
            return false;
        }
        *value = static_cast<long long>(mag);  // the caller reads it as unsigned
        return true;
    }
    unsigned long long limit = z->neg ? (1ull << 63) : (1ull << 63) - 1;
    if (mag > limit) {
        return false;
    }
    *value = z->neg ? static_cast<long long>(0ull - mag) : static_cast<long long>(mag);
    return true;
}

float mpz_as_float(const mpz_t *z) {
    float f = 0;
    for (size_t k = z->len; k-- > 0;) {
        f = f * static_cast<float>(DIG_BASE) + static_cast<float>(z->dig[k]);
    }
    return z->neg ? -f : f;
}

bool mpz_as_bytes(const mpz_t *z, bool big_endian, bool as_signed, size_t len, uint8_t *buf) {
    uint8_t fill = z->neg ? 0xFF : 0x00;
    std::memset(buf, fill, len);
    bool ok = true;
    mpz_dbl_dig_t carry = 1;
    size_t written = 0;
    for (size_t k = 0; k < z->len; k++) {
        for (unsigned half = 0; half < 2; half++) {
            mpz_dbl_dig_t b = (z->dig[k] >> (8 * half)) & 0xFF;
            if (z->neg) {
                b = (~b & 0xFF) + carry;
                carry = b >> 8;
                b &= 0xFF;
            }
            if (written < len) {
                buf[big_endian ? len - 1 - written : written] = static_cast<uint8_t>(b);
                written++;
            } else if (b != fill) {
                ok = false;
            }
        }
    }
    if (as_signed && len > 0) {
        uint8_t msb = buf[big_endian ? 0 : len - 1];
        if (((msb & 0x80) != 0) != static_cast<bool>(z->neg)) {
            ok = false;
        }
    } else if (as_signed && z->len != 0) {
        ok = false;
    }
    return ok;
}

size_t mpz_as_str_inpl(const mpz_t *z, unsigned base, const char *prefix, char base_char,
                       char comma, char *str) {
    assert(base >= 2 && base <= 36);
    size_t tlen = z->len;
    mpz_dig_t *tmp = dig_alloc(tlen ? tlen : 1);
    copy_digits(tmp, z->dig, tlen);
    unsigned group = base == 10 ? 3 : 4;
    unsigned in_group = 0;
    size_t n = 0;
    // Each pass divides by the largest power of the base that a digit
    // division takes (base**k <= 2**16) and writes k digits of the
    // remainder; the last pass writes only the remainder's own digits.
    unsigned chunk_digits = 1;
    mpz_dbl_dig_t chunk = base;
    while (chunk * base <= (mpz_dbl_dig_t(1) << MPZ_DIG_SIZE)) {
        chunk *= base;
        chunk_digits++;
    }
    // Least significant digit first; the whole text is reversed at the end.
    do {
        mpz_dbl_dig_t r = base == 10 ? mpn_div_dig_by_10000(tmp, &tlen) : mpn_div_dig(tmp, &tlen, chunk);
        for (unsigned i = 0; i < chunk_digits; i++) {
            if (tlen == 0 && r == 0 && (i > 0 || n > 0)) {
                break;
            }
            unsigned d = static_cast<unsigned>(r % base);
            r /= base;
            if (comma != 0 && in_group == group) {
                str[n++] = comma;
                in_group = 0;
            }
            str[n++] = static_cast<char>(d < 10 ? '0' + d : base_char + (d - 10));
            in_group++;
        }
    } while (tlen != 0);
    m_free(tmp);
    if (prefix != nullptr) {
        for (size_t p = std::strlen(prefix); p-- > 0;) {
            str[n++] = prefix[p];
        }
    }
    if (z->neg) {
        str[n++] = '-';
    }
    reverse_chars(str, n);
    return n;
}

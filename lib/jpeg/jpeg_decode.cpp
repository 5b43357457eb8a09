// The scan decoder: Huffman decoding, dequantisation, the inverse DCT,
// colour conversion and reduction, one MCU at a time.
//
// Entropy data is read through a 32-bit bit buffer. A marker or the end of
// the input ends the data of an interval: from there zero bits are fed, so
// decoding always advances, and they are counted (pad_bits). A code that
// uses them ends the decoding: an input error at the end of the input,
// broken data at a marker. So a header that claims a huge picture over a
// short scan fails at once instead of decoding millions of invented blocks.
#include <cstring>

#include "lib/jpeg/jpeg_internal.h"

namespace {

constexpr uint8_t ZIGZAG[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// IDCT_BASIS[x][u] = round(4096 · c(u)/2 · cos((2x + 1)uπ/16)), c(0) = 1/√2,
// else 1: one pass of the separable inverse DCT in 12-bit fixed point.
constexpr int16_t IDCT_BASIS[8][8] = {
    {1448, 2009, 1892, 1703, 1448, 1138, 784, 400},
    {1448, 1703, 784, -400, -1448, -2009, -1892, -1138},
    {1448, 1138, -784, -2009, -1448, 400, 1892, 1703},
    {1448, 400, -1892, -1138, 1448, 1703, -784, -2009},
    {1448, -400, -1892, 1138, 1448, -1703, -784, 2009},
    {1448, -1138, -784, 2009, -1448, -400, 1892, -1703},
    {1448, -1703, 784, 400, -1448, 2009, -1892, 1138},
    {1448, -2009, 1892, -1703, 1448, -1138, 784, -400},
};

// Keeps coefficients and the first pass's results in a range where no sum
// of the second pass can overflow (valid data stays far inside it).
constexpr int32_t COEF_LIMIT = 32767;

int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

void fill_bits(JDEC *jd) {
    while (jd->bit_count <= 24) {
        int b = 0;
        if (!jd->marker_seen) {
            b = jd_read_byte(jd);
            if (b == 0xFF) {
                int next;
                do {
                    next = jd_read_byte(jd);
                } while (next == 0xFF);
                if (next == 0) {
                    b = 0xFF;  // a stuffed data byte
                } else {
                    jd->marker_seen = true;
                    jd->marker = uint8_t(next < 0 ? 0 : next);
                    b = 0;
                }
            } else if (b < 0) {
                jd->marker_seen = true;
                jd->marker = 0;
                b = 0;
            }
        }
        if (jd->marker_seen) {
            jd->pad_bits += 8;
        }
        jd->bits |= uint32_t(b) << (24 - jd->bit_count);
        jd->bit_count += 8;
    }
}

void consume(JDEC *jd, int n) {
    jd->bits <<= n;
    jd->bit_count -= n;
    if (jd->pad_bits > jd->bit_count) {
        jd->overrun = true;
        jd->pad_bits = jd->bit_count;
    }
}

// The next Huffman symbol, or -1 for a code the table does not have.
int decode_symbol(JDEC *jd, const jd_huffman_t *h) {
    fill_bits(jd);
    int code = 0, first = 0, index = 0;
    uint32_t bits = jd->bits;
    for (int len = 1; len <= 16; len++) {
        code |= int(bits >> 31);
        bits <<= 1;
        int count = h->counts[len - 1];
        if (code - first < count) {
            consume(jd, len);
            return h->symbols[index + code - first];
        }
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    return -1;
}

// `size` (1..16) more bits as a signed value.
int32_t receive_extend(JDEC *jd, int size) {
    fill_bits(jd);
    int32_t v = int32_t(jd->bits >> (32 - size));
    consume(jd, size);
    return v < (1 << (size - 1)) ? v - (1 << size) + 1 : v;
}

// Decodes one block of component `c`; with `keep_ac` false the AC
// coefficients are decoded and dropped.
JRESULT decode_block(JDEC *jd, int c, bool keep_ac) {
    const uint16_t *q = jd->qtable[jd->qt_sel[c]];
    int s = decode_symbol(jd, jd->dc_table[jd->dc_sel[c]]);
    if (s < 0 || s > 11) {
        return JDR_FMT1;
    }
    int32_t pred = jd->dc_pred[c] + (s ? receive_extend(jd, s) : 0);
    jd->dc_pred[c] = int16_t(clamp(pred, -COEF_LIMIT, COEF_LIMIT));
    int32_t *coef = jd->coef;
    memset(coef, 0, 64 * sizeof *coef);
    coef[0] = clamp(jd->dc_pred[c] * int32_t(q[0]), -COEF_LIMIT, COEF_LIMIT);
    const jd_huffman_t *ac = jd->ac_table[jd->ac_sel[c]];
    for (int k = 1; k < 64;) {
        int rs = decode_symbol(jd, ac);
        if (rs < 0) {
            return JDR_FMT1;
        }
        int run = rs >> 4, size = rs & 15;
        if (size == 0) {
            if (run != 15) {
                break;  // end of block
            }
            k += 16;
            continue;
        }
        k += run;
        if (k > 63 || size > 11) {
            return JDR_FMT1;
        }
        int32_t v = receive_extend(jd, size);
        if (keep_ac) {
            coef[ZIGZAG[k]] = clamp(v * int32_t(q[k]), -COEF_LIMIT, COEF_LIMIT);
        }
        k++;
    }
    return JDR_OK;
}

// The inverse DCT of jd->coef into an 8×8 block of samples at `out` (rows
// `stride` bytes apart).
void idct(const int32_t *coef, uint8_t *out, size_t stride) {
    int32_t rows[64];
    for (int v = 0; v < 8; v++) {
        const int32_t *in = coef + 8 * v;
        bool dc_only = true;
        for (int u = 1; u < 8 && dc_only; u++) {
            dc_only = in[u] == 0;
        }
        for (int x = 0; x < 8; x++) {
            int32_t sum = 0;
            if (dc_only) {
                sum = in[0] * IDCT_BASIS[x][0];
            } else {
                for (int u = 0; u < 8; u++) {
                    sum += in[u] * IDCT_BASIS[x][u];
                }
            }
            rows[8 * v + x] = clamp((sum + (1 << 8)) >> 9, -COEF_LIMIT, COEF_LIMIT);
        }
    }
    for (int x = 0; x < 8; x++) {
        for (int y = 0; y < 8; y++) {
            int32_t sum = 0;
            for (int v = 0; v < 8; v++) {
                sum += rows[8 * v + x] * IDCT_BASIS[y][v];
            }
            out[y * stride + x] = uint8_t(clamp(((sum + (1 << 14)) >> 15) + 128, 0, 255));
        }
    }
}

// At 1/8 scale only the DC term counts: the block's mean.
void dc_fill(const int32_t *coef, uint8_t *out, size_t stride) {
    uint8_t mean = uint8_t(clamp(((coef[0] + 4) >> 3) + 128, 0, 255));
    for (int y = 0; y < 8; y++) {
        memset(out + y * stride, mean, 8);
    }
}

JRESULT decode_mcu(JDEC *jd, bool full) {
    size_t mcu_w = 8u * jd->h_samp;
    for (int by = 0; by < jd->v_samp; by++) {
        for (int bx = 0; bx < jd->h_samp; bx++) {
            JRESULT res = decode_block(jd, 0, full);
            if (res != JDR_OK) {
                return res;
            }
            uint8_t *dest = jd->samples + by * 8 * mcu_w + bx * 8;
            full ? idct(jd->coef, dest, mcu_w) : dc_fill(jd->coef, dest, mcu_w);
        }
    }
    uint8_t *chroma = jd->samples + mcu_w * 8u * jd->v_samp;
    for (int c = 1; c < jd->components; c++) {
        JRESULT res = decode_block(jd, c, full);
        if (res != JDR_OK) {
            return res;
        }
        uint8_t *dest = chroma + (c - 1) * 64;
        full ? idct(jd->coef, dest, 8) : dc_fill(jd->coef, dest, 8);
    }
    if (jd->overrun) {
        return jd->in_ended && jd->marker == 0 ? JDR_INP : JDR_FMT1;
    }
    return JDR_OK;
}

uint16_t rgb565_swapped(int32_t y, int32_t cb, int32_t cr) {
    cb -= 128;
    cr -= 128;
    int32_t r = clamp(y + ((91881 * cr + 32768) >> 16), 0, 255);
    int32_t g = clamp(y - ((22554 * cb + 46802 * cr + 32768) >> 16), 0, 255);
    int32_t b = clamp(y + ((116130 * cb + 32768) >> 16), 0, 255);
    uint16_t c = uint16_t(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
    return uint16_t((c >> 8) | (c << 8));
}

// Converts the MCU's samples to `out_w` × `out_h` pixels, each the mean of
// a 2^scale square.
void convert_mcu(JDEC *jd, int scale, int out_w, int out_h) {
    const int mcu_w = 8 * jd->h_samp, mcu_h = 8 * jd->v_samp;
    const uint8_t *luma = jd->samples;
    const uint8_t *cb_plane = luma + mcu_w * mcu_h;
    const uint8_t *cr_plane = cb_plane + 64;
    const int n = 1 << scale, area_shift = 2 * scale;
    const int hs = jd->h_samp - 1, vs = jd->v_samp - 1;  // chroma shifts
    uint16_t *out = jd->rgb;
    for (int oy = 0; oy < out_h; oy++) {
        for (int ox = 0; ox < out_w; ox++) {
            int32_t y = 0, cb = 0, cr = 0;
            for (int j = 0; j < n; j++) {
                int py = oy * n + j;
                for (int i = 0; i < n; i++) {
                    int px = ox * n + i;
                    y += luma[py * mcu_w + px];
                    if (jd->components == 3) {
                        int ci = (py >> vs) * 8 + (px >> hs);
                        cb += cb_plane[ci];
                        cr += cr_plane[ci];
                    }
                }
            }
            y = (y + (1 << area_shift >> 1)) >> area_shift;
            if (jd->components == 3) {
                cb = (cb + (1 << area_shift >> 1)) >> area_shift;
                cr = (cr + (1 << area_shift >> 1)) >> area_shift;
            } else {
                cb = cr = 128;
            }
            *out++ = rgb565_swapped(y, cb, cr);
        }
    }
}

// The restart marker that must follow an interval; resets the predictors.
JRESULT restart(JDEC *jd) {
    jd->bits = 0;
    jd->bit_count = 0;
    jd->pad_bits = 0;
    if (!jd->marker_seen) {
        for (;;) {
            int b = jd_read_byte(jd);
            if (b < 0) {
                return JDR_INP;
            }
            if (b != 0xFF) {
                continue;
            }
            do {
                b = jd_read_byte(jd);
            } while (b == 0xFF);
            if (b < 0) {
                return JDR_INP;
            }
            if (b != 0) {
                jd->marker = uint8_t(b);
                break;
            }
        }
    }
    if (jd->marker < 0xD0 || jd->marker > 0xD7) {
        return jd->in_ended && jd->marker == 0 ? JDR_INP : JDR_FMT1;
    }
    jd->marker_seen = false;
    memset(jd->dc_pred, 0, sizeof jd->dc_pred);
    return JDR_OK;
}

}  // namespace

JRESULT jd_decomp(JDEC *jd, jd_output_fn output, uint8_t scale) {
    if (output == nullptr || scale > 3 || jd->components == 0 || jd->rgb == nullptr) {
        return JDR_PAR;
    }
    const int mcu_w = 8 * jd->h_samp, mcu_h = 8 * jd->v_samp;
    const int n = 1 << scale;
    memset(jd->dc_pred, 0, sizeof jd->dc_pred);
    unsigned mcus_left = jd->restart_interval;
    for (int my = 0; my < jd->height; my += mcu_h) {
        for (int mx = 0; mx < jd->width; mx += mcu_w) {
            if (jd->restart_interval != 0) {
                if (mcus_left == 0) {
                    JRESULT res = restart(jd);
                    if (res != JDR_OK) {
                        return res;
                    }
                    mcus_left = jd->restart_interval;
                }
                mcus_left--;
            }
            JRESULT res = decode_mcu(jd, scale < 3);
            if (res != JDR_OK) {
                return res;
            }
            int valid_w = jd->width - mx < mcu_w ? jd->width - mx : mcu_w;
            int valid_h = jd->height - my < mcu_h ? jd->height - my : mcu_h;
            int out_w = (valid_w + n - 1) >> scale, out_h = (valid_h + n - 1) >> scale;
            convert_mcu(jd, scale, out_w, out_h);
            JRECT rect = {uint16_t(mx >> scale), uint16_t((mx >> scale) + out_w - 1), uint16_t(my >> scale),
                          uint16_t((my >> scale) + out_h - 1)};
            if (output(jd, jd->rgb, &rect) == 0) {
                return JDR_INTR;
            }
        }
    }
    return JDR_OK;
}

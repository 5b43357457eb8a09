// The JPEG header parser: markers up to the start of the scan, with the
// tables carved from the pool.
//
// Segments are read byte by byte through the input window, so a segment of
// any length is parsed without holding it whole; each parser checks its
// counts against the segment's length before it reads.
#include <cstring>

#include "lib/jpeg/jpeg_internal.h"

namespace {

void *pool_alloc(JDEC *jd, size_t size) {
    size = (size + 3) & ~size_t(3);
    if (size > jd->pool_size - jd->pool_used) {
        return nullptr;
    }
    void *p = jd->pool + jd->pool_used;
    jd->pool_used += size;
    return p;
}

// Big-endian 16-bit word, or -1 at the end of the input.
int read_word(JDEC *jd) {
    int high = jd_read_byte(jd);
    int low = jd_read_byte(jd);
    return high < 0 || low < 0 ? -1 : (high << 8) | low;
}

// Skips `count` bytes: what the window holds, then through the input
// function. A stream that ends first is an input error.
JRESULT skip(JDEC *jd, size_t count) {
    size_t held = jd->in_len - jd->in_pos;
    size_t now = count < held ? count : held;
    jd->in_pos += now;
    count -= now;
    if (count > 0 && jd->input(jd, nullptr, count) != count) {
        jd->in_ended = true;
        return JDR_INP;
    }
    return JDR_OK;
}

// A segment's payload: `left` bytes still to read.
struct segment_t {
    JDEC *jd;
    int left;
    bool short_input;
};

int seg_byte(segment_t *s) {
    if (s->left <= 0) {
        s->left = -1;
        return 0;
    }
    s->left--;
    int b = jd_read_byte(s->jd);
    if (b < 0) {
        s->short_input = true;
        return 0;
    }
    return b;
}

int seg_word(segment_t *s) {
    int high = seg_byte(s);
    return (high << 8) | seg_byte(s);
}

// The segment's result once parsed: the rest is skipped.
JRESULT seg_end(segment_t *s, JRESULT res) {
    if (s->short_input) {
        return JDR_INP;
    }
    if (s->left < 0) {
        return JDR_FMT1;
    }
    return res != JDR_OK ? res : skip(s->jd, size_t(s->left));
}

JRESULT read_dht(segment_t *s) {
    JDEC *jd = s->jd;
    while (s->left > 0) {
        int tc_th = seg_byte(s);
        int tc = tc_th >> 4, th = tc_th & 15;
        if (tc > 1 || th > 3) {
            return JDR_FMT1;
        }
        uint8_t counts[16];
        int total = 0;
        for (uint8_t &c : counts) {
            c = uint8_t(seg_byte(s));
            total += c;
        }
        if (total > 256 || total > s->left) {
            return JDR_FMT1;
        }
        jd_huffman_t **slot = tc == 0 ? &jd->dc_table[th] : &jd->ac_table[th];
        if (*slot == nullptr || (*slot)->capacity < total) {
            *slot = static_cast<jd_huffman_t *>(pool_alloc(jd, sizeof(jd_huffman_t) + size_t(total)));
            if (*slot == nullptr) {
                return JDR_MEM1;
            }
            (*slot)->capacity = uint16_t(total);
        }
        memcpy((*slot)->counts, counts, sizeof counts);
        for (int i = 0; i < total; i++) {
            (*slot)->symbols[i] = uint8_t(seg_byte(s));
        }
    }
    return JDR_OK;
}

JRESULT read_dqt(segment_t *s) {
    JDEC *jd = s->jd;
    while (s->left > 0) {
        int pq_tq = seg_byte(s);
        int pq = pq_tq >> 4, tq = pq_tq & 15;
        if (pq > 1 || tq > 3) {
            return JDR_FMT1;
        }
        if (jd->qtable[tq] == nullptr) {
            jd->qtable[tq] = static_cast<uint16_t *>(pool_alloc(jd, 64 * sizeof(uint16_t)));
            if (jd->qtable[tq] == nullptr) {
                return JDR_MEM1;
            }
        }
        for (int i = 0; i < 64; i++) {
            jd->qtable[tq][i] = uint16_t(pq ? seg_word(s) : seg_byte(s));
        }
    }
    return JDR_OK;
}

JRESULT read_sof(segment_t *s) {
    JDEC *jd = s->jd;
    if (jd->components != 0) {
        return JDR_FMT1;  // a second frame header
    }
    int precision = seg_byte(s);
    jd->height = uint16_t(seg_word(s));
    jd->width = uint16_t(seg_word(s));
    int n = seg_byte(s);
    if (precision != 8 || (n != 1 && n != 3) || jd->height == 0) {
        return JDR_FMT3;
    }
    if (jd->width == 0) {
        return JDR_FMT1;
    }
    for (int i = 0; i < n; i++) {
        jd->comp_id[i] = uint8_t(seg_byte(s));
        int hv = seg_byte(s);
        jd->qt_sel[i] = uint8_t(seg_byte(s));
        if (jd->qt_sel[i] > 3) {
            return JDR_FMT1;
        }
        int h = hv >> 4, v = hv & 15;
        if (i == 0) {
            jd->h_samp = uint8_t(h);
            jd->v_samp = uint8_t(v);
        } else if (h != 1 || v != 1) {
            return JDR_FMT3;
        }
    }
    if (n == 1) {
        jd->h_samp = jd->v_samp = 1;  // a single component is coded block by block
    } else if (jd->h_samp < 1 || jd->h_samp > 2 || jd->v_samp < 1 || jd->v_samp > 2) {
        return JDR_FMT3;
    }
    jd->components = uint8_t(n);
    return JDR_OK;
}

JRESULT read_dri(segment_t *s) {
    s->jd->restart_interval = uint16_t(seg_word(s));
    return JDR_OK;
}

// The buffers the scan needs, once the picture's layout is known.
JRESULT alloc_scan_buffers(JDEC *jd) {
    size_t mcu_w = 8u * jd->h_samp, mcu_h = 8u * jd->v_samp;
    size_t planes = mcu_w * mcu_h + (jd->components == 3 ? 128 : 0);
    jd->coef = static_cast<int32_t *>(pool_alloc(jd, 64 * sizeof(int32_t)));
    jd->samples = static_cast<uint8_t *>(pool_alloc(jd, planes));
    jd->rgb = static_cast<uint16_t *>(pool_alloc(jd, mcu_w * mcu_h * sizeof(uint16_t)));
    return jd->coef && jd->samples && jd->rgb ? JDR_OK : JDR_MEM1;
}

JRESULT read_sos(segment_t *s) {
    JDEC *jd = s->jd;
    int n = seg_byte(s);
    if (jd->components == 0) {
        return JDR_FMT1;
    }
    if (n != jd->components) {
        return JDR_FMT3;  // one interleaved scan is all a baseline picture here has
    }
    for (int i = 0; i < n; i++) {
        int id = seg_byte(s);
        int td_ta = seg_byte(s);
        if (id != jd->comp_id[i]) {
            return JDR_FMT3;
        }
        jd->dc_sel[i] = uint8_t(td_ta >> 4);
        jd->ac_sel[i] = uint8_t(td_ta & 15);
        if (jd->dc_sel[i] > 3 || jd->ac_sel[i] > 3 || jd->dc_table[jd->dc_sel[i]] == nullptr ||
            jd->ac_table[jd->ac_sel[i]] == nullptr || jd->qtable[jd->qt_sel[i]] == nullptr) {
            return JDR_FMT1;
        }
    }
    seg_byte(s);  // spectral selection and approximation: fixed in a sequential scan
    seg_byte(s);
    seg_byte(s);
    return s->short_input ? JDR_INP : alloc_scan_buffers(jd);
}

bool is_unsupported_frame(int marker) {
    return (marker >= 0xC2 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC);
}

// One marker segment; *done once the scan starts.
JRESULT read_segment(JDEC *jd, int marker, bool *done) {
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
        return JDR_OK;  // markers without a length
    }
    if (marker == 0xD9) {
        return JDR_FMT1;  // the end before any scan
    }
    if (is_unsupported_frame(marker)) {
        return JDR_FMT3;
    }
    int len = read_word(jd);
    if (len < 0) {
        return JDR_INP;
    }
    if (len < 2) {
        return JDR_FMT1;
    }
    segment_t s = {jd, len - 2, false};
    switch (marker) {
        case 0xC0:
        case 0xC1: return seg_end(&s, read_sof(&s));
        case 0xC4: return seg_end(&s, read_dht(&s));
        case 0xDB: return seg_end(&s, read_dqt(&s));
        case 0xDD: return seg_end(&s, read_dri(&s));
        case 0xDA: {
            JRESULT res = seg_end(&s, read_sos(&s));
            *done = res == JDR_OK;
            return res;
        }
        default: return skip(jd, size_t(s.left));
    }
}

// The next marker code: 0xFF, any fill bytes, then the code.
int read_marker(JDEC *jd) {
    int b = jd_read_byte(jd);
    if (b < 0) {
        return -1;
    }
    if (b != 0xFF) {
        return -2;
    }
    do {
        b = jd_read_byte(jd);
    } while (b == 0xFF);
    return b;
}

}  // namespace

int jd_read_byte(JDEC *jd) {
    if (jd->in_pos >= jd->in_len) {
        if (jd->in_ended) {
            return -1;
        }
        jd->in_pos = 0;
        jd->in_len = jd->input(jd, jd->inbuf, JD_INBUF_SIZE);
        if (jd->in_len == 0) {
            jd->in_ended = true;
            return -1;
        }
    }
    return jd->inbuf[jd->in_pos++];
}

JRESULT jd_prepare(JDEC *jd, jd_input_fn input, void *pool, size_t size, void *device) {
    if (input == nullptr || pool == nullptr) {
        return JDR_PAR;
    }
    memset(jd, 0, sizeof *jd);
    jd->input = input;
    jd->device = device;
    jd->pool = static_cast<uint8_t *>(pool);
    jd->pool_size = size;
    jd->inbuf = static_cast<uint8_t *>(pool_alloc(jd, JD_INBUF_SIZE));
    if (jd->inbuf == nullptr) {
        return JDR_MEM1;
    }
    if (jd_read_byte(jd) != 0xFF || jd_read_byte(jd) != 0xD8) {
        return jd->in_ended ? JDR_INP : JDR_FMT1;
    }
    bool done = false;
    while (!done) {
        int marker = read_marker(jd);
        if (marker == -1) {
            return JDR_INP;
        }
        if (marker < 0) {
            return JDR_FMT1;
        }
        JRESULT res = read_segment(jd, marker, &done);
        if (res != JDR_OK) {
            return res;
        }
    }
    return JDR_OK;
}

// Baseline JPEG decoding (sequential DCT, Huffman coded, 8-bit samples) into
// RGB565 blocks, inside a memory pool the caller hands over.
//
// Invariant: every table and buffer of a picture is carved from the pool by
// jd_prepare; nothing else is allocated, and a pool too small for the picture
// is JDR_MEM1, never an overrun. Input arrives only through the input
// function, output one MCU at a time through the output function. Damaged
// data ends with a JRESULT, never a read or write outside the pool or a
// loop that does not consume input.
#pragma once

#include <cstddef>
#include <cstdint>

enum JRESULT {
    JDR_OK = 0,    // success
    JDR_INTR = 1,  // the output function asked to stop
    JDR_INP = 2,   // the input ended or failed
    JDR_MEM1 = 3,  // the pool is too small for the picture
    JDR_MEM2 = 4,  // the input buffer is too small
    JDR_PAR = 5,   // bad parameter
    JDR_FMT1 = 6,  // broken data
    JDR_FMT2 = 7,  // right format, unsupported feature
    JDR_FMT3 = 8,  // not baseline (progressive, lossless, 12-bit, ...)
};

// A block of the (reduced) picture, corners inclusive.
struct JRECT {
    uint16_t left, right, top, bottom;
};

struct JDEC;

// Copies `length` input bytes to `buffer`, or skips them when `buffer` is
// null; returns how many were copied or skipped (fewer only at the end).
using jd_input_fn = size_t (*)(JDEC *jd, uint8_t *buffer, size_t length);
// Receives a block of RGB565 pixels with exchanged bytes, rows top to
// bottom without padding; returns 0 to stop decoding.
using jd_output_fn = int (*)(JDEC *jd, void *pixels, JRECT *rect);

struct jd_huffman_t;

struct JDEC {
    uint16_t width, height;  // full-size picture
    void *device;            // the caller's pointer from jd_prepare

    jd_input_fn input;
    uint8_t *pool;
    size_t pool_size, pool_used;

    uint8_t *inbuf;  // input window
    size_t in_pos, in_len;
    bool in_ended;   // the input function returned nothing

    uint8_t components;   // 1 (grey) or 3 (YCbCr)
    uint8_t h_samp, v_samp;  // luma sampling: MCU of 8·h × 8·v pixels
    uint8_t comp_id[3];
    uint8_t qt_sel[3];
    uint8_t dc_sel[3], ac_sel[3];
    uint16_t *qtable[4];  // zig-zag order
    jd_huffman_t *dc_table[4];
    jd_huffman_t *ac_table[4];
    uint16_t restart_interval;

    int32_t *coef;       // one block, dequantised, natural order
    uint8_t *samples;    // luma plane of an MCU, then Cb and Cr planes of 8×8
    uint16_t *rgb;       // one MCU of output
    int16_t dc_pred[3];

    uint32_t bits;   // entropy bit buffer, oldest bit highest
    int bit_count;
    int pad_bits;      // zero bits at the end of `bits` fed after the entropy data ended
    bool overrun;      // a code used such bits
    bool marker_seen;  // a marker (or the input's end) ended the entropy data
    uint8_t marker;
};

// Reads the headers up to the start of the scan through `input`, carving
// the tables from `pool` (`size` bytes). Fills width and height.
JRESULT jd_prepare(JDEC *jd, jd_input_fn input, void *pool, size_t size, void *device);
// Decodes the picture reduced by 2^scale (scale 0..3), handing each MCU's
// block to `output`.
JRESULT jd_decomp(JDEC *jd, jd_output_fn output, uint8_t scale);

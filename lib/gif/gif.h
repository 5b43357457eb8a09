// GIF87a/GIF89a decoding, one frame per call, with the whole decoder state
// in one fixed-size record (GIFIMAGE) that the caller owns.
//
// Invariant: nothing is allocated after GIF_begin; every buffer lives in the
// record, sized for canvases of at most GIF_MAX_WIDTH pixels. Input comes
// only through the read and seek callbacks, output only through the draw
// callback, once per image line. Every decoding loop consumes input or ends,
// so damaged files end with an error code, never a hang or a write outside
// the record.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int GIF_MAX_WIDTH = 320;
inline constexpr int GIF_FILE_BUF_SIZE = 4096;
inline constexpr int GIF_LZW_CODES = 4096;

// Palette forms handed to the draw callback with each line.
inline constexpr int GIF_PALETTE_RGB565_BE = 1;  // 16-bit entries with their two bytes exchanged
inline constexpr int GIF_PALETTE_RGB888 = 2;     // 24-bit entries as red, green, blue bytes

// Error codes left in GIFIMAGE::error.
inline constexpr int GIF_SUCCESS = 0;
inline constexpr int GIF_DECODE_ERROR = 1;        // broken image data
inline constexpr int GIF_TOO_WIDE = 2;            // canvas wider than GIF_MAX_WIDTH
inline constexpr int GIF_INVALID_PARAMETER = 3;   // callbacks missing
inline constexpr int GIF_UNSUPPORTED_FEATURE = 4; // LZW minimum code size outside 2..8
inline constexpr int GIF_EARLY_EOF = 6;           // the file ends inside a block
inline constexpr int GIF_EMPTY_FRAME = 7;         // no image between the start and the trailer
inline constexpr int GIF_BAD_FILE = 8;            // not a GIF file, or an empty canvas

struct GIFFILE {
    void *handle;      // the caller's file
    int32_t position;  // kept by the callbacks: the file's read position
    int32_t size;      // bytes in the file
};

// One decoded line of a frame, handed to the draw callback.
struct GIFDRAW {
    int x, y;             // the frame's left and top position on the canvas
    int line;             // line number within the frame (interlacing resolved)
    int width;            // the frame's width, at most GIF_MAX_WIDTH
    const uint8_t *pixels;      // `width` colour indexes
    const uint16_t *palette16;  // 256 entries, RGB565 with exchanged bytes
    const uint8_t *palette24;   // 256 entries of red, green, blue
    uint8_t transparent;        // the transparent index, when has_transparency
    bool has_transparency;
    void *user;
};

// Reads up to `length` bytes at the file's position; returns the count (0 at
// the end of the file). May leave by non-local return.
using GIF_READ_CALLBACK = int32_t (*)(GIFFILE *file, uint8_t *buffer, int32_t length);
// Moves to `position`; returns the new position.
using GIF_SEEK_CALLBACK = int32_t (*)(GIFFILE *file, int32_t position);
using GIF_DRAW_CALLBACK = void (*)(GIFDRAW *line);

struct GIFINFO {
    int32_t frame_count;
    int32_t duration;   // total of the frame delays, ms
    int32_t min_delay;  // ms
    int32_t max_delay;  // ms
};

struct GIFIMAGE {
    GIF_READ_CALLBACK read;
    GIF_SEEK_CALLBACK seek;
    GIF_DRAW_CALLBACK draw;
    GIFFILE file;
    int error;
    int palette_type;
    int canvas_width, canvas_height;

    // Input window: buffer[buffer_pos .. buffer_len) holds the bytes at
    // file.position - (buffer_len - buffer_pos) onwards.
    int32_t buffer_len, buffer_pos;
    int32_t first_frame;     // file offset of the first block after the header
    bool restart_pending;    // the next frame starts again at first_frame
    bool in_frame;           // a frame was left unfinished (a callback raised)

    // Graphic control of the frame being read.
    int32_t delay_ms;
    uint8_t transparent;
    bool has_transparency;

    bool has_global_palette;
    uint8_t global_palette[256 * 3];
    uint8_t palette24[256 * 3];   // the current frame's palette
    uint16_t palette16[256];
    uint8_t line[GIF_MAX_WIDTH];

    uint16_t prefix[GIF_LZW_CODES];
    uint8_t suffix[GIF_LZW_CODES];
    uint8_t stack[GIF_LZW_CODES];
    uint8_t buffer[GIF_FILE_BUF_SIZE];
};

// Clears the state and records the palette form.
void GIF_begin(GIFIMAGE *gif, int palette_type);
// Reads the header and global palette. 1 on success with the canvas size
// set; 0 with `error` set otherwise.
int GIF_init(GIFIMAGE *gif);
// Scans every frame for its delay, then returns to the first frame. 1 on
// success, 0 when the file ends inside a block (the counts so far are kept).
int GIF_getInfo(GIFIMAGE *gif, GIFINFO *info);
// Decodes the next frame, drawing each line. Stores the frame's delay in
// *delay_ms. Returns 1 when more frames follow, 0 after the last one (the
// next call starts again at the first), negative on failure with `error`
// set (the next call also starts again at the first).
int GIF_playFrame(GIFIMAGE *gif, int *delay_ms, void *user);

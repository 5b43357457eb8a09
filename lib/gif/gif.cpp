// The GIF decoder: block parsing, the frame-info scan and LZW decoding.
//
// Reads go through a 4096-byte window over the file. Running out of input is
// never a read past the window: next_byte then records GIF_EARLY_EOF and
// gives 0, and every loop checks `error` so it ends there.
#include "lib/gif/gif.h"

#include <cstring>

namespace {

constexpr uint8_t EXTENSION = 0x21;
constexpr uint8_t IMAGE = 0x2C;
constexpr uint8_t TRAILER = 0x3B;
constexpr uint8_t GRAPHIC_CONTROL = 0xF9;

bool refill(GIFIMAGE *gif) {
    int32_t got = gif->read(&gif->file, gif->buffer, GIF_FILE_BUF_SIZE);
    gif->buffer_pos = 0;
    gif->buffer_len = got > 0 ? got : 0;
    return gif->buffer_len > 0;
}

// The next input byte; 0 with GIF_EARLY_EOF recorded at the end of the file.
uint8_t next_byte(GIFIMAGE *gif) {
    if (gif->buffer_pos >= gif->buffer_len && !refill(gif)) {
        if (gif->error == GIF_SUCCESS) {
            gif->error = GIF_EARLY_EOF;
        }
        return 0;
    }
    return gif->buffer[gif->buffer_pos++];
}

// Whether a byte remains, without consuming it.
bool more_input(GIFIMAGE *gif) { return gif->buffer_pos < gif->buffer_len || refill(gif); }

uint16_t next_le16(GIFIMAGE *gif) {
    uint16_t low = next_byte(gif);
    return uint16_t(low | (next_byte(gif) << 8));
}

void skip_bytes(GIFIMAGE *gif, int count) {
    while (count-- > 0 && gif->error == GIF_SUCCESS) {
        next_byte(gif);
    }
}

void seek_to(GIFIMAGE *gif, int32_t position) {
    gif->file.position = gif->seek(&gif->file, position);
    gif->buffer_len = 0;
    gif->buffer_pos = 0;
}

void skip_sub_blocks(GIFIMAGE *gif) {
    for (;;) {
        uint8_t len = next_byte(gif);
        if (len == 0 || gif->error != GIF_SUCCESS) {
            return;
        }
        skip_bytes(gif, len);
    }
}

void read_palette(GIFIMAGE *gif, uint8_t *palette, int entries) {
    memset(palette, 0, 256 * 3);
    for (int i = 0; i < entries * 3; i++) {
        palette[i] = next_byte(gif);
    }
}

void use_palette(GIFIMAGE *gif, const uint8_t *palette) {
    memcpy(gif->palette24, palette, sizeof gif->palette24);
    for (int i = 0; i < 256; i++) {
        const uint8_t *rgb = palette + 3 * i;
        uint16_t c = uint16_t(((rgb[0] & 0xF8) << 8) | ((rgb[1] & 0xFC) << 3) | (rgb[2] >> 3));
        gif->palette16[i] = uint16_t((c >> 8) | (c << 8));
    }
}

void read_graphic_control(GIFIMAGE *gif) {
    uint8_t len = next_byte(gif);
    if (len >= 4) {
        uint8_t packed = next_byte(gif);
        gif->delay_ms = int32_t(next_le16(gif)) * 10;
        gif->transparent = next_byte(gif);
        gif->has_transparency = (packed & 1) != 0;
        len = uint8_t(len - 4);
    }
    skip_bytes(gif, len);
    skip_sub_blocks(gif);
}

// Reads the extension after its introducer.
void read_extension(GIFIMAGE *gif) {
    if (next_byte(gif) == GRAPHIC_CONTROL) {
        read_graphic_control(gif);
    } else {
        skip_sub_blocks(gif);
    }
}

struct image_desc_t {
    int left, top, width, height;
    bool interlaced;
    bool local_palette;
    int palette_entries;
};

image_desc_t read_image_desc(GIFIMAGE *gif) {
    image_desc_t d;
    d.left = next_le16(gif);
    d.top = next_le16(gif);
    d.width = next_le16(gif);
    d.height = next_le16(gif);
    uint8_t packed = next_byte(gif);
    d.interlaced = (packed & 0x40) != 0;
    d.local_palette = (packed & 0x80) != 0;
    d.palette_entries = 2 << (packed & 7);
    return d;
}

// The LZW code reader over the image's data sub-blocks.
struct code_reader_t {
    uint32_t bits;
    int count;
    int block_left;
    bool ended;  // the terminator sub-block was read
};

// The next code of `width` bits, or -1 when the data ends first.
int next_code(GIFIMAGE *gif, code_reader_t *r, int width) {
    while (r->count < width) {
        if (r->block_left == 0) {
            r->block_left = r->ended ? 0 : next_byte(gif);
            if (r->block_left == 0 || gif->error != GIF_SUCCESS) {
                r->ended = true;
                return -1;
            }
        }
        r->bits |= uint32_t(next_byte(gif)) << r->count;
        r->count += 8;
        r->block_left--;
    }
    int code = int(r->bits & ((1u << width) - 1));
    r->bits >>= width;
    r->count -= width;
    return code;
}

// Which frame line the n-th decoded line is, with interlacing's four passes.
int interlaced_line(int n, int height) {
    static constexpr int START[4] = {0, 4, 2, 1};
    static constexpr int STEP[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; pass++) {
        int lines = height > START[pass] ? (height - START[pass] + STEP[pass] - 1) / STEP[pass] : 0;
        if (n < lines) {
            return START[pass] + n * STEP[pass];
        }
        n -= lines;
    }
    return height;  // past the frame: not drawn
}

struct line_sink_t {
    GIFDRAW draw;
    image_desc_t desc;
    int x;       // pixels of the current line so far
    int n;       // decoded lines so far
};

void put_pixel(GIFIMAGE *gif, line_sink_t *sink, uint8_t index) {
    if (sink->n >= sink->desc.height) {
        return;
    }
    if (sink->x < GIF_MAX_WIDTH) {
        gif->line[sink->x] = index;
    }
    if (++sink->x < sink->desc.width) {
        return;
    }
    sink->draw.line = sink->desc.interlaced ? interlaced_line(sink->n, sink->desc.height) : sink->n;
    gif->draw(&sink->draw);
    sink->x = 0;
    sink->n++;
}

// Emits the string of `code` (code < next) and returns its first index.
uint8_t emit_string(GIFIMAGE *gif, line_sink_t *sink, int code, int clear) {
    int depth = 0;
    while (code >= clear && depth < GIF_LZW_CODES) {
        gif->stack[depth++] = gif->suffix[code];
        code = gif->prefix[code];
    }
    uint8_t first = uint8_t(code);
    put_pixel(gif, sink, first);
    while (depth > 0) {
        put_pixel(gif, sink, gif->stack[--depth]);
    }
    return first;
}

// Decodes the image data; false on broken data.
bool decode_lzw(GIFIMAGE *gif, line_sink_t *sink, int min_size) {
    const int clear = 1 << min_size;
    const int end = clear + 1;
    int width = min_size + 1;
    int next = clear + 2;
    int prev = -1;
    code_reader_t reader = {};
    for (;;) {
        int code = next_code(gif, &reader, width);
        if (code < 0 || code == end) {
            break;
        }
        if (code == clear) {
            width = min_size + 1;
            next = clear + 2;
            prev = -1;
            continue;
        }
        if (prev < 0) {
            if (code >= clear) {
                return false;
            }
            emit_string(gif, sink, code, clear);
            prev = code;
            continue;
        }
        if (code > next || (code == next && next >= GIF_LZW_CODES)) {
            return false;
        }
        uint8_t first;
        if (code < next) {
            first = emit_string(gif, sink, code, clear);
        } else {
            first = emit_string(gif, sink, prev, clear);
            put_pixel(gif, sink, first);
        }
        if (next < GIF_LZW_CODES) {
            gif->prefix[next] = uint16_t(prev);
            gif->suffix[next] = first;
            next++;
            if (next == (1 << width) && width < 12) {
                width++;
            }
        }
        prev = code;
    }
    if (!reader.ended) {
        skip_sub_blocks(gif);
    }
    return true;
}

int fail(GIFIMAGE *gif, int error) {
    if (gif->error == GIF_SUCCESS) {
        gif->error = error;
    }
    gif->restart_pending = true;
    gif->in_frame = false;
    return -1;
}

int draw_image(GIFIMAGE *gif, void *user) {
    image_desc_t desc = read_image_desc(gif);
    if (desc.local_palette) {
        read_palette(gif, gif->palette24, desc.palette_entries);
        use_palette(gif, gif->palette24);
    } else {
        use_palette(gif, gif->global_palette);
    }
    int min_size = next_byte(gif);
    if (gif->error != GIF_SUCCESS) {
        return fail(gif, gif->error);
    }
    if (min_size < 2 || min_size > 8) {
        return fail(gif, GIF_UNSUPPORTED_FEATURE);
    }
    line_sink_t sink = {};
    sink.desc = desc;
    sink.draw.x = desc.left;
    sink.draw.y = desc.top;
    sink.draw.width = desc.width < GIF_MAX_WIDTH ? desc.width : GIF_MAX_WIDTH;
    sink.draw.pixels = gif->line;
    sink.draw.palette16 = gif->palette16;
    sink.draw.palette24 = gif->palette24;
    sink.draw.transparent = gif->transparent;
    sink.draw.has_transparency = gif->has_transparency;
    sink.draw.user = user;
    if (desc.width == 0 || desc.height == 0) {
        skip_sub_blocks(gif);
    } else if (!decode_lzw(gif, &sink, min_size)) {
        return fail(gif, GIF_DECODE_ERROR);
    }
    if (gif->error != GIF_SUCCESS) {
        return fail(gif, gif->error);
    }
    return 0;
}

// Skips extensions up to the next image or the end; true when an image
// follows (its introducer consumed).
bool find_image(GIFIMAGE *gif) {
    while (gif->error == GIF_SUCCESS && more_input(gif)) {
        uint8_t kind = next_byte(gif);
        if (kind == IMAGE) {
            return true;
        }
        if (kind != EXTENSION) {
            return false;  // the trailer, or anything else: no more frames
        }
        read_extension(gif);
    }
    return false;
}

void restart(GIFIMAGE *gif) {
    seek_to(gif, gif->first_frame);
    gif->restart_pending = false;
    gif->error = GIF_SUCCESS;
}

bool skip_image(GIFIMAGE *gif) {
    image_desc_t desc = read_image_desc(gif);
    if (desc.local_palette) {
        skip_bytes(gif, desc.palette_entries * 3);
    }
    next_byte(gif);  // LZW minimum code size
    skip_sub_blocks(gif);
    return gif->error == GIF_SUCCESS;
}

}  // namespace

void GIF_begin(GIFIMAGE *gif, int palette_type) {
    memset(gif, 0, sizeof *gif);
    gif->palette_type = palette_type;
}

int GIF_init(GIFIMAGE *gif) {
    if (gif->read == nullptr || gif->seek == nullptr || gif->draw == nullptr) {
        gif->error = GIF_INVALID_PARAMETER;
        return 0;
    }
    seek_to(gif, 0);
    gif->error = GIF_SUCCESS;
    uint8_t sig[6];
    for (uint8_t &b : sig) {
        b = next_byte(gif);
    }
    if (gif->error != GIF_SUCCESS || (memcmp(sig, "GIF87a", 6) != 0 && memcmp(sig, "GIF89a", 6) != 0)) {
        gif->error = GIF_BAD_FILE;
        return 0;
    }
    gif->canvas_width = next_le16(gif);
    gif->canvas_height = next_le16(gif);
    uint8_t packed = next_byte(gif);
    skip_bytes(gif, 2);  // background index, aspect ratio
    gif->has_global_palette = (packed & 0x80) != 0;
    if (gif->has_global_palette) {
        read_palette(gif, gif->global_palette, 2 << (packed & 7));
    }
    if (gif->error != GIF_SUCCESS || gif->canvas_width == 0 || gif->canvas_height == 0) {
        gif->error = GIF_BAD_FILE;
        return 0;
    }
    if (gif->canvas_width > GIF_MAX_WIDTH) {
        gif->error = GIF_TOO_WIDE;
        return 0;
    }
    gif->first_frame = gif->file.position - (gif->buffer_len - gif->buffer_pos);
    return 1;
}

int GIF_getInfo(GIFIMAGE *gif, GIFINFO *info) {
    *info = GIFINFO{};
    restart(gif);
    int32_t min_delay = 0;
    bool any = false;
    gif->delay_ms = 0;
    while (find_image(gif) && skip_image(gif)) {
        int32_t d = gif->delay_ms;
        info->frame_count++;
        info->duration += d;
        min_delay = any && min_delay < d ? min_delay : d;
        info->max_delay = info->max_delay > d ? info->max_delay : d;
        any = true;
        gif->delay_ms = 0;
    }
    info->min_delay = min_delay;
    bool ok = gif->error == GIF_SUCCESS;
    restart(gif);
    gif->has_transparency = false;
    return ok ? 1 : 0;
}

int GIF_playFrame(GIFIMAGE *gif, int *delay_ms, void *user) {
    if (gif->restart_pending || gif->in_frame) {
        restart(gif);
    }
    gif->error = GIF_SUCCESS;
    gif->in_frame = true;
    gif->delay_ms = 0;
    gif->has_transparency = false;
    if (!find_image(gif)) {
        return fail(gif, gif->error != GIF_SUCCESS ? gif->error : GIF_EMPTY_FRAME);
    }
    if (draw_image(gif, user) < 0) {
        *delay_ms = gif->delay_ms;
        return -1;
    }
    *delay_ms = gif->delay_ms;
    gif->in_frame = false;
    // Look ahead past extensions: no further image means this was the last
    // frame. The position is kept, so a later frame's extensions are
    // re-read from where the image data ended.
    int32_t after = gif->file.position - (gif->buffer_len - gif->buffer_pos);
    int32_t delay = gif->delay_ms;
    bool transparency = gif->has_transparency;
    uint8_t transparent = gif->transparent;
    bool more = find_image(gif);
    gif->error = GIF_SUCCESS;
    seek_to(gif, after);
    gif->delay_ms = delay;
    gif->has_transparency = transparency;
    gif->transparent = transparent;
    if (!more) {
        gif->restart_pending = true;
        return 0;
    }
    return 1;
}

// The GIF decoder against Pillow's frames for the same files (global and
// local palettes, interlacing, transparency, 12-bit codes), its frame-info
// scan, its errors, and mutated files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "lib/gif/gif.h"
#include "tests/unit/image_fixture.h"

namespace {

// An in-memory file read as the firmware's callbacks read one: the last
// byte (the trailer) is never handed over.
struct gif_run_t {
    std::vector<uint8_t> file;
    std::vector<uint8_t> canvas;  // RGB, composited as a player shows it
    int lines = 0;
    bool too_wide = false;
};

int32_t read_cb(GIFFILE *f, uint8_t *buf, int32_t len) {
    auto *r = static_cast<gif_run_t *>(f->handle);
    int32_t remaining = f->size - f->position;
    int32_t n = remaining < len ? remaining - 1 : len;
    if (n <= 0) {
        return 0;
    }
    memcpy(buf, r->file.data() + f->position, size_t(n));
    f->position += n;
    return n;
}

int32_t seek_cb(GIFFILE *f, int32_t pos) {
    f->position = pos < 0 ? 0 : pos > f->size ? f->size : pos;
    return f->position;
}

void draw_cb(GIFDRAW *d) {
    GIFIMAGE *gif = static_cast<GIFIMAGE *>(d->user);
    auto *r = static_cast<gif_run_t *>(gif->file.handle);
    r->lines++;
    r->too_wide |= d->width > GIF_MAX_WIDTH;
    int row = d->y + d->line;
    if (row >= gif->canvas_height) {
        return;
    }
    for (int i = 0; i < d->width && d->x + i < gif->canvas_width; i++) {
        uint8_t index = d->pixels[i];
        if (d->has_transparency && index == d->transparent) {
            continue;
        }
        memcpy(&r->canvas[(size_t(row) * size_t(gif->canvas_width) + size_t(d->x + i)) * 3], d->palette24 + 3 * index, 3);
    }
}

void open_gif(GIFIMAGE *gif, gif_run_t *r, int palette_type = GIF_PALETTE_RGB888) {
    GIF_begin(gif, palette_type);
    gif->read = read_cb;
    gif->seek = seek_cb;
    gif->draw = draw_cb;
    gif->file.handle = r;
    gif->file.size = int32_t(r->file.size());
}

// GIFIMAGE is large: one per test, on the heap, like the object holding it.
struct GifDecoder : ::testing::Test {
    GIFIMAGE *gif = static_cast<GIFIMAGE *>(malloc(sizeof(GIFIMAGE)));
    ~GifDecoder() override { free(gif); }
};

TEST_F(GifDecoder, FramesMatchPillow) {
    struct {
        const char *file;
        int frames;
        int delays[3];
    } cases[] = {
        {"pillow_anim.gif", 3, {100, 200, 50}},  // local palettes, interlaced, cropped later frames
        {"handmade.gif", 3, {50, 100, 20}},      // local 4-colour palette, transparency, interlaced last frame
        {"noise_320.gif", 1, {0}},               // codes up to 12 bits, full 320-pixel lines
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.file);
        gif_run_t r;
        r.file = read_image_fixture(c.file);
        std::vector<uint8_t> expected = read_image_fixture(std::string(c.file) + ".rgb");
        open_gif(gif, &r);
        ASSERT_EQ(GIF_init(gif), 1);
        size_t frame_bytes = size_t(gif->canvas_width) * size_t(gif->canvas_height) * 3;
        ASSERT_EQ(expected.size(), frame_bytes * size_t(c.frames));
        r.canvas.assign(frame_bytes, 0);
        for (int i = 0; i < c.frames; i++) {
            int delay = -1;
            int res = GIF_playFrame(gif, &delay, gif);
            EXPECT_EQ(res, i + 1 < c.frames ? 1 : 0) << "frame " << i;
            EXPECT_EQ(delay, c.delays[i]) << "frame " << i;
            EXPECT_TRUE(memcmp(r.canvas.data(), expected.data() + frame_bytes * size_t(i), frame_bytes) == 0)
                << "frame " << i;
        }
        EXPECT_FALSE(r.too_wide);
    }
}

TEST_F(GifDecoder, InfoScanCountsFramesAndPlayingWrapsAround) {
    gif_run_t r;
    r.file = read_image_fixture("handmade.gif");
    open_gif(gif, &r);
    ASSERT_EQ(GIF_init(gif), 1);
    EXPECT_EQ(gif->canvas_width, 24);
    EXPECT_EQ(gif->canvas_height, 20);
    r.canvas.assign(24 * 20 * 3, 0);
    GIFINFO info;
    ASSERT_EQ(GIF_getInfo(gif, &info), 1);
    EXPECT_EQ(info.frame_count, 3);
    EXPECT_EQ(info.duration, 170);
    EXPECT_EQ(info.min_delay, 20);
    EXPECT_EQ(info.max_delay, 100);
    // The scan leaves the decoder at the first frame; after the last frame
    // the next call draws the first again.
    int delays[5];
    int results[5];
    for (int i = 0; i < 5; i++) {
        r.lines = 0;
        results[i] = GIF_playFrame(gif, &delays[i], gif);
    }
    EXPECT_EQ(results[0], 1);
    EXPECT_EQ(results[2], 0);
    EXPECT_EQ(results[3], 1);
    EXPECT_EQ(delays[3], 50);
    EXPECT_EQ(delays[4], 100);
    EXPECT_EQ(r.lines, 6);  // the second frame is 6 lines high
}

TEST_F(GifDecoder, RefusesBadFiles) {
    std::vector<uint8_t> good = read_image_fixture("handmade.gif");
    std::vector<uint8_t> zero_canvas = good;
    zero_canvas[6] = zero_canvas[7] = 0;
    struct {
        const char *what;
        std::vector<uint8_t> file;
        int error;
    } cases[] = {
        {"too wide", read_image_fixture("wide_321.gif"), GIF_TOO_WIDE},
        {"a JPEG", read_image_fixture("scene_grey.jpg"), GIF_BAD_FILE},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 8), GIF_BAD_FILE},
        {"empty canvas", zero_canvas, GIF_BAD_FILE},
    };
    for (auto &c : cases) {
        gif_run_t r;
        r.file = c.file;
        open_gif(gif, &r);
        EXPECT_EQ(GIF_init(gif), 0) << c.what;
        EXPECT_EQ(gif->error, c.error) << c.what;
    }
}

TEST_F(GifDecoder, TruncatedFrameIsAnErrorAndTheNextCallStartsOver) {
    gif_run_t r;
    std::vector<uint8_t> good = read_image_fixture("handmade.gif");
    r.file.assign(good.begin(), good.begin() + 900);  // inside the first frame's data
    open_gif(gif, &r);
    ASSERT_EQ(GIF_init(gif), 1);
    r.canvas.assign(24 * 20 * 3, 0);
    int delay = 0;
    EXPECT_LT(GIF_playFrame(gif, &delay, gif), 0);
    EXPECT_EQ(gif->error, GIF_EARLY_EOF);
    EXPECT_LT(GIF_playFrame(gif, &delay, gif), 0);
    EXPECT_EQ(gif->error, GIF_EARLY_EOF);
    GIFINFO info;
    EXPECT_EQ(GIF_getInfo(gif, &info), 0);
}

TEST_F(GifDecoder, FramesWiderThanTheLineBufferAreCutToIt) {
    gif_run_t r;
    r.file = read_image_fixture("noise_320.gif");
    // The image descriptor follows the header, the 768-byte palette and
    // any extensions; its width field sits 5 bytes after its introducer.
    size_t at = 13 + 768;
    while (at < r.file.size() && r.file[at] != 0x2C) {
        at++;
    }
    ASSERT_LT(at + 6, r.file.size());
    r.file[at + 5] = 0xE8;  // 1000 pixels
    r.file[at + 6] = 0x03;
    open_gif(gif, &r);
    ASSERT_EQ(GIF_init(gif), 1);
    r.canvas.assign(size_t(gif->canvas_width) * size_t(gif->canvas_height) * 3, 0);
    int delay = 0;
    EXPECT_GE(GIF_playFrame(gif, &delay, gif), 0);
    EXPECT_GT(r.lines, 0);
    EXPECT_FALSE(r.too_wide);
}

TEST_F(GifDecoder, MutatedFilesEndCleanly) {
    const char *seeds[] = {"handmade.gif", "pillow_anim.gif", "noise_320.gif"};
    fuzz_rng_t rng{0xC0FFEEu};
    const char *env = getenv("TAVRIX_FUZZ_COUNT");
    int rounds = env ? atoi(env) : 300;
    int played = 0;
    for (const char *name : seeds) {
        std::vector<uint8_t> src = read_image_fixture(name);
        ASSERT_FALSE(src.empty());
        for (int i = 0; i < rounds; i++) {
            gif_run_t r;
            r.file = mutate_image(src, rng);
            open_gif(gif, &r, 1 + int(rng.below(2)));
            if (GIF_init(gif) != 1) {
                continue;
            }
            ASSERT_LE(gif->canvas_width, GIF_MAX_WIDTH);
            r.canvas.assign(size_t(gif->canvas_width) * size_t(gif->canvas_height) * 3, 0);
            GIFINFO info;
            GIF_getInfo(gif, &info);
            for (int f = 0; f < 4; f++) {
                int delay = 0;
                played += GIF_playFrame(gif, &delay, gif) >= 0;
            }
            EXPECT_FALSE(r.too_wide);
        }
    }
    EXPECT_GT(played, 0);
}

}  // namespace

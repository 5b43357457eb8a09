// The baseline JPEG decoder against Pillow's pixels for the same files, its
// status codes for files it refuses, and mutated files (no crash, no access
// outside the pool, every run ends).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "lib/jpeg/jpeg.h"
#include "tests/unit/image_fixture.h"

namespace {

constexpr size_t POOL = 3500;

// The decoder's view of an in-memory file and the picture it builds.
struct jpeg_run_t {
    JDEC jd;
    const uint8_t *data;
    size_t left;
    int scale;
    int width, height;  // of the reduced picture
    std::vector<uint16_t> pixels;
    int blocks = 0;
    bool out_of_picture = false;
};

jpeg_run_t *run_of(JDEC *jd) { return reinterpret_cast<jpeg_run_t *>(jd); }

size_t memory_input(JDEC *jd, uint8_t *buf, size_t len) {
    jpeg_run_t *r = run_of(jd);
    size_t n = len < r->left ? len : r->left;
    if (buf != nullptr && n > 0) {
        memcpy(buf, r->data, n);
    }
    r->data += n;
    r->left -= n;
    return n;
}

int collect_output(JDEC *jd, void *pixels, JRECT *rect) {
    jpeg_run_t *r = run_of(jd);
    r->blocks++;
    const uint16_t *p = static_cast<const uint16_t *>(pixels);
    for (int y = rect->top; y <= rect->bottom; y++) {
        for (int x = rect->left; x <= rect->right; x++) {
            uint16_t v = *p++;
            if (x >= r->width || y >= r->height) {
                r->out_of_picture = true;
                continue;
            }
            r->pixels[size_t(y) * size_t(r->width) + size_t(x)] = v;
        }
    }
    return 1;
}

// Decodes `file` at `scale` with the pool exactly POOL bytes long, in a heap
// block of its own so the sanitizer sees any access past it.
JRESULT decode(const std::vector<uint8_t> &file, int scale, jpeg_run_t *r) {
    r->data = file.data();
    r->left = file.size();
    r->scale = scale;
    uint8_t *pool = static_cast<uint8_t *>(malloc(POOL));
    JRESULT res = jd_prepare(&r->jd, memory_input, pool, POOL, nullptr);
    if (res == JDR_OK) {
        int n = 1 << scale;
        r->width = (r->jd.width + n - 1) / n;
        r->height = (r->jd.height + n - 1) / n;
        r->pixels.assign(size_t(r->width) * size_t(r->height), 0);
        res = jd_decomp(&r->jd, collect_output, uint8_t(scale));
    }
    free(pool);
    return res;
}

void rgb_of(uint16_t swapped, int *rgb) {
    uint16_t c = uint16_t((swapped >> 8) | (swapped << 8));
    rgb[0] = (c >> 11) << 3;
    rgb[1] = ((c >> 5) & 63) << 2;
    rgb[2] = (c & 31) << 3;
}

struct agreement_t {
    double mean;   // mean absolute difference per channel
    int worst;     // largest difference of any channel
};

// Compares with a full-size RGB decode, box-averaged over 2^scale squares
// and truncated to RGB565 as the decoder's pixels are. Squares cut by the
// picture's edge are left out: the decoder averages the encoder's padding
// there, which a full-size decode no longer has.
agreement_t compare(const jpeg_run_t &r, const std::vector<uint8_t> &expected, int full_w, int full_h) {
    int n = 1 << r.scale;
    double total = 0;
    int worst = 0, compared = 0;
    for (int y = 0; (y + 1) * n <= full_h; y++) {
        for (int x = 0; (x + 1) * n <= full_w; x++) {
            compared++;
            int got[3];
            rgb_of(r.pixels[size_t(y) * size_t(r.width) + size_t(x)], got);
            for (int c = 0; c < 3; c++) {
                int sum = 0, count = 0;
                for (int j = 0; j < n && y * n + j < full_h; j++) {
                    for (int i = 0; i < n && x * n + i < full_w; i++) {
                        sum += expected[(size_t(y * n + j) * size_t(full_w) + size_t(x * n + i)) * 3 + size_t(c)];
                        count++;
                    }
                }
                int want = (sum + count / 2) / count;
                want &= c == 1 ? 0xFC : 0xF8;
                int diff = abs(got[c] - want);
                total += diff;
                worst = diff > worst ? diff : worst;
            }
        }
    }
    return {total / (3.0 * compared), worst};
}

struct oracle_case_t {
    const char *file;
    int scale;
    double max_mean;  // against Pillow
    int max_worst;
    double plain_mean;  // against libjpeg with chroma repeated (NAME.nosmooth.rgb)
    int plain_worst;
};

// Tolerances, per channel on 0..255 after RGB565 truncation. Full size,
// 4:4:4 and grey: the inverse DCT agrees within rounding, so a pixel is off
// by at most one RGB565 step (8) and the mean by under 0.5. Subsampled
// pictures: Pillow interpolates chroma where this decoder repeats each
// sample, which moves hard colour edges by up to a third of the range
// (mean under 5); against a decode that repeats chroma too the full-size
// bound is the same as for 4:4:4. Reductions: 1/2 and 1/4 average decoded
// pixels as the expectation does (a few steps apart, from rounding order);
// 1/8 keeps one chroma value per chroma block, so a 16-pixel-wide MCU's two
// output pixels share their colour.
const oracle_case_t ORACLE_CASES[] = {
    {"scene_444.jpg", 0, 0.5, 8, 0, 0},         {"scene_grey.jpg", 0, 0.5, 8, 0, 0},
    {"scene_422.jpg", 0, 5.0, 96, 0.5, 8}, {"scene_420.jpg", 0, 5.0, 96, 0.5, 8},
    {"scene_restart.jpg", 0, 5.0, 96, 0.5, 8}, {"scene_420.jpg", 1, 5.0, 64, 1.5, 40},
    {"scene_444.jpg", 2, 1.0, 16, 0, 0},        {"scene_grey.jpg", 3, 1.0, 16, 0, 0},
    {"scene_422.jpg", 3, 16.0, 64, 16.0, 64}, {"scene_restart.jpg", 2, 5.0, 64, 3.0, 40},
};

TEST(JpegDecoder, MatchesPillowAtEveryScale) {
    for (const oracle_case_t &c : ORACLE_CASES) {
        SCOPED_TRACE(std::string(c.file) + " scale " + std::to_string(c.scale));
        std::vector<uint8_t> file = read_image_fixture(c.file);
        std::vector<uint8_t> expected = read_image_fixture(std::string(c.file) + ".rgb");
        ASSERT_FALSE(file.empty());
        jpeg_run_t r;
        ASSERT_EQ(decode(file, c.scale, &r), JDR_OK);
        EXPECT_EQ(r.jd.width, 53);
        EXPECT_EQ(r.jd.height, 37);
        ASSERT_EQ(expected.size(), size_t(53 * 37 * 3));
        EXPECT_FALSE(r.out_of_picture);
        agreement_t a = compare(r, expected, 53, 37);
        EXPECT_LE(a.mean, c.max_mean);
        EXPECT_LE(a.worst, c.max_worst);
        std::vector<uint8_t> plain = read_image_fixture(std::string(c.file) + ".nosmooth.rgb");
        if (!plain.empty()) {
            agreement_t b = compare(r, plain, 53, 37);
            EXPECT_LE(b.mean, c.plain_mean);
            EXPECT_LE(b.worst, c.plain_worst);
        }
    }
}

TEST(JpegDecoder, BlocksCoverThePictureOnceInMcuOrder) {
    struct {
        const char *file;
        int blocks;
    } cases[] = {{"scene_444.jpg", 7 * 5}, {"scene_422.jpg", 4 * 5}, {"scene_420.jpg", 4 * 3}, {"scene_grey.jpg", 7 * 5}};
    for (auto &c : cases) {
        jpeg_run_t r;
        ASSERT_EQ(decode(read_image_fixture(c.file), 0, &r), JDR_OK) << c.file;
        EXPECT_EQ(r.blocks, c.blocks) << c.file;
    }
}

TEST(JpegDecoder, RefusesWhatItCannotDecode) {
    std::vector<uint8_t> good = read_image_fixture("scene_420.jpg");
    std::vector<uint8_t> truncated(good.begin(), good.begin() + long(good.size() / 2));
    std::vector<uint8_t> headers_only(good.begin(), good.begin() + 20);
    std::vector<uint8_t> not_jpeg = read_image_fixture("handmade.gif");
    // A frame header claiming 65535 x 65535 pixels over the scan of a small
    // picture: the scan's end marker comes long before the last block.
    std::vector<uint8_t> huge = good;
    for (size_t i = 0; i + 8 < huge.size(); i++) {
        if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
            huge[i + 5] = huge[i + 6] = huge[i + 7] = huge[i + 8] = 0xFF;
            break;
        }
    }
    // An APP segment that claims more bytes than the file holds.
    std::vector<uint8_t> long_app = {0xFF, 0xD8, 0xFF, 0xE1, 0x40, 0x00, 1, 2, 3};
    struct {
        const char *what;
        std::vector<uint8_t> file;
        JRESULT prepare;
        JRESULT decomp;
    } cases[] = {
        {"progressive", read_image_fixture("scene_progressive.jpg"), JDR_FMT3, JDR_OK},
        {"not a JPEG", not_jpeg, JDR_FMT1, JDR_OK},
        {"empty", {}, JDR_INP, JDR_OK},
        {"ends in the headers", headers_only, JDR_INP, JDR_OK},
        {"skips past the end", long_app, JDR_INP, JDR_OK},
        {"ends in the scan", truncated, JDR_OK, JDR_INP},
        {"scan shorter than the picture", huge, JDR_OK, JDR_FMT1},
    };
    for (auto &c : cases) {
        jpeg_run_t r;
        r.data = c.file.data();
        r.left = c.file.size();
        uint8_t pool[POOL];
        JRESULT res = jd_prepare(&r.jd, memory_input, pool, POOL, nullptr);
        EXPECT_EQ(res, c.prepare) << c.what;
        if (res == JDR_OK) {
            bool small = size_t(r.jd.width) * r.jd.height <= 1u << 20;  // else blocks are counted, not kept
            r.width = small ? r.jd.width : 0;
            r.height = small ? r.jd.height : 0;
            r.pixels.assign(size_t(r.width) * size_t(r.height), 0);
            EXPECT_EQ(jd_decomp(&r.jd, collect_output, 0), c.decomp) << c.what;
        }
    }
}

TEST(JpegDecoder, SmallPoolIsAMemoryErrorAndOutputCanStop) {
    std::vector<uint8_t> file = read_image_fixture("scene_420.jpg");
    jpeg_run_t r;
    r.data = file.data();
    r.left = file.size();
    uint8_t pool[1024];
    EXPECT_EQ(jd_prepare(&r.jd, memory_input, pool, sizeof pool, nullptr), JDR_MEM1);

    jpeg_run_t s;
    s.data = file.data();
    s.left = file.size();
    uint8_t big[POOL];
    ASSERT_EQ(jd_prepare(&s.jd, memory_input, big, POOL, nullptr), JDR_OK);
    EXPECT_EQ(jd_decomp(&s.jd, [](JDEC *, void *, JRECT *) { return 0; }, 0), JDR_INTR);
    EXPECT_EQ(jd_decomp(&s.jd, collect_output, 4), JDR_PAR);
}

TEST(JpegDecoder, MutatedFilesEndCleanly) {
    const char *seeds[] = {"scene_444.jpg", "scene_420.jpg", "scene_grey.jpg", "scene_restart.jpg", "scene_422.jpg"};
    fuzz_rng_t rng{0x1234567u};
    int decoded = 0;
    const char *env = getenv("TAVRIX_FUZZ_COUNT");
    int rounds = env ? atoi(env) : 400;
    for (const char *name : seeds) {
        std::vector<uint8_t> src = read_image_fixture(name);
        ASSERT_FALSE(src.empty());
        for (int i = 0; i < rounds; i++) {
            std::vector<uint8_t> file = mutate_image(src, rng);
            jpeg_run_t r;
            JRESULT res = decode(file, int(rng.below(4)), &r);
            ASSERT_LE(int(res), int(JDR_FMT3));
            EXPECT_FALSE(r.out_of_picture);
            decoded += res == JDR_OK;
        }
    }
    EXPECT_GT(decoded, 0);  // some mutations leave a decodable picture
}

}  // namespace

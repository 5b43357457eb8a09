// BMP files read by OnDiskBitmap: the pixels of well-formed files of every
// depth and row order, a ValueError for each kind of damaged header, and a
// fuzz run over mutated files that must only ever raise.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "py/objstringio.h"
#include "py/objstr.h"
#include "shared-module/displayio/OnDiskBitmap.h"
#include "shared-module/displayio/TileGrid.h"
#include "tests/unit/displayio_fixture.h"

namespace {

using bytes_t = std::vector<uint8_t>;

// Little-endian store of the low 16 bits; anything above them is dropped, which put32 relies on.
// The caller keeps at + 1 inside the vector, since indexing does not check.
void put16(bytes_t &b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
// Low half first, so a height of -3, passed as 0xFFFFFFFD, is stored as FD FF FF FF.
void put32(bytes_t &b, size_t at, uint32_t v) {
    put16(b, at, v);
    put16(b, at + 2, v >> 16);
}

// The colour the test images show at (x, y).
uint32_t test_color(int x, int y) { return uint32_t(((x * 40) & 0xFF) << 16 | ((y * 60) & 0xFF) << 8 | ((x + y) * 17 & 0xFF)); }

// One image to build. The flags combine with the depth: bitfields_565 matters only at 16 bits,
// while colors_used is written to the header at every depth.
struct bmp_spec {
    int bits;
    int width, height;
    bool top_down;
    uint32_t colors_used;  // palette depths: 0 means 2^bits
    bool bitfields_565;    // 16 bits: BI_BITFIELDS with 565 masks
};

// A palette index for (x, y) at a palette depth.
uint32_t test_index(const bmp_spec &s, int x, int y) {
    // Zero is replaced before the modulo, so the divisor is never zero and the index stays inside
    // the palette. With 3 colours, (2, 1) gives 7 % 3 = 1.
    uint32_t count = s.colors_used != 0 ? s.colors_used : 1u << s.bits;
    return uint32_t(x * 3 + y) % count;
}
// Distinct for every index an 8-bit image can hold, so a wrong index shows up as a wrong colour.
// The mask clears the fourth byte: index 15 gives 0x1020300, cut to 0x020300.
uint32_t palette_color(uint32_t i) { return 0x102030u * (i + 1) & 0xFFFFFF; }

// What a pixel reads back as: the index below 16 bits, else the colour as
// the reader reconstructs it from the stored form.
uint32_t expected_pixel(const bmp_spec &s, int x, int y) {
    if (s.bits <= 8) {
        return test_index(s, x, y);
    }
    uint32_t c = test_color(x, y);
    uint32_t r = c >> 16, g = (c >> 8) & 0xFF, b = c & 0xFF;
    if (s.bits == 16 && s.bitfields_565) {
        // The bits lost in storage come back as zeros, not as copies of the high bits. Pixel (1,
        // 1) is 0x283C22 and is expected as 0x283C20.
        return (r >> 3) << 19 | (g >> 2) << 10 | (b >> 3) << 3;
    }
    if (s.bits == 16) {
        // Without masks green keeps only five bits, so the same pixel (1, 1) is expected as
        // 0x283820.
        return (r >> 3) << 19 | (g >> 3) << 11 | (b >> 3) << 3;
    }
    return c;
}

// Lays out a 14-byte file header, a 40-byte info header, optional masks, the palette and then the
// rows. An 8-bit 4 x 3 image with 16 colours has its pixels at 14 + 40 + 64 = 118 and is 130 bytes
// long.
bytes_t make_bmp(const bmp_spec &s) {
    uint32_t header = 40;
    uint32_t palette_count = s.bits <= 8 ? (s.colors_used != 0 ? s.colors_used : 1u << s.bits) : 0;
    uint32_t masks = s.bits == 16 && s.bitfields_565 ? 12 : 0;
    uint32_t data_offset = 14 + header + masks + palette_count * 4;
    // Rows are rounded up to a multiple of four bytes: 5 pixels at 24 bits take 15 bytes and
    // occupy 16, and 35 pixels at 1 bit occupy 8.
    uint32_t stride = s.bits <= 8 ? (uint32_t(s.bits) * s.width + 31) / 32 * 4 : (uint32_t(s.width) * (s.bits / 8) + 3) / 4 * 4;
    // The zero fill matters: header fields not set below, row padding and the packed pixels, which
    // are ORed in, all start from it.
    bytes_t b(data_offset + stride * s.height, 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, uint32_t(b.size()));
    put32(b, 10, data_offset);
    put32(b, 14, header);
    put32(b, 18, uint32_t(s.width));
    // A negative height marks rows stored top to bottom.
    put32(b, 22, uint32_t(s.top_down ? -s.height : s.height));
    put16(b, 26, 1);
    put16(b, 28, uint32_t(s.bits));
    // Compression 3 is BI_BITFIELDS; with 0, 16-bit pixels are read as 5-5-5.
    put32(b, 30, masks != 0 ? 3 : 0);
    put32(b, 46, s.colors_used);
    if (masks != 0) {
        // The masks sit directly after the info header, where a palette would otherwise start. The
        // two never collide, because palette_count is zero at 16 bits.
        put32(b, 54, 0xF800);
        put32(b, 58, 0x07E0);
        put32(b, 62, 0x001F);
    }
    for (uint32_t i = 0; i < palette_count; i++) {
        put32(b, 14 + header + i * 4, palette_color(i));
    }
    for (int y = 0; y < s.height; y++) {
        // Bottom-up files store the last picture row first: with height 3, y = 0 goes to stored
        // row 2.
        size_t row = data_offset + stride * size_t(s.top_down ? y : s.height - 1 - y);
        for (int x = 0; x < s.width; x++) {
            uint32_t c = test_color(x, y);
            uint32_t r = c >> 16, g = (c >> 8) & 0xFF, bl = c & 0xFF;
            switch (s.bits) {
                case 32: put32(b, row + x * 4, c); break;
                // Bytes go blue, green, red, the same order that put32 gives the 32-bit case.
                case 24:
                    b[row + x * 3] = uint8_t(bl);
                    b[row + x * 3 + 1] = uint8_t(g);
                    b[row + x * 3 + 2] = uint8_t(r);
                    break;
                case 16:
                    put16(b, row + x * 2,
                          s.bitfields_565 ? (r >> 3) << 11 | (g >> 2) << 5 | bl >> 3 : (r >> 3) << 10 | (g >> 3) << 5 | bl >> 3);
                    break;
                default: {
                    // The leftmost pixel takes the highest bits. At 2 bits, x = 5 lands in byte 1
                    // with shift 8 - 2 * 2 = 4; at 8 bits the shift is 0.
                    int per_byte = 8 / s.bits;
                    int shift = 8 - s.bits * (x % per_byte + 1);
                    b[row + x / per_byte] |= uint8_t(test_index(s, x, y) << shift);
                }
            }
        }
    }
    return b;
}

class BmpTest : public DisplayioTest {
protected:
    // Loads `file` as an OnDiskBitmap from an in-memory stream.
    vm_raised load(const bytes_t &file, ox_obj_t *out) {
        const uint8_t *data = file.data();
        size_t len = file.size();
        return vm_catch([&] {
            ox_obj_t stream = ox_call_function_1(OX_OBJ_FROM_PTR(&ox_type_bytesio), ox_obj_new_bytes(data, len));
            auto *odb = ox_obj_malloc<displayio_ondiskbitmap_t>(&displayio_ondiskbitmap_type);
            // A raise here ends the lambda before *out is assigned, so the caller's handle keeps
            // its old value and must not be used unless the returned type is null.
            common_hal_displayio_ondiskbitmap_construct(odb, stream);
            *out = OX_OBJ_FROM_PTR(odb);
        });
    }

    // The bitmap shown by a tile grid, painted on the RGB888 colour space.
    std::vector<uint32_t> paint_bitmap(ox_obj_t odb_obj) {
        auto *odb = OX_OBJ_TO_PTR<displayio_ondiskbitmap_t>(odb_obj);
        // Stored in the program namespace, both for the script to find and to keep the object
        // reachable for the collector while the script allocates.
        ox_obj_dict_store(globals, OX_OBJ_NEW_QSTR(qstr_from_str("odb")), odb_obj);
        EXPECT_EQ(run("import displayio\nroot = displayio.Group()\n"
                      "root.append(displayio.TileGrid(odb, pixel_shader=odb.pixel_shader))\n")
                      .type,
                  nullptr);
        // The far corner is exclusive, so paint returns width * height values, row by row, in the
        // order the test builds its expected picture.
        displayio_area_t area = {0, 0, int16_t(odb->width), int16_t(odb->height), nullptr};
        return paint(root_group(), rgb888_space(), area);
    }
};

class BmpReadTest : public BmpTest, public ::testing::WithParamInterface<bmp_spec> {};

// Checks two routes to the same pixels: direct get_pixel calls, which give indices at palette
// depths, and a painted tile grid, where the palette has been applied.
TEST_P(BmpReadTest, PixelsAndPictureMatchTheFile) {
    const bmp_spec &s = GetParam();
    ox_obj_t obj = OX_OBJ_NULL;
    vm_raised r = load(make_bmp(s), &obj);
    ASSERT_EQ(r.type, nullptr) << r.message;
    auto *odb = OX_OBJ_TO_PTR<displayio_ondiskbitmap_t>(obj);
    ASSERT_EQ(odb->width, s.width);
    ASSERT_EQ(odb->height, s.height);
    std::vector<uint32_t> want_pixels, want_picture;
    std::vector<uint32_t> got_pixels;
    for (int y = 0; y < s.height; y++) {
        for (int x = 0; x < s.width; x++) {
            got_pixels.push_back(common_hal_displayio_ondiskbitmap_get_pixel(odb, int16_t(x), int16_t(y)));
            uint32_t p = expected_pixel(s, x, y);
            want_pixels.push_back(p);
            want_picture.push_back(s.bits <= 8 ? palette_color(p) : p);
        }
    }
    EXPECT_EQ(got_pixels, want_pixels);
    // The first column past the right edge reads as 0 instead of running into padding or the next
    // row.
    EXPECT_EQ(common_hal_displayio_ondiskbitmap_get_pixel(odb, int16_t(s.width), 0), 0u);
    EXPECT_EQ(paint_bitmap(obj), want_picture);
}

// Most widths leave row padding, and those at 4, 2 and 1 bits also end partway through a byte. The
// 8-bit case has a 3-entry palette, so the pixel offset must follow the stored count, not the
// depth.
INSTANTIATE_TEST_SUITE_P(Depths, BmpReadTest,
                         ::testing::Values(bmp_spec{24, 5, 3, false, 0, false}, bmp_spec{24, 5, 3, true, 0, false},
                                           bmp_spec{32, 3, 4, false, 0, false}, bmp_spec{16, 7, 2, false, 0, false},
                                           bmp_spec{16, 7, 2, true, 0, true}, bmp_spec{8, 9, 3, false, 3, false},
                                           bmp_spec{4, 9, 2, true, 0, false}, bmp_spec{2, 13, 2, false, 0, false},
                                           bmp_spec{1, 35, 3, false, 2, false}));

// The damage member is a plain function pointer, so its lambdas cannot capture. The name becomes
// part of the test name and must be unique and made of letters, digits and underscores.
struct damage_case {
    const char *name;
    void (*damage)(bytes_t &);
    const char *message;
};

// Each edit is applied to the 130-byte image built in DamagedFileIsValueError, and its offsets are
// those make_bmp writes. For stride_overflow, 8 * 0x7FFFFFFF bits no longer fits in 32 bits; for
// height_min, 0x80000000 has no positive 32-bit signed counterpart.
const damage_case kDamage[] = {
    {"not_bm", [](bytes_t &b) { b[1] = 'X'; }, "Invalid file"},
    {"too_short", [](bytes_t &b) { b.resize(20); }, "Invalid file"},
    {"header_cut", [](bytes_t &b) { b.resize(40); }, "Invalid file"},
    {"header_56", [](bytes_t &b) { put32(b, 14, 56); },
     "Only Windows format, uncompressed BMP supported: given header size is 56"},
    {"rle", [](bytes_t &b) { put32(b, 30, 1); }, "RLE-compressed BMP not supported"},
    {"colors_used_past_depth", [](bytes_t &b) { put32(b, 46, 300); }, "Invalid file"},
    {"colors_used_huge", [](bytes_t &b) { put32(b, 46, 0xFFFFFFFF); }, "Invalid file"},
    {"data_offset_past_end", [](bytes_t &b) { put32(b, 10, uint32_t(b.size()) + 1); }, "Invalid file"},
    {"data_offset_in_header", [](bytes_t &b) { put32(b, 10, 20); }, "Invalid file"},
    {"pixels_cut", [](bytes_t &b) { b.pop_back(); }, "Invalid file"},
    {"stride_overflow", [](bytes_t &b) { put32(b, 18, 0x7FFFFFFF); }, "Invalid file"},
    {"width_zero", [](bytes_t &b) { put32(b, 18, 0); }, "Invalid file"},
    {"height_min", [](bytes_t &b) { put32(b, 22, 0x80000000); }, "Invalid file"},
    {"depth_3", [](bytes_t &b) { put16(b, 28, 3); }, "Invalid file"},
    {"depth_0", [](bytes_t &b) { put16(b, 28, 0); }, "Invalid file"},
    {"palette_cut",
     [](bytes_t &b) {
         // Zero colours now means 256 entries, or 1024 bytes, but only 12 bytes follow the
         // headers. Those 12 are exactly three rows of four bytes, so the pixel data still fits
         // and only the palette is short.
         put32(b, 46, 0);
         put32(b, 10, 54);
         b.resize(54 + 12);
     },
     "Unable to read color palette data"},
};

class BmpDamageTest : public BmpTest, public ::testing::WithParamInterface<int> {};

TEST_P(BmpDamageTest, DamagedFileIsValueError) {
    const damage_case &c = kDamage[GetParam()];
    bytes_t file = make_bmp(bmp_spec{8, 4, 3, false, 16, false});
    c.damage(file);
    ox_obj_t obj = OX_OBJ_NULL;
    vm_raised r = load(file, &obj);
    EXPECT_EQ(r.type, &ox_type_ValueError) << c.name;
    EXPECT_EQ(r.message, c.message) << c.name;
}

// The range comes from the table size, so a new row in kDamage becomes a test without any change
// here.
INSTANTIATE_TEST_SUITE_P(Headers, BmpDamageTest, ::testing::Range(0, int(sizeof kDamage / sizeof kDamage[0])),
                         [](const ::testing::TestParamInfo<int> &info) { return std::string(kDamage[info.param].name); });

// Mutated files of every depth: each one loads and paints, or raises
// ValueError or OSError; anything else (or a sanitizer report) fails.
TEST_F(BmpTest, MutatedFilesOnlyRaise) {
    const bmp_spec bases[] = {{1, 9, 3, false, 0, false},  {4, 5, 4, true, 0, false},   {8, 6, 3, false, 5, false},
                              {16, 4, 3, false, 0, true},  {24, 5, 2, true, 0, false},  {32, 3, 3, false, 0, false}};
    // The seed is fixed so that a failing round can be reproduced.
    std::mt19937 rng(0x7A11);
    int loaded = 0, refused = 0;
    // Offsets of fields make_bmp fills. A 32-bit write at 28 covers the depth and also the low
    // half of the compression field at 30.
    const size_t header_fields[] = {2, 10, 14, 18, 22, 28, 30, 46};
    const uint32_t extremes[] = {0, 1, 2, 12, 40, 0x7FFF, 0x8000, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    for (int round = 0; round < 6000; round++) {
        bytes_t file = make_bmp(bases[round % 6]);
        int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits; e++) {
            switch (rng() % 4) {
                case 0: file[rng() % file.size()] ^= uint8_t(1u << (rng() % 8)); break;
                case 1: file[rng() % std::min<size_t>(file.size(), 70)] = uint8_t(rng()); break;
                case 2: put32(file, header_fields[rng() % 8], extremes[rng() % 12]); break;
                default: file.resize(rng() % file.size() + 1); break;
            }
            // Done after every edit, not once per file: a later edit may write four bytes at
            // offset 46, and the modulo by file.size() needs a file that is not empty.
            if (file.size() < 70) {
                file.resize(70, 0);
            }
        }
        ox_obj_t obj = OX_OBJ_NULL;
        vm_raised r = load(file, &obj);
        if (r.type == nullptr) {
            auto *odb = OX_OBJ_TO_PTR<displayio_ondiskbitmap_t>(obj);
            // Coordinates are passed as int16_t, so an accepted width must fit one.
            ASSERT_LE(odb->width, 32767);
            ox_obj_dict_store(globals, OX_OBJ_NEW_QSTR(qstr_from_str("odb")), obj);
            ASSERT_EQ(run("import displayio\nroot = displayio.Group()\n"
                          "root.append(displayio.TileGrid(odb, pixel_shader=odb.pixel_shader))\n")
                          .type,
                      nullptr);
            // A damaged header can still declare a large picture; the clamp keeps the paint buffer
            // to 1600 pixels at most.
            displayio_area_t area = {0, 0, int16_t(std::min<int>(odb->width, 40)), int16_t(std::min<int>(odb->height, 40)),
                                     nullptr};
            paint(root_group(), rgb888_space(), area);
            loaded++;
        } else {
            ASSERT_TRUE(r.type == &ox_type_ValueError || r.type == &ox_type_OSError) << r.message;
            refused++;
        }
        gc_collect();
    }
    // Guards against an empty run: if nearly every file were refused, or nearly every one loaded,
    // one of the branches above would go almost untested.
    EXPECT_GT(loaded, 100);
    EXPECT_GT(refused, 100);
}

}  // namespace

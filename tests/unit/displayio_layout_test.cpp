// The layout tree painted and its dirt collected, compared with pictures
// and areas computed here from the scene's definition.
#include <cstdint>
#include <functional>

#include "shared-module/displayio/Palette.h"
#include "shared-module/displayio/TileGrid.h"
#include "tests/unit/displayio_fixture.h"

namespace {

// Builds displayio scenes by running short Python scripts, then checks the native layer tree
// behind the script's `root` in two ways. The painting tests fill an area and compare its pixels
// with a picture worked out in C++ from the scene's numbers. The refresh tests change a scene from
// script and compare the list of areas to send, each written as left, top, right, bottom, the last
// two exclusive. Script globals outlive a run, so a later run can change objects an earlier one
// made; finishing a refresh between two changes keeps their areas apart.
constexpr uint32_t BG = 0xDEAD;
// Repeats the palette that kPattern sets from script. Nothing ties the two together, so a change
// to one needs the same change in the other.
const uint32_t colors[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};

// Bitmap 4 x 3, value (x + 2y) mod 4, palette `colors`; asymmetric in x
// and y so that flips and transposes show.
const char *kPattern =
    "import displayio\n"
    "b = displayio.Bitmap(4, 3, 4)\n"
    "for y in range(3):\n"
    "    for x in range(4):\n"
    "        b[x, y] = (x + 2 * y) % 4\n"
    "p = displayio.Palette(4)\n"
    "for i, c in enumerate((0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00)):\n"
    "    p[i] = c\n"
    "root = displayio.Group()\n";

// Expected color of a bitmap pixel: pattern(3, 1) is colors[5 % 4], which is 0x00FF00. The
// coordinates must not be negative, since a negative remainder would index before the array.
uint32_t pattern(int x, int y) { return colors[(x + 2 * y) % 4]; }

using picture_fn = std::function<uint32_t(int, int)>;

// The picture of a w x h display: `inside` says whether a pixel belongs to
// the layer, `color` what it shows there.
std::vector<uint32_t> picture(int w, int h, const std::function<bool(int, int)> &inside, const picture_fn &color) {
    std::vector<uint32_t> out;
    // Row by row and left to right, the order in which the tests expect paint to return its
    // pixels.
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            // `color` is asked only inside the layer, so the scene lambdas may subtract the
            // layer's origin without meeting negative coordinates.
            out.push_back(inside(x, y) ? color(x, y) : BG);
        }
    }
    return out;
}

// One scene. `setup` runs in the same script as kPattern, so it can use b, p and root, and has to
// append to root whatever is to show. `inside` and `color` take coordinates of the painted w x h
// area.
struct scene_case {
    const char *name;
    const char *setup;  // after kPattern
    int w, h;
    std::function<bool(int, int)> inside;
    picture_fn color;
};

// The parameter is an index into kScenes, which serves both the test body and the test's name.
class LayoutPaintTest : public DisplayioTest, public ::testing::WithParamInterface<int> {};

// The lambdas work back from a display pixel to a bitmap pixel. In group_scale_2 the grid begins
// at 1 + 2 * 1 = 3 across and 2 * 1 = 2 down, so display pixel (5, 2) shows bitmap pixel (1, 0).
// In nested_offsets the offsets add up to 3 - 2 + 1 = 2 across and 2 + 1 = 3 down. A transposed 4
// x 3 bitmap is 3 wide and 4 high.
const scene_case kScenes[] = {
    {"plain", "root.append(displayio.TileGrid(b, pixel_shader=p, x=2, y=1))\n", 8, 6,
     [](int x, int y) { return x >= 2 && x < 6 && y >= 1 && y < 4; }, [](int x, int y) { return pattern(x - 2, y - 1); }},
    {"flip_x", "t = displayio.TileGrid(b, pixel_shader=p, x=2, y=1)\nt.flip_x = True\nroot.append(t)\n", 8, 6,
     [](int x, int y) { return x >= 2 && x < 6 && y >= 1 && y < 4; },
     [](int x, int y) { return pattern(3 - (x - 2), y - 1); }},
    {"flip_y", "t = displayio.TileGrid(b, pixel_shader=p, x=2, y=1)\nt.flip_y = True\nroot.append(t)\n", 8, 6,
     [](int x, int y) { return x >= 2 && x < 6 && y >= 1 && y < 4; },
     [](int x, int y) { return pattern(x - 2, 2 - (y - 1)); }},
    {"transpose", "t = displayio.TileGrid(b, pixel_shader=p, x=1, y=0)\nt.transpose_xy = True\nroot.append(t)\n", 8, 6,
     [](int x, int y) { return x >= 1 && x < 4 && y >= 0 && y < 4; }, [](int x, int y) { return pattern(y, x - 1); }},
    {"group_scale_2",
     "g = displayio.Group(scale=2, x=1)\ng.append(displayio.TileGrid(b, pixel_shader=p, x=1, y=1))\nroot.append(g)\n", 12,
     9, [](int x, int y) { return x >= 3 && x < 11 && y >= 2 && y < 8; },
     [](int x, int y) { return pattern((x - 3) / 2, (y - 2) / 2); }},
    {"nested_offsets",
     "g = displayio.Group(x=3, y=2)\nh = displayio.Group(x=-2, y=1)\ng.append(h)\n"
     "h.append(displayio.TileGrid(b, pixel_shader=p, x=1))\nroot.append(g)\n",
     8, 7, [](int x, int y) { return x >= 2 && x < 6 && y >= 3 && y < 6; },
     [](int x, int y) { return pattern(x - 2, y - 3); }},
    {"tiles",
     "tb = displayio.Bitmap(4, 2, 4)\n"
     "for y in range(2):\n"
     "    for x in range(4):\n"
     "        tb[x, y] = (x // 2) * 2 + (1 if y else 0)\n"
     "t = displayio.TileGrid(tb, pixel_shader=p, width=3, height=2, tile_width=2, tile_height=2)\n"
     "for i, tile in enumerate((0, 1, 1, 1, 0, 1)):\n"
     "    t[i] = tile\n"
     "root.append(t)\n",
     6, 4, [](int, int) { return true; },
     [](int x, int y) {
         // The same six indices that the script assigns, row by row in a grid three tiles wide.
         const int tiles[6] = {0, 1, 1, 1, 0, 1};
         // Pixel (3, 2) lies in cell (1, 1), which is entry 1 * 3 + 1 = 4 and so tile 0.
         int tile = tiles[(y / 2) * 3 + x / 2];
         // Tile 0 holds values 0 and 1 in its two rows, tile 1 holds 2 and 3, so the color tells
         // both the tile and the row within it.
         return colors[tile * 2 + (y % 2)];
     }},
    {"transparent_over_background",
     "bg = displayio.Bitmap(5, 4, 2)\n"
     "root.append(displayio.TileGrid(bg, pixel_shader=p))\n"
     "q = displayio.Palette(2)\nq[0] = 0x123456\nq.make_transparent(1)\n"
     "top = displayio.Bitmap(2, 2, 2)\ntop[1, 0] = 1\ntop[0, 1] = 1\n"
     "root.append(displayio.TileGrid(top, pixel_shader=q, x=1, y=1))\n",
     5, 4, [](int, int) { return true; },
     [](int x, int y) {
         // The top grid covers (1, 1) to (2, 2). Its opaque value 0 stays on the diagonal, where
         // the offsets add up to an even number; the other two pixels are transparent and show the
         // layer below.
         bool top = x >= 1 && x < 3 && y >= 1 && y < 3 && ((x - 1) + (y - 1)) % 2 == 0;
         return top ? 0x123456u : colors[0];
     }},
    {"hidden_group", "g = displayio.Group()\ng.append(displayio.TileGrid(b, pixel_shader=p))\ng.hidden = True\nroot.append(g)\n",
     4, 3, [](int, int) { return false; }, [](int, int) { return 0u; }},
};

TEST_P(LayoutPaintTest, PictureMatchesTheScene) {
    const scene_case &s = kScenes[GetParam()];
    std::string src = std::string(kPattern) + s.setup;
    vm_raised r = run(src.c_str());
    ASSERT_EQ(r.type, nullptr) << s.name << ": " << r.message;
    // Right and bottom are exclusive, so this is the whole w x h display.
    displayio_area_t area = {0, 0, int16_t(s.w), int16_t(s.h), nullptr};
    std::vector<uint32_t> got = paint(root_group(), rgb888_space(), area);
    EXPECT_EQ(got, picture(s.w, s.h, s.inside, s.color)) << s.name;
}

// The range follows the array's size, so a scene added to kScenes runs without further change. Its
// name becomes part of the test name and must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Scenes, LayoutPaintTest, ::testing::Range(0, int(sizeof kScenes / sizeof kScenes[0])),
                         [](const ::testing::TestParamInfo<int> &info) { return std::string(kScenes[info.param].name); });

class LayoutTest : public DisplayioTest {};

// Scale and transform fields used to be 8-bit: a scale of 130 became -126
// and painted the grid mirrored, away from its place.
TEST_F(LayoutTest, LargeGroupScaleNeitherWrapsNorMirrors) {
    ASSERT_EQ(run("import displayio\n"
                  "b = displayio.Bitmap(2, 1, 2)\nb[1] = 1\n"
                  "p = displayio.Palette(2)\np[0] = 0xFF0000\np[1] = 0x0000FF\n"
                  "g = displayio.Group(scale=130)\ng.append(displayio.TileGrid(b, pixel_shader=p))\n"
                  "root = displayio.Group()\nroot.append(g)\n")
                  .type,
              nullptr);
    displayio_area_t area = {0, 0, 300, 2, nullptr};
    std::vector<uint32_t> got = paint(root_group(), rgb888_space(), area);
    // Two bitmap pixels, each 130 columns wide, end at column 260 and leave 40 columns of
    // background.
    std::vector<uint32_t> want =
        picture(300, 2, [](int x, int) { return x < 260; }, [](int x, int) { return x < 130 ? 0xFF0000u : 0x0000FFu; });
    EXPECT_EQ(got, want);
    // g is still in the tree that root holds. Its first bitmap pixel now spans 32767 columns, more
    // than the 300 painted, so all 300 * 2 pixels are red.
    ASSERT_EQ(run("g.scale = 32767\n").type, nullptr);
    got = paint(root_group(), rgb888_space(), area);
    EXPECT_EQ(got, std::vector<uint32_t>(600, 0xFF0000u));
}

// The layer appended last lies on top. Both grids cover the same 4 x 4 pixels, so once the top one
// is painted nothing is left for the lower one.
TEST_F(LayoutTest, OpaqueTopLayerStopsThePaintingOfLowerLayers) {
    ASSERT_EQ(run("import displayio\n"
                  "low = displayio.Palette(1)\nlow[0] = 0x00FF00\n"
                  "top = displayio.Palette(1)\ntop[0] = 0xFF0000\n"
                  "root = displayio.Group()\n"
                  "root.append(displayio.TileGrid(displayio.Bitmap(4, 4, 1), pixel_shader=low))\n"
                  "root.append(displayio.TileGrid(displayio.Bitmap(4, 4, 1), pixel_shader=top))\n")
                  .type,
              nullptr);
    // Starts false, so that a true afterwards can come only from paint.
    bool complete = false;
    displayio_area_t area = {0, 0, 4, 4, nullptr};
    EXPECT_EQ(paint(root_group(), rgb888_space(), area, BG, &complete), std::vector<uint32_t>(16, 0xFF0000u));
    EXPECT_TRUE(complete);
    // The lower palette was never asked: its entry has no conversion cached.
    auto *low = OX_OBJ_TO_PTR<displayio_palette_t>(global("low"));
    EXPECT_EQ(low->colors[0].cached_colorspace, nullptr);
    auto *top = OX_OBJ_TO_PTR<displayio_palette_t>(global("top"));
    // The counter-check: this entry did get a cached conversion, so the null in the lower palette
    // means that it was not used, not that nothing is cached.
    EXPECT_NE(top->colors[0].cached_colorspace, nullptr);
}

TEST_F(LayoutTest, RgbPanelPixelsAreSwapped565) {
    ASSERT_EQ(run((std::string(kPattern) + "root.append(displayio.TileGrid(b, pixel_shader=p))\n").c_str()).type, nullptr);
    _displayio_colorspace_t cs = {};
    cs.depth = 16;
    cs.reverse_bytes_in_word = true;
    displayio_area_t area = {0, 0, 4, 1, nullptr};
    // The bitmap's first row holds values 0 to 3. Red is 0xF800 in RGB565 and 0x00F8 with its
    // bytes swapped; in the same way 0x07E0 gives 0xE007, 0x001F gives 0x1F00 and 0xFFE0 gives
    // 0xE0FF.
    EXPECT_EQ(paint(root_group(), cs, area), (std::vector<uint32_t>{0x00F8, 0xE007, 0x1F00, 0xE0FF}));
}

// One-bit panels that pack a column of 8 rows into a byte: bit r of the
// byte of column c is row r.
TEST_F(LayoutTest, OneBitColumnPagesShareAByteDownAColumn) {
    ASSERT_EQ(run("import displayio\n"
                  "b = displayio.Bitmap(2, 8, 2)\n"
                  "for y in range(8):\n"
                  "    b[0, y] = y % 2\n"
                  "    b[1, y] = 1 if y in (0, 7) else 0\n"
                  "p = displayio.Palette(2)\np[1] = 0xFFFFFF\n"
                  "root = displayio.Group()\nroot.append(displayio.TileGrid(b, pixel_shader=p))\n")
                  .type,
              nullptr);
    _displayio_colorspace_t cs = {};
    cs.depth = 1;
    cs.grayscale = true;
    cs.grayscale_bit = 7;
    cs.bytes_per_cell = 1;
    cs.pixels_in_byte_share_row = false;
    displayio_area_t area = {0, 0, 2, 8, nullptr};
    // Sixteen one-bit pixels take two bytes, so one buffer word is enough and only its lower half
    // is compared.
    uint32_t mask[2] = {}, buffer[1] = {};
    displayio_group_fill_area(root_group(), &cs, &area, mask, buffer);
    // Column 0 is white in rows 1, 3, 5 and 7, which is 0xAA, and fills the first byte, the low
    // one on a little-endian host. Column 1 is white in rows 0 and 7, which is 0x81.
    EXPECT_EQ(buffer[0] & 0xFFFF, 0x81AAu);
}

class DirtyTest : public DisplayioTest {
protected:
    // Plays through one refresh whose areas are not looked at: collects them, then finishes. What
    // a test changes afterwards is then the only dirt. The scene must exist before the call.
    displayio_group_t *frame() {
        displayio_group_t *root = root_group();
        displayio_group_get_refresh_areas(root, nullptr);
        displayio_group_finish_refresh(root);
        return root;
    }
};

TEST_F(DirtyTest, NewGridIsDirtyWholeThenClean) {
    ASSERT_EQ(run((std::string(kPattern) + "root.append(displayio.TileGrid(b, pixel_shader=p, x=2, y=1))\n").c_str()).type,
              nullptr);
    displayio_group_t *root = root_group();
    // A grid not yet shown is dirty over its full extent: 4 x 3 pixels from (2, 1) end at (6, 4).
    EXPECT_EQ(dirty(root), std::vector<std::string>{"2,1,6,4"});
    displayio_group_finish_refresh(root);
    EXPECT_TRUE(dirty(root).empty());
}

TEST_F(DirtyTest, OnePixelChangeIsOnePixelScaledAndMirrored) {
    ASSERT_EQ(run((std::string(kPattern) +
                   "g = displayio.Group(scale=2, x=10)\nt = displayio.TileGrid(b, pixel_shader=p, x=1, y=1)\n"
                   "g.append(t)\nroot.append(g)\n")
                      .c_str())
                  .type,
              nullptr);
    displayio_group_t *root = frame();
    // The pixel held (0 + 2 * 2) % 4 = 0, so writing 1 is a real change, as is the later 2.
    ASSERT_EQ(run("b[0, 2] = 1\n").type, nullptr);
    // Bitmap pixel (0, 2) lands at 10 + 2 * (1 + 0) = 12 across and 2 * (1 + 2) = 6 down, and the
    // scale makes it 2 x 2.
    EXPECT_EQ(dirty(root), std::vector<std::string>{"12,6,14,8"});
    displayio_group_finish_refresh(root);
    ASSERT_EQ(run("t.flip_x = True\n").type, nullptr);
    // Takes up the dirt of the flip itself, which would otherwise mix with that of the single
    // pixel.
    frame();
    ASSERT_EQ(run("b[0, 2] = 2\n").type, nullptr);
    // Mirrored, column 0 shows in the place of column 3: 10 + 2 * (1 + 3) = 18.
    EXPECT_EQ(dirty(root), std::vector<std::string>{"18,6,20,8"});
}

TEST_F(DirtyTest, MovedGridSendsTheUnionWhenNearAndBothAreasWhenFar) {
    ASSERT_EQ(run((std::string(kPattern) + "t = displayio.TileGrid(b, pixel_shader=p)\nroot.append(t)\n").c_str()).type,
              nullptr);
    displayio_group_t *root = frame();
    ASSERT_EQ(run("t.x = 2\n").type, nullptr);
    // Columns 0 to 4 and 2 to 6 overlap. One rectangle of 6 x 3 = 18 pixels is less than the two
    // areas sent apart, 24.
    EXPECT_EQ(dirty(root), std::vector<std::string>{"0,0,6,3"});
    // Makes x = 2 the last shown place, the one that the next move has to erase.
    displayio_group_finish_refresh(root);
    ASSERT_EQ(run("t.x = 40\n").type, nullptr);
    // A union would be 42 x 3 = 126 pixels against 24 for the two areas. The order counts in this
    // comparison: new place first, then the old one.
    EXPECT_EQ(dirty(root), (std::vector<std::string>{"40,0,44,3", "2,0,6,3"}));
}

TEST_F(DirtyTest, HiddenGridErasesItsLastAreaOnceAndShowingRepaintsIt) {
    ASSERT_EQ(run((std::string(kPattern) + "t = displayio.TileGrid(b, pixel_shader=p, x=1)\nroot.append(t)\n").c_str()).type,
              nullptr);
    displayio_group_t *root = frame();
    // The group is hidden, not the grid, yet the grid's last area must be reported or its pixels
    // would stay on the display.
    ASSERT_EQ(run("root.hidden = True\n").type, nullptr);
    EXPECT_EQ(dirty(root), std::vector<std::string>{"1,0,5,3"});
    displayio_group_finish_refresh(root);
    EXPECT_TRUE(dirty(root).empty());
    ASSERT_EQ(run("root.hidden = False\n").type, nullptr);
    EXPECT_EQ(dirty(root), std::vector<std::string>{"1,0,5,3"});
}

TEST_F(DirtyTest, RemovedLayerLeavesItsAreaDirtyAndChangedTileOnlyItsCell) {
    ASSERT_EQ(run((std::string(kPattern) +
                   "t = displayio.TileGrid(b, pixel_shader=p, x=3, y=3)\n"
                   "u = displayio.TileGrid(b, pixel_shader=p, width=3, height=2, tile_width=2, tile_height=1)\n"
                   "root.append(t)\nroot.append(u)\n")
                      .c_str())
                  .type,
              nullptr);
    displayio_group_t *root = frame();
    ASSERT_EQ(run("root.remove(t)\n").type, nullptr);
    // t has left the tree, but the 4 x 3 pixels it covered from (3, 3) still need redrawing. u
    // ends at row 2, so it has no part in this area.
    EXPECT_EQ(dirty(root), std::vector<std::string>{"3,3,7,6"});
    displayio_group_finish_refresh(root);
    ASSERT_EQ(run("u[2, 1] = 5\n").type, nullptr);
    // With tiles of 2 x 1 pixels, cell (2, 1) spans columns 4 to 6 and rows 1 to 2. Index 5 is the
    // last of the six tiles in a 4 x 3 bitmap.
    EXPECT_EQ(dirty(root), std::vector<std::string>{"4,1,6,2"});
}

TEST_F(LayoutTest, SmallGridsKeepTheirTilesInline) {
    ASSERT_EQ(run("import displayio\nb = displayio.Bitmap(300, 1, 2)\np = displayio.Palette(2)\n"
                  "four = displayio.TileGrid(b, pixel_shader=p, width=4, tile_width=1)\n"
                  "two = displayio.TileGrid(b, pixel_shader=p, width=2, tile_width=1)\n"
                  "three = displayio.TileGrid(b, pixel_shader=p, width=3, tile_width=1)\n"
                  "small = displayio.TileGrid(displayio.Bitmap(4, 1, 2), pixel_shader=p, width=4, tile_width=1)\n"
                  "five = displayio.TileGrid(displayio.Bitmap(5, 1, 2), pixel_shader=p, width=5, tile_width=1)\n"
                  "three[2] = 299\n")
                  .type,
              nullptr);
    // With 300 tiles to choose from an index needs two bytes: four indices take 8 bytes and two
    // take 4. With a handful of tiles one byte is enough, so four indices take 4 bytes and five
    // take 5. The expected values put the limit for inline storage at four bytes.
    EXPECT_FALSE(displayio_tilegrid_native(global("four"))->inline_tiles_used);
    EXPECT_TRUE(displayio_tilegrid_native(global("two"))->inline_tiles_used);
    EXPECT_TRUE(displayio_tilegrid_native(global("small"))->inline_tiles_used);
    EXPECT_FALSE(displayio_tilegrid_native(global("five"))->inline_tiles_used);
    // 299 does not fit into one byte, where it would read back as 299 - 256 = 43.
    EXPECT_EQ(common_hal_displayio_tilegrid_get_tile(displayio_tilegrid_native(global("three")), 2, 0), 299);
}

}  // namespace

// A tile palette mapper in the layout tree: every grid cell shows the
// bitmap's values through its own mapping, and changing one cell's mapping
// dirties that cell alone.
#include <cstdint>

#include "tests/unit/displayio_fixture.h"

namespace {

const uint32_t colors[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};

// One 2 x 1 tile (values 0 and 1) repeated in a 3 x 1 grid, coloured by a
// four-colour palette through a mapper.
const char *kScene =
    "import displayio, tilepalettemapper\n"
    "b = displayio.Bitmap(2, 1, 4)\n"
    "b[1] = 1\n"
    "p = displayio.Palette(4)\n"
    "for i, c in enumerate((0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00)):\n"
    "    p[i] = c\n"
    "m = tilepalettemapper.TilePaletteMapper(p, 2)\n"
    "t = displayio.TileGrid(b, pixel_shader=m, width=3, height=1, tile_width=2, tile_height=1)\n"
    "root = displayio.Group()\n"
    "root.append(t)\n";

class TilePaletteMapperTest : public DisplayioTest {};

TEST_F(TilePaletteMapperTest, EachCellPaintsThroughItsOwnMapping) {
    ASSERT_EQ(run(kScene).type, nullptr);
    displayio_area_t area = {0, 0, 6, 1, nullptr};
    // The identity mapping at first: the palette's colours 0 and 1 in every cell.
    std::vector<uint32_t> want = {colors[0], colors[1], colors[0], colors[1], colors[0], colors[1]};
    EXPECT_EQ(paint(root_group(), rgb888_space(), area), want);
    ASSERT_EQ(run("m[1] = [2, 3]\nm[2] = [1]\n").type, nullptr);
    want = {colors[0], colors[1], colors[2], colors[3], colors[1], colors[1]};
    EXPECT_EQ(paint(root_group(), rgb888_space(), area), want);
}

TEST_F(TilePaletteMapperTest, ValuesPastTheMappedOnesAreShownUnmapped) {
    ASSERT_EQ(run(kScene).type, nullptr);
    ASSERT_EQ(run("b[1] = 3\nm[0] = [2, 2]\n").type, nullptr);
    displayio_area_t area = {0, 0, 2, 1, nullptr};
    EXPECT_EQ(paint(root_group(), rgb888_space(), area), (std::vector<uint32_t>{colors[2], colors[3]}));
}

TEST_F(TilePaletteMapperTest, ChangingAMappingDirtiesOnlyItsCell) {
    ASSERT_EQ(run(kScene).type, nullptr);
    displayio_group_t *root = root_group();
    displayio_group_get_refresh_areas(root, nullptr);
    displayio_group_finish_refresh(root);
    EXPECT_TRUE(dirty(root).empty());
    ASSERT_EQ(run("m[1] = [3]\n").type, nullptr);
    EXPECT_EQ(dirty(root), std::vector<std::string>{"2,0,4,1"});
}

}  // namespace

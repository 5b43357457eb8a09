// The refresh engine of a bus display, seen from the panel: the bytes it
// sends are decoded by the host's RAM-window controller model (never by
// firmware code), and what the model's RAM shows is compared with pictures
// computed here from the scene.
#include <host/display_panel.h>

#include <string>
#include <vector>

#include "py/gc.h"
#include "shared-module/busdisplay/BusDisplay.h"
#include "tests/unit/displayio_fixture.h"

namespace {

// The bus: every byte goes to the panel model as a command or data byte.
zhost::RamWindowPanel *panel = nullptr;

// Serves as bus_reset, bus_free and begin_transaction, so a refresh finds the bus idle and ready
// whenever it asks.
bool fake_true(ox_obj_t) { return true; }
// Passes the bytes on one at a time, so the model sees the same stream however the engine groups
// them into calls. The chip select behaviour is ignored, and a length of 0 sends nothing.
void fake_send(ox_obj_t, display_byte_type_t type, display_chip_select_behavior_t, const uint8_t *data, uint32_t len) {
    for (uint32_t i = 0; i < len; i++) {
        if (type == DISPLAY_COMMAND) {
            panel->command(data[i]);
        } else {
            panel->data(data[i]);
        }
    }
}
void fake_end(ox_obj_t) { panel->end_of_transfer(); }

// Tests fill this by position: {128, 64, 0, 1, true, false, true} means rotation 0, depth 1,
// grayscale on, share_row off and data_as_commands on. A member added in the middle would shift
// those values, often without a compile error, so new ones belong at the end.
struct panel_setup {
    uint16_t width, height;  // as the program sees them
    uint16_t rotation = 0;
    uint8_t depth = 16;
    bool grayscale = false;
    // True when neighbouring pixels of a row are packed into one byte, false when a byte holds
    // eight rows of one column. It matters only below 8 bits per pixel.
    bool share_row = true;
    bool data_as_commands = false;
    bool sh1107 = false;
    int16_t colstart = 0, rowstart = 0;
};

class RefreshTest : public DisplayioTest {
protected:
    // Deleting a null pointer does nothing, so a test that stopped before make_display tears down
    // as well.
    void TearDown() override {
        delete panel;
        panel = nullptr;
        DisplayioTest::TearDown();
    }

    // A display on the model panel. Native panel size: the program's size,
    // exchanged when rotated by 90 or 270.
    void make_display(const panel_setup &s) {
        // The model is built with the native size and the core with the program's size. For a 6 x
        // 4 layout at 90 degrees the model is 4 wide and 6 high.
        bool transposed = s.rotation == 90 || s.rotation == 270;
        zhost::PanelConfig pc;
        pc.width = transposed ? s.height : s.width;
        pc.height = transposed ? s.width : s.height;
        // The RAM is just large enough for the shifted window: width 240 with colstart 40 gives
        // 280 columns, and height 135 with rowstart 53 gives 188 rows.
        pc.ram_width = uint16_t(pc.width + s.colstart);
        pc.ram_height = uint16_t(pc.height + s.rowstart);
        pc.col_offset = uint16_t(s.colstart);
        pc.row_offset = uint16_t(s.rowstart);
        pc.depth = s.depth;
        pc.grayscale = s.grayscale;
        pc.pixels_share_row = s.share_row;
        pc.two_byte_coordinates = true;
        pc.data_as_commands = s.data_as_commands;
        pc.sh1107_paging = s.sh1107;
        // The bus below takes both window commands from this configuration, so the engine and the
        // model cannot disagree about them.
        pc.column_command = s.sh1107 ? 0x10 : 0x2A;
        pc.row_command = s.sh1107 ? 0xB0 : 0x2B;
        // Call this once per test: TearDown frees the one panel that the pointer holds.
        panel = new zhost::RamWindowPanel(pc);
        d = busdisplay_busdisplay_obj_t{};
        d.base.type = &busdisplay_busdisplay_type;
        // The core gets the unrotated size together with the rotation and has to work out the
        // native layout itself, which is what the rotation test checks. The last argument is true
        // at 16 bits only.
        displayio_display_core_construct(&d.core, s.width, s.height, s.rotation, s.depth, s.grayscale, s.share_row, 1,
                                         false, s.depth == 16);
        displayio_display_bus_t &bus = d.bus;
        // The fakes ignore the object they are called with, so the display itself can fill the
        // place.
        bus.bus = OX_OBJ_FROM_PTR(&d);
        bus.bus_reset = fake_true;
        bus.bus_free = fake_true;
        bus.begin_transaction = fake_true;
        bus.send = fake_send;
        bus.end_transaction = fake_end;
        bus.ram_width = bus.ram_height = 256;
        bus.colstart = s.colstart;
        bus.rowstart = s.rowstart;
        bus.column_command = pc.column_command;
        bus.row_command = pc.row_command;
        bus.set_current_column_command = bus.set_current_row_command = NO_COMMAND;
        bus.data_as_commands = s.data_as_commands;
        bus.SH1107_addressing = s.sh1107;
        d.write_ram_command = 0x2C;
        d.backlight = ox_const_none;
        d.first_manual_refresh = true;
        d.native_ms_per_frame = 16;
    }

    // Needs a run() that has defined root. A failed assertion here leaves only this helper, and
    // the calling test goes on.
    void show_root() { ASSERT_TRUE(displayio_display_core_set_root_group(&d.core, displayio_group_native(global("root")))); }

    // Tests call this back to back and expect true each time, even when nothing has changed and
    // nothing is sent.
    bool refresh() { return common_hal_busdisplay_busdisplay_refresh(&d, -1, -1); }

    // The RAM-write runs of the log, as byte counts.
    std::vector<size_t> write_runs() {
        std::vector<size_t> runs;
        for (const std::string &line : panel->log()) {
            // Pixel data is logged as the command, a space, a plus sign and a byte count, so "2C
            // +2" adds 2. Lines without " +" are windows or bare commands and are skipped.
            size_t plus = line.find(" +");
            if (plus != std::string::npos) {
                runs.push_back(std::stoul(line.substr(plus + 2)));
            }
        }
        return runs;
    }

    busdisplay_busdisplay_obj_t d{};
};

// The scene of most tests: a 3-colour palette grid of 2 x 2 tiles over a
// blue background, a red rectangle and one white pixel.
const char *kScene =
    "import displayio\n"
    "p = displayio.Palette(4)\n"
    "p[0] = 0x0000FF\np[1] = 0xFF0000\np[2] = 0x00FF00\np[3] = 0xFFFFFF\n"
    "root = displayio.Group()\n"
    "bg = displayio.Bitmap(1, 1, 4)\n"
    "bgs = displayio.Group(scale=1000)\nbgs.append(displayio.TileGrid(bg, pixel_shader=p))\nroot.append(bgs)\n"
    "tiles = displayio.Bitmap(4, 2, 4)\n"
    "for x in range(4):\n"
    "    for y in range(2):\n"
    "        tiles[x, y] = 1 + x // 2\n"
    "grid = displayio.TileGrid(tiles, pixel_shader=p, width=3, height=2, tile_width=2, tile_height=2, x=10, y=20)\n"
    "grid[1] = 1\ngrid[3] = 1\n"
    "root.append(grid)\n"
    "rect = displayio.Bitmap(30, 8, 4)\nrect.fill(1)\n"
    "root.append(displayio.TileGrid(rect, pixel_shader=p, x=100, y=50))\n"
    "dot = displayio.Bitmap(1, 1, 4)\ndot[0] = 3\n"
    "pixel = displayio.TileGrid(dot, pixel_shader=p, x=5, y=7)\nroot.append(pixel)\n";

// Tests the layers from the top down, the reverse of the order in which kScene appends them, and
// ends at the blue background. It describes the scene before a test changes it.
uint32_t scene_color(int x, int y) {
    if (x == 5 && y == 7) {
        return 0xFFFFFF;
    }
    if (x >= 100 && x < 130 && y >= 50 && y < 58) {
        return 0xFF0000;
    }
    // The grid has 3 x 2 cells of 2 x 2 pixels from (10, 20), so it covers columns 10 to 15 and
    // rows 20 to 23.
    if (x >= 10 && x < 16 && y >= 20 && y < 24) {
        // Cells count row by row. Pixel (12, 21) lies in cell 0 * 3 + 1 = 1, which shows tile 1;
        // that tile is columns 2 and 3 of the bitmap, with value 1 + 2 // 2 = 2, green.
        int cell = ((y - 20) / 2) * 3 + (x - 10) / 2;
        int tile = (cell == 1 || cell == 3) ? 1 : 0;
        return tile == 0 ? 0xFF0000 : 0x00FF00;
    }
    return 0x0000FF;
}

// What a 16-bit panel shows of a colour (565 and back).
uint32_t via565(uint32_t c) {
    uint32_t r = (c >> 16) >> 3, g = ((c >> 8) & 0xFF) >> 2, b = (c & 0xFF) >> 3;
    // The top bits are repeated in the freed low bits, so 0xFF stays 0xFF and 0 stays 0, while a
    // red of 0x50 becomes 10 and comes back as 0x52. The scene's colours therefore pass unchanged.
    return (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
}

// Pixels are listed row by row, the order of panel->rgb(), so (x, y) is at index y * w + x.
std::vector<uint32_t> scene_picture(int w, int h) {
    std::vector<uint32_t> out;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            out.push_back(via565(scene_color(x, y)));
        }
    }
    return out;
}

TEST_F(RefreshTest, FullRefreshOf240x135PaintsTheSceneInOneRowBands) {
    ASSERT_EQ(run(kScene).type, nullptr);
    make_display({240, 135});
    show_root();
    ASSERT_TRUE(refresh());
    EXPECT_EQ(panel->rgb(), scene_picture(240, 135));
    std::vector<size_t> runs = write_runs();
    // A row takes 240 * 2 = 480 bytes and two rows would need 960, more than the 512-byte buffer,
    // hence one run per row. The parentheses matter: they mean 135 elements of 480, where braces
    // would make a list of two.
    EXPECT_EQ(runs, std::vector<size_t>(135, 480));
}

TEST_F(RefreshTest, OnePixelChangeSendsOnlyItsWindowAndOnePixel) {
    ASSERT_EQ(run(kScene).type, nullptr);
    make_display({240, 135});
    show_root();
    ASSERT_TRUE(refresh());
    panel->clear_log();
    // Runs with the names that kScene left behind, so dot is still the bitmap on display.
    ASSERT_EQ(run("dot[0] = 2\n").type, nullptr);
    ASSERT_TRUE(refresh());
    // Window ends are inclusive and each coordinate takes two bytes, so column 5 to column 5 is 00
    // 05 00 05. The write command is logged by itself first and then with its byte count.
    EXPECT_EQ(panel->log(), (std::vector<std::string>{"2A 00 05 00 05", "2B 00 07 00 07", "2C", "2C +2"}));
    // The log above adds up to 5 + 5 + 1 + 2 = 13 bytes.
    EXPECT_LE(panel->bytes_received(), 16u);
    std::vector<uint32_t> want = scene_picture(240, 135);
    want[7 * 240 + 5] = via565(0x00FF00);
    EXPECT_EQ(panel->rgb(), want);
    panel->clear_log();
    // With nothing changed since the last refresh, the call still succeeds but sends neither a
    // window nor a pixel.
    ASSERT_TRUE(refresh());
    EXPECT_TRUE(panel->log().empty());
}

TEST_F(RefreshTest, MovedGridSendsTheUnionWhenNearAndBothAreasWhenFar) {
    ASSERT_EQ(run(kScene).type, nullptr);
    make_display({240, 135});
    show_root();
    ASSERT_TRUE(refresh());
    panel->clear_log();
    ASSERT_EQ(run("grid.x = 12\n").type, nullptr);
    ASSERT_TRUE(refresh());
    // Union of x 10-15 and 12-17, rows 20-23: one window, one piece.
    EXPECT_EQ(panel->log().front(), "2A 00 0A 00 11");
    // Eight columns, four rows and two bytes per pixel make one run of 64 bytes.
    EXPECT_EQ(write_runs(), std::vector<size_t>{8 * 4 * 2});
    panel->clear_log();
    ASSERT_EQ(run("grid.x = 200\n").type, nullptr);
    ASSERT_TRUE(refresh());
    std::vector<std::string> windows;
    for (const std::string &line : panel->log()) {
        // rfind with position 0 matches only at the start of the line, so this keeps the column
        // windows and passes over the row windows and writes.
        if (line.rfind("2A", 0) == 0) {
            windows.push_back(line);
        }
    }
    // The new place first, then the old one; nothing in between.
    EXPECT_EQ(windows.front(), "2A 00 C8 00 CD");
    EXPECT_EQ(windows.back(), "2A 00 0C 00 11");
    // Each area is 6 x 4 pixels, 48 bytes. A union of columns 12 to 205 would have been 194 pixels
    // wide.
    EXPECT_EQ(write_runs(), (std::vector<size_t>{6 * 4 * 2, 6 * 4 * 2}));
}

// Layer pixel (lx, ly) of a w x h layout lands on the native panel at:
//   0: (lx, ly)   90: (W-1-ly, lx)   180: (W-1-lx, H-1-ly)   270: (ly, H-1-lx)
// where W x H is the native panel.
class RotationTest : public RefreshTest, public ::testing::WithParamInterface<int> {};

TEST_P(RotationTest, PanelShowsTheRotatedLayout) {
    int rotation = GetParam();
    ASSERT_EQ(run("import displayio\n"
                  "b = displayio.Bitmap(6, 4, 16)\n"
                  "for y in range(4):\n"
                  "    for x in range(6):\n"
                  "        b[x, y] = (x + 6 * y) % 16\n"
                  "p = displayio.Palette(16)\n"
                  "for i in range(16):\n"
                  "    p[i] = (i * 16) << 16 | (255 - i * 16) << 8 | (i * 40 % 256)\n"
                  "root = displayio.Group()\nroot.append(displayio.TileGrid(b, pixel_shader=p))\n")
                  .type,
              nullptr);
    make_display({6, 4, uint16_t(rotation)});
    show_root();
    ASSERT_TRUE(refresh());
    bool transposed = rotation == 90 || rotation == 270;
    int W = transposed ? 4 : 6, H = transposed ? 6 : 4;
    std::vector<uint32_t> want(size_t(W) * H, 0);
    for (int ly = 0; ly < 4; ly++) {
        for (int lx = 0; lx < 6; lx++) {
            int i = (lx + 6 * ly) % 16;
            // Repeats the palette formula of the program. These channels have values between 0 and
            // 255, unlike the scene's, so the loss of low bits shows here.
            uint32_t c = via565(uint32_t(i * 16) << 16 | uint32_t(255 - i * 16) << 8 | uint32_t(i * 40 % 256));
            int px = lx, py = ly;
            // At 90 degrees the native panel is 4 x 6, so layout pixel (0, 0) lands at (3, 0) and
            // (5, 3) at (0, 5). At 270 degrees (0, 0) lands at (0, 5).
            if (rotation == 90) {
                px = W - 1 - ly;
                py = lx;
            } else if (rotation == 180) {
                px = W - 1 - lx;
                py = H - 1 - ly;
            } else if (rotation == 270) {
                px = ly;
                py = H - 1 - lx;
            }
            want[size_t(py) * W + px] = c;
        }
    }
    EXPECT_EQ(panel->rgb(), want);
}

INSTANTIATE_TEST_SUITE_P(Rotations, RotationTest, ::testing::Values(0, 90, 180, 270));

// A row of more than 256 pixels at 16 bits (or 128 at 32, 170 at 24) does
// not fit the 512-byte buffer: pieces are cut along the row as well.
class WideRowTest : public RefreshTest, public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(WideRowTest, PiecesOfWideRowsFitTheBuffer) {
    auto [width, depth] = GetParam();
    ASSERT_EQ(run(kScene).type, nullptr);
    make_display({uint16_t(width), 60, 0, uint8_t(depth)});
    show_root();
    ASSERT_TRUE(refresh());
    size_t total = 0;
    for (size_t run_bytes : write_runs()) {
        EXPECT_LE(run_bytes, 512u);
        total += run_bytes;
    }
    // The exact total, together with the picture below, rules out pixels that are sent twice or
    // left out.
    EXPECT_EQ(total, size_t(width) * 60 * (depth / 8));
    std::vector<uint32_t> want;
    for (int y = 0; y < 60; y++) {
        for (int x = 0; x < width; x++) {
            // At 24 and 32 bits each channel keeps its eight bits, so the colour is compared
            // without the 565 rounding.
            want.push_back(depth == 16 ? via565(scene_color(x, y)) : scene_color(x, y));
        }
    }
    EXPECT_EQ(panel->rgb(), want);
}

// Each row is wider than one piece: 320 pixels at 16 bits exceed 256 by 64, 200 at 32 bits exceed
// 128 by 72, 240 at 24 bits exceed 170 by 70, and 130 at 32 bits exceed 128 by just 2.
INSTANTIATE_TEST_SUITE_P(Widths, WideRowTest,
                         ::testing::Values(std::make_pair(320, 16), std::make_pair(200, 32), std::make_pair(240, 24),
                                           std::make_pair(130, 32)));

// A 128 x 64 one-bit OLED with column pages (eight rows per byte), window
// commands as commands: bands are whole pages.
TEST_F(RefreshTest, OneBitColumnPagePanelShowsTheScene) {
    ASSERT_EQ(run("import displayio\n"
                  "p = displayio.Palette(2)\np[1] = 0xFFFFFF\n"
                  "b = displayio.Bitmap(128, 64, 2)\n"
                  "for i in range(64):\n"
                  "    b[i * 2, i] = 1\n"
                  "    b[5, i] = 1\n"
                  "root = displayio.Group()\nroot.append(displayio.TileGrid(b, pixel_shader=p))\n")
                  .type,
              nullptr);
    panel_setup s{128, 64, 0, 1, true, false, true};
    make_display(s);
    show_root();
    ASSERT_TRUE(refresh());
    std::vector<uint32_t> want(128 * 64, 0);
    for (int i = 0; i < 64; i++) {
        // The sloping line sets a different row bit in each byte it crosses, while column 5 fills
        // whole bytes. The slope uses even columns only, so the two never meet.
        want[size_t(i) * 128 + i * 2] = 0xFFFFFF;
        want[size_t(i) * 128 + 5] = 0xFFFFFF;
    }
    EXPECT_EQ(panel->rgb(), want);
    for (size_t run_bytes : write_runs()) {
        // A page has one byte per column, 128 in all, so a run that is no multiple of 128 would
        // have stopped inside a page.
        EXPECT_EQ(run_bytes % 128, 0u);
    }
}

TEST_F(RefreshTest, Sh1107PagingPanelShowsTheScene) {
    ASSERT_EQ(run("import displayio\n"
                  "p = displayio.Palette(2)\np[1] = 0xFFFFFF\n"
                  "b = displayio.Bitmap(64, 32, 2)\n"
                  "for i in range(32):\n"
                  "    b[63 - i, i] = 1\n"
                  "root = displayio.Group()\nroot.append(displayio.TileGrid(b, pixel_shader=p))\n")
                  .type,
              nullptr);
    panel_setup s{64, 32, 0, 1, true, false, true, true};
    make_display(s);
    show_root();
    ASSERT_TRUE(refresh());
    std::vector<uint32_t> want(64 * 32, 0);
    for (int i = 0; i < 32; i++) {
        // The line falls from the top right corner to column 32 in the last row, so a mirrored
        // picture would not match.
        want[size_t(i) * 64 + 63 - i] = 0xFFFFFF;
    }
    EXPECT_EQ(panel->rgb(), want);
}

TEST_F(RefreshTest, ColstartAndRowstartMoveTheWindowInRam) {
    ASSERT_EQ(run(kScene).type, nullptr);
    panel_setup s{240, 135};
    s.colstart = 40;
    s.rowstart = 53;
    make_display(s);
    show_root();
    ASSERT_TRUE(refresh());
    // Column 0 is sent as 40 (0x28) and column 239 as 279 (0x0117), which needs the high byte.
    EXPECT_EQ(panel->log().front(), "2A 00 28 01 17");
    EXPECT_EQ(panel->rgb(), scene_picture(240, 135));
}

TEST_F(RefreshTest, RefreshAllocatesNothing) {
    ASSERT_EQ(run(kScene).type, nullptr);
    make_display({240, 135});
    show_root();
    gc_info_t before, after;
    gc_info(&before);
    ASSERT_TRUE(refresh());
    ASSERT_EQ(run("dot[0] = 1\ngrid.x = 30\n").type, nullptr);
    // Taken again after the program has run, because the program may allocate. Only the partial
    // refresh lies between this reading and the next.
    gc_info(&before);
    ASSERT_TRUE(refresh());
    gc_info(&after);
    EXPECT_EQ(after.used, before.used);
    EXPECT_EQ(after.free, before.free);
}

// The area and pixel format go in; rows and columns are the expected size of one piece.
struct plan_case {
    uint8_t depth;
    bool share_row;
    int16_t width, height;
    uint16_t rows, columns;
};

TEST(PiecePlanTest, PiecesFitTheBufferAndKeepWholeBytes) {
    // At 16 bits, 100 x 2 pixels need 400 bytes and go as one piece. At 8 bits and width 100, five
    // rows make 500 bytes and a sixth would not fit. With eight rows per byte, 128 columns allow
    // four pages, 32 rows, while 600 columns exceed even one page and are cut at 512.
    const plan_case cases[] = {
        {16, true, 240, 135, 1, 240},  {16, true, 100, 2, 2, 100},   {16, true, 320, 240, 1, 256},
        {32, true, 200, 10, 1, 128},   {24, true, 240, 10, 1, 170},  {1, false, 128, 64, 32, 128},
        {1, false, 600, 64, 8, 512},   {1, true, 5000, 2, 1, 4096},  {8, true, 100, 100, 5, 100},
        {4, true, 2000, 3, 1, 1024},
    };
    for (const plan_case &c : cases) {
        _displayio_colorspace_t cs = {};
        cs.depth = c.depth;
        cs.bytes_per_cell = 1;
        cs.pixels_in_byte_share_row = c.share_row;
        // The right and bottom edges are exclusive, so a width of 100 gives 100 columns.
        displayio_area_t area = {0, 0, c.width, c.height, nullptr};
        busdisplay_piece_plan_t plan = busdisplay_plan_pieces(&cs, false, &area);
        EXPECT_EQ(plan.rows, c.rows) << int(c.depth) << " " << c.width;
        EXPECT_EQ(plan.columns, c.columns) << int(c.depth) << " " << c.width;
        // Counted in bits because pixels can be smaller than a byte: 32 * 128 * 1 is 4096, exactly
        // the limit, and 170 * 24 is 4080.
        uint32_t bits = uint32_t(plan.rows) * plan.columns * c.depth;
        EXPECT_LE(bits, 512u * 8);
    }
}

}  // namespace

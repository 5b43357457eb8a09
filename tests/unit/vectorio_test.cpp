// Vector shapes in the layout tree: pictures painted by the native layer
// compared with pictures computed here from each shape's definition, and
// the dirty areas a refresh would see.
#include <cstdint>
#include <functional>

#include "py/objtype.h"
#include "shared-module/vectorio/Circle.h"
#include "shared-module/vectorio/Polygon.h"
#include "shared-module/vectorio/VectorShape.h"
#include "tests/unit/displayio_fixture.h"

namespace {

// Builds small scenes in Python, paints them through the native layer and compares the pixels with
// a picture made from a plain inside test. The parameterised test crosses the listed shapes with
// the display orientations; the others look at single matters such as scaling, transparency, dirty
// areas or number ranges. Changes collect as dirty areas until displayio_group_finish_refresh, so
// a refresh test finishes one step before it looks at the next. BG marks the pixels that no layer
// has painted.
constexpr uint32_t BG = 0xDEAD;
constexpr uint32_t RED = 0xFF0000, BLUE = 0x0000FF;

// Runs ahead of a scene's own code, which can then use `p` and `root`. Index 0 is green, 1 red and
// 2 blue, so shapes drawn with color_index=1 are looked for as RED.
const char *kPalette =
    "import displayio, vectorio\n"
    "p = displayio.Palette(3)\n"
    "p[0] = 0x00FF00\np[1] = 0xFF0000\np[2] = 0x0000FF\n"
    "root = displayio.Group()\n";

using inside_fn = std::function<bool(int, int)>;

// Which layer pixel display pixel (px, py) shows under `t`, for transforms
// whose factors are +-1 (as a display's rotation builds them).
void display_to_layer(const displayio_buffer_transform_t &t, int px, int py, int *lx, int *ly) {
    // On a mirrored axis the origin is one past the last pixel, hence the - 1: with t.x = 9,
    // display column 0 gives 8 and column 8 gives 0.
    int along_x = t.dx > 0 ? px - t.x : t.x - 1 - px;
    // Both values are distances along display axes, and a transposed layer swaps them. Under
    // rotate_90 display pixel (0, 0) has 8 along x and 0 along y, which makes it layer pixel (0,
    // 8).
    int along_y = t.dy > 0 ? py - t.y : t.y - 1 - py;
    *lx = t.transpose_xy ? along_y : along_x;
    *ly = t.transpose_xy ? along_x : along_y;
}

// Maps each display pixel back to the layer and asks `inside` about it, so the expected picture
// does not depend on the native drawing. The pixels go row by row from the top left, the order in
// which paint returns them.
std::vector<uint32_t> picture(int w, int h, const displayio_buffer_transform_t &t, const inside_fn &inside,
                              uint32_t color) {
    std::vector<uint32_t> out;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            int lx, ly;
            display_to_layer(t, x, y, &lx, &ly);
            out.push_back(inside(lx, ly) ? color : BG);
        }
    }
    return out;
}

// Fields that are not parameters keep their values from null_transform.
displayio_buffer_transform_t transform(int32_t x, int32_t y, int32_t dx, int32_t dy, bool transpose) {
    displayio_buffer_transform_t t = null_transform;
    t.x = x;
    t.y = y;
    t.dx = dx;
    t.dy = dy;
    t.transpose_xy = transpose;
    return t;
}

// `inside` must describe the same pixels as the Python source in `shape`, position included. The
// two are written separately so that one checks the other.
struct shape_case {
    const char *name;
    const char *shape;  // appended to root as `s`; drawn with colour index 1 (red)
    inside_fn inside;   // in layer pixels
};

// Triangles whose diagonal is excluded: x * h + y * w < w * h.
bool triangle(int x, int y, int w, int h) { return x >= 0 && y >= 0 && x * h + y * w < w * h; }

// negative_points begins at (-2, -1) but is placed at (4, 2), so it covers the same pixels as
// triangle, starting at (2, 1). In transposed orientations the display shows only 7 layer columns,
// so circle_r3 loses its pixel at x = 7.
const shape_case kShapes[] = {
    {"circle_r1", "s = vectorio.Circle(pixel_shader=p, radius=1, x=4, y=3, color_index=1)\n",
     [](int x, int y) { return (x - 4) * (x - 4) + (y - 3) * (y - 3) <= 1; }},
    {"circle_r3", "s = vectorio.Circle(pixel_shader=p, radius=3, x=4, y=3, color_index=1)\n",
     [](int x, int y) { return (x - 4) * (x - 4) + (y - 3) * (y - 3) <= 9; }},
    {"rectangle", "s = vectorio.Rectangle(pixel_shader=p, width=5, height=2, x=1, y=2, color_index=1)\n",
     [](int x, int y) { return x >= 1 && x < 6 && y >= 2 && y < 4; }},
    {"triangle", "s = vectorio.Polygon(pixel_shader=p, points=[(0, 0), (5, 0), (0, 3)], x=2, y=1, color_index=1)\n",
     [](int x, int y) { return triangle(x - 2, y - 1, 5, 3); }},
    {"negative_points",
     "s = vectorio.Polygon(pixel_shader=p, points=[(-2, -1), (3, -1), (-2, 2)], x=4, y=2, color_index=1)\n",
     [](int x, int y) { return triangle(x - 2, y - 1, 5, 3); }},
};

// A factor of -1 goes with an origin at the far edge, 9 for x or 7 for y; with an origin of 0 the
// layer would fall off the display.
struct transform_case {
    const char *name;
    displayio_buffer_transform_t t;
};

// A 9 x 7 display in every orientation a display builds.
const transform_case kTransforms[] = {
    {"identity", transform(0, 0, 1, 1, false)},
    {"mirror_x", transform(9, 0, -1, 1, false)},
    {"mirror_y", transform(0, 7, 1, -1, false)},
    {"transpose", transform(0, 0, 1, 1, true)},
    {"rotate_90", transform(9, 0, -1, 1, true)},
    {"rotate_180", transform(9, 7, -1, -1, false)},
    {"rotate_270", transform(0, 7, 1, -1, true)},
};

constexpr int kTransformCount = int(sizeof kTransforms / sizeof kTransforms[0]);
constexpr int kShapeCount = int(sizeof kShapes / sizeof kShapes[0]);

class VectorioPaintTest : public DisplayioTest, public ::testing::WithParamInterface<int> {};

TEST_P(VectorioPaintTest, PictureMatchesTheShape) {
    // One test number holds both choices, shape * 7 + transform: 17 is shape 2 with transform 3,
    // rectangle_transpose.
    const shape_case &s = kShapes[GetParam() / kTransformCount];
    const transform_case &tc = kTransforms[GetParam() % kTransformCount];
    std::string src = std::string(kPalette) + s.shape + "root.append(s)\n";
    vm_raised r = run(src.c_str());
    ASSERT_EQ(r.type, nullptr) << r.message;
    displayio_group_t *root = displayio_group_native(global("root"));
    // Sets the orientation without a display. It has to come before painting and before the areas
    // are asked for, since both are compared in display pixels.
    displayio_group_update_transform(root, &tc.t);
    displayio_area_t area = {0, 0, 9, 7, nullptr};
    EXPECT_EQ(paint(root, rgb888_space(), area), picture(9, 7, tc.t, s.inside, RED));
    // Every pixel of the shape lies in an area the refresh will repaint.
    displayio_area_t *areas = displayio_group_get_refresh_areas(root, nullptr);
    // The check goes one way: a shape pixel outside all areas fails, while an area may be larger
    // than its shape.
    for (int y = 0; y < 7; y++) {
        for (int x = 0; x < 9; x++) {
            int lx, ly;
            display_to_layer(tc.t, x, y, &lx, &ly);
            bool listed = false;
            for (displayio_area_t *a = areas; a != nullptr; a = a->next) {
                // Areas are half-open, with x2 and y2 one past the last pixel.
                listed = listed || (x >= a->x1 && x < a->x2 && y >= a->y1 && y < a->y2);
            }
            EXPECT_TRUE(listed || !s.inside(lx, ly)) << "pixel " << x << "," << y << " in no dirty area";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, VectorioPaintTest, ::testing::Range(0, kShapeCount * kTransformCount),
                         [](const ::testing::TestParamInfo<int> &info) {
                             // Test names must be unique and made of letters, digits and
                             // underscores, so a new shape or transform needs a name of that kind.
                             return std::string(kShapes[info.param / kTransformCount].name) + "_" +
                                    kTransforms[info.param % kTransformCount].name;
                         });

class VectorioTest : public DisplayioTest {
protected:
    // ASSERT cannot be used in a function that returns a value, so a failed script is reported by
    // EXPECT and gives nullptr, which callers have to check before painting.
    displayio_group_t *scene(const char *setup) {
        std::string src = std::string(kPalette) + setup;
        vm_raised r = run(src.c_str());
        EXPECT_EQ(r.type, nullptr) << r.message;
        return r.type == nullptr ? root_group() : nullptr;
    }
    std::vector<uint32_t> paint_all(displayio_group_t *root, int w, int h) {
        // The casts are needed because braces do not allow an int to be narrowed.
        return paint(root, rgb888_space(), displayio_area_t{0, 0, int16_t(w), int16_t(h), nullptr});
    }
    static size_t count(const std::vector<uint32_t> &pixels, uint32_t color) {
        size_t n = 0;
        for (uint32_t p : pixels) {
            n += p == color;
        }
        return n;
    }
};

TEST_F(VectorioTest, CirclesOfRadiusOneAndTwoCoverFiveAndThirteenPixels) {
    displayio_group_t *root = scene(
        "root.append(vectorio.Circle(pixel_shader=p, radius=1, x=2, y=2, color_index=1))\n"
        "root.append(vectorio.Circle(pixel_shader=p, radius=2, x=8, y=2, color_index=2))\n");
    ASSERT_NE(root, nullptr);
    std::vector<uint32_t> got = paint_all(root, 12, 5);
    // With r = 1, x² + y² <= r² holds for the centre and its 4 neighbours; r = 2 adds 4 diagonal
    // pixels and 4 at distance 2, 13 in all. The circles lie apart, so neither hides pixels of the
    // other.
    EXPECT_EQ(count(got, RED), 5u);
    EXPECT_EQ(count(got, BLUE), 13u);
}

TEST_F(VectorioTest, GroupScaleMovesAShapeButKeepsItsSize) {
    displayio_group_t *root = scene(
        "g = displayio.Group(scale=2, x=1)\n"
        "g.append(vectorio.Rectangle(pixel_shader=p, width=2, height=1, x=3, y=1, color_index=1))\n"
        "root.append(g)\n");
    ASSERT_NE(root, nullptr);
    displayio_buffer_transform_t id = null_transform;
    // The position is scaled and the size is not: x starts at 1 + 2 * 3 = 7 and y at 2 * 1 = 2,
    // while the rectangle stays 2 x 1.
    EXPECT_EQ(paint_all(root, 12, 4), picture(12, 4, id, [](int x, int y) { return x >= 7 && x < 9 && y == 2; }, RED));
}

TEST_F(VectorioTest, TransparentColourShowsTheLayerBelow) {
    // From bottom to top: a bitmap of zeros shown green, a rectangle in the transparent index 1,
    // and a single pixel that names no color_index and takes index 0 of `q`, blue.
    displayio_group_t *root = scene(
        "b = displayio.Bitmap(4, 3, 3)\n"
        "root.append(displayio.TileGrid(b, pixel_shader=p))\n"
        "q = displayio.Palette(2)\nq[0] = 0x0000FF\nq.make_transparent(1)\n"
        "root.append(vectorio.Rectangle(pixel_shader=q, width=4, height=3, color_index=1))\n"
        "root.append(vectorio.Rectangle(pixel_shader=q, width=1, height=1, x=2, y=1))\n");
    ASSERT_NE(root, nullptr);
    displayio_buffer_transform_t id = null_transform;
    std::vector<uint32_t> want =
        picture(4, 3, id, [](int, int) { return true; }, 0x00FF00);
    // Row 1, column 2 in a picture 4 pixels wide.
    want[1 * 4 + 2] = BLUE;
    EXPECT_EQ(paint_all(root, 4, 3), want);
}

TEST_F(VectorioTest, AnOpaqueShapeCoveringTheAreaStopsLowerLayers) {
    // The child appended later lies on top, so red has to win over blue.
    displayio_group_t *root = scene(
        "root.append(vectorio.Rectangle(pixel_shader=p, width=4, height=4, color_index=2))\n"
        "root.append(vectorio.Rectangle(pixel_shader=p, width=4, height=4, color_index=1))\n");
    ASSERT_NE(root, nullptr);
    bool complete = false;
    std::vector<uint32_t> got =
        paint(root, rgb888_space(), displayio_area_t{1, 1, 3, 3, nullptr}, BG, &complete);
    EXPECT_TRUE(complete);
    EXPECT_EQ(got, std::vector<uint32_t>(4, RED));
    // The area now reaches past the rectangles, which cover 4 of its 16 pixels, so the layers
    // below would still have something to paint.
    got = paint(root, rgb888_space(), displayio_area_t{2, 2, 6, 6, nullptr}, BG, &complete);
    EXPECT_FALSE(complete);
}

TEST_F(VectorioTest, MovesRefreshTheUnionOrBothAreasAndEqualValuesNothing) {
    displayio_group_t *root = scene("c = vectorio.Circle(pixel_shader=p, radius=2, x=10, y=10)\nroot.append(c)\n");
    ASSERT_NE(root, nullptr);
    // The area reaches radius + 1 from the centre, with the far edges exclusive: 10 - 3 = 7 and 10
    // + 3 = 13.
    EXPECT_EQ(dirty(root), (std::vector<std::string>{"7,7,13,13"}));
    displayio_group_finish_refresh(root);
    EXPECT_TRUE(dirty(root).empty());
    // Storing the values it already has must not cause a repaint.
    ASSERT_EQ(run("c.x = 10\nc.location = (10, 10)\n").type, nullptr);
    EXPECT_TRUE(dirty(root).empty());
    ASSERT_EQ(run("c.x = 11\n").type, nullptr);
    // The old area, x 7 to 13, and the new one, 8 to 14, overlap and are joined into one.
    EXPECT_EQ(dirty(root), (std::vector<std::string>{"7,7,14,13"}));
    displayio_group_finish_refresh(root);
    ASSERT_EQ(run("c.x = 100\n").type, nullptr);
    // The two places are far apart, so they are listed separately instead of as one area spanning
    // the gap.
    EXPECT_EQ(dirty(root), (std::vector<std::string>{"8,7,14,13", "97,7,103,13"}));
    displayio_group_finish_refresh(root);
    ASSERT_EQ(run("c.radius = 1\n").type, nullptr);
    // The smaller circle needs only 98,8,102,12, but the old area has to be repainted to erase the
    // former rim.
    EXPECT_EQ(dirty(root), (std::vector<std::string>{"97,7,103,13"}));
}

TEST_F(VectorioTest, RemovingOrHidingAShapeRepaintsWhereItWas) {
    displayio_group_t *root = scene(
        "g = displayio.Group()\nroot.append(g)\n"
        "r = vectorio.Rectangle(pixel_shader=p, width=3, height=2, x=4, y=5, color_index=1)\ng.append(r)\n");
    ASSERT_NE(root, nullptr);
    // Finishes the first drawing, so that the area listed next comes from hiding the group.
    displayio_group_finish_refresh(root);
    ASSERT_EQ(run("g.hidden = True\n").type, nullptr);
    EXPECT_EQ(dirty(root), (std::vector<std::string>{"4,5,7,7"}));
    EXPECT_EQ(paint_all(root, 8, 8), std::vector<uint32_t>(64, BG));
    displayio_group_finish_refresh(root);
    // The shape is shown again and removed with no refresh in between, and the place it would have
    // taken is still listed.
    ASSERT_EQ(run("g.hidden = False\ng.remove(r)\n").type, nullptr);
    EXPECT_EQ(dirty(root), (std::vector<std::string>{"4,5,7,7"}));
    EXPECT_EQ(paint_all(root, 8, 8), std::vector<uint32_t>(64, BG));
}

// A palette change alone used to be listed on every later refresh: the
// finished refresh did not finish the palette's own.
TEST_F(VectorioTest, ShaderChangesRepaintTheShapeOnce) {
    displayio_group_t *root = scene(
        "r = vectorio.Rectangle(pixel_shader=p, width=2, height=2, x=1, y=1, color_index=2)\nroot.append(r)\n");
    ASSERT_NE(root, nullptr);
    displayio_group_finish_refresh(root);
    EXPECT_TRUE(dirty(root).empty());
    // The shape itself is not touched; a change in the palette it draws with is enough to list its
    // area.
    ASSERT_EQ(run("p[2] = 0x123456\n").type, nullptr);
    EXPECT_EQ(dirty(root), (std::vector<std::string>{"1,1,3,3"}));
    displayio_group_finish_refresh(root);
    EXPECT_TRUE(dirty(root).empty());
    // A converter takes the colour index itself as the RGB colour.
    ASSERT_EQ(run("r.pixel_shader = displayio.ColorConverter()\nr.color_index = 0x00FF\n").type, nullptr);
    EXPECT_EQ(dirty(root), (std::vector<std::string>{"1,1,3,3"}));
    displayio_buffer_transform_t id = null_transform;
    EXPECT_EQ(paint_all(root, 4, 4),
              picture(4, 4, id, [](int x, int y) { return x >= 1 && x < 3 && y >= 1 && y < 3; }, BLUE));
}

// Radii, areas and colour indices used to be 16-bit or squared in 32 bits:
// r * r wrapped for radius 65535, the area (-65536 .. 65536) wrapped to
// nothing, and color_index 65535 stored as 65535 + 1 = 0 drew nothing.
TEST_F(VectorioTest, LargeRadiiAreasAndColourIndicesDoNotWrap) {
    displayio_group_t *root =
        scene("c = vectorio.Circle(pixel_shader=p, radius=65535, color_index=1)\nroot.append(c)\n"
              "r = vectorio.Rectangle(pixel_shader=p, width=1, height=1, color_index=65535)\n");
    ASSERT_NE(root, nullptr);
    // All 64 pixels lie far inside the radius. `r` is not appended to root, so it is queried below
    // but never painted.
    EXPECT_EQ(paint_all(root, 8, 8), std::vector<uint32_t>(64, RED));
    // (45000, 45000) from the centre lies outside the diamond |x| + |y| <= r
    // but inside the circle: 2 * 45000² <= 65535².
    ASSERT_EQ(run("c.location = (-20000, -20000)\n"
                  "result = (c.contains(25000, 25000), c.contains(26500, 26500), r.contains(0, 0), r.color_index)\n")
                  .type,
              nullptr);
    // The second point is 46500 from the centre on both axes, and 2 * 46500² = 4324500000 is past
    // 65535², so it is outside. In 32 bits that sum would wrap to about 29.5 million and count as
    // inside.
    vm_raised checked = run("assert result == (True, False, True, 65535), result\n");
    EXPECT_EQ(checked.type, nullptr) << checked.message;
    // A 32767-pixel radius: the far corner is outside, the edge midpoints in.
    checked = run("c.location = (0, 0)\nc.radius = 32767\n"
                  "assert not c.contains(32000, 32000)\nassert c.contains(0, 32767)\n");
    EXPECT_EQ(checked.type, nullptr) << checked.message;
}

// The number of coordinates used to be 16-bit: 32768 points (65536
// coordinates) wrapped to none and the polygon vanished.
TEST_F(VectorioTest, PolygonsOfMoreThan32767PointsKeepThemAll) {
    // A small triangle at first; the long list replaces its points through the native call below.
    displayio_group_t *root =
        scene("s = vectorio.Polygon(pixel_shader=p, points=[(0, 0), (1, 0), (0, 1)], color_index=1)\n"
              "root.append(s)\n");
    ASSERT_NE(root, nullptr);
    // A 6 x 4 rectangle whose top edge runs through 32770 points.
    std::vector<int16_t> coordinates;
    for (int i = 0; i < 32770; i++) {
        // Integer division spreads x from 0 to 6, reaching 6 at the last point, so thousands of
        // neighbouring points coincide and the edges between them have no length.
        coordinates.push_back(int16_t(i * 6 / 32769));
        coordinates.push_back(0);
    }
    // Adds the corners (6, 4) and (0, 4), which makes 32772 points or 65544 coordinates. A 16-bit
    // count would be left with 8 of those.
    for (int16_t c : {6, 4, 0, 4}) {
        coordinates.push_back(c);
    }
    auto *polygon = OX_OBJ_TO_PTR<vectorio_polygon_t>(global("s"));
    // The length counts coordinates, two for each point.
    common_hal_vectorio_polygon_set_points(polygon, coordinates.data(), uint32_t(coordinates.size()));
    displayio_buffer_transform_t id = null_transform;
    EXPECT_EQ(paint_all(root, 8, 6), picture(8, 6, id, [](int x, int y) { return x < 6 && y < 4; }, RED));
    // An empty list is accepted, and nothing of the old shape may stay on the display.
    common_hal_vectorio_polygon_set_points(polygon, nullptr, 0);
    EXPECT_EQ(paint_all(root, 8, 6), std::vector<uint32_t>(48, BG));
}

TEST_F(VectorioTest, AShapeAcceptsOneParentOnly) {
    ASSERT_NE(scene("s = vectorio.Circle(pixel_shader=p, radius=1)\n"), nullptr);
    auto *circle = OX_OBJ_TO_PTR<vectorio_circle_t>(global("s"));
    // Creating the circle has already set its parent, which is why the call below must raise.
    ASSERT_EQ(circle->on_dirty.obj, circle->draw_protocol_instance);
    vm_raised r = vm_catch([&] {
        vectorio_event_set_parent(&circle->on_dirty, circle->draw_protocol_instance,
                                  common_hal_vectorio_vector_shape_set_dirty);
    });
    EXPECT_EQ(r.type, &ox_type_TypeError);
    EXPECT_EQ(r.message, "can only have one parent");
}

}  // namespace

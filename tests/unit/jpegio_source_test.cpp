// Which sources JpegDecoder closes: one it opened itself (from a path) is
// closed when decoding ends, also when the picture is refused; a stream the
// program handed over is left open for its owner. The native layer is
// driven directly with in-memory streams standing in for a file so that
// the stream's state can be read back from Python.
#include <gtest/gtest.h>

#include "py/objstr.h"
#include "shared-module/jpegio/JpegDecoder.h"
#include "tests/unit/displayio_fixture.h"
#include "tests/unit/image_fixture.h"

namespace {

class JpegioSourceTest : public DisplayioTest {
protected:
    void SetUp() override {
        DisplayioTest::SetUp();
        std::vector<uint8_t> grey = read_image_fixture("scene_grey.jpg");
        std::vector<uint8_t> progressive = read_image_fixture("scene_progressive.jpg");
        ASSERT_EQ(vm_catch([&] {
                      store("GREY", ox_obj_new_bytes(grey.data(), grey.size()));
                      store("PROGRESSIVE", ox_obj_new_bytes(progressive.data(), progressive.size()));
                      auto *d = ox_obj_malloc<jpegio_jpegdecoder_obj_t>(&jpegio_jpegdecoder_type);
                      common_hal_jpegio_jpegdecoder_construct(d);
                      store("decoder", OX_OBJ_FROM_PTR(d));
                  }).type,
                  nullptr);
        ASSERT_EQ(run("import io, displayio\nbmp = displayio.Bitmap(53, 37, 65536)\n").type, nullptr);
    }

    void store(const char *name, ox_obj_t value) {
        ox_obj_dict_store(globals, OX_OBJ_NEW_QSTR(qstr_from_str(name)), value);
    }

    jpegio_jpegdecoder_obj_t *decoder() { return OX_OBJ_TO_PTR<jpegio_jpegdecoder_obj_t>(global("decoder")); }

    void decode_all() {
        bitmaptools_rect_t whole = {0, 0, 53, 37};
        common_hal_jpegio_jpegdecoder_decode_into(decoder(), OX_OBJ_TO_PTR<displayio_bitmap_t>(global("bmp")), 0, 0,
                                                  0, whole, 0, true, 0, true);
    }

    // "open" or "closed", as reading the stream shows it.
    std::string state_of(const char *stream) {
        std::string src = std::string("try:\n    ") + stream + ".read(1)\n    state = 'open'\n" +
                          "except ValueError:\n    state = 'closed'\n";
        EXPECT_EQ(run(src.c_str()).type, nullptr);
        return vm_print_to_string(global("state"), PRINT_STR);
    }
};

TEST_F(JpegioSourceTest, ASourceOpenedHereIsClosedWhenDecodingEnds) {
    ASSERT_EQ(run("own = io.BytesIO(GREY)\ntheirs = io.BytesIO(GREY)\n").type, nullptr);
    ASSERT_EQ(vm_catch([&] {
                  common_hal_jpegio_jpegdecoder_set_source_file(decoder(), global("own"), true);
                  decode_all();
              }).type,
              nullptr);
    EXPECT_EQ(state_of("own"), "closed");
    EXPECT_FALSE(common_hal_jpegio_jpegdecoder_is_open(decoder()));

    ASSERT_EQ(vm_catch([&] {
                  common_hal_jpegio_jpegdecoder_set_source_file(decoder(), global("theirs"), false);
                  decode_all();
              }).type,
              nullptr);
    EXPECT_EQ(state_of("theirs"), "open");
}

TEST_F(JpegioSourceTest, ARefusedPictureClosesItsOwnSourceToo) {
    ASSERT_EQ(run("own = io.BytesIO(PROGRESSIVE)\n").type, nullptr);
    vm_raised r = vm_catch([&] { common_hal_jpegio_jpegdecoder_set_source_file(decoder(), global("own"), true); });
    EXPECT_EQ(r.type, &ox_type_RuntimeError);
    EXPECT_EQ(r.message, "Unsupported JPEG (may be progressive)");
    EXPECT_EQ(state_of("own"), "closed");

    // Opening a second source before decoding the first closes the first.
    ASSERT_EQ(run("first = io.BytesIO(GREY)\nsecond = io.BytesIO(GREY)\n").type, nullptr);
    ASSERT_EQ(vm_catch([&] {
                  common_hal_jpegio_jpegdecoder_set_source_file(decoder(), global("first"), true);
                  common_hal_jpegio_jpegdecoder_set_source_file(decoder(), global("second"), true);
              }).type,
              nullptr);
    EXPECT_EQ(state_of("first"), "closed");
    EXPECT_EQ(state_of("second"), "open");
}

}  // namespace

// PNG images of panel pictures, written with libpng.
#include <host/display_panels.h>

#include <png.h>
#include <stdio.h>
#include <unistd.h>

namespace zhost {

namespace {

// Encodes 0xRRGGBB pixels as an 8-bit RGB PNG in memory, then optionally saves it to disk. libpng
// hands its output to this callback in pieces, which are appended to the string registered as its
// I/O pointer. Saving goes through a temporary file that is renamed once complete.
void append_bytes(png_structp png, png_bytep data, png_size_t len) {
    static_cast<std::string *>(png_get_io_ptr(png))->append(reinterpret_cast<const char *>(data), len);
}

// Supplied because libpng's default flush would treat the I/O pointer as a FILE.
void no_flush(png_structp) {}

}  // namespace

std::string display_png_bytes(uint16_t width, uint16_t height, const std::vector<uint32_t> &rgb) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // libpng reports errors by jumping back here, so failures during encoding end in this cleanup
    // and an empty string. The null test comes first to keep png_jmpbuf off a null png.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return std::string();
    }
    png_set_write_fn(png, &out, append_bytes, no_flush);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(size_t(width) * 3);
    for (uint32_t y = 0; y < height; y++) {
        for (uint32_t x = 0; x < width; x++) {
            // rgb must hold width * height entries, row by row from the top.
            uint32_t c = rgb[size_t(y) * width + x];
            row[x * 3] = png_byte(c >> 16);
            row[x * 3 + 1] = png_byte(c >> 8);
            row[x * 3 + 2] = png_byte(c);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

bool display_png_write(const std::string &path, uint16_t width, uint16_t height, const std::vector<uint32_t> &rgb) {
    const std::string bytes = display_png_bytes(width, height, rgb);
    if (bytes.empty()) {
        return false;
    }
    const std::string temporary = path + ".tmp";
    FILE *f = fopen(temporary.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so the file is closed even after a short write, and its result counts
    // because buffered data may fail to reach the disk only then.
    ok = fclose(f) == 0 && ok;
    // Renaming last means a failed write leaves any earlier image at path untouched.
    if (!ok || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace zhost

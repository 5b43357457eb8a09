// Colour conversion. The formulas are integer-only except the dither noise,
// whose single-precision scaling is part of its definition.
#include "shared-module/displayio/ColorConverter.h"

#include <algorithm>

#include "py/runtime.h"

namespace {

// Turns colours from several input formats into panel pixel values, remembering one result to
// speed up runs of equal pixels. displayio_colorconverter_convert filters out the transparent
// colour, tries the cache, widens the pixel to RGB888 and calls displayio_convert_color, which
// adds optional dither noise and selects a packing from the colorspace's flags and depth. The
// compute functions take RGB888 and derive brightness, chroma or hue, from which palette indexes
// are chosen. Settings and cache share the converter object, so it must be constructed first and a
// conversion may write to it.
inline uint8_t red(uint32_t c) { return uint8_t(c >> 16); }
inline uint8_t green(uint32_t c) { return uint8_t(c >> 8); }
inline uint8_t blue(uint32_t c) { return uint8_t(c); }

// A hue within 10 steps of `target` on the 240-step circle.
bool hue_near(uint8_t hue, uint8_t target) {
    int diff = int(hue) - int(target);
    return (diff >= -10 && diff <= 10) || diff <= -220 || diff >= 220;
}

// Repeats the top bits at the low end so 5 bits span the full 8-bit range: 31 gives 248 | 7 = 255,
// and 16 gives 128 | 4 = 132.
inline uint32_t expand5(uint32_t v) { return (v << 3) | (v >> 2); }

uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) { return (r << 16) | (g << 8) | b; }

// The input colour as RGB888, from the converter's input colour space.
uint32_t expand_to_rgb888(uint8_t colorspace, uint32_t pixel) {
    // Byte order is undone first so that swapped formats can share the unpacking cases below:
    // 0x00F8 becomes 0xF800, which is pure red in RGB565.
    switch (colorspace) {
        case DISPLAYIO_COLORSPACE_RGB565_SWAPPED:
        case DISPLAYIO_COLORSPACE_RGB555_SWAPPED:
        case DISPLAYIO_COLORSPACE_BGR565_SWAPPED:
        case DISPLAYIO_COLORSPACE_BGR555_SWAPPED: pixel = ((pixel & 0xFF) << 8) | ((pixel >> 8) & 0xFF); break;
        default: break;
    }
    switch (colorspace) {
        case DISPLAYIO_COLORSPACE_RGB565:
        case DISPLAYIO_COLORSPACE_RGB565_SWAPPED:
            // The low bits stay zero here, so 0xFFFF widens to 0xF8FCF8. Packing that as RGB565
            // drops the same bits and gives 0xFFFF back.
            return rgb(((pixel >> 11) & 0x1F) << 3, ((pixel >> 5) & 0x3F) << 2, (pixel & 0x1F) << 3);
        case DISPLAYIO_COLORSPACE_RGB555:
        case DISPLAYIO_COLORSPACE_RGB555_SWAPPED:
            return rgb(expand5((pixel >> 10) & 0x1F), expand5((pixel >> 5) & 0x1F), expand5(pixel & 0x1F));
        case DISPLAYIO_COLORSPACE_BGR565:
        case DISPLAYIO_COLORSPACE_BGR565_SWAPPED:
            return rgb((pixel & 0x1F) << 3, ((pixel >> 5) & 0x3F) << 2, ((pixel >> 11) & 0x1F) << 3);
        case DISPLAYIO_COLORSPACE_BGR555:
        case DISPLAYIO_COLORSPACE_BGR555_SWAPPED:
            return rgb(expand5(pixel & 0x1F), expand5((pixel >> 5) & 0x1F), expand5((pixel >> 10) & 0x1F));
        case DISPLAYIO_COLORSPACE_L8: {
            uint32_t l = pixel & 0xFF;
            return rgb(l, l, l);
        }
        default: return pixel;
    }
}

// Without the cap, 250 + 7 = 257 would carry into the neighbouring channel when rgb() packs the
// result.
uint32_t add_capped(uint32_t channel, uint32_t noise) { return std::min<uint32_t>(channel + noise, 255); }

uint32_t dither_color(const _displayio_colorspace_t *colorspace, const displayio_input_pixel_t *input,
                      uint32_t color) {
    // Noise depends on the tile position alone, so repainting a pixel repeats it. The offsets of
    // 33 give the three channels separate samples.
    uint32_t nr = displayio_colorconverter_dither_noise_2(input->tile_x, input->tile_y);
    uint32_t ng = displayio_colorconverter_dither_noise_2(input->tile_x + 33, input->tile_y);
    uint32_t nb = displayio_colorconverter_dither_noise_2(input->tile_x, input->tile_y + 33);
    uint32_t mr, mg, mb;
    // These masks cover the bits that 5-6-5 packing discards, so noise raises a channel by at most
    // one output step.
    if (colorspace->depth == 16) {
        mr = 7;
        mg = 3;
        mb = 7;
    } else {
        // Below 8 bits the mask covers what lies under the kept bits: depth 4 gives 0x0F, depth 1
        // gives 0x7F. From depth 8 up it is zero, which also avoids shifting by 32 at depth 32.
        mr = mg = mb = colorspace->depth >= 8 ? 0 : (0xFFu >> colorspace->depth);
    }
    return rgb(add_capped(red(color), nr & mr), add_capped(green(color), ng & mg), add_capped(blue(color), nb & mb));
}

}  // namespace

uint32_t displayio_colorconverter_dither_noise_1(uint32_t n) {
    n ^= n >> 13;
    // The unsigned arithmetic wraps modulo 2^32 by design of the type; the mask keeps 31 bits,
    // matching the division by 2^31 below.
    uint32_t m = (n * (n * n * 60493u + 19990303u) + 1376312589u) & 0x7FFFFFFFu;
    float unit = float(m) * (1.0f / 2147483648.0f);
    return uint32_t(unit * 255.0f);
}

uint32_t displayio_colorconverter_dither_noise_2(uint32_t x, uint32_t y) {
    return displayio_colorconverter_dither_noise_1(x + y * 0xFFFF);
}

uint16_t displayio_colorconverter_compute_rgb565(uint32_t c) {
    // Keeps the top 5, 6 and 5 bits: 0xFF8040 gives 31, 32 and 8, packed as 0xFC08.
    return uint16_t(((red(c) >> 3) << 11) | ((green(c) >> 2) << 5) | (blue(c) >> 3));
}

uint8_t displayio_colorconverter_compute_rgb332(uint32_t c) {
    return uint8_t(((red(c) >> 5) << 5) | ((green(c) >> 5) << 2) | (blue(c) >> 6));
}

uint8_t displayio_colorconverter_compute_rgbd(uint32_t c) {
    // The top bit of red, green and blue lands in bits 3, 2 and 1, with bit 0 clear: 0xFF0080
    // gives 8 + 2 = 10.
    return uint8_t(((red(c) >> 7) << 3) | ((green(c) >> 7) << 2) | ((blue(c) >> 7) << 1));
}

uint8_t displayio_colorconverter_compute_luma(uint32_t c) {
    // The weights add up to 255, so a grey keeps its level (100 gives 25500 / 255 = 100) and the
    // result fits a byte.
    return uint8_t((19u * red(c) + 182u * green(c) + 54u * blue(c)) / 255u);
}

uint8_t displayio_colorconverter_compute_chroma(uint32_t c) {
    uint8_t r = red(c), g = green(c), b = blue(c);
    return uint8_t(std::max({r, g, b}) - std::min({r, g, b}));
}

uint8_t displayio_colorconverter_compute_hue(uint32_t c) {
    int r = red(c), g = green(c), b = blue(c);
    int max = std::max({r, g, b});
    int chroma = max - std::min({r, g, b});
    // A grey has no hue, and its zero chroma would be a divisor below. The 0 returned is also the
    // hue of pure red, so callers test chroma separately.
    if (chroma == 0) {
        return 0;
    }
    int hue;
    if (max == r) {
        // The circle has 240 steps, with red at 0, green at 80 and blue at 160. This sector runs
        // from -40 to 40, so negatives wrap below: 0xFF0080 gives -128 * 40 / 255 = -20, stored as
        // 220.
        hue = ((g - b) * 40 / chroma) % 240;
    } else if (max == g) {
        hue = (b - r + 2 * chroma) * 40 / chroma;
    } else {
        hue = (r - g + 4 * chroma) * 40 / chroma;
    }
    if (hue < 0) {
        hue += 240;
    }
    return uint8_t(hue);
}

uint8_t displayio_colorconverter_compute_sixcolor(uint32_t c) {
    // Weakly coloured pixels count as grey and become 0 or 1, split at luma 128.
    if (displayio_colorconverter_compute_chroma(c) < 64) {
        return uint8_t(displayio_colorconverter_compute_luma(c) >> 7);
    }
    uint8_t hue = displayio_colorconverter_compute_hue(c);
    // Pure red (hue 0) gives 3, yellow (40) gives 2, green (80) gives 6 and blue (160) gives 5.
    // Red straddles the wrap point, so the first and last bands return the same index.
    if (hue < 10) {
        return 3;
    }
    if (hue < 63) {
        return 2;
    }
    if (hue < 127) {
        return 6;
    }
    if (hue < 212) {
        return 5;
    }
    return 3;
}

uint8_t displayio_colorconverter_compute_sevencolor(uint32_t c) {
    if (displayio_colorconverter_compute_chroma(c) < 64) {
        return uint8_t(displayio_colorconverter_compute_luma(c) >> 7);
    }
    uint8_t hue = displayio_colorconverter_compute_hue(c);
    if (hue < 10) {
        return 4;
    }
    // This band has no counterpart in the six-colour mapping: 0xFF8000 has hue 128 * 40 / 255 = 20
    // and gives 6. The other indexes differ as well, so the two tables are not interchangeable.
    if (hue <= 30) {
        return 6;
    }
    if (hue < 63) {
        return 5;
    }
    if (hue < 127) {
        return 2;
    }
    if (hue < 212) {
        return 3;
    }
    return 4;
}

void displayio_colorconverter_compute_tricolor(const _displayio_colorspace_t *colorspace, uint8_t pixel_hue,
                                               uint32_t *color) {
    // Without grayscale the result is a plain flag, 1 near the hue and 0 elsewhere. With grayscale
    // a match becomes 0 and other pixels keep the luma value passed in.
    if (hue_near(pixel_hue, colorspace->tricolor_hue)) {
        *color = colorspace->grayscale ? 0 : 1;
    } else if (!colorspace->grayscale) {
        *color = 0;
    }
}

void displayio_colorconverter_compute_fourcolor(const _displayio_colorspace_t *colorspace, uint8_t pixel_hue,
                                                uint32_t *color) {
    if (hue_near(pixel_hue, colorspace->tricolor_hue)) {
        *color = 2;
    }
    // Tested second, so this hue wins when both match. With no match the caller's value stays.
    if (hue_near(pixel_hue, colorspace->fourcolor_hue)) {
        *color = 3;
    }
}

void displayio_convert_color(const _displayio_colorspace_t *colorspace, bool dither,
                             const displayio_input_pixel_t *input, displayio_output_pixel_t *output) {
    uint32_t color = input->pixel;
    if (dither) {
        color = dither_color(colorspace, input, color);
    }
    output->opaque = true;
    if (colorspace->depth == 16) {
        uint16_t packed = displayio_colorconverter_compute_rgb565(color);
        if (colorspace->reverse_bytes_in_word) {
            packed = uint16_t((packed >> 8) | (packed << 8));
        }
        output->pixel = packed;
        return;
    }
    if (colorspace->tricolor || colorspace->fourcolor) {
        // Keeps the top `depth` bits of luma: depth 2 turns 200 into 3. The depth must not exceed
        // 8 here, or the shift count would go negative.
        uint32_t value = displayio_colorconverter_compute_luma(color) >> (8 - colorspace->depth);
        bool chromatic = displayio_colorconverter_compute_chroma(color) > 16;
        uint8_t hue = displayio_colorconverter_compute_hue(color);
        if (colorspace->tricolor) {
            if (chromatic) {
                displayio_colorconverter_compute_tricolor(colorspace, hue, &value);
            } else if (!colorspace->grayscale) {
                value = 0;
            }
        } else {
            // At depth 2 this leaves 0 or 1 for luma, keeping 2 and 3 free for the two hues.
            value >>= 1;
            if (chromatic) {
                displayio_colorconverter_compute_fourcolor(colorspace, hue, &value);
            }
        }
        output->pixel = value;
        return;
    }
    if (colorspace->grayscale && colorspace->depth <= 8) {
        uint32_t luma = displayio_colorconverter_compute_luma(color);
        // Takes `depth` bits of luma starting at grayscale_bit: with depth 2 and bit 6, 200 gives
        // 3.
        output->pixel = (luma >> colorspace->grayscale_bit) & ((1u << colorspace->depth) - 1);
        return;
    }
    switch (colorspace->depth) {
        case 4:
            output->pixel = colorspace->sixcolor     ? displayio_colorconverter_compute_sixcolor(color)
                            : colorspace->sevencolor ? displayio_colorconverter_compute_sevencolor(color)
                                                     : displayio_colorconverter_compute_rgbd(color);
            return;
        case 8: output->pixel = displayio_colorconverter_compute_rgb332(color); return;
        case 24:
        case 32: output->pixel = color; return;
        // An unsupported depth is reported as not opaque, and output->pixel is left unwritten.
        default: output->opaque = false; return;
    }
}

void common_hal_displayio_colorconverter_construct(displayio_colorconverter_t *self, bool dither,
                                                   displayio_colorspace_t input_colorspace) {
    self->dither = dither;
    self->input_colorspace = input_colorspace;
    self->output_colorspace = _displayio_colorspace_t{};
    self->output_colorspace.depth = 16;
    self->transparent_color = NO_TRANSPARENT_COLOR;
    // A null colorspace matches no real one, so the first conversion misses the cache even for
    // pixel 0.
    self->cached_colorspace = nullptr;
    self->cached_input_pixel = 0;
    self->cached_output_color = 0;
}

uint32_t common_hal_displayio_colorconverter_convert(displayio_colorconverter_t *self, uint32_t color) {
    // The tile position is zero, so with dithering on, a given colour gets the same noise on
    // repeated calls.
    displayio_input_pixel_t input = {color, 0, 0, 0, 0, 0};
    displayio_output_pixel_t output = {0, true};
    displayio_colorconverter_convert(self, &self->output_colorspace, &input, &output);
    return output.opaque ? output.pixel : 0;
}

void common_hal_displayio_colorconverter_set_dither(displayio_colorconverter_t *self, bool dither) {
    // The cache needs no flush: convert neither reads nor fills it while dithering.
    self->dither = dither;
}

bool common_hal_displayio_colorconverter_get_dither(displayio_colorconverter_t *self) { return self->dither; }

void common_hal_displayio_colorconverter_make_transparent(displayio_colorconverter_t *self, uint32_t color) {
    // Setting the same colour twice raises too; make_opaque has to come first.
    if (self->transparent_color != NO_TRANSPARENT_COLOR) {
        ox_raise_RuntimeError(OX_ERROR_TEXT("Only one color can be transparent at a time"));
    }
    self->transparent_color = color;
}

void common_hal_displayio_colorconverter_make_opaque(displayio_colorconverter_t *self, uint32_t color) {
    (void)color;
    self->transparent_color = NO_TRANSPARENT_COLOR;
}

void displayio_colorconverter_convert(displayio_colorconverter_t *self, const _displayio_colorspace_t *colorspace,
                                      const displayio_input_pixel_t *input, displayio_output_pixel_t *output) {
    uint32_t pixel = input->pixel;
    // Compares the raw input value, before widening, and ahead of the cache, so a colour cached
    // earlier is still caught once made transparent.
    if (pixel == self->transparent_color) {
        output->opaque = false;
        return;
    }
    // The key is the colorspace's address, not its contents. Dithered results vary with position,
    // so they bypass the cache.
    if (!self->dither && self->cached_colorspace == colorspace && self->cached_input_pixel == pixel) {
        output->pixel = self->cached_output_color;
        output->opaque = true;
        return;
    }
    displayio_input_pixel_t expanded = *input;
    expanded.pixel = expand_to_rgb888(self->input_colorspace, pixel);
    displayio_convert_color(colorspace, self->dither, &expanded, output);
    // A cache hit reports an opaque pixel, so a result that is not opaque must not be stored.
    if (!self->dither && output->opaque) {
        self->cached_colorspace = colorspace;
        self->cached_input_pixel = pixel;
        self->cached_output_color = output->pixel;
    }
}

bool displayio_colorconverter_needs_refresh(displayio_colorconverter_t *self) {
    (void)self;
    return false;
}

void displayio_colorconverter_finish_refresh(displayio_colorconverter_t *self) { (void)self; }

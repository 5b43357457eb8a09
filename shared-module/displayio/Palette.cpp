// Palette lookup with per-entry caches: the refresh engine converts every
// pixel of every refreshed area, so a cached entry costs one comparison.
#include "shared-module/displayio/Palette.h"

#include "py/misc.h"
#include "shared-module/displayio/ColorConverter.h"

// Stores the colours of a palette and turns a pixel's index into a panel pixel. The constructor
// zeroes the entries, which makes each one black, opaque and without a cached conversion. Changing
// an entry raises needs_refresh, which stays up until displayio_palette_finish_refresh, and
// displayio_palette_get_color fills the caches as it converts. That lookup checks its index; the
// per-entry setters and getters do not, so their callers must keep it below color_count.
void common_hal_displayio_palette_construct(displayio_palette_t *self, uint16_t color_count, bool dither) {
    size_t bytes = sizeof(_displayio_color_t) * color_count;
    self->colors = static_cast<_displayio_color_t *>(m_malloc_without_collect(bytes));
    memset(self->colors, 0, bytes);
    self->color_count = color_count;
    self->needs_refresh = false;
    self->dither = dither;
}

void common_hal_displayio_palette_set_color(displayio_palette_t *self, uint32_t index, uint32_t color) {
    _displayio_color_t *entry = &self->colors[index];
    // Writing the colour already stored keeps the cache and causes no refresh.
    if (entry->rgb888 == color) {
        return;
    }
    entry->rgb888 = color;
    // Null matches no colourspace passed to a lookup, so this alone drops the cached colour.
    entry->cached_colorspace = nullptr;
    self->needs_refresh = true;
}

uint32_t common_hal_displayio_palette_get_color(displayio_palette_t *self, uint32_t index) {
    return self->colors[index].rgb888;
}

uint32_t common_hal_displayio_palette_get_len(displayio_palette_t *self) { return self->color_count; }

// The cached colour can stay, because lookups test transparency before they use the cache.
void common_hal_displayio_palette_make_transparent(displayio_palette_t *self, uint32_t index) {
    self->colors[index].transparent = true;
    self->needs_refresh = true;
}

void common_hal_displayio_palette_make_opaque(displayio_palette_t *self, uint32_t index) {
    self->colors[index].transparent = false;
    self->needs_refresh = true;
}

bool common_hal_displayio_palette_is_transparent(displayio_palette_t *self, uint32_t index) {
    return self->colors[index].transparent;
}

// The caches stay valid: they hold undithered results, and lookups bypass them while dither is
// set.
void common_hal_displayio_palette_set_dither(displayio_palette_t *self, bool dither) { self->dither = dither; }

bool common_hal_displayio_palette_get_dither(displayio_palette_t *self) { return self->dither; }

void displayio_palette_get_color(displayio_palette_t *self, const _displayio_colorspace_t *colorspace,
                                 const displayio_input_pixel_t *input, displayio_output_pixel_t *output) {
    uint32_t index = input->pixel;
    // An index past the end counts as transparent, and the range test must come first to guard the
    // array access.
    if (index >= self->color_count || self->colors[index].transparent) {
        output->opaque = false;
        return;
    }
    _displayio_color_t *entry = &self->colors[index];
    // The grayscale settings are compared as well as the pointer, so a change to them within the
    // same colourspace object is noticed.
    if (!self->dither && entry->cached_colorspace == colorspace &&
        entry->cached_colorspace_grayscale_bit == colorspace->grayscale_bit &&
        entry->cached_colorspace_grayscale == colorspace->grayscale) {
        output->pixel = entry->cached_color;
        output->opaque = true;
        return;
    }
    // Copied so that the other input fields, such as the pixel position, reach the converter while
    // the caller's index stays intact.
    displayio_input_pixel_t rgb = *input;
    rgb.pixel = entry->rgb888;
    displayio_convert_color(colorspace, self->dither, &rgb, output);
    // Only opaque results are kept, because a cache hit reports opaque without asking the
    // converter.
    if (!self->dither && output->opaque) {
        entry->cached_colorspace = colorspace;
        entry->cached_color = output->pixel;
        entry->cached_colorspace_grayscale = colorspace->grayscale;
        entry->cached_colorspace_grayscale_bit = colorspace->grayscale_bit;
    }
}

bool displayio_palette_needs_refresh(displayio_palette_t *self) { return self->needs_refresh; }

void displayio_palette_finish_refresh(displayio_palette_t *self) { self->needs_refresh = false; }

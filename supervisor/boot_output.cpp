// The boot-output cap. The marker's own line end counts against the cap too, so
// a truncated capture is exactly the capacity long and never one byte over.
#include "supervisor/boot_output.h"

#include <cstring>

void boot_output_start(boot_output_t *out) {
    out->len = 0;
    out->capturing = true;
}

void boot_output_append(boot_output_t *out, const char *bytes, size_t len) {
    if (!out->capturing) {
        return;
    }
    if (len <= BOOT_OUTPUT_KEEP - out->len) {
        std::memcpy(out->text + out->len, bytes, len);
        out->len += len;
        return;
    }
    size_t fits = BOOT_OUTPUT_KEEP - out->len;
    std::memcpy(out->text + out->len, bytes, fits);
    out->len += fits;
    constexpr size_t marker_len = sizeof(BOOT_OUTPUT_TRUNCATED_MARKER) - 1;
    std::memcpy(out->text + out->len, BOOT_OUTPUT_TRUNCATED_MARKER, marker_len);
    out->len += marker_len;
    out->text[out->len++] = '\n';
    out->capturing = false;
}

void boot_output_stop(boot_output_t *out) { out->capturing = false; }

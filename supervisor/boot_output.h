// The capture of the boot phase's console output, kept for "/boot_out.txt".
//
// Invariant: the captured text never exceeds BOOT_OUTPUT_CAPACITY bytes. When
// more would arrive than BOOT_OUTPUT_KEEP bytes, the first BOOT_OUTPUT_KEEP
// bytes stay, the marker and a line feed follow, and capturing stops; the
// result is then exactly BOOT_OUTPUT_CAPACITY bytes long.
#pragma once

#include <cstddef>

inline constexpr size_t BOOT_OUTPUT_CAPACITY = 512;
inline constexpr char BOOT_OUTPUT_TRUNCATED_MARKER[] = "[truncated due to length]";
inline constexpr size_t BOOT_OUTPUT_KEEP =
    BOOT_OUTPUT_CAPACITY - (sizeof(BOOT_OUTPUT_TRUNCATED_MARKER) - 1) - 1;

struct boot_output_t {
    char text[BOOT_OUTPUT_CAPACITY];
    size_t len;
    bool capturing;
};

void boot_output_start(boot_output_t *out);
// Appends console bytes while capturing; applies the cap.
void boot_output_append(boot_output_t *out, const char *bytes, size_t len);
void boot_output_stop(boot_output_t *out);

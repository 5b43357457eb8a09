// The next-program configuration in one outer-heap block.
#include "supervisor/next_code.h"

#include <cerrno>
#include <cstring>

#include "supervisor/port_heap.h"

// Keeps at most one next-program record, reached through a global pointer that owns its block.
// Setting builds a complete new record before publishing it here, and the check after a run frees
// the record unless its options share a bit with the outcome.
supervisor_next_code_info_t *next_code_configuration = nullptr;

void supervisor_clear_next_code() {
    if (next_code_configuration != nullptr) {
        port_free(next_code_configuration);
        next_code_configuration = nullptr;
    }
}

int supervisor_set_next_code(const char *filename, const char *working_directory, uint8_t options) {
    if (filename == nullptr) {
        filename = "";
    }
    // The old block is freed before the texts are read, so neither argument may point into it.
    supervisor_clear_next_code();
    if (options == 0 && filename[0] == '\0') {
        return 0;
    }
    size_t name_len = std::strlen(filename) + 1;
    size_t dir_len = working_directory != nullptr ? std::strlen(working_directory) + 1 : 0;
    // Both lengths count their zero byte: "main.py" and "/lib" add 8 + 5 bytes to the record.
    size_t size = sizeof(supervisor_next_code_info_t) + name_len + dir_len;
    auto *info = static_cast<supervisor_next_code_info_t *>(port_malloc(size, false));
    if (info == nullptr) {
        return -ENOMEM;
    }
    char *texts = reinterpret_cast<char *>(info + 1);
    std::memcpy(texts, filename, name_len);
    info->filename = texts;
    info->working_directory = nullptr;
    if (working_directory != nullptr) {
        std::memcpy(texts + name_len, working_directory, dir_len);
        info->working_directory = texts + name_len;
    }
    info->options = options | SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET;
    next_code_configuration = info;
    return 0;
}

void supervisor_next_code_after_run(uint8_t situation) {
    // Options 0x04 survive a success (0x24) but not an error (0x28).
    if (next_code_configuration != nullptr && !next_code_survives(next_code_configuration->options, situation)) {
        supervisor_clear_next_code();
    }
}

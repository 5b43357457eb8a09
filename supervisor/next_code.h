// The next-program configuration set by supervisor.set_next_code_file.
//
// Invariant: the record and both of its texts are one outer-heap block (the
// record, then the file name and its zero byte, then the working directory and
// its zero byte), so it survives instance teardown; the global pointer is null
// when no configuration exists. A configuration with options 0 and an empty
// file name never exists.
#pragma once

#include <cstdint>

struct supervisor_next_code_info_t {
    uint8_t options;
    const char *working_directory;  // null when none
    const char *filename;
};

// Option bits.
inline constexpr uint8_t SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_SUCCESS = 0x01;
inline constexpr uint8_t SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_ERROR = 0x02;
inline constexpr uint8_t SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_SUCCESS = 0x04;
inline constexpr uint8_t SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_ERROR = 0x08;
inline constexpr uint8_t SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD = 0x10;
inline constexpr uint8_t SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET = 0x20;

// The outcome of a run as the stickiness rule sees it: always NEWLY_SET (a
// configuration made during the run survives it), plus the sticky bit that
// matches the outcome.
inline constexpr uint8_t NEXT_CODE_SITUATION_NOT_RUN = SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET;
inline constexpr uint8_t NEXT_CODE_SITUATION_SUCCESS =
    SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET | SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_SUCCESS;
inline constexpr uint8_t NEXT_CODE_SITUATION_ERROR =
    SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET | SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_ERROR;
inline constexpr uint8_t NEXT_CODE_SITUATION_RELOAD =
    SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET | SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD;

// The outcome once an auto-reload has ended the wait after the run: the
// sticky-on-reload bit joins it (bits combine; a run stopped by a reload
// already carries that bit).
constexpr uint8_t next_code_situation_with_reload(uint8_t situation) {
    return situation | SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD;
}

// Whether a configuration with `options` survives a run that ended in
// `situation`.
constexpr bool next_code_survives(uint8_t options, uint8_t situation) { return (options & situation) != 0; }

extern supervisor_next_code_info_t *next_code_configuration;

// Replaces the configuration. A null filename counts as empty; options 0 with
// an empty name only clears it. Otherwise `options` gets NEWLY_SET. 0, or
// -ENOMEM when the block cannot be allocated (the old configuration is gone
// either way).
[[nodiscard]] int supervisor_set_next_code(const char *filename, const char *working_directory,
                                           uint8_t options);
// Frees the configuration, if any.
void supervisor_clear_next_code();
// Applies the stickiness rule after a run.
void supervisor_next_code_after_run(uint8_t situation);

// The simulated board's flash chips, as tests and the simulator drive them.
//
// Invariant: both chips live in one image: the QSPI chip's 2 MiB at file offset
// 0 (so the file is also a plain image of the drive's flash), the internal
// flash's 1 MiB right after it. A file image is mapped shared, so every erase
// and program is in the file the moment it returns, and survives the process
// ending in any way (a simulated power cut, a crash, a kill). Before an image
// is attached the chips are a blank in-memory image.
//
// Operation numbers count erases and programs (not reads) of both chips from 1
// since the image was attached or z_host_flash_reset_counters was called.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <zephyr/device.h>

#ifdef __cplusplus
extern "C" {
#endif

#define Z_HOST_QSPI_FLASH_SIZE (2u * 1024 * 1024)
#define Z_HOST_QSPI_PAGE_SIZE 65536u
#define Z_HOST_INTERNAL_FLASH_SIZE (1024u * 1024)
#define Z_HOST_INTERNAL_PAGE_SIZE 4096u
#define Z_HOST_FLASH_IMAGE_SIZE (Z_HOST_QSPI_FLASH_SIZE + Z_HOST_INTERNAL_FLASH_SIZE)

// The exit status of the process when a power cut ends it.
#define Z_HOST_FLASH_CUT_EXIT_STATUS 86

// Maps the image file at `path`, creating it erased (all 0xFF) when missing and
// extending a shorter file with erased bytes. 0, or a negative error number.
int z_host_flash_open_file(const char *path);
// A fresh erased image in memory (a new board).
void z_host_flash_open_blank(void);
// A copy of the current image in memory, for tests that compare or "reboot"
// onto a snapshot; the copy is not tied to any file.
void z_host_flash_snapshot(uint8_t *out);  // out holds Z_HOST_FLASH_IMAGE_SIZE
void z_host_flash_restore(const uint8_t *image);

// Strict mode (on by default): programming a byte that is not erased fails with
// -EIO and changes nothing. Off: the bits are ANDed, as a real NOR array does.
void z_host_flash_set_strict(bool strict);

// Fault injection, counted in operation numbers (0 = off).
// fail_at: that operation fails with -EIO and changes nothing.
void z_host_flash_fail_at(uint32_t op);
// cut_at: power fails during that operation. It is half done (an erase sets
// the first half of the page, a program writes the first half of its bytes),
// then, with `exit_process`, the process ends at once with
// Z_HOST_FLASH_CUT_EXIT_STATUS; without, every later erase and program is
// silently dropped (the chips are dead) until z_host_flash_power_on.
void z_host_flash_cut_at(uint32_t op, bool exit_process);
bool z_host_flash_power_is_cut(void);
// Ends a cut and clears every fault injection ("power comes back").
void z_host_flash_power_on(void);

// Counters: operation numbers so far, and per page of a device.
uint32_t z_host_flash_operation_count(void);
uint32_t z_host_flash_erase_count(const struct device *dev, uint32_t page);
uint32_t z_host_flash_program_count(const struct device *dev, uint32_t page);
void z_host_flash_reset_counters(void);

// Applies TAVRIX_FLASH_STRICT=0|1, TAVRIX_FLASH_FAIL_AT=N and
// TAVRIX_FLASH_CUT_AT=N (the cut ends the process) from the environment.
// 0, or -EINVAL for a malformed value (the message names it on stderr).
int z_host_flash_configure_from_env(void);

#ifdef __cplusplus
}
#endif

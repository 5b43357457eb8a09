// sdcardio.SDCard: an SD card in SPI mode as a block device of 512-byte
// blocks.
//
// Invariants:
// - `bus` is null exactly when the card is deinitialised.
// - Every card operation holds the bus lock from acquisition to release,
//   with chip select low only in between.
// - While `in_cmd25`, a multi-block write is open on the card and
//   `next_block` is the block that would continue it; the next command of any
//   kind, a write elsewhere, sync and deinit close it first.
// - Block numbers handed to the card lie inside `sectors`.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/error_text.h"
#include "py/obj.h"
#include "shared-bindings/busio/SPI.h"

struct sdcardio_sdcard_obj_t {
    ox_obj_base_t base;
    busio_spi_obj_t *bus;
    ox_obj_t cs;
    int32_t cdv;
    int32_t baudrate;
    uint32_t sectors;
    uint32_t next_block;
    bool in_cmd25;
    bool persistent_mount;
    bool own_cs;
};

extern "C" const ox_obj_type_t sdcardio_SDCard_type;

// Initialises the card; null on success, else the message of the failure
// (the chip-select output made here is released then). Raises OSError 11
// when the bus cannot be acquired.
ox_rom_error_text_t sdcardio_sdcard_construct(sdcardio_sdcard_obj_t *self, busio_spi_obj_t *bus, ox_obj_t cs,
                                      int32_t baudrate, bool persistent_mount);
// The same, raising OSError with the message on failure.
void common_hal_sdcardio_sdcard_construct(sdcardio_sdcard_obj_t *self, busio_spi_obj_t *bus, ox_obj_t cs,
                                          int32_t baudrate);
void common_hal_sdcardio_sdcard_deinit(sdcardio_sdcard_obj_t *self);
bool common_hal_sdcardio_sdcard_deinited(const sdcardio_sdcard_obj_t *self);
uint32_t common_hal_sdcardio_sdcard_get_blockcount(sdcardio_sdcard_obj_t *self);
// 0, or -5 / -116 as the transfers below.
int common_hal_sdcardio_sdcard_sync(sdcardio_sdcard_obj_t *self);

// The size in 512-byte blocks that a 16-byte CSD gives, or 0 for a layout
// the driver cannot use: another structure version, blocks under 512 or
// over 2048 bytes, more blocks than 32 bits count.
uint32_t sdcardio_sectors_from_csd(const uint8_t *csd);

// The native block-device functions. 0 or a positive R1 status from the
// card; -5 (EIO) for a missing token, a failed transfer, a rejected write or
// a failed stop; -22 (EINVAL) for blocks outside the card; -116 (ETIMEDOUT)
// when the bus cannot be acquired or the card stays busy. Zero blocks do
// nothing and succeed.
int sdcardio_sdcard_readblocks(void *self, uint8_t *buffer, uint32_t first, uint32_t count);
int sdcardio_sdcard_writeblocks(void *self, const uint8_t *buffer, uint32_t first, uint32_t count);
bool sdcardio_sdcard_ioctl(void *self, uint32_t operation, uint32_t argument, int32_t *out);

// The SD card protocol in SPI mode: framed commands with a CRC-7, R1
// answers, data tokens, multi-block transfers and the card's busy time.
//
// Every operation runs between lock_and_configure_bus and
// extraclock_and_unlock_bus and raises nothing in between, so the bus lock
// and the chip-select line are always given back.
#include "shared-module/sdcardio/SDCard.h"

#include <cstring>

#include "py/gc.h"
#include "py/ox_hal.h"
#include "py/runtime.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-bindings/util.h"

namespace {

constexpr int SD_EIO = 5;
constexpr int SD_EINVAL = 22;
constexpr int SD_ETIMEDOUT = 116;
constexpr int SD_EAGAIN = 11;
constexpr uint32_t BLOCK = 512;
constexpr uint32_t READY_TIMEOUT_MS = 300;
constexpr uint32_t RESPONSE_TIMEOUT_MS = 500;
constexpr uint32_t INIT_TIMEOUT_MS = 500;
constexpr uint32_t LOCK_TIMEOUT_MS = 250;
constexpr int32_t INIT_BAUDRATE = 250000;
constexpr uint8_t TOKEN_START = 0xFE;
constexpr uint8_t TOKEN_MULTI_WRITE = 0xFC;
constexpr uint8_t TOKEN_STOP = 0xFD;
constexpr uint8_t R1_IDLE = 0x01;
constexpr uint8_t R1_IDLE_ILLEGAL = 0x05;
// A standard-capacity card takes byte addresses: a block number from 2^23
// on no longer fits the 32-bit argument.
constexpr uint32_t BYTE_ADDRESS_BLOCKS = 1u << 23;

uint8_t crc7(const uint8_t *data, size_t len) {
    uint8_t crc = 0;
    for (size_t i = 0; i < len; i++) {
        for (int bit = 7; bit >= 0; bit--) {
            bool in = ((data[i] >> bit) & 1) != ((crc >> 6) & 1);
            crc = static_cast<uint8_t>((crc << 1) & 0x7F);
            if (in) {
                crc ^= 0x09;
            }
        }
    }
    return crc;
}

bool spi_write(sdcardio_sdcard_obj_t *self, const uint8_t *data, size_t len) {
    return common_hal_busio_spi_write(self->bus, data, len);
}

bool spi_read(sdcardio_sdcard_obj_t *self, uint8_t *data, size_t len) {
    return common_hal_busio_spi_read(self->bus, data, len, 0xFF);
}

bool lock_and_configure_bus(sdcardio_sdcard_obj_t *self) {
    if (self->bus == nullptr || common_hal_busio_spi_deinited(self->bus)) {
        return false;
    }
    if (!common_hal_busio_spi_wait_for_lock(self->bus, LOCK_TIMEOUT_MS)) {
        return false;
    }
    if (!self->persistent_mount && !gc_alloc_possible()) {
        common_hal_busio_spi_unlock(self->bus);
        return false;
    }
    common_hal_busio_spi_configure(self->bus, static_cast<uint32_t>(self->baudrate), 0, 0, 8);
    digitalinout_set_value(self->cs, false);
    return true;
}

void extraclock_and_unlock_bus(sdcardio_sdcard_obj_t *self) {
    digitalinout_set_value(self->cs, true);
    const uint8_t ff = 0xFF;
    (void)spi_write(self, &ff, 1);
    common_hal_busio_spi_unlock(self->bus);
}

// Reads bytes until (byte & mask) == value (or != value with not_match): the
// byte, or -1 after the timeout or a failed transfer.
int wait_for_masked_response(sdcardio_sdcard_obj_t *self, uint8_t mask, uint8_t value, bool not_match,
                             uint32_t timeout_ms) {
    uint32_t start = ox_hal_ticks_ms();
    do {
        uint8_t b;
        if (!spi_read(self, &b, 1)) {
            return -1;
        }
        if (((b & mask) == value) != not_match) {
            return b;
        }
    } while (ox_hal_ticks_ms() - start < timeout_ms);
    return -1;
}

int wait_for_ready(sdcardio_sdcard_obj_t *self) { return wait_for_masked_response(self, 0xFF, 0xFF, false, READY_TIMEOUT_MS); }

int wait_for_response(sdcardio_sdcard_obj_t *self, uint8_t value) {
    return wait_for_masked_response(self, 0xFF, value, false, RESPONSE_TIMEOUT_MS);
}

int exit_cmd25(sdcardio_sdcard_obj_t *self) {
    self->in_cmd25 = false;
    const uint8_t stop[2] = {TOKEN_STOP, 0xFF};
    if (!spi_write(self, stop, sizeof stop) || wait_for_response(self, 0x00) < 0) {
        return -SD_EIO;
    }
    return 0;
}

// One command: R1, or a negative error. With a response buffer, `len` bytes
// follow (after a start token and followed by a CRC when `data_block`).
int cmd(sdcardio_sdcard_obj_t *self, uint8_t index, uint32_t arg, uint8_t *response, size_t len, bool data_block,
        bool wait) {
    if (self->in_cmd25 && exit_cmd25(self) != 0) {
        return -SD_EIO;
    }
    uint8_t frame[6] = {uint8_t(0x40 | index), uint8_t(arg >> 24), uint8_t(arg >> 16), uint8_t(arg >> 8),
                        uint8_t(arg), 0};
    frame[5] = uint8_t((crc7(frame, 5) << 1) | 1);
    if (wait && wait_for_ready(self) < 0) {
        return -SD_ETIMEDOUT;
    }
    if (!spi_write(self, frame, sizeof frame)) {
        return -SD_EIO;
    }
    int r1 = wait_for_masked_response(self, 0x80, 0x00, false, RESPONSE_TIMEOUT_MS);
    if (r1 < 0) {
        return -SD_EIO;
    }
    if (response == nullptr) {
        return r1;
    }
    if (data_block && wait_for_response(self, TOKEN_START) < 0) {
        return -SD_EIO;
    }
    if (!spi_read(self, response, len)) {
        return -SD_EIO;
    }
    uint8_t crc[2];
    if (data_block && !spi_read(self, crc, sizeof crc)) {
        return -SD_EIO;
    }
    return r1;
}

int cmd_plain(sdcardio_sdcard_obj_t *self, uint8_t index, uint32_t arg) {
    return cmd(self, index, arg, nullptr, 0, false, true);
}

bool init_v2(sdcardio_sdcard_obj_t *self) {
    uint32_t start = ox_hal_ticks_ms();
    while (ox_hal_ticks_ms() - start < INIT_TIMEOUT_MS) {
        ox_hal_delay_ms(50);
        uint8_t ocr[4];
        (void)cmd(self, 58, 0, ocr, sizeof ocr, false, true);
        (void)cmd_plain(self, 55, 0);
        if (cmd_plain(self, 41, 0x40000000) == 0) {
            (void)cmd(self, 58, 0, ocr, sizeof ocr, false, true);
            if (ocr[0] & 0x40) {
                self->cdv = 1;
            }
            return true;
        }
    }
    return false;
}

// A version-1 card too leaves the idle state only through the application
// command, CMD41 after CMD55.
bool init_v1(sdcardio_sdcard_obj_t *self) {
    uint32_t start = ox_hal_ticks_ms();
    while (ox_hal_ticks_ms() - start < INIT_TIMEOUT_MS) {
        (void)cmd_plain(self, 55, 0);
        if (cmd_plain(self, 41, 0) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

uint32_t sdcardio_sectors_from_csd(const uint8_t *csd) {
    int version = csd[0] >> 6;
    if (version == 1) {
        uint64_t c_size = (uint64_t(csd[7] & 0x3F) << 16) | (uint64_t(csd[8]) << 8) | csd[9];
        uint64_t sectors = (c_size + 1) * 1024;
        return sectors > UINT32_MAX ? 0 : uint32_t(sectors);
    }
    if (version == 0) {
        unsigned read_bl_len = csd[5] & 0x0F;
        if (read_bl_len < 9 || read_bl_len > 11) {
            return 0;
        }
        uint32_t c_size = (uint32_t(csd[6] & 0x03) << 10) | (uint32_t(csd[7]) << 2) | (csd[8] >> 6);
        unsigned c_size_mult = ((csd[9] & 0x03) << 1) | (csd[10] >> 7);
        return (1u << (read_bl_len - 9)) * (1u << (c_size_mult + 2)) * (c_size + 1);
    }
    return 0;
}

namespace {

ox_rom_error_text_t init_card(sdcardio_sdcard_obj_t *self) {
    // The power-up clocks go out with chip select high: the bus acquisition
    // has just driven it low.
    digitalinout_set_value(self->cs, true);
    uint8_t ones[10];
    memset(ones, 0xFF, sizeof ones);
    (void)spi_write(self, ones, sizeof ones);
    digitalinout_set_value(self->cs, false);
    // A multi-block write left open (by a card object collected with a write
    // open, or a reset in the middle of one) keeps the card looking for data
    // tokens, deaf to CMD0: a stop token ends it. A card waiting for commands
    // ignores the byte.
    const uint8_t stop[2] = {TOKEN_STOP, 0xFF};
    (void)spi_write(self, stop, sizeof stop);

    bool reset = false;
    for (int i = 0; i < 5 && !reset; i++) {
        (void)wait_for_ready(self);
        reset = cmd(self, 0, 0, nullptr, 0, false, false) == R1_IDLE;
    }
    if (!reset) {
        return OX_ERROR_TEXT("no SD card");
    }
    uint8_t r7[4];
    int version = cmd(self, 8, 0x1AA, r7, sizeof r7, false, true);
    if (version == R1_IDLE) {
        if (!init_v2(self)) {
            return OX_ERROR_TEXT("timeout waiting for v2 card");
        }
    } else if (version == R1_IDLE_ILLEGAL) {
        if (!init_v1(self)) {
            return OX_ERROR_TEXT("timeout waiting for v1 card");
        }
    } else {
        return OX_ERROR_TEXT("couldn't determine SD card version");
    }
    uint8_t csd[16];
    if (cmd(self, 9, 0, csd, sizeof csd, true, true) != 0) {
        return OX_ERROR_TEXT("no response from SD card");
    }
    self->sectors = sdcardio_sectors_from_csd(csd);
    if (self->sectors == 0) {
        return OX_ERROR_TEXT("SD card CSD format not supported");
    }
    if (cmd_plain(self, 16, BLOCK) != 0) {
        return OX_ERROR_TEXT("can't set 512 block size");
    }
    return nullptr;
}

bool blocks_inside(const sdcardio_sdcard_obj_t *self, uint32_t first, uint32_t count) {
    uint64_t end = uint64_t(first) + count;
    if (end > self->sectors) {
        return false;
    }
    return self->cdv == 1 || end <= BYTE_ADDRESS_BLOCKS;
}

// CMD18 and its blocks, then CMD12. A block whose start token does not come
// is an error, as is a stop the card does not confirm.
int read_multiple(sdcardio_sdcard_obj_t *self, uint8_t *buffer, uint32_t first, uint32_t count) {
    int r = cmd_plain(self, 18, first * uint32_t(self->cdv));
    if (r != 0) {
        return r;
    }
    for (uint32_t i = 0; i < count && r >= 0; i++, buffer += BLOCK) {
        uint8_t crc[2];
        if (wait_for_response(self, TOKEN_START) < 0 || !spi_read(self, buffer, BLOCK) || !spi_read(self, crc, 2)) {
            r = -SD_EIO;
        }
    }
    int stop = cmd(self, 12, 0, nullptr, 0, false, false);
    while (stop > 0) {
        uint8_t b;
        if (!spi_read(self, &b, 1)) {
            stop = -SD_EIO;
        } else if (b & 0x80) {
            break;
        } else {
            stop = b;
        }
    }
    if (r < 0) {
        return r;
    }
    return stop == 0 ? 0 : -SD_EIO;
}

// One block of an open multi-block write: 0, or -5 / -116.
int write_one_block(sdcardio_sdcard_obj_t *self, const uint8_t *data) {
    if (wait_for_ready(self) < 0) {
        self->in_cmd25 = false;
        return -SD_ETIMEDOUT;
    }
    const uint8_t token = TOKEN_MULTI_WRITE;
    const uint8_t crc[2] = {0xFF, 0xFF};
    if (!spi_write(self, &token, 1) || !spi_write(self, data, BLOCK) || !spi_write(self, crc, 2)) {
        self->in_cmd25 = false;
        return -SD_EIO;
    }
    int response = wait_for_masked_response(self, 0x11, 0x01, false, RESPONSE_TIMEOUT_MS);
    if (response >= 0 && (response & 0x1F) != 0x05) {
        self->in_cmd25 = false;
        return -SD_EIO;
    }
    if (wait_for_masked_response(self, 0xFF, 0x00, true, RESPONSE_TIMEOUT_MS) < 0) {
        return -SD_EIO;
    }
    return 0;
}

int sync_locked(sdcardio_sdcard_obj_t *self) { return self->in_cmd25 ? exit_cmd25(self) : 0; }

}  // namespace

ox_rom_error_text_t sdcardio_sdcard_construct(sdcardio_sdcard_obj_t *self, busio_spi_obj_t *bus, ox_obj_t cs,
                                      int32_t baudrate, bool persistent_mount) {
    self->bus = bus;
    self->persistent_mount = persistent_mount;
    self->in_cmd25 = false;
    self->next_block = 0;
    // A chip-select output that must outlive the run comes from the port heap.
    bool port_allocation = !gc_alloc_possible() || !gc_ptr_on_heap(self);
    self->cs = digitalinout_protocol_from_pin(cs, OX_QSTR_cs, false, port_allocation, &self->own_cs);
    digitalinout_switch_to_output(self->cs, true, DRIVE_MODE_PUSH_PULL);
    self->cdv = BLOCK;
    self->baudrate = INIT_BAUDRATE;
    self->sectors = 0;
    if (!lock_and_configure_bus(self)) {
        if (self->own_cs) {
            digitalinout_deinit(self->cs);
        }
        self->bus = nullptr;
        ox_raise_OSError(SD_EAGAIN);
    }
    ox_rom_error_text_t failure = init_card(self);
    extraclock_and_unlock_bus(self);
    if (failure != nullptr) {
        if (self->own_cs) {
            digitalinout_deinit(self->cs);
        }
        self->bus = nullptr;
        return failure;
    }
    self->baudrate = baudrate;
    return nullptr;
}

void common_hal_sdcardio_sdcard_construct(sdcardio_sdcard_obj_t *self, busio_spi_obj_t *bus, ox_obj_t cs,
                                          int32_t baudrate) {
    ox_rom_error_text_t failure = sdcardio_sdcard_construct(self, bus, cs, baudrate, false);
    if (failure != nullptr) {
        ox_raise_msg(&ox_type_OSError, failure);
    }
}

bool common_hal_sdcardio_sdcard_deinited(const sdcardio_sdcard_obj_t *self) { return self->bus == nullptr; }

// Inside a collection (the finaliser) there is no bus traffic: a transfer
// there would run background work with the heap locked. Blocks already
// written are on the card; the next start resets it.
void common_hal_sdcardio_sdcard_deinit(sdcardio_sdcard_obj_t *self) {
    if (self->bus == nullptr) {
        return;
    }
    if (!gc_is_collecting()) {
        (void)common_hal_sdcardio_sdcard_sync(self);
    }
    self->bus = nullptr;
    if (self->own_cs) {
        digitalinout_deinit(self->cs);
        self->own_cs = false;
    }
}

uint32_t common_hal_sdcardio_sdcard_get_blockcount(sdcardio_sdcard_obj_t *self) { return self->sectors; }

int common_hal_sdcardio_sdcard_sync(sdcardio_sdcard_obj_t *self) {
    if (!lock_and_configure_bus(self)) {
        return -SD_ETIMEDOUT;
    }
    int r = sync_locked(self);
    extraclock_and_unlock_bus(self);
    return r;
}

int sdcardio_sdcard_readblocks(void *self_in, uint8_t *buffer, uint32_t first, uint32_t count) {
    auto *self = static_cast<sdcardio_sdcard_obj_t *>(self_in);
    if (count == 0) {
        return 0;
    }
    if (!blocks_inside(self, first, count)) {
        return -SD_EINVAL;
    }
    if (!lock_and_configure_bus(self)) {
        return -SD_ETIMEDOUT;
    }
    int r = count == 1 ? cmd(self, 17, first * uint32_t(self->cdv), buffer, BLOCK, true, true)
                       : read_multiple(self, buffer, first, count);
    extraclock_and_unlock_bus(self);
    return r;
}

int sdcardio_sdcard_writeblocks(void *self_in, const uint8_t *buffer, uint32_t first, uint32_t count) {
    auto *self = static_cast<sdcardio_sdcard_obj_t *>(self_in);
    if (count == 0) {
        return 0;
    }
    if (!blocks_inside(self, first, count)) {
        return -SD_EINVAL;
    }
    if (!lock_and_configure_bus(self)) {
        return -SD_ETIMEDOUT;
    }
    int r = 0;
    if (!self->in_cmd25 || self->next_block != first) {
        // A rejected CMD25 (its R1 not 0) opens nothing: no block may follow.
        r = cmd_plain(self, 25, first * uint32_t(self->cdv));
        self->in_cmd25 = r == 0;
    }
    for (uint32_t i = 0; i < count && r == 0; i++) {
        self->next_block = first + i;
        r = write_one_block(self, buffer + size_t(i) * BLOCK);
    }
    if (r == 0) {
        self->next_block = first + count;
    }
    extraclock_and_unlock_bus(self);
    return r;
}

bool sdcardio_sdcard_ioctl(void *self_in, uint32_t operation, uint32_t argument, int32_t *out) {
    (void)argument;
    auto *self = static_cast<sdcardio_sdcard_obj_t *>(self_in);
    *out = 0;
    switch (operation) {
        case 2:  // deinit
        case 3:  // sync
            return common_hal_sdcardio_sdcard_sync(self) == 0;
        case 4:  // block count
            if (common_hal_sdcardio_sdcard_deinited(self)) {
                raise_deinited_error();
            }
            *out = static_cast<int32_t>(self->sectors);
            return true;
        case 5:  // block size
            *out = BLOCK;
            return true;
        default:
            return false;
    }
}

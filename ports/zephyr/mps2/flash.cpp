// The board's two flash chips on the emulated Cortex-M4, backed by the
// machine's RAM: the external QSPI NOR (2 MiB, 64 KiB pages) beyond the chip's
// RAM, and the chip's internal flash (1 MiB, 4 KiB pages) over the image's own
// memory at address 0, where the partitions lie past the image's end.
//
// Erasing sets 0xFF; programming ANDs, so it can only clear bits, as NOR
// does. QEMU starts the machine's RAM at zero: the first start of the machine
// erases both chips' writable parts and marks the QSPI store, so that a warm
// reset (which keeps the machine's RAM) keeps their contents, as on the board.
#include <errno.h>
#include <string.h>

#include <zephyr/drivers/flash.h>

extern "C" uint8_t z_mps2_qspi_store[];
extern "C" uint32_t z_mps2_qspi_erased_mark[];
extern "C" uint8_t z_mps2_internal_flash[];
extern "C" char z_mps2_image_end[];

namespace {

struct chip_config {
    uint8_t *memory;
    size_t size;
    size_t page_size;
    struct flash_parameters parameters;
};

constexpr size_t QSPI_SIZE = 2u * 1024 * 1024;
constexpr size_t INTERNAL_SIZE = 1024u * 1024;
constexpr uint32_t ERASED_MARK = 0x464C5348u;  // "FLSH"

const chip_config QSPI = {z_mps2_qspi_store, QSPI_SIZE, 64u * 1024, {1, 0xFF}};
const chip_config INTERNAL = {z_mps2_internal_flash, INTERNAL_SIZE, 4096, {4, 0xFF}};

struct device_state ready_state = {0, true};

const chip_config &config_of(const struct device *dev) { return *static_cast<const chip_config *>(dev->config); }

int chip_read(const struct device *dev, off_t offset, void *data, size_t len) {
    memcpy(data, config_of(dev).memory + offset, len);
    return 0;
}

int chip_write(const struct device *dev, off_t offset, const void *data, size_t len) {
    uint8_t *to = config_of(dev).memory + offset;
    const auto *from = static_cast<const uint8_t *>(data);
    for (size_t i = 0; i < len; i++) {
        to[i] &= from[i];
    }
    return 0;
}

int chip_erase(const struct device *dev, off_t offset, size_t size) {
    memset(config_of(dev).memory + offset, 0xFF, size);
    return 0;
}

const struct flash_parameters *chip_parameters(const struct device *dev) { return &config_of(dev).parameters; }

size_t chip_page_count(const struct device *dev) { return config_of(dev).size / config_of(dev).page_size; }

size_t chip_page_size(const struct device *dev) { return config_of(dev).page_size; }

const flash_driver_api chip_api = {chip_read, chip_write, chip_erase, chip_parameters, chip_page_count,
                                   chip_page_size};

}  // namespace

extern "C" {

const struct device z_device_gd25q16 = {"gd25q16@0", &QSPI, &chip_api, &ready_state, nullptr};
const struct device z_device_flash_controller = {"flash-controller@4001e000", &INTERNAL, &chip_api, &ready_state,
                                                 nullptr};

// At every start: erase the stores unless this machine has done so already.
// The internal flash past the image is erased up to its end.
void z_mps2_flash_init() {
    if (*z_mps2_qspi_erased_mark == ERASED_MARK) {
        return;
    }
    memset(z_mps2_qspi_store, 0xFF, QSPI_SIZE);
    const size_t image_end = (size_t(z_mps2_image_end - reinterpret_cast<char *>(z_mps2_internal_flash)) +
                              INTERNAL.page_size - 1) & ~(INTERNAL.page_size - 1);
    memset(z_mps2_internal_flash + image_end, 0xFF, INTERNAL_SIZE - image_end);
    *z_mps2_qspi_erased_mark = ERASED_MARK;
}

}  // extern "C"

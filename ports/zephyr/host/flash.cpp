// The board's two flash chips over one image: page erase to 0xFF, programs
// that only clear bits, per-page counters and injected faults.
//
// The image is either a shared mapping of a file or a private blank buffer.
// Operations from the drive (main and USB threads) and the nvm area (main
// thread) may overlap, so the image and the counters sit behind one mutex.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <host/flash_backend.h>
#include <zephyr/drivers/flash.h>

namespace {

// Serves both chips with one set of driver functions, which pick the chip's geometry from the
// device's config pointer. A write or erase takes the mutex, asks next_operation for its fate,
// bumps the page counters and then changes the image, wholly or by half. The z_host_flash calls
// share that state: they choose the image, arm faults and read counters. The image is created
// blank on first use if none was opened. Faults are armed by operation number, so they count from
// the last open or counter reset.
struct chip_config {
    size_t image_offset;  // where the chip starts in the image
    size_t size;
    size_t page_size;
    struct flash_parameters parameters;
};

constexpr chip_config QSPI = {0, Z_HOST_QSPI_FLASH_SIZE, Z_HOST_QSPI_PAGE_SIZE, {1, 0xFF}};
// The internal chip follows the QSPI chip directly in the image, so its offset is the QSPI size.
constexpr chip_config INTERNAL = {Z_HOST_QSPI_FLASH_SIZE, Z_HOST_INTERNAL_FLASH_SIZE, Z_HOST_INTERNAL_PAGE_SIZE,
                                  {4, 0xFF}};
constexpr uint32_t QSPI_PAGES = Z_HOST_QSPI_FLASH_SIZE / Z_HOST_QSPI_PAGE_SIZE;
constexpr uint32_t INTERNAL_PAGES = Z_HOST_INTERNAL_FLASH_SIZE / Z_HOST_INTERNAL_PAGE_SIZE;

struct page_counters {
    uint32_t erases;
    uint32_t programs;
};

// Guarded by flash_mutex. Opening another image resets `operations` and the page counters but
// keeps `strict`, the armed faults and `power_cut`.
struct flash_state {
    uint8_t *image = nullptr;
    bool mapped = false;  // image is a file mapping (else a malloc'd buffer)
    bool strict = true;
    // Erases and programs share this count; the first one is number 1, so a fault number of 0 is
    // never reached by normal counting.
    uint32_t operations = 0;
    uint32_t fail_at = 0;
    uint32_t cut_at = 0;
    bool cut_exits = false;
    bool power_cut = false;
    page_counters qspi_pages[QSPI_PAGES];
    page_counters internal_pages[INTERNAL_PAGES];
};

flash_state state;
pthread_mutex_t flash_mutex = PTHREAD_MUTEX_INITIALIZER;

// The mutex is not recursive, so a function holding this guard must call only helpers that do not
// lock, such as image() and next_operation().
struct FlashGuard {
    FlashGuard() { pthread_mutex_lock(&flash_mutex); }
    ~FlashGuard() { pthread_mutex_unlock(&flash_mutex); }
};

const chip_config &config_of(const struct device *dev) {
    return static_cast<const chip_config *>(dev->config) == &QSPI ? QSPI : INTERNAL;
}

// Null when the page lies beyond the chip, which the public counter calls turn into a count of 0.
page_counters *counters_of(const struct device *dev, uint32_t page) {
    if (dev == &z_device_gd25q16) {
        return page < QSPI_PAGES ? &state.qspi_pages[page] : nullptr;
    }
    return page < INTERNAL_PAGES ? &state.internal_pages[page] : nullptr;
}

// The caller holds the flash mutex.
uint8_t *image() {
    if (state.image == nullptr) {
        state.image = static_cast<uint8_t *>(malloc(Z_HOST_FLASH_IMAGE_SIZE));
        if (state.image == nullptr) {
            fprintf(stderr, "tavrix-sim: no memory for the flash image\n");
            abort();
        }
        memset(state.image, 0xFF, Z_HOST_FLASH_IMAGE_SIZE);
    }
    return state.image;
}

// The caller holds the flash mutex. A mapping and a malloc'd buffer need different releases, hence
// `mapped`; with the pointer null again, the next image() call starts a blank buffer.
void drop_image() {
    if (state.image == nullptr) {
        return;
    }
    if (state.mapped) {
        munmap(state.image, Z_HOST_FLASH_IMAGE_SIZE);
    } else {
        free(state.image);
    }
    state.image = nullptr;
    state.mapped = false;
}

// `half_then_cut` applies the first half and then cuts the power; `drop` is what later operations
// get until z_host_flash_power_on.
enum class fate { apply, fail, half_then_cut, drop };

// Numbers the next erase or program and decides what happens to it. The caller
// holds the flash mutex.
fate next_operation() {
    // Dropped operations are not numbered, so the count stays at the operation that cut the power.
    if (state.power_cut) {
        return fate::drop;
    }
    const uint32_t op = ++state.operations;
    // Only the exact number matches: with fail_at 3, operations 1 and 2 apply, 3 fails and 4
    // applies again. If both faults carry the same number, the failure wins.
    if (op == state.fail_at) {
        return fate::fail;
    }
    if (op == state.cut_at) {
        return fate::half_then_cut;
    }
    return fate::apply;
}

// After a half-done operation: the power is gone. The caller holds the mutex.
void cut_power() {
    state.power_cut = true;
    // _exit ends the process at once, without exit handlers or stdio flushing, much as a real
    // power loss would.
    if (state.cut_exits) {
        // The mapping is shared: what was written is in the file already.
        _exit(Z_HOST_FLASH_CUT_EXIT_STATUS);
    }
}

int chip_read(const struct device *dev, off_t offset, void *data, size_t len) {
    const chip_config &chip = config_of(dev);
    FlashGuard guard;
    memcpy(data, image() + chip.image_offset + offset, len);
    return 0;
}

bool all_erased(const uint8_t *bytes, size_t len, uint8_t erased) {
    for (size_t i = 0; i < len; ++i) {
        if (bytes[i] != erased) {
            return false;
        }
    }
    return true;
}

// Counts a program once on every page it touches. With 4096-byte pages, 10 bytes at offset 4090
// end at byte 4099 and count on pages 0 and 1. An empty program returns early because `len - 1`
// would wrap.
void count_programs(const struct device *dev, off_t offset, size_t len) {
    const chip_config &chip = config_of(dev);
    if (len == 0) {
        return;
    }
    for (size_t page = size_t(offset) / chip.page_size; page <= (size_t(offset) + len - 1) / chip.page_size; ++page) {
        counters_of(dev, uint32_t(page))->programs++;
    }
}

int chip_write(const struct device *dev, off_t offset, const void *data, size_t len) {
    const chip_config &chip = config_of(dev);
    FlashGuard guard;
    uint8_t *target = image() + chip.image_offset + offset;
    const uint8_t *source = static_cast<const uint8_t *>(data);
    const fate what = next_operation();
    // Success is reported although nothing is written; z_host_flash_power_is_cut tells the two
    // apart.
    if (what == fate::drop) {
        return 0;
    }
    // In strict mode the whole target must still be erased, so programming a byte twice fails even
    // if it would only clear more bits. A refused program has used up its operation number but
    // leaves image and page counters alone.
    if (what == fate::fail || (state.strict && !all_erased(target, len, chip.parameters.erase_value))) {
        return -EIO;
    }
    count_programs(dev, offset, len);
    // Halves round down: a cut program of 5 bytes writes 2.
    const size_t done = what == fate::half_then_cut ? len / 2 : len;
    for (size_t i = 0; i < done; ++i) {
        // AND can clear bits but never set them: 0xF0 programmed with 0x3C becomes 0x30.
        target[i] &= source[i];
    }
    if (what == fate::half_then_cut) {
        cut_power();
    }
    return 0;
}

int chip_erase(const struct device *dev, off_t offset, size_t size) {
    const chip_config &chip = config_of(dev);
    FlashGuard guard;
    const fate what = next_operation();
    if (what == fate::drop) {
        return 0;
    }
    if (what == fate::fail) {
        return -EIO;
    }
    // The end is exclusive: with 4096-byte pages, offset 4096 and size 8192 count pages 1 and 2. A
    // cut erase counts both pages, though only page 1 is then blanked.
    for (size_t page = size_t(offset) / chip.page_size; page < (size_t(offset) + size) / chip.page_size; ++page) {
        counters_of(dev, uint32_t(page))->erases++;
    }
    const size_t done = what == fate::half_then_cut ? size / 2 : size;
    memset(image() + chip.image_offset + offset, chip.parameters.erase_value, done);
    if (what == fate::half_then_cut) {
        cut_power();
    }
    return 0;
}

const struct flash_parameters *chip_parameters(const struct device *dev) { return &config_of(dev).parameters; }

size_t chip_page_count(const struct device *dev) { return config_of(dev).size / config_of(dev).page_size; }

size_t chip_page_size(const struct device *dev) { return config_of(dev).page_size; }

constexpr flash_driver_api chip_api = {chip_read, chip_write, chip_erase, chip_parameters, chip_page_count,
                                       chip_page_size};

struct device_state ready_state = {0, true};

// Answers 0 when `out` was set, 1 when the variable is unset or empty and `out` keeps its default,
// and -EINVAL for bad text.
int parse_env_count(const char *name, uint32_t *out) {
    const char *text = getenv(name);
    if (text == nullptr || *text == '\0') {
        return 1;
    }
    char *end;
    errno = 0;
    const unsigned long value = strtoul(text, &end, 10);
    // The minus sign needs its own test because strtoul accepts it and negates the value instead
    // of failing.
    if (*end != '\0' || errno != 0 || value > UINT32_MAX || text[0] == '-') {
        fprintf(stderr, "tavrix-sim: %s wants a count of flash operations, not '%s'\n", name, text);
        return -EINVAL;
    }
    *out = uint32_t(value);
    return 0;
}

}  // namespace

extern "C" {

const struct device z_device_gd25q16 = {"gd25q16@0", &QSPI, &chip_api, &ready_state, nullptr};
const struct device z_device_flash_controller = {"flash-controller@4001e000", &INTERNAL, &chip_api,
                                                      &ready_state, nullptr};

// Maps the file as the image, creating it or padding it to full size first. The old image is
// replaced only after the mapping has succeeded, so a failure leaves it in use.
int z_host_flash_open_file(const char *path) {
    const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return -errno;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        const int err = errno;
        close(fd);
        return -err;
    }
    // Bytes the file lacks read as erased flash.
    static uint8_t erased_chunk[4096];
    memset(erased_chunk, 0xFF, sizeof erased_chunk);
    for (off_t at = st.st_size; at < off_t(Z_HOST_FLASH_IMAGE_SIZE);) {
        const size_t n = size_t(off_t(Z_HOST_FLASH_IMAGE_SIZE) - at) < sizeof erased_chunk
                             ? size_t(off_t(Z_HOST_FLASH_IMAGE_SIZE) - at)
                             : sizeof erased_chunk;
        const ssize_t written = pwrite(fd, erased_chunk, n, at);
        // Zero bytes written sets no errno and would repeat this loop forever, so it is reported
        // as EIO. A short write just continues from the new `at`.
        if (written <= 0) {
            const int err = written < 0 ? errno : EIO;
            close(fd);
            return -err;
        }
        at += written;
    }
    void *map = mmap(nullptr, Z_HOST_FLASH_IMAGE_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // Saved before close, which may overwrite errno. The mapping stays valid after the descriptor
    // is closed.
    const int err = errno;
    close(fd);
    if (map == MAP_FAILED) {
        return -err;
    }
    FlashGuard guard;
    drop_image();
    state.image = static_cast<uint8_t *>(map);
    state.mapped = true;
    state.operations = 0;
    memset(state.qspi_pages, 0, sizeof state.qspi_pages);
    memset(state.internal_pages, 0, sizeof state.internal_pages);
    return 0;
}

void z_host_flash_open_blank(void) {
    FlashGuard guard;
    drop_image();
    (void)image();
    state.operations = 0;
    memset(state.qspi_pages, 0, sizeof state.qspi_pages);
    memset(state.internal_pages, 0, sizeof state.internal_pages);
}

void z_host_flash_snapshot(uint8_t *out) {
    FlashGuard guard;
    memcpy(out, image(), Z_HOST_FLASH_IMAGE_SIZE);
}

// Copies the bytes directly, outside the flash rules: bits may go from 0 to 1, and no operation or
// page is counted. With a mapped image the file changes too.
void z_host_flash_restore(const uint8_t *from) {
    FlashGuard guard;
    memcpy(image(), from, Z_HOST_FLASH_IMAGE_SIZE);
}

void z_host_flash_set_strict(bool strict) {
    FlashGuard guard;
    state.strict = strict;
}

void z_host_flash_fail_at(uint32_t op) {
    FlashGuard guard;
    state.fail_at = op;
}

// `op` is compared with the running count, so cutting at the next operation takes
// z_host_flash_operation_count() + 1.
void z_host_flash_cut_at(uint32_t op, bool exit_process) {
    FlashGuard guard;
    state.cut_at = op;
    state.cut_exits = exit_process;
}

bool z_host_flash_power_is_cut(void) {
    FlashGuard guard;
    return state.power_cut;
}

// Disarms both faults as well, but the operation count runs on.
void z_host_flash_power_on(void) {
    FlashGuard guard;
    state.power_cut = false;
    state.cut_at = 0;
    state.fail_at = 0;
}

uint32_t z_host_flash_operation_count(void) {
    FlashGuard guard;
    return state.operations;
}

uint32_t z_host_flash_erase_count(const struct device *dev, uint32_t page) {
    FlashGuard guard;
    const page_counters *counters = counters_of(dev, page);
    return counters == nullptr ? 0 : counters->erases;
}

uint32_t z_host_flash_program_count(const struct device *dev, uint32_t page) {
    FlashGuard guard;
    const page_counters *counters = counters_of(dev, page);
    return counters == nullptr ? 0 : counters->programs;
}

// Numbering restarts too: a fault still armed at 5 now hits the fifth operation from here.
void z_host_flash_reset_counters(void) {
    FlashGuard guard;
    state.operations = 0;
    memset(state.qspi_pages, 0, sizeof state.qspi_pages);
    memset(state.internal_pages, 0, sizeof state.internal_pages);
}

int z_host_flash_configure_from_env(void) {
    uint32_t strict = 1;
    uint32_t fail_at = 0;
    uint32_t cut_at = 0;
    // All three are parsed before any is applied, so a bad value changes no setting, and each bad
    // variable gets its own message.
    const int results[] = {parse_env_count("TAVRIX_FLASH_STRICT", &strict),
                           parse_env_count("TAVRIX_FLASH_FAIL_AT", &fail_at),
                           parse_env_count("TAVRIX_FLASH_CUT_AT", &cut_at)};
    for (int result : results) {
        if (result < 0) {
            return result;
        }
    }
    z_host_flash_set_strict(strict != 0);
    z_host_flash_fail_at(fail_at);
    // A cut armed from the environment ends the process, unlike one a caller arms with
    // `exit_process` false.
    z_host_flash_cut_at(cut_at, true);
    return 0;
}

}  // extern "C"

// The drive's flash on this board: the external QSPI NOR chip as 512-byte
// blocks, staged one erase page at a time.
//
// A write burst inside one erase page collects in a RAM copy of that page (or,
// when the port heap cannot spare it, in the scratch page itself); a flush
// writes the page back. Writing back never leaves the page's content only in
// RAM: the new image goes to the scratch page first, the flash journal records
// it, and only then is the page erased and programmed (see flash_journal.h).
// A page flush therefore erases two pages; the cost buys a drive that a power
// cut cannot destroy.
//
// Every function that touches the state below holds `_mutex`; the flush that
// a write into another page triggers re-enters it from the same thread.
#include "supervisor/flash.h"

#include <cerrno>
#include <cstring>
#include <iterator>

#include <zephyr/device.h>
#include <zephyr/devicetree.h>
#include <zephyr/drivers/flash.h>
#include <zephyr/kernel.h>
#include <zephyr/storage/flash_map.h>
#include <zephyr/sys/printk.h>

#include "ports/zephyr/supervisor/flash_journal.h"
#include "supervisor/port_heap.h"

namespace {

constexpr uint8_t ROW_IN_CACHE = 0x01;
constexpr uint8_t ROW_DIRTY = 0x02;
constexpr uint8_t ROW_ERASED = 0x04;
constexpr uint32_t MIN_UNIFORM_BYTES = 65536;
constexpr uint32_t MAX_LISTED_SECTORS = 10;

// Candidate devices for the drive, in order of preference.
const struct device *const flashes[] = {DEVICE_DT_GET(DT_NODELABEL(gd25q16))};
constexpr size_t tavrix_flash_device_count = std::size(flashes);

const struct flash_area *filesystem_area = nullptr;
struct flash_area _dynamic_area;
uint32_t _page_size = 0;
uint32_t _blocks_per_page = 0;
int32_t _page_mask = 0;
uint32_t _scratch_page_address = 0;
int32_t _current_page_address = -1;
uint8_t **flash_cache_table = nullptr;
uint8_t *_row_flags = nullptr;
uint8_t _erase_value = 0xFF;
bool ram_cache_enabled = true;
// The thread that set the layer up (the interpreter's): the only one that may
// take the RAM cache from the port heap, which has no lock of its own. Other
// threads (USB) use a cache that is already held, or stage in the scratch page.
k_tid_t heap_thread = nullptr;
K_MUTEX_DEFINE(_mutex);

struct CacheLock {
    CacheLock() { (void)k_mutex_lock(&_mutex, K_FOREVER); }
    ~CacheLock() { (void)k_mutex_unlock(&_mutex); }
    CacheLock(const CacheLock &) = delete;
    CacheLock &operator=(const CacheLock &) = delete;
};

// ---- Raw access, area-relative --------------------------------------------------

int area_read(uint32_t address, void *dest, size_t len) {
    return flash_read(filesystem_area->fa_dev, filesystem_area->fa_off + off_t(address), dest, len);
}

int area_program(uint32_t address, const void *src, size_t len) {
    const int err = flash_write(filesystem_area->fa_dev, filesystem_area->fa_off + off_t(address), src, len);
    if (err != 0) {
        printk("Write of block %d failed: %d\n", int(address / FILESYSTEM_BLOCK_SIZE), err);
    }
    return err;
}

int area_erase_page(uint32_t address) {
    const int err = flash_erase(filesystem_area->fa_dev, filesystem_area->fa_off + off_t(address), _page_size);
    if (err != 0) {
        printk("Erase of %d failed: %d\n", int(address), err);
    }
    return err;
}

bool bytes_erased(const uint8_t *bytes, size_t len) {
    for (size_t i = 0; i < len; ++i) {
        if (bytes[i] != _erase_value) {
            return false;
        }
    }
    return true;
}

// Whether the block at `address` reads as erased; the first 4 bytes decide
// most blocks without reading the rest. A failed read counts as not erased.
bool block_erased(uint32_t address) {
    uint8_t block[FILESYSTEM_BLOCK_SIZE];
    if (area_read(address, block, 4) != 0 || !bytes_erased(block, 4)) {
        return false;
    }
    return area_read(address, block, sizeof block) == 0 && bytes_erased(block, sizeof block);
}

// Erases the page at `to` and programs into it every row of the page at
// `from` that is not erased.
int copy_page(uint32_t from, uint32_t to) {
    int err = area_erase_page(to);
    for (uint32_t row = 0; err == 0 && row < _blocks_per_page; ++row) {
        uint8_t block[FILESYSTEM_BLOCK_SIZE];
        const uint32_t offset = row * FILESYSTEM_BLOCK_SIZE;
        err = area_read(from + offset, block, sizeof block);
        if (err == 0 && !bytes_erased(block, sizeof block)) {
            err = area_program(to + offset, block, sizeof block);
        }
    }
    return err;
}

// ---- Power-cut safety --------------------------------------------------------------

// Finishes a page flush that was interrupted after the scratch page had
// received the page's image. Nothing may reuse the scratch page before this
// succeeds.
int finish_pending() {
    const int32_t page = flash_journal_pending();
    if (page < 0) {
        return 0;
    }
    const uint32_t address = uint32_t(page) * _page_size;
    if (address >= _scratch_page_address) {
        // Not a page of this drive: nothing of ours to finish.
        return flash_journal_done();
    }
    printk("finishing the interrupted flush of page %d\n", int(page));
    const int err = copy_page(_scratch_page_address, address);
    return err != 0 ? err : flash_journal_done();
}

// Writes a page whose new image is complete in the scratch page back to its
// place, under the journal's protection.
int commit_from_scratch(uint32_t page_address) {
    const bool journaled = flash_journal_available();
    if (journaled) {
        const int err = flash_journal_begin(page_address / _page_size);
        if (err != 0) {
            return err;
        }
    }
    const int err = copy_page(_scratch_page_address, page_address);
    if (err != 0 || !journaled) {
        return err;
    }
    return flash_journal_done();
}

// ---- Staging ----------------------------------------------------------------------

void clear_row_flags() { memset(_row_flags, 0, _blocks_per_page); }

bool any_row_dirty() {
    for (uint32_t row = 0; row < _blocks_per_page; ++row) {
        if (_row_flags[row] & ROW_DIRTY) {
            return true;
        }
    }
    return false;
}

void free_cache() {
    if (flash_cache_table == nullptr) {
        return;
    }
    for (uint32_t row = 0; row < _blocks_per_page; ++row) {
        port_free(flash_cache_table[row]);
    }
    port_free(flash_cache_table);
    flash_cache_table = nullptr;
}

// Tries to take a RAM copy of one page from the port heap; without it the
// scratch page stages the writes.
void allocate_cache() {
    if (!ram_cache_enabled || k_current_get() != heap_thread) {
        return;
    }
    flash_cache_table = static_cast<uint8_t **>(port_malloc(_blocks_per_page * sizeof(uint8_t *), false));
    if (flash_cache_table == nullptr) {
        printk("Unable to allocate ram cache table\n");
        return;
    }
    memset(flash_cache_table, 0, _blocks_per_page * sizeof(uint8_t *));
    for (uint32_t row = 0; row < _blocks_per_page; ++row) {
        flash_cache_table[row] = static_cast<uint8_t *>(port_malloc(FILESYSTEM_BLOCK_SIZE, false));
        if (flash_cache_table[row] == nullptr) {
            printk("Unable to allocate ram cache pages\n");
            free_cache();
            return;
        }
    }
}

// Reads every row the cache lacks. On a read failure the flush stops with
// nothing else changed, so a later flush can retry.
int fill_cache() {
    for (uint32_t row = 0; row < _blocks_per_page; ++row) {
        if (_row_flags[row] & ROW_IN_CACHE) {
            continue;
        }
        const int err = area_read(uint32_t(_current_page_address) + row * FILESYSTEM_BLOCK_SIZE,
                                  flash_cache_table[row], FILESYSTEM_BLOCK_SIZE);
        if (err != 0) {
            return err;
        }
        _row_flags[row] |= ROW_IN_CACHE;
    }
    return 0;
}

// Erases the page at `address` and programs the cached rows into it, skipping
// the erased ones.
int program_cache_into(uint32_t address) {
    int err = area_erase_page(address);
    for (uint32_t row = 0; err == 0 && row < _blocks_per_page; ++row) {
        if (!(_row_flags[row] & ROW_ERASED)) {
            err = area_program(address + row * FILESYSTEM_BLOCK_SIZE, flash_cache_table[row], FILESYSTEM_BLOCK_SIZE);
        }
    }
    return err;
}

int flush_cached_page() {
    if (_current_page_address < 0 || !any_row_dirty()) {
        return 0;
    }
    int err = fill_cache();
    if (err != 0) {
        return err;
    }
    for (uint32_t row = 0; row < _blocks_per_page; ++row) {
        const bool erased = bytes_erased(flash_cache_table[row], FILESYSTEM_BLOCK_SIZE);
        _row_flags[row] = uint8_t((_row_flags[row] & ~ROW_ERASED) | (erased ? ROW_ERASED : 0));
    }
    if (flash_journal_available()) {
        err = program_cache_into(_scratch_page_address);
        if (err == 0) {
            err = flash_journal_begin(uint32_t(_current_page_address) / _page_size);
        }
        if (err == 0) {
            err = program_cache_into(uint32_t(_current_page_address));
        }
        if (err == 0) {
            err = flash_journal_done();
        }
    } else {
        err = program_cache_into(uint32_t(_current_page_address));
    }
    if (err != 0) {
        return err;
    }
    for (uint32_t row = 0; row < _blocks_per_page; ++row) {
        _row_flags[row] &= uint8_t(~ROW_DIRTY);
    }
    return 0;
}

// Scratch staging: the rows not written in this staging join the written
// ones in the scratch page, which then holds the page's image and is copied
// back. The staging ends with it: the scratch page must be erased before any
// of its rows can be programmed again.
int flush_scratch_staging() {
    const uint32_t page = uint32_t(_current_page_address);
    for (uint32_t row = 0; row < _blocks_per_page; ++row) {
        if (_row_flags[row] & ROW_IN_CACHE) {
            continue;
        }
        uint8_t block[FILESYSTEM_BLOCK_SIZE];
        const uint32_t offset = row * FILESYSTEM_BLOCK_SIZE;
        int err = area_read(page + offset, block, sizeof block);
        if (err == 0 && !bytes_erased(block, sizeof block)) {
            err = area_program(_scratch_page_address + offset, block, sizeof block);
        }
        if (err != 0) {
            return err;
        }
        _row_flags[row] |= ROW_IN_CACHE;
    }
    const int err = commit_from_scratch(page);
    if (err != 0) {
        return err;
    }
    _current_page_address = -1;
    clear_row_flags();
    return 0;
}

int flush_keep_cache(bool keep) {
    int err = finish_pending();
    if (err == 0 && _current_page_address >= 0) {
        err = flash_cache_table != nullptr ? flush_cached_page() : flush_scratch_staging();
    }
    if (err != 0) {
        return -EIO;
    }
    if (!keep) {
        free_cache();
        _current_page_address = -1;
        clear_row_flags();
    }
    return 0;
}

// Makes the page at `page` the staged one, writing back the page staged so
// far. The timed flush stays armed: the new page's rows are dirty next.
int start_staging(uint32_t page) {
    if (_current_page_address >= 0) {
        const int err = flush_keep_cache(true);
        if (err != 0) {
            return err;
        }
    }
    if (flash_cache_table == nullptr) {
        allocate_cache();
    }
    if (flash_cache_table == nullptr) {
        const int err = area_erase_page(_scratch_page_address);
        if (err != 0) {
            return err;
        }
    }
    _current_page_address = int32_t(page);
    clear_row_flags();
    return 0;
}

int write_block(const uint8_t *src, uint32_t block) {
    const uint32_t address = block * FILESYSTEM_BLOCK_SIZE;
    const uint32_t page = address & uint32_t(_page_mask);
    const uint32_t row = (address - page) / FILESYSTEM_BLOCK_SIZE;
    if (int32_t(page) != _current_page_address) {
        if (block_erased(address)) {
            return area_program(address, src, FILESYSTEM_BLOCK_SIZE);
        }
        const int err = start_staging(page);
        if (err != 0) {
            return err;
        }
    } else if (flash_cache_table == nullptr && (_row_flags[row] & ROW_IN_CACHE)) {
        // The row is programmed in the scratch page already: write the page
        // back and stage it afresh rather than program the row twice.
        int err = flush_keep_cache(true);
        if (err == 0) {
            err = start_staging(page);
        }
        if (err != 0) {
            return err;
        }
    }
    if (flash_cache_table != nullptr) {
        memcpy(flash_cache_table[row], src, FILESYSTEM_BLOCK_SIZE);
    } else {
        const int err = area_program(_scratch_page_address + row * FILESYSTEM_BLOCK_SIZE, src, FILESYSTEM_BLOCK_SIZE);
        if (err != 0) {
            return err;
        }
    }
    _row_flags[row] = ROW_IN_CACHE | ROW_DIRTY;
    return 0;
}

int read_block(uint8_t *dest, uint32_t block) {
    const uint32_t address = block * FILESYSTEM_BLOCK_SIZE;
    const uint32_t page = address & uint32_t(_page_mask);
    const uint32_t row = (address - page) / FILESYSTEM_BLOCK_SIZE;
    if (int32_t(page) == _current_page_address && (_row_flags[row] & ROW_IN_CACHE)) {
        if (flash_cache_table != nullptr) {
            memcpy(dest, flash_cache_table[row], FILESYSTEM_BLOCK_SIZE);
            return 0;
        }
        return area_read(_scratch_page_address + row * FILESYSTEM_BLOCK_SIZE, dest, FILESYSTEM_BLOCK_SIZE);
    }
    return area_read(address, dest, FILESYSTEM_BLOCK_SIZE);
}

// ---- Finding the flash ----------------------------------------------------------------

void list_area(const struct flash_area *fa, void *user_data) {
    bool *covered = static_cast<bool *>(user_data);
    const char *label = flash_area_label(fa);
    printk("%s %p %d dev %p\n", label != nullptr ? label : "-", (const void *)fa, int(fa->fa_id),
           (const void *)fa->fa_dev);
    for (size_t i = 0; i < tavrix_flash_device_count; ++i) {
        if (flashes[i] == fa->fa_dev) {
            covered[i] = true;
        }
    }
    struct flash_sector sectors[MAX_LISTED_SECTORS];
    uint32_t count = MAX_LISTED_SECTORS;
    if (flash_area_get_sectors(fa->fa_id, &count, sectors) != 0) {
        printk("Unable to get sectors\n");
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        printk("  0x%lx 0x%x\n", (unsigned long)sectors[i].fs_off, unsigned(sectors[i].fs_size));
    }
}

// The number of pages from page 0 on that share page 0's size.
size_t uniform_page_count(const struct device *dev, size_t page_count, size_t *page_size) {
    struct flash_pages_info first;
    struct flash_pages_info last;
    if (flash_get_page_info_by_idx(dev, 0, &first) != 0 ||
        flash_get_page_info_by_idx(dev, uint32_t(page_count - 1), &last) != 0) {
        return 0;
    }
    printk("  page 0: %lx %x\n", (unsigned long)first.start_offset, unsigned(first.size));
    printk("  page %d: %lx %x\n", int(page_count - 1), (unsigned long)last.start_offset, unsigned(last.size));
    *page_size = first.size;
    if (first.size == last.size) {
        return page_count;
    }
    for (size_t i = 1; i < page_count; ++i) {
        struct flash_pages_info info;
        if (flash_get_page_info_by_idx(dev, uint32_t(i), &info) != 0 || info.size != first.size) {
            return i;
        }
    }
    return page_count;
}

bool try_device(const struct device *dev, bool covered) {
    printk("flash %p %s\n", (const void *)dev, dev->name);
    if (!device_is_ready(dev)) {
        printk("  not ready\n");
        return false;
    }
    if (covered) {
        printk("  covered by flash area\n");
        return false;
    }
    if (dev->api == nullptr) {
        printk("  no api\n");
        return false;
    }
    const size_t page_count = flash_get_page_count(dev);
    printk("  %d pages\n", int(page_count));
    if (page_count == 0) {
        return false;
    }
    size_t page_size = 0;
    const size_t uniform = uniform_page_count(dev, page_count, &page_size);
    if (uniform * page_size < MIN_UNIFORM_BYTES) {
        printk("Uniform region too small\n");
        return false;
    }
    printk("  %d uniform pages\n", int(uniform));
    _page_size = uint32_t(page_size);
    _dynamic_area = {0, 0, uniform * page_size, dev, nullptr};
    filesystem_area = &_dynamic_area;
    printk("setup flash\n");
    return true;
}

void find_flash() {
    bool covered[tavrix_flash_device_count] = {};
    flash_area_foreach(list_area, covered);
    for (size_t i = 0; i < tavrix_flash_device_count; ++i) {
        if (try_device(flashes[i], covered[i])) {
            return;
        }
    }
}

// Page geometry of the chosen area and the row flags; false leaves no drive.
bool set_up_geometry() {
    const struct flash_parameters *parameters = flash_get_parameters(filesystem_area->fa_dev);
    _erase_value = parameters != nullptr ? parameters->erase_value : 0xFF;
    struct flash_pages_info first;
    struct flash_pages_info last;
    const off_t end = filesystem_area->fa_off + off_t(filesystem_area->fa_size);
    if (flash_get_page_info_by_offs(filesystem_area->fa_dev, filesystem_area->fa_off, &first) != 0 ||
        flash_get_page_info_by_offs(filesystem_area->fa_dev, end - off_t(FILESYSTEM_BLOCK_SIZE), &last) != 0) {
        filesystem_area = nullptr;
        return false;
    }
    _page_size = first.size < FILESYSTEM_BLOCK_SIZE ? FILESYSTEM_BLOCK_SIZE : uint32_t(first.size);
    _blocks_per_page = _page_size / FILESYSTEM_BLOCK_SIZE;
    _page_mask = -int32_t(_page_size);
    printk("  erase page size %d\n", int(_page_size));
    printk("  blocks per page %d\n", int(_blocks_per_page));
    _row_flags = static_cast<uint8_t *>(port_malloc(_blocks_per_page, false));
    if (_row_flags == nullptr) {
        printk("Unable to allocate row flags (%d bytes)\n", int(_blocks_per_page));
        filesystem_area = nullptr;
        return false;
    }
    clear_row_flags();
    _scratch_page_address = uint32_t(last.start_offset - filesystem_area->fa_off);
    _current_page_address = -1;
    return true;
}

void open_journal() {
    const int err = flash_journal_open();
    if (err != 0) {
        printk("no flash journal (%d): page flushes are not safe from power loss\n", err);
        return;
    }
    if (finish_pending() != 0) {
        printk("unable to finish the interrupted flush\n");
    }
}

}  // namespace

void supervisor_flash_init() {
    CacheLock lock;
    if (filesystem_area != nullptr) {
        return;
    }
    printk("hello from flash init\n");
    heap_thread = k_current_get();
    find_flash();
    if (filesystem_area == nullptr) {
        printk("no flash found for filesystem\n");
        return;
    }
    if (set_up_geometry()) {
        open_journal();
    }
}

uint32_t supervisor_flash_get_block_size() { return FILESYSTEM_BLOCK_SIZE; }

uint32_t supervisor_flash_get_block_count() {
    return filesystem_area == nullptr ? 0 : _scratch_page_address / FILESYSTEM_BLOCK_SIZE;
}

uint8_t supervisor_flash_read_blocks(uint8_t *dest, uint32_t block, uint32_t count) {
    CacheLock lock;
    if (filesystem_area == nullptr || finish_pending() != 0) {
        return 1;
    }
    const uint32_t block_count = supervisor_flash_get_block_count();
    for (uint32_t i = 0; i < count; ++i) {
        if (block + i >= block_count || read_block(dest + i * FILESYSTEM_BLOCK_SIZE, block + i) != 0) {
            printk("error reading block %04d\n", int(block + i));
            return 1;
        }
    }
    return 0;
}

uint8_t supervisor_flash_write_blocks(const uint8_t *src, uint32_t block, uint32_t count) {
    CacheLock lock;
    if (filesystem_area == nullptr || finish_pending() != 0) {
        return 1;
    }
    const uint32_t block_count = supervisor_flash_get_block_count();
    for (uint32_t i = 0; i < count; ++i) {
        if (block + i >= block_count || write_block(src + i * FILESYSTEM_BLOCK_SIZE, block + i) != 0) {
            printk("error writing block %04d\n", int(block + i));
            return 1;
        }
    }
    return 0;
}

int port_internal_flash_flush() {
    CacheLock lock;
    return filesystem_area == nullptr ? 0 : flush_keep_cache(true);
}

int supervisor_flash_release_cache() {
    CacheLock lock;
    return filesystem_area == nullptr ? 0 : flush_keep_cache(false);
}

void supervisor_flash_set_ram_cache_enabled(bool enabled) {
    CacheLock lock;
    ram_cache_enabled = enabled;
}

void supervisor_flash_forget() {
    CacheLock lock;
    free_cache();
    port_free(_row_flags);
    _row_flags = nullptr;
    filesystem_area = nullptr;
    _current_page_address = -1;
    flash_journal_forget();
}

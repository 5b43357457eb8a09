// The board's RAM mapping and the linker symbols that describe it.
#include <assert.h>
#include <errno.h>
#include <sys/mman.h>
#include <unistd.h>

#include <host/ram.h>
#include <zephyr/linker/linker-defs.h>

namespace {

constexpr size_t GUARD_SIZE = 4096;
uint8_t *ram_base = nullptr;

// Reserves the guard page and RAM as one no-access range, then opens RAM.
int map_at(void *hint, int fixed_flag) {
    void *range = mmap(hint, GUARD_SIZE + Z_HOST_SRAM_SIZE, PROT_NONE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | fixed_flag, -1, 0);
    if (range == MAP_FAILED) {
        return -errno;
    }
    if (hint != nullptr && range != hint) {
        // A kernel without MAP_FIXED_NOREPLACE takes the address as a hint only.
        munmap(range, GUARD_SIZE + Z_HOST_SRAM_SIZE);
        return -EEXIST;
    }
    uint8_t *base = (uint8_t *)range + GUARD_SIZE;
    if (mprotect(base, Z_HOST_SRAM_SIZE, PROT_READ | PROT_WRITE) != 0) {
        const int error = -errno;
        munmap(range, GUARD_SIZE + Z_HOST_SRAM_SIZE);
        return error;
    }
    ram_base = base;
    return 0;
}

}  // namespace

int z_host_ram_map(bool at_board_address) {
    if (ram_base != nullptr) {
        return 0;
    }
    if (at_board_address) {
        return map_at((void *)(Z_HOST_SRAM_ADDRESS - GUARD_SIZE), MAP_FIXED_NOREPLACE);
    }
    return map_at(nullptr, 0);
}

uint8_t *z_host_ram_base(void) {
    return ram_base;
}

uint8_t *z_host_main_stack_base(void) {
    return ram_base;
}

z_host_linker_symbol_t *z_host_image_ram_start(void) {
    assert(ram_base != nullptr && "RAM is mapped before the firmware starts");
    return (z_host_linker_symbol_t *)ram_base;
}

z_host_linker_symbol_t *z_host_image_ram_end(void) {
    assert(ram_base != nullptr && "RAM is mapped before the firmware starts");
    return (z_host_linker_symbol_t *)(ram_base + Z_HOST_RAM_STATIC_SIZE);
}

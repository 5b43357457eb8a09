// The drive's timed flush: a countdown driven by the supervisor tick and a
// flush request performed by the background task (never in timer context).
#include "supervisor/flash_timed_flush.h"

#include <atomic>
#include <cstdint>

#include "supervisor/flash.h"
#include "supervisor/tick.h"

namespace {

constexpr int32_t FLUSH_INTERVAL_TICKS = 1000;

// Written by the writer's thread (interpreter or USB), read by the tick.
std::atomic<bool> filesystem_dirty{false};
// Written by the tick and by the background task.
std::atomic<int32_t> filesystem_flush_interval_ms{FLUSH_INTERVAL_TICKS};
std::atomic<bool> flush_requested{false};

}  // namespace

void flash_timed_flush_arm() {
    if (!filesystem_dirty.exchange(true)) {
        supervisor_enable_tick();
    }
}

bool flash_timed_flush_armed() { return filesystem_dirty.load(); }

void flash_timed_flush_disarm() {
    if (filesystem_dirty.exchange(false)) {
        supervisor_disable_tick();
    }
}

void flash_timed_flush_tick() {
    const int32_t left = filesystem_flush_interval_ms.load();
    if (left == 0) {
        return;
    }
    if (left == 1) {
        flush_requested.store(true);
        filesystem_flush_interval_ms.store(FLUSH_INTERVAL_TICKS);
    } else {
        filesystem_flush_interval_ms.store(left - 1);
    }
}

void flash_timed_flush_background() {
    if (!flush_requested.load()) {
        return;
    }
    filesystem_flush_interval_ms.store(FLUSH_INTERVAL_TICKS);
    // A failure keeps the flush armed and is retried after the next interval;
    // the flash layer has reported it on the kernel console.
    (void)supervisor_flash_flush();
    flush_requested.store(false);
}

void flash_timed_flush_restart() { filesystem_flush_interval_ms.store(FLUSH_INTERVAL_TICKS); }

// The board's SPI controller as a driver over the simulated bus: targets
// behind chip-select pins, loopback, asynchronous transfers on the
// controller's own thread, timing, the log and injected errors.
//
// Locks: the kernel lock guards the bus's bookkeeping (jobs, log, injections,
// the target table); `wire` serialises calls into targets. Neither is held while
// the completion interrupt runs, nor while a clocked transfer waits, so a
// firmware thread in a critical section can always take them (a GPIO observer
// does, when a chip select changes).
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <deque>
#include <mutex>

#include <host/devices.h>
#include <host/gpio_backend.h>
#include <host/isr.h>
#include <host/spi_backend.h>
#include <zephyr/drivers/spi.h>

#include "kernel_internal.h"

namespace {

constexpr size_t CLOCKED_CHUNK = 64;  // bytes moved between waits when clocked

struct spi_host_config {
    uint32_t max_frequency;
};

// One target behind one chip-select pin. The driver does not own `target`: detaching only erases
// the entry, and nothing here deletes the object. Entries are copied by value, so targets can be
// called after the kernel lock is given up.
struct attached_target {
    uint8_t port, pin;
    bool active_high;
    zhost::SpiTarget *target;
};

// Holds the caller's pointers, not copies. For an asynchronous transfer the configuration, the
// buffer sets and the buffers must stay valid until the worker has finished with them.
struct transfer_job {
    const struct spi_config *config;
    const struct spi_buf_set *tx;
    const struct spi_buf_set *rx;
    spi_callback_t cb;
    void *userdata;
};

struct spi_host_data {
    std::mutex wire;
    std::vector<attached_target> targets;
    // With no target selected, true makes MISO echo MOSI and false makes it read 0xFF.
    bool loopback = true;
    bool clocked = false;
    // The next `fail_count` transfers end with `fail_error`.
    int fail_error = 0;
    unsigned fail_count = 0;
    // Set by claim() and cleared by release_claim(). For an asynchronous transfer it covers the
    // time in the queue as well as the run.
    bool busy = false;  // a transfer is running
    // One slot is enough for `job`, because claim() admits a single transfer at a time.
    bool has_job = false;
    transfer_job job = {};
    bool worker_started = false;
    // Stays true after the last target is detached, so the GPIO observer is registered once only.
    bool observing = false;
    // Compared by address: an equal copy of the configuration does not count as the holder.
    const struct spi_config *locked = nullptr;  // SPI_LOCK_ON holder
    std::deque<zhost::SpiLogEntry> log;
    // Sum of the MOSI and MISO bytes over all entries in `log`; it must change together with the
    // log.
    size_t log_bytes = 0;
};

constexpr spi_host_config SPI1_CONFIG = {8000000};
spi_host_data spi1_data;
struct device_state ready_state = {0, true};

spi_host_data &data_of(const struct device *dev) { return *static_cast<spi_host_data *>(dev->data); }

// on_pin_change() walks this list, so a bus left out of it would never pass chip-select changes to
// its targets.
const struct device *const BUSES[] = {&z_device_spi1};

// The one check of the backend's calls: an SPI bus of this driver.
spi_host_data *bus_of(const struct device *dev) {
    return z_host_device_api(dev, Z_HOST_CLASS_SPI) != nullptr ? &data_of(dev) : nullptr;
}

std::string pin_name(uint8_t port, uint8_t pin) {
    char name[16];
    snprintf(name, sizeof name, "P%u_%02u", port, pin);
    return name;
}

// The caller holds the kernel lock.
void log_entry(spi_host_data &bus, zhost::SpiLogEntry entry) {
    // The sizes are read before the move below, which takes the byte vectors out of `entry`.
    bus.log_bytes += entry.mosi.size() + entry.miso.size();
    bus.log.push_back(std::move(entry));
    // Drops the oldest entries until both limits hold. Chip-select entries carry no bytes, so they
    // count only towards the number of entries.
    while (bus.log.size() > zhost::Z_HOST_SPI_LOG_SIZE || bus.log_bytes > zhost::Z_HOST_SPI_LOG_BYTES) {
        bus.log_bytes -= bus.log.front().mosi.size() + bus.log.front().miso.size();
        bus.log.pop_front();
    }
}

size_t set_length(const struct spi_buf_set *set) {
    size_t total = 0;
    for (size_t i = 0; set != nullptr && i < set->count; ++i) {
        total += set->buffers[i].len;
    }
    return total;
}

// Byte `at` of a buffer set, or null when it falls outside or in a null buffer.
uint8_t *byte_at(const struct spi_buf_set *set, size_t at) {
    // Walks the buffers, taking each length off `at`. With lengths 3 and 5, byte 4 skips the first
    // buffer, `at` becomes 1, and the result is the second byte of the second buffer.
    for (size_t i = 0; set != nullptr && i < set->count; ++i) {
        const struct spi_buf &b = set->buffers[i];
        if (at < b.len) {
            // A null buffer still takes up its length in the transfer: on the send side it yields
            // 0x00 bytes, on the receive side it discards what arrives.
            return b.buf == nullptr ? nullptr : static_cast<uint8_t *>(b.buf) + at;
        }
        at -= b.len;
    }
    return nullptr;
}

bool config_supported(const struct device *dev, const struct spi_config *config) {
    const auto *cfg = static_cast<const spi_host_config *>(dev->config);
    // A frequency above the controller's maximum is refused, not lowered. Refusing zero also keeps
    // wait_clock() from dividing by zero.
    return config != nullptr && config->frequency > 0 && config->frequency <= cfg->max_frequency &&
           SPI_OP_MODE_GET(config->operation) == SPI_OP_MODE_MASTER && SPI_WORD_SIZE_GET(config->operation) == 8 &&
           (config->operation & SPI_LINES_MASK) == SPI_LINES_SINGLE;
}

// Looks at the pin's present level, not at who drove it, so a chip select that firmware switches
// as a plain GPIO selects its target too.
bool is_active(const attached_target &t) { return z_host_gpio_level(t.port, t.pin) == (t.active_high ? 1 : 0); }

void wait_clock(uint32_t frequency, size_t bytes) {
    // 64 bytes at 1000000 Hz give 64 * 8 * 1000000000 / 1000000 = 512000 ns. The product needs 64
    // bits.
    const uint64_t ns = uint64_t(bytes) * 8u * 1000000000ull / frequency;
    struct timespec pause = {time_t(ns / 1000000000ull), long(ns % 1000000000ull)};
    // An interrupted nanosleep stores the time left in `pause`, so the loop sleeps only the rest.
    while (nanosleep(&pause, &pause) != 0) {
    }
}

// Drives the controller's chip select, when the configuration names one.
void drive_cs(const struct spi_config *config, bool active) {
    const struct gpio_dt_spec &cs = config->cs.gpio;
    // Without a port, the firmware handles chip select by itself and nothing is driven here.
    if (cs.port != nullptr) {
        const bool high = (config->operation & SPI_CS_ACTIVE_HIGH) ? active : !active;
        (void)gpio_pin_configure(cs.port, cs.pin, high ? GPIO_OUTPUT_HIGH : GPIO_OUTPUT_LOW);
    }
}

// Clocks the whole transfer. Called without locks; returns the result.
int run_transfer(const struct device *dev, const transfer_job &job) {
    spi_host_data &bus = data_of(dev);
    const struct spi_config *config = job.config;
    // Must come before the targets are sorted below, since is_active() reads the pin. The caller
    // may hold neither lock here: the pin change can run on_pin_change(), which takes both in
    // turn.
    drive_cs(config, true);
    zhost::SpiLogEntry entry = {zhost::SpiLogEntry::kind::transfer, k_uptime_ticks(), config->frequency,
                                config->operation, {}, 0, {}, {}, 0, {}, false};
    bool loopback;
    bool clocked;
    {
        zhost::KernelGuard guard;
        // Settings are read once, so a change made during a transfer applies from the next one.
        loopback = bus.loopback || (config->operation & SPI_MODE_LOOP);
        clocked = bus.clocked;
    }
    std::vector<attached_target> attached;
    {
        zhost::KernelGuard guard;
        // A copy, so that targets are called without the kernel lock and attaching or detaching
        // meanwhile cannot upset the loops below.
        attached = bus.targets;
    }
    const size_t tx_len = set_length(job.tx);
    const size_t rx_len = set_length(job.rx);
    // The longer side sets the length. Sending 2 bytes and receiving 5 clocks 5 bytes, the last
    // three going out as 0x00.
    const size_t total = tx_len > rx_len ? tx_len : rx_len;
    std::vector<attached_target> selected;
    for (const attached_target &t : attached) {
        // Selection is settled here for the whole transfer; a pin that changes between chunks does
        // not alter it.
        if (is_active(t)) {
            selected.push_back(t);
            entry.selected.push_back(pin_name(t.port, t.pin));
        } else {
            t.target->clocked_unselected(total);
        }
    }
    for (size_t done = 0; done < total;) {
        // A clocked transfer of 150 bytes goes in chunks of 64, 64 and 22; an unclocked one goes
        // in a single chunk.
        const size_t chunk = clocked ? (total - done < CLOCKED_CHUNK ? total - done : CLOCKED_CHUNK) : total - done;
        {
            // Held for one chunk only, so it is free again during the wait below.
            std::lock_guard<std::mutex> wire(bus.wire);
            for (size_t i = done; i < done + chunk; ++i) {
                const uint8_t *out = byte_at(job.tx, i);
                const uint8_t mosi = out != nullptr ? *out : 0x00;
                uint8_t miso = selected.empty() ? (loopback ? mosi : 0xFF) : 0xFF;
                for (const attached_target &t : selected) {
                    // Several selected targets share the line, and a zero from one of them wins:
                    // answers 0xF0 and 0x3C give 0x30.
                    miso &= t.target->exchange(mosi);
                }
                // SPI_MODE_LOOP in the configuration overrides the targets' answers, though they
                // have still seen the byte. The bus's own loopback setting does not override them.
                if (loopback && !selected.empty() && (config->operation & SPI_MODE_LOOP)) {
                    miso = mosi;
                }
                uint8_t *in = byte_at(job.rx, i);
                if (in != nullptr) {
                    *in = miso;
                }
                // Only the first bytes are kept; `entry.length` goes on counting, so the log can
                // tell how many were left out.
                if (entry.mosi.size() < zhost::Z_HOST_SPI_LOG_TRANSFER_BYTES) {
                    entry.mosi.push_back(mosi);
                    entry.miso.push_back(miso);
                }
            }
        }
        done += chunk;
        entry.length = done;
        if (clocked) {
            wait_clock(config->frequency, chunk);
        }
    }
    // With SPI_HOLD_ON_CS the chip select stays active, and a following transfer continues under
    // the same selection.
    if (!(config->operation & SPI_HOLD_ON_CS)) {
        drive_cs(config, false);
    }
    zhost::KernelGuard guard;
    // An injected error changes the result alone: by now the bytes have been exchanged and the
    // receive buffers filled.
    if (bus.fail_count > 0) {
        --bus.fail_count;
        entry.result = bus.fail_error;
    }
    // The lock is taken even when the transfer ends in an injected error, and it lasts until
    // bus_release().
    if (config->operation & SPI_LOCK_ON) {
        bus.locked = config;
    }
    const int result = entry.result;
    log_entry(bus, std::move(entry));
    return result;
}

// Takes the controller for one transfer: -EBUSY while another runs or another
// configuration holds the lock.
int claim(spi_host_data &bus, const struct spi_config *config) {
    // Test and set happen under one guard, so two threads cannot both get the controller. A
    // refused caller is not queued.
    zhost::KernelGuard guard;
    if (bus.busy || (bus.locked != nullptr && bus.locked != config)) {
        return -EBUSY;
    }
    bus.busy = true;
    return 0;
}

void release_claim(spi_host_data &bus) {
    zhost::KernelGuard guard;
    bus.busy = false;
    zhost::kernel_notify();
}

// The controller's thread: runs each asynchronous transfer, then reports its
// end in interrupt context.
void *worker(void *arg) {
    const struct device *dev = static_cast<const struct device *>(arg);
    spi_host_data &bus = data_of(dev);
    for (;;) {
        transfer_job job;
        {
            zhost::KernelGuard guard;
            // release_claim() notifies as well, so waking up does not mean that a job is there;
            // hence the loop.
            while (!bus.has_job) {
                zhost::kernel_wait(zhost::Z_HOST_NEVER);
            }
            job = bus.job;
            bus.has_job = false;
        }
        const int result = run_transfer(dev, job);
        // Comes before the callback, so the callback can start the next transfer on this bus
        // without getting -EBUSY from this one.
        release_claim(bus);
        if (job.cb != nullptr) {
            z_host_isr_enter();
            job.cb(dev, result, job.userdata);
            z_host_isr_exit();
        }
    }
    return nullptr;
}

int bus_transceive(const struct device *dev, const struct spi_config *config, const struct spi_buf_set *tx_bufs,
                   const struct spi_buf_set *rx_bufs) {
    if (!config_supported(dev, config)) {
        return -EINVAL;
    }
    spi_host_data &bus = data_of(dev);
    const int claimed = claim(bus, config);
    if (claimed != 0) {
        return claimed;
    }
    // Runs on the caller's own thread; the worker takes no part in synchronous transfers.
    const int result = run_transfer(dev, {config, tx_bufs, rx_bufs, nullptr, nullptr});
    release_claim(bus);
    return result;
}

int bus_transceive_async(const struct device *dev, const struct spi_config *config, const struct spi_buf_set *tx_bufs,
                         const struct spi_buf_set *rx_bufs, spi_callback_t cb, void *userdata) {
    // Errors found here are returned at once and the callback never runs. After a return of 0, the
    // transfer's result goes to the callback alone.
    if (!config_supported(dev, config)) {
        return -EINVAL;
    }
    spi_host_data &bus = data_of(dev);
    const int claimed = claim(bus, config);
    if (claimed != 0) {
        return claimed;
    }
    zhost::KernelGuard guard;
    // The thread is made at the first asynchronous transfer. The flag is tested and set under the
    // guard, so there is one worker per bus.
    if (!bus.worker_started) {
        bus.worker_started = true;
        zhost::start_host_thread(worker, const_cast<struct device *>(dev));
    }
    // The slot is free at this point: the worker clears `has_job` before it gives up the claim
    // that this call has just obtained.
    bus.job = {config, tx_bufs, rx_bufs, cb, userdata};
    bus.has_job = true;
    zhost::kernel_notify();
    return 0;
}

int bus_release(const struct device *dev, const struct spi_config *config) {
    spi_host_data &bus = data_of(dev);
    zhost::KernelGuard guard;
    // Only the holder's configuration can unlock; releasing a bus that is not locked succeeds.
    if (bus.locked != nullptr && bus.locked != config) {
        return -EINVAL;
    }
    bus.locked = nullptr;
    return 0;
}

constexpr spi_driver_api bus_api = {bus_transceive, bus_transceive_async, bus_release};

// Chip-select changes reach the targets behind them and the log.
void on_pin_change(uint8_t port, uint8_t pin, int level, void *) {
    for (const struct device *dev : BUSES) {
        spi_host_data &bus = data_of(dev);
        std::vector<attached_target> hit;
        {
            // Matches are collected and logged under the kernel lock, then called under `wire`
            // after it is released, so the two locks are never nested here.
            zhost::KernelGuard guard;
            for (const attached_target &t : bus.targets) {
                if (t.port == port && t.pin == pin) {
                    hit.push_back(t);
                    const bool active = level == (t.active_high ? 1 : 0);
                    log_entry(bus, {zhost::SpiLogEntry::kind::chip_select, k_uptime_ticks(), 0, 0, {}, 0, {}, {}, 0,
                                    pin_name(port, pin), active});
                }
            }
        }
        if (hit.empty()) {
            continue;
        }
        std::lock_guard<std::mutex> wire(bus.wire);
        for (const attached_target &t : hit) {
            t.target->select(level == (t.active_high ? 1 : 0));
        }
    }
}

}  // namespace

const struct device z_device_spi1 = {"spi@40004000", &SPI1_CONFIG, &bus_api, &ready_state, &spi1_data};

namespace zhost {

int spi_attach(const struct device *dev, uint8_t cs_port, uint8_t cs_pin, bool active_high, SpiTarget *target) {
    spi_host_data *bus = bus_of(dev);
    // A negative level means that the pin cannot serve as a chip select.
    if (bus == nullptr || target == nullptr || z_host_gpio_level(cs_port, cs_pin) < 0) {
        return -EINVAL;
    }
    bool observe;
    {
        zhost::KernelGuard guard;
        // One target per pin and bus; a second one is refused, which lets detach and lookup stop
        // at the first match.
        for (const attached_target &t : bus->targets) {
            if (t.port == cs_port && t.pin == cs_pin) {
                return -EADDRINUSE;
            }
        }
        bus->targets.push_back({cs_port, cs_pin, active_high, target});
        // Decided under the lock, so of several simultaneous calls just one registers the
        // observer.
        observe = !bus->observing;
        bus->observing = true;
    }
    if (observe) {
        (void)z_host_gpio_add_observer(on_pin_change, nullptr);
    }
    return 0;
}

int spi_detach(const struct device *dev, uint8_t cs_port, uint8_t cs_pin) {
    spi_host_data *bus = bus_of(dev);
    if (bus == nullptr) {
        return -EINVAL;
    }
    // The observer stays registered; on_pin_change() simply finds no target for this pin any more.
    zhost::KernelGuard guard;
    for (auto it = bus->targets.begin(); it != bus->targets.end(); ++it) {
        if (it->port == cs_port && it->pin == cs_pin) {
            bus->targets.erase(it);
            return 0;
        }
    }
    return -ENOENT;
}

SpiTarget *spi_target_at(const struct device *dev, uint8_t cs_port, uint8_t cs_pin) {
    spi_host_data *bus = bus_of(dev);
    if (bus == nullptr) {
        return nullptr;
    }
    zhost::KernelGuard guard;
    for (const attached_target &t : bus->targets) {
        if (t.port == cs_port && t.pin == cs_pin) {
            return t.target;
        }
    }
    return nullptr;
}

int spi_set_loopback(const struct device *dev, bool loopback) {
    spi_host_data *bus = bus_of(dev);
    if (bus == nullptr) {
        return -EINVAL;
    }
    zhost::KernelGuard guard;
    bus->loopback = loopback;
    return 0;
}

int spi_set_clocked(const struct device *dev, bool clocked) {
    spi_host_data *bus = bus_of(dev);
    if (bus == nullptr) {
        return -EINVAL;
    }
    zhost::KernelGuard guard;
    bus->clocked = clocked;
    return 0;
}

int spi_inject_error(const struct device *dev, int error, unsigned count) {
    spi_host_data *bus = bus_of(dev);
    // Errors must be negative, as zero would read as success. A new call replaces what was left of
    // the previous one, and a count of 0 cancels it.
    if (bus == nullptr || error >= 0) {
        return -EINVAL;
    }
    zhost::KernelGuard guard;
    bus->fail_error = error;
    bus->fail_count = count;
    return 0;
}

std::vector<SpiLogEntry> spi_log(const struct device *dev) {
    spi_host_data *bus = bus_of(dev);
    if (bus == nullptr) {
        return {};
    }
    zhost::KernelGuard guard;
    // Returns a copy, which the caller can go through without a lock while transfers keep logging.
    return std::vector<SpiLogEntry>(bus->log.begin(), bus->log.end());
}

void spi_log_clear(const struct device *dev) {
    spi_host_data *bus = bus_of(dev);
    if (bus != nullptr) {
        zhost::KernelGuard guard;
        bus->log.clear();
        bus->log_bytes = 0;
    }
}

namespace {

std::string hex_bytes(const std::vector<uint8_t> &bytes) {
    // The dash keeps the field from being empty when no byte was moved.
    if (bytes.empty()) {
        return "-";
    }
    std::string text;
    for (uint8_t byte : bytes) {
        char hex[3];
        snprintf(hex, sizeof hex, "%02x", byte);
        text += hex;
    }
    return text;
}

}  // namespace

std::string spi_log_line(const SpiLogEntry &entry) {
    // Time is printed as milliseconds with three decimals: 1234567 us becomes "1234.567".
    const int64_t us = k_ticks_to_us_floor64(entry.ticks);
    char head[96];
    if (entry.what == SpiLogEntry::kind::chip_select) {
        snprintf(head, sizeof head, "%lld.%03lld cs %s %s", (long long)(us / 1000), (long long)(us % 1000),
                 entry.pin.c_str(), entry.active ? "active" : "inactive");
        return head;
    }
    snprintf(head, sizeof head, "%lld.%03lld xfer %u 0x%04x cs=", (long long)(us / 1000), (long long)(us % 1000),
             (unsigned)entry.frequency, (unsigned)entry.operation);
    std::string line = head;
    if (entry.selected.empty()) {
        line += "-";
    }
    for (size_t i = 0; i < entry.selected.size(); ++i) {
        line += (i > 0 ? "," : "") + entry.selected[i];
    }
    line += " mosi=" + hex_bytes(entry.mosi) + " miso=" + hex_bytes(entry.miso);
    // With 100 bytes transferred and 64 of them kept, the line says "more 36".
    if (entry.length > entry.mosi.size()) {
        line += " more " + std::to_string(entry.length - entry.mosi.size());
    }
    if (entry.result != 0) {
        line += " error " + std::to_string(entry.result);
    }
    return line;
}

}  // namespace zhost

// The outside of the simulated SPI bus: target models behind chip-select pins,
// the loopback wire, timing, the bus log and injected errors. Host code only
// (tests, the wiring file, the control channel).
//
// Invariants:
// - A target is selected while its chip-select pin (a GPIO pin the firmware
//   drives, or any pin wired to it) is at its active level; it is told each
//   change (select), and sees every byte clocked while it is selected
//   (exchange: MOSI in, MISO out). With no target selected, MISO reads what
//   MOSI sends when the loopback wire is in (the default, and always with
//   SPI_MODE_LOOP), else 0xFF (the line idles high). Two targets selected at
//   once both see the bytes and MISO reads the AND of their answers.
// - Target calls are serialised by the bus; a target must not call back into
//   the firmware.
// - Clocked, a transfer takes the time its bits need at the configured
//   frequency, and the receive buffer fills while it runs; unclocked (the
//   default) it completes as soon as the controller's thread runs it.
// - The log keeps every transfer (frequency, operation word, the chip selects
//   active, the bytes on MOSI and MISO, the result) and every change of a
//   target's chip select, in order; the oldest are dropped past
//   Z_HOST_SPI_LOG_SIZE entries or Z_HOST_SPI_LOG_BYTES bytes in all. A
//   transfer keeps its first Z_HOST_SPI_LOG_TRANSFER_BYTES bytes each way and
//   its full length (a display's frame is not kept whole).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include <zephyr/device.h>

namespace zhost {

class SpiTarget {
public:
    virtual ~SpiTarget() = default;
    virtual void select(bool selected) = 0;
    virtual uint8_t exchange(uint8_t mosi) = 0;
    // `bytes` bytes were clocked while this target was not selected (an SD
    // card counts its power-up clocks so); most targets ignore them.
    virtual void clocked_unselected(size_t bytes) { (void)bytes; }
};

constexpr size_t Z_HOST_SPI_LOG_SIZE = 4096;
constexpr size_t Z_HOST_SPI_LOG_BYTES = 4u << 20;
constexpr size_t Z_HOST_SPI_LOG_TRANSFER_BYTES = 8192;

struct SpiLogEntry {
    enum class kind { transfer, chip_select } what;
    int64_t ticks;  // when the transfer started, or the pin changed
    // transfer
    uint32_t frequency;
    uint32_t operation;
    std::vector<std::string> selected;  // chip-select pin names, "P0_06"
    size_t length;              // bytes clocked
    std::vector<uint8_t> mosi;  // the first of them
    std::vector<uint8_t> miso;
    int result;
    // chip select
    std::string pin;
    bool active;
};

// Puts `target` behind the chip-select pin (port, pin) with its active level.
// 0, -EINVAL, or -EADDRINUSE when that pin already selects a target. The
// target must outlive its place.
int spi_attach(const struct device *bus, uint8_t cs_port, uint8_t cs_pin, bool active_high, SpiTarget *target);
int spi_detach(const struct device *bus, uint8_t cs_port, uint8_t cs_pin);
SpiTarget *spi_target_at(const struct device *bus, uint8_t cs_port, uint8_t cs_pin);

int spi_set_loopback(const struct device *bus, bool loopback);
int spi_set_clocked(const struct device *bus, bool clocked);
// The next `count` transfers fail with `error` (a negative errno) once they
// have run; count 0 clears the injection.
int spi_inject_error(const struct device *bus, int error, unsigned count);

std::vector<SpiLogEntry> spi_log(const struct device *bus);
void spi_log_clear(const struct device *bus);
// "<ms> xfer <Hz> 0x<operation> cs=<pins|-> mosi=<hex|-> miso=<hex|-> [more <n>] [error <n>]"
// or "<ms> cs <pin> <active|inactive>".
std::string spi_log_line(const SpiLogEntry &entry);

}  // namespace zhost

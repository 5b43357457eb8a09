// The simulated board's display panels: RAM-window controllers on the SPI
// or I2C bus, placed by the board wiring file (kinds "spi-panel" and
// "i2c-panel"), and what the simulator shows of them. Host code only.
//
// Invariants:
// - A panel's model is touched under its own lock: bytes arrive on the bus's
//   thread, pictures are taken on any other.
// - After every transfer that reached the panel (chip select released, I2C
//   STOP) the panel calls the listener, outside its lock; the listener must
//   not call back into a bus.
#pragma once

#include <stdint.h>

#include <mutex>
#include <string>
#include <vector>

#include <host/display_panel.h>

namespace zhost {

class DisplayPanelDevice {
public:
    explicit DisplayPanelDevice(std::string name, const PanelConfig &config) : name_(std::move(name)), model_(config) {}
    virtual ~DisplayPanelDevice() = default;
    const std::string &name() const { return name_; }
    uint16_t width() const { return model_.config().width; }
    uint16_t height() const { return model_.config().height; }
    // The visible picture, 0xRRGGBB per pixel, row-major.
    std::vector<uint32_t> picture();
    std::vector<std::string> log();
    void clear_log();
    size_t bytes_received();

protected:
    void transfer_done();
    std::mutex lock_;
    std::string name_;
    RamWindowPanel model_;
};

// Panels in the order the wiring file placed them.
std::vector<DisplayPanelDevice *> display_panels();
DisplayPanelDevice *display_panel(const std::string &name);
void display_panels_add(DisplayPanelDevice *panel);
void display_panels_set_listener(void (*listener)(DisplayPanelDevice *panel));

// The wiring file's factories.
class BoardSection;
void make_spi_panel(BoardSection &section);
void make_i2c_panel(BoardSection &section);

// PNG images of a picture (libpng): the bytes, and a file written to a
// temporary name beside `path` and then renamed over it, so that a reader
// never sees half a picture. The file variant answers false on failure.
std::string display_png_bytes(uint16_t width, uint16_t height, const std::vector<uint32_t> &rgb);
bool display_png_write(const std::string &path, uint16_t width, uint16_t height, const std::vector<uint32_t> &rgb);

}  // namespace zhost

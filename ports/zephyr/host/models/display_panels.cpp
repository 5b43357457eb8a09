// Display panels on the simulated buses: the SPI adapter (data/command pin
// or 9-bit words), the I2C adapter (control bytes), their wiring-file
// factories, and the list the simulator shows pictures from.
#include <host/display_panels.h>

#include <host/board_pins.h>
#include <host/board_wiring.h>
#include <host/gpio_backend.h>
#include <host/i2c_backend.h>
#include <host/spi_backend.h>
#include <zephyr/drivers/i2c.h>
#include <zephyr/drivers/spi.h>

namespace zhost {

namespace {

// Feeds bus traffic into the panel model and keeps the list of panels that can be looked up and
// watched. The SPI and I2C adapters sort bytes into commands and data under the device's lock_,
// close the transfer, and notify the listener once that lock is released. The factories read a
// wiring section, check that the bus position is free, register the device and then attach it to
// its bus. This separate lock guards the list and the listener pointer.
std::mutex registry_lock;
std::vector<DisplayPanelDevice *> registry;
// Null means nobody is notified. One listener serves all the panels and is told which one
// finished.
void (*panel_listener)(DisplayPanelDevice *) = nullptr;

// Behind a chip select. With a D/C pin, its level when a byte is clocked
// says command (low) or data (high); without, every 9 bits on MOSI are a
// D/C bit and a byte, and bits left over when chip select rises are padding.
class SpiPanel : public DisplayPanelDevice, public SpiTarget {
public:
    SpiPanel(std::string name, const PanelConfig &config, int dc_port, int dc_pin)
        : DisplayPanelDevice(std::move(name), config), dc_port_(dc_port), dc_pin_(dc_pin) {}

    void select(bool selected) override {
        {
            std::lock_guard<std::mutex> guard(lock_);
            // Both edges of chip select clear the partial word, so a transfer starts on a 9-bit
            // boundary and leftover padding cannot leak into the next one.
            bits_ = 0;
            pending_ = 0;
            if (selected) {
                return;
            }
            model_.end_of_transfer();
        }
        // Called after the inner scope has released lock_. The mutex is not recursive, so a
        // listener asking for picture() or log() would otherwise deadlock.
        transfer_done();
    }

    uint8_t exchange(uint8_t mosi) override {
        std::lock_guard<std::mutex> guard(lock_);
        if (dc_port_ >= 0) {
            // The pin is sampled for each byte, so commands and data can mix within one selection.
            // Any result other than 1 counts as command.
            if (z_host_gpio_level(uint8_t(dc_port_), uint8_t(dc_pin_)) == 1) {
                model_.data(mosi);
            } else {
                model_.command(mosi);
            }
            return 0xFF;
        }
        // A byte adds eight bits, so at most one word completes per call and at most eight bits
        // wait between calls. Bytes 0x15 0x00 leave 16 bits; shifting by 7 gives 0x02A, the
        // command 0x2A. The mask discards older bits still in bits_.
        bits_ = (bits_ << 8) | mosi;
        pending_ += 8;
        if (pending_ >= 9) {
            pending_ -= 9;
            uint32_t word = (bits_ >> pending_) & 0x1FF;
            if ((word & 0x100) != 0) {
                model_.data(uint8_t(word));
            } else {
                model_.command(uint8_t(word));
            }
        }
        return 0xFF;
    }

private:
    // A negative dc_port_ selects the 9-bit form; dc_pin_ is then unused.
    int dc_port_, dc_pin_;
    uint32_t bits_ = 0;
    unsigned pending_ = 0;
};

// A control byte starts every write and follows every byte sent with Co set:
// 0x80 one command, 0xC0 one data byte, 0x00 commands to the end, 0x40 data
// to the end.
class I2cPanel : public DisplayPanelDevice, public I2cTarget {
public:
    I2cPanel(std::string name, const PanelConfig &config) : DisplayPanelDevice(std::move(name), config) {}

    bool start(bool read) override {
        std::lock_guard<std::mutex> guard(lock_);
        // A start, repeated ones included, expects a control byte next. It does not end the
        // model's transfer; stop() does that.
        state_ = state::control;
        // Reads are refused by returning false.
        return !read;
    }
    bool write(uint8_t byte) override {
        std::lock_guard<std::mutex> guard(lock_);
        switch (state_) {
            case state::control:
                continuation_ = (byte & 0x80) != 0;
                data_ = (byte & 0x40) != 0;
                state_ = state::payload;
                return true;
            case state::payload:
                if (data_) {
                    model_.data(byte);
                } else {
                    model_.command(byte);
                }
                // With Co set, one payload byte is followed by another control byte. Otherwise the
                // state stays at payload until the next start. So 80 2A 40 11 22 is command 0x2A,
                // then data 0x11 and 0x22.
                if (continuation_) {
                    state_ = state::control;
                }
                return true;
        }
        return true;
    }
    uint8_t read() override { return 0xFF; }
    void stop() override {
        {
            std::lock_guard<std::mutex> guard(lock_);
            model_.end_of_transfer();
        }
        transfer_done();
    }

private:
    enum class state { control, payload } state_ = state::control;
    bool continuation_ = false;
    bool data_ = false;
};

// The panel keys every kind shares.
PanelConfig panel_config(BoardSection &s) {
    PanelConfig c;
    c.width = uint16_t(s.integer("width", 240, 1, 4096));
    c.height = uint16_t(s.integer("height", 135, 1, 4096));
    c.col_offset = uint16_t(s.integer("col_offset", 0, 0, 4096));
    c.row_offset = uint16_t(s.integer("row_offset", 0, 0, 4096));
    // By default the RAM just reaches the far edge of the visible area: width 240 at col_offset 40
    // gives 280.
    c.ram_width = uint16_t(s.integer("ram_width", c.width + c.col_offset, 1, 4096));
    c.ram_height = uint16_t(s.integer("ram_height", c.height + c.row_offset, 1, 4096));
    c.depth = uint8_t(s.integer("depth", 16, 1, 32));
    c.grayscale = s.boolean("grayscale", false);
    c.big_endian = s.text("byte_order", "big") != "little";
    c.pixels_share_row = s.text("packing", "rows") != "columns";
    c.reverse_pixels_in_byte = s.boolean("reverse_pixels_in_byte", false);
    c.two_byte_coordinates = s.integer("coordinate_bytes", 2, 1, 2) == 2;
    c.address_little_endian = s.text("address_order", "big") == "little";
    c.data_as_commands = s.boolean("data_as_commands", false);
    c.sh1107_paging = s.text("addressing", "window") == "sh1107";
    // Needs sh1107_paging to be set already, since it decides the default.
    c.column_command = uint8_t(s.integer("column_command", c.sh1107_paging ? 0x10 : 0x2A, 0, 255));
    c.row_command = uint8_t(s.integer("row_command", c.sh1107_paging ? 0xB0 : 0x2B, 0, 255));
    c.write_command = uint8_t(s.integer("write_command", 0x2C, 0, 255));
    c.brightness_command = int(s.integer("brightness_command", -1, -1, 255));
    const uint8_t d = c.depth;
    // The 1 to 32 range above also admits depths such as 3 or 12, which the model's packing
    // arithmetic cannot represent. This check is skipped once another key has failed.
    if (s.ok() && d != 1 && d != 2 && d != 4 && d != 8 && d != 16 && d != 24 && d != 32) {
        s.fail("depth", "depth must be 1, 2, 4, 8, 16, 24 or 32");
    }
    return c;
}

// On false the panel has not been listed and still belongs to the caller, which deletes it. On
// true the list holds the pointer, so it must stay valid from then on.
bool place(BoardSection &s, const std::string &name, const std::string &kind, const std::string &where,
           DisplayPanelDevice *panel) {
    if (!board_add_device(name, {kind, where, nullptr})) {
        s.fail("name", "there is already a device named '" + name + "'");
        return false;
    }
    display_panels_add(panel);
    return true;
}

}  // namespace

// Builds the picture under lock_, so it cannot change halfway through. The result is a copy that
// the caller may keep while traffic goes on.
std::vector<uint32_t> DisplayPanelDevice::picture() {
    std::lock_guard<std::mutex> guard(lock_);
    return model_.rgb();
}

std::vector<std::string> DisplayPanelDevice::log() {
    std::lock_guard<std::mutex> guard(lock_);
    return model_.log();
}

void DisplayPanelDevice::clear_log() {
    std::lock_guard<std::mutex> guard(lock_);
    model_.clear_log();
}

size_t DisplayPanelDevice::bytes_received() {
    std::lock_guard<std::mutex> guard(lock_);
    return model_.bytes_received();
}

void DisplayPanelDevice::transfer_done() {
    void (*listener)(DisplayPanelDevice *);
    {
        std::lock_guard<std::mutex> guard(registry_lock);
        // The pointer is copied so the call happens without registry_lock, which lets a listener
        // call display_panels() or replace itself. A listener just replaced may therefore still be
        // called once by a transfer already under way.
        listener = panel_listener;
    }
    if (listener != nullptr) {
        listener(this);
    }
}

// Returns a copy of the list, so callers can walk it without holding the lock; panels added later
// are not in it.
std::vector<DisplayPanelDevice *> display_panels() {
    std::lock_guard<std::mutex> guard(registry_lock);
    return registry;
}

// The match is exact, and an unknown name gives null.
DisplayPanelDevice *display_panel(const std::string &name) {
    std::lock_guard<std::mutex> guard(registry_lock);
    for (DisplayPanelDevice *p : registry) {
        if (p->name() == name) {
            return p;
        }
    }
    return nullptr;
}

void display_panels_add(DisplayPanelDevice *panel) {
    std::lock_guard<std::mutex> guard(registry_lock);
    registry.push_back(panel);
}

void display_panels_set_listener(void (*listener)(DisplayPanelDevice *)) {
    std::lock_guard<std::mutex> guard(registry_lock);
    panel_listener = listener;
}

// The model lives as long as the simulator, like every wired device.
void make_spi_panel(BoardSection &s) {
    PanelConfig config = panel_config(s);
    uint8_t cs_port = 0, cs_pin = 0, dc_port = 0, dc_pin = 0;
    s.pin("cs", &cs_port, &cs_pin);
    // Leaving out "dc" is what selects 9-bit words; the adapter is then given -1 for both port and
    // pin.
    const bool three_wire = !s.has("dc");
    if (!three_wire) {
        s.pin("dc", &dc_port, &dc_pin);
    }
    // Panels without a name share this default, so a second unnamed one is turned away in place()
    // as a duplicate.
    const std::string name = s.text("name", "panel");
    const struct device *bus = DEVICE_DT_GET(DT_NODELABEL(spi1));
    // Looked up only while no key has failed, because a failed "cs" would leave port and pin
    // without a real choice behind them.
    if (s.ok() && spi_target_at(bus, cs_port, cs_pin) != nullptr) {
        s.fail("cs", "chip select " + board_pin_name(cs_port, cs_pin) + " is taken");
    }
    if (!s.ok()) {
        return;
    }
    // Created after the checks, so the early return above has nothing to free.
    auto *panel = new SpiPanel(name, config, three_wire ? -1 : dc_port, three_wire ? -1 : dc_pin);
    if (!place(s, name, "spi-panel", "spi1 cs " + board_pin_name(cs_port, cs_pin), panel)) {
        delete panel;
        return;
    }
    (void)spi_attach(bus, cs_port, cs_pin, false, panel);
}

void make_i2c_panel(BoardSection &s) {
    PanelConfig config = panel_config(s);
    const unsigned address = unsigned(s.integer("address", 0x3C, 0, 0x7F));
    const std::string name = s.text("name", "panel");
    const struct device *bus = DEVICE_DT_GET(DT_NODELABEL(i2c0));
    // An address can hold one target, so a taken one is reported before anything is allocated.
    if (s.ok() && i2c_target_at(bus, uint16_t(address)) != nullptr) {
        s.fail("address", "the address is taken");
    }
    if (!s.ok()) {
        return;
    }
    auto *panel = new I2cPanel(name, config);
    // The text needs nine characters and a terminator, as in "i2c0 0x3c".
    char where[16];
    snprintf(where, sizeof where, "i2c0 0x%02x", address);
    if (!place(s, name, "i2c-panel", where, panel)) {
        delete panel;
        return;
    }
    (void)i2c_attach(bus, uint16_t(address), panel);
}

}  // namespace zhost

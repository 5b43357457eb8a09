// The board wiring file: what is connected to the simulated board.
//
// The file is a small subset of TOML: `#` comments, `[[section]]` starting one
// more section of that name (`[name]` for a section that appears once), and
// `key = value` lines whose values are integers (decimal, 0x hex, 0b binary,
// `_` allowed between digits), "strings", true/false, or single-line arrays
// of those. Sections (see README "Describing the wiring"):
//   [[wire]]    pins = ["D5", "D6"]          pins joined together
//   [[button]]  name, pin, active = "low"    a push button to GND (or VCC)
//   [[device]]  kind = "...", and the kind's own keys: a model on a bus
//   [spi1]      loopback, clocked            the SPI bus's wire and timing
// Every error names the file and line, and nothing of a bad file is applied
// beyond the sections before it (the simulator then exits with status 2).
//
// Device kinds are a registry: a kind's factory reads its keys from the
// section, builds the model and puts it on its bus; the parser knows no kind.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include <host/register_model.h>

namespace zhost {

struct BoardValue {
    enum class type { integer, string, boolean, array } what;
    int64_t integer = 0;
    std::string text;
    bool boolean = false;
    std::vector<BoardValue> items;
    int line = 0;
};

// One section as a factory sees it. The getters check types and ranges; the
// first failure is kept (with the line of the offending key) and later calls
// do nothing, so a factory reads all it needs and then asks ok().
class BoardSection {
public:
    BoardSection(std::string file, std::string name, int line) : file_(std::move(file)), name_(std::move(name)), line_(line) {}

    const std::string &name() const { return name_; }
    int line() const { return line_; }
    bool has(const std::string &key) const { return values_.count(key) != 0; }

    int64_t integer(const std::string &key, int64_t fallback, int64_t min, int64_t max);
    int64_t required_integer(const std::string &key, int64_t min, int64_t max);
    std::string text(const std::string &key, const std::string &fallback);
    std::string required_text(const std::string &key);
    bool boolean(const std::string &key, bool fallback);
    std::vector<std::string> texts(const std::string &key);
    // A pin by name; false (with the error set) when missing or unknown.
    bool pin(const std::string &key, uint8_t *port, uint8_t *pin);
    // "low" or "high" (the fallback when missing): true for "high".
    bool level(const std::string &key, bool fallback_high);
    // "REG: HEX HEX ...; REG: ..." into the model.
    void registers(const std::string &key, RegisterModel *model);
    // "FIRST-LAST, REG, ..." marked read-only in the model.
    void read_only(const std::string &key, RegisterModel *model);

    // Records a failure at `key`'s line (the section's when missing).
    void fail(const std::string &key, const std::string &message);
    bool ok() const { return error_.empty(); }
    // The failure as "FILE:LINE: message".
    const std::string &error() const { return error_; }

    // Parser side.
    bool add(const std::string &key, BoardValue value);
    // Fails on the first key no getter asked for ("unknown key").
    void check_all_used();
    // The remaining keys are not looked at (the section failed before its
    // keys could be known).
    void ignore_unused();

private:
    const BoardValue *find(const std::string &key, BoardValue::type what);

    std::string file_;
    std::string name_;
    int line_;
    std::map<std::string, BoardValue> values_;
    std::map<std::string, bool> used_;
    std::string error_;
};

// A device kind's factory: reads its keys, builds the model, attaches it.
// On failure it calls section.fail and leaves nothing attached.
using BoardDeviceFactory = void (*)(BoardSection &section);

struct BoardDeviceKind {
    const char *kind;
    BoardDeviceFactory factory;
};
// The table of kinds (models/board_kinds.cpp).
extern const BoardDeviceKind BOARD_DEVICE_KINDS[];
extern const size_t BOARD_DEVICE_KIND_COUNT;

// Named things the control channel reaches.
struct BoardButton {
    uint8_t port, pin;
    bool active_high;  // pressed level
};
void board_add_button(const std::string &name, BoardButton button);
const BoardButton *board_button(const std::string &name);
std::vector<std::string> board_button_names();

struct BoardDevice {
    std::string kind;
    std::string where;         // "i2c0 0x40", "spi1 cs P0_27"
    RegisterModel *registers;  // null for a model without registers
};
// False when the name is taken.
bool board_add_device(const std::string &name, BoardDevice device);
const BoardDevice *board_device(const std::string &name);
std::vector<std::string> board_device_names();

// The board's own parts, present with or without a wiring file: the push
// button on P1_02 (to GND when pressed), named PUSH_BUTTON_SWITCH.
void board_wiring_defaults();

// Reads and applies the file. "" on success, else "FILE:LINE: message".
std::string board_wiring_load(const std::string &path);
// The same for text already read (tests).
std::string board_wiring_apply(const std::string &file, const std::string &text);

}  // namespace zhost

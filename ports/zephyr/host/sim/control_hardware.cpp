// The control channel's hardware requests.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include <host/board_pins.h>
#include <host/board_wiring.h>
#include <host/gpio_backend.h>
#include <host/i2c_backend.h>
#include <host/sdcard_model.h>
#include <host/spi_backend.h>
#include <zephyr/drivers/i2c.h>
#include <zephyr/drivers/spi.h>

#include "control_hardware.h"

namespace {

using Words = std::vector<std::string>;

// The `i2c` requests all act on this one bus, and the `spi` requests on the one below.
const struct device *i2c_bus() { return DEVICE_DT_GET(DT_NODELABEL(i2c0)); }
const struct device *spi_bus() { return DEVICE_DT_GET(DT_NODELABEL(spi1)); }

// Accepts a text only if all of it is a number within [min, max]. Base 0 lets the prefix choose
// the base: "0x10" is 16, "010" is 8. On failure `*out` stays untouched, so a default set by the
// caller survives.
bool number(const std::string &text, long min, long max, long *out) {
    char *end;
    // strtol() sets errno on overflow but does not reset it on success, so an old error would
    // otherwise reject a good number.
    errno = 0;
    const long value = strtol(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0' || errno != 0 || value < min || value > max) {
        return false;
    }
    *out = value;
    return true;
}

// Bytes written as hex, in one word or several: "01 80" or "0180".
bool hex_words(const Words &words, size_t first, std::vector<uint8_t> *out) {
    std::string digits;
    for (size_t i = first; i < words.size(); ++i) {
        // Words are joined before they are cut into pairs, so the spacing carries no meaning: "0
        // 180" also gives 01 80.
        digits += words[i];
    }
    // Checking each character here keeps out signs and prefixes that strtoul() would accept. No
    // digits at all or an odd count is refused too, before anything is appended to `out`.
    if (digits.empty() || digits.size() % 2 != 0 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return false;
    }
    for (size_t i = 0; i < digits.size(); i += 2) {
        out->push_back(uint8_t(strtoul(digits.substr(i, 2).c_str(), nullptr, 16)));
    }
    return true;
}

// Two lowercase digits for each byte and no separators: 01 and 80 become "0180", a form that
// hex_words() reads back.
std::string hex_text(const std::vector<uint8_t> &bytes) {
    std::string text;
    for (uint8_t byte : bytes) {
        char hex[4];
        snprintf(hex, sizeof hex, "%02x", byte);
        text += hex;
    }
    return text;
}

// Prints the backend's level as a plain number, whereas the `pin` request reports only what the
// firmware drives and has a "z" for undriven.
std::string level_request(const Words &words) {
    uint8_t port, pin;
    if (words.size() != 2 || !zhost::board_pin_lookup(words[1], &port, &pin)) {
        return "error: usage: level <pin>\n";
    }
    return std::to_string(z_host_gpio_level(port, pin)) + "\nok\n";
}

// Serves both `press` and `release`; words[0] tells them apart, which is why the usage text
// repeats it.
std::string button_request(const Words &words) {
    if (words.size() != 2) {
        return "error: usage: " + words[0] + " <button>\n";
    }
    const zhost::BoardButton *button = zhost::board_button(words[1]);
    if (button == nullptr) {
        return "error: no button named '" + words[1] + "'\n";
    }
    const bool press = words[0] == "press";
    // A press drives the pin to the button's active level, and a release removes the external
    // level instead of driving the opposite one. For an active-low button, press gives 0 and
    // release gives -1.
    const int level = press ? (button->active_high ? 1 : 0) : -1;
    return z_host_gpio_set_external(button->port, button->pin, level) == 0 ? "ok\n" : "error: cannot drive the pin\n";
}

// The last word of each line is the level that a press puts on the pin. The lookup's result is
// used without a null test, so each listed name must be one that board_button() finds.
std::string buttons_request() {
    std::string out;
    for (const std::string &name : zhost::board_button_names()) {
        const zhost::BoardButton *b = zhost::board_button(name);
        out += name + " " + zhost::board_pin_name(b->port, b->pin) + (b->active_high ? " high\n" : " low\n");
    }
    return out + "ok\n";
}

// Both names have to resolve before the backend is called, so a bad second pin changes nothing.
std::string wire_request(const Words &words) {
    uint8_t port_a, pin_a, port_b, pin_b;
    if (words.size() != 3 || !zhost::board_pin_lookup(words[1], &port_a, &pin_a) ||
        !zhost::board_pin_lookup(words[2], &port_b, &pin_b)) {
        return "error: usage: wire <pin> <pin>\n";
    }
    return z_host_gpio_wire(port_a, pin_a, port_b, pin_b) == 0 ? "ok\n" : "error: cannot wire the pins\n";
}

// Takes a single pin, unlike `wire`: the other end is not named.
std::string unwire_request(const Words &words) {
    uint8_t port, pin;
    if (words.size() != 2 || !zhost::board_pin_lookup(words[1], &port, &pin)) {
        return "error: usage: unwire <pin>\n";
    }
    return z_host_gpio_unwire(port, pin) == 0 ? "ok\n" : "error: cannot unwire the pin\n";
}

// "busy" or "nack" to an error number.
bool bus_error(const std::string &word, int *error) {
    if (word == "busy") {
        *error = -EBUSY;
        return true;
    }
    if (word == "nack") {
        *error = -EIO;
        return true;
    }
    return false;
}

// The bus log is returned one entry per line with the closing "ok" after it, so an empty log
// answers with just "ok".
std::string i2c_request(const Words &words) {
    if (words.size() == 2 && words[1] == "log") {
        std::string out;
        for (const zhost::I2cLogEntry &entry : zhost::i2c_log(i2c_bus())) {
            out += zhost::i2c_log_line(entry) + "\n";
        }
        return out + "ok\n";
    }
    if (words.size() == 2 && words[1] == "clear") {
        zhost::i2c_log_clear(i2c_bus());
        return "ok\n";
    }
    // 0xFFFF stands for "any". It lies outside the 0 to 0x7F that number() accepts below, so no
    // typed address can be mistaken for it.
    long address = 0xFFFF, count;
    int error;
    // The tests run left to right and stop at the first failure, so `error` and `count` are used
    // only once both have been set. With "any", number() is skipped and `address` keeps its
    // default.
    if (words.size() == 5 && words[1] == "fail" && (words[2] == "any" || number(words[2], 0, 0x7F, &address)) &&
        bus_error(words[3], &error) && number(words[4], 0, 1000000, &count)) {
        return zhost::i2c_inject_error(i2c_bus(), uint16_t(address), error, unsigned(count)) == 0
                   ? "ok\n"
                   : "error: cannot inject the error\n";
    }
    return "error: usage: i2c log | i2c clear | i2c fail <address|any> <busy|nack> <count>\n";
}

std::string spi_request(const Words &words) {
    if (words.size() == 2 && words[1] == "log") {
        std::string out;
        for (const zhost::SpiLogEntry &entry : zhost::spi_log(spi_bus())) {
            out += zhost::spi_log_line(entry) + "\n";
        }
        return out + "ok\n";
    }
    if (words.size() == 2 && words[1] == "clear") {
        zhost::spi_log_clear(spi_bus());
        return "ok\n";
    }
    long count;
    if (words.size() == 3 && words[1] == "fail" && number(words[2], 0, 1000000, &count)) {
        // Unlike the `i2c` form there is no choice of error: the injected one is -EIO.
        return zhost::spi_inject_error(spi_bus(), -EIO, unsigned(count)) == 0 ? "ok\n" : "error: cannot inject\n";
    }
    // Both words are checked here, so in the body anything but "loopback" must be "clocked" and
    // anything but "on" must be "off".
    if (words.size() == 3 && (words[1] == "loopback" || words[1] == "clocked") &&
        (words[2] == "on" || words[2] == "off")) {
        const bool on = words[2] == "on";
        (void)(words[1] == "loopback" ? zhost::spi_set_loopback(spi_bus(), on) : zhost::spi_set_clocked(spi_bus(), on));
        return "ok\n";
    }
    return "error: usage: spi log | spi clear | spi fail <count> | spi loopback|clocked on|off\n";
}

// sd <name> remove | insert | log | clear | fail-command <index> <count> [<r1>] |
// fail-writes <count> | fail-reads <count>
std::string sd_request(const Words &words) {
    const std::string usage =
        "error: usage: sd <name> remove|insert|log|clear | sd <name> fail-command <index> <count> [<r1>] | "
        "sd <name> fail-writes|fail-reads <count>\n";
    // Guarantees words[1] and words[2]; each branch below checks the exact count for its own form.
    if (words.size() < 3) {
        return usage;
    }
    // The card is looked up before the action is parsed, so an unknown name is reported even when
    // the rest is malformed.
    zhost::SdCard *card = zhost::board_sd_card(words[1]);
    if (card == nullptr) {
        return "error: no SD card named '" + words[1] + "'\n";
    }
    const std::string &what = words[2];
    // `r1` keeps 0xFF when the optional last word of `fail-command` is left out.
    long index, count, r1 = 0xFF;
    if (words.size() == 3 && (what == "remove" || what == "insert")) {
        card->set_present(what == "insert");
    } else if (words.size() == 3 && what == "log") {
        std::string out;
        for (const std::string &line : card->log()) {
            out += line + "\n";
        }
        // The log has data lines and so returns its own answer; the other successful branches
        // share the "ok" at the end.
        return out + "ok\n";
    } else if (words.size() == 3 && what == "clear") {
        card->clear_log();
    } else if ((words.size() == 5 || words.size() == 6) && what == "fail-command" && number(words[3], 0, 63, &index) &&
               number(words[4], 0, 1000000, &count) && (words.size() == 5 || number(words[5], 0, 0xFF, &r1))) {
        card->fail_command(uint8_t(index), unsigned(count), uint8_t(r1));
    } else if (words.size() == 4 && what == "fail-writes" && number(words[3], 0, 1000000, &count)) {
        card->fail_writes(unsigned(count));
    } else if (words.size() == 4 && what == "fail-reads" && number(words[3], 0, 1000000, &count)) {
        card->fail_reads(unsigned(count));
    } else {
        return usage;
    }
    return "ok\n";
}

// Lists devices without registers too, although `device` refuses to access those.
std::string devices_request() {
    std::string out;
    for (const std::string &name : zhost::board_device_names()) {
        const zhost::BoardDevice *d = zhost::board_device(name);
        out += name + " " + d->kind + " " + d->where + "\n";
    }
    return out + "ok\n";
}

std::string device_request(const Words &words) {
    const std::string usage = "error: usage: device <name> set <register> <hex bytes> | device <name> get <register> <count>\n";
    // Both forms need five words at least: `set` takes one or more words of hex, `get` exactly one
    // count.
    if (words.size() < 5) {
        return usage;
    }
    const zhost::BoardDevice *device = zhost::board_device(words[1]);
    if (device == nullptr) {
        return "error: no device named '" + words[1] + "'\n";
    }
    if (device->registers == nullptr) {
        return "error: '" + words[1] + "' has no registers\n";
    }
    long reg, count;
    // The register number sits in the same place in both forms, so it is parsed before the action
    // is known.
    if (!number(words[3], 0, 65535, &reg)) {
        return usage;
    }
    if (words[2] == "set") {
        std::vector<uint8_t> bytes;
        // Everything from the fifth word on is data: "set 0x10 01 80" hands the bytes 01 and 80 to
        // set() with register 16.
        if (!hex_words(words, 4, &bytes)) {
            return usage;
        }
        return device->registers->set(size_t(reg), bytes) ? "ok\n" : "error: outside the registers\n";
    }
    // The limits only bound the request: 65536 is the number of registers from 0 to 65535. Whether
    // the range fits this device is decided by get(), whose false becomes the "outside" error.
    if (words[2] == "get" && words.size() == 5 && number(words[4], 1, 65536, &count)) {
        std::vector<uint8_t> bytes;
        return device->registers->get(size_t(reg), size_t(count), &bytes) ? hex_text(bytes) + "\nok\n"
                                                                           : "error: outside the registers\n";
    }
    return usage;
}

}  // namespace

// Reads words[0] unchecked, so the caller must pass at least one word; answer() has turned empty
// requests away by then. The handlers called here return text even on errors, which keeps the
// empty string free to mean an unknown verb.
std::string control_hardware_request(const Words &words) {
    const std::string &verb = words[0];
    if (verb == "level") {
        return level_request(words);
    }
    if (verb == "press" || verb == "release") {
        return button_request(words);
    }
    // With extra words this falls through to the empty result and is answered as an unknown
    // request, while verbs that take arguments reply with their usage.
    if (verb == "buttons" && words.size() == 1) {
        return buttons_request();
    }
    if (verb == "wire") {
        return wire_request(words);
    }
    if (verb == "unwire") {
        return unwire_request(words);
    }
    if (verb == "i2c") {
        return i2c_request(words);
    }
    if (verb == "spi") {
        return spi_request(words);
    }
    if (verb == "sd") {
        return sd_request(words);
    }
    if (verb == "devices" && words.size() == 1) {
        return devices_request();
    }
    if (verb == "device") {
        return device_request(words);
    }
    return "";
}

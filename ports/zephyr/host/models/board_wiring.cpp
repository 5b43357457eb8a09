// The board wiring file: its parser, the getters factories read keys with,
// the built-in sections, and the named buttons and devices.
#include <ctype.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <mutex>
#include <sstream>

#include <host/board_pins.h>
#include <host/board_wiring.h>
#include <host/gpio_backend.h>
#include <host/spi_backend.h>
#include <zephyr/drivers/spi.h>

namespace zhost {

namespace {

// Turns the text of a wiring file into calls on the simulated board. board_wiring_apply() goes
// line by line: a header opens a BoardSection, key lines are parsed into it, and the next header
// or the end of the text makes finish_section() run its apply function. Those functions and the
// device factories pull keys through typed getters, which keep the first failure and note which
// keys were asked for. The first error ends the work, while sections applied earlier stay in
// effect. Named buttons and devices land in two maps that share one mutex.
std::mutex names_mutex;
std::map<std::string, BoardButton> buttons;
std::map<std::string, BoardDevice> devices;

const char *type_name(BoardValue::type what) {
    switch (what) {
    case BoardValue::type::integer:
        return "an integer";
    case BoardValue::type::string:
        return "a string";
    case BoardValue::type::boolean:
        return "true or false";
    case BoardValue::type::array:
        return "an array";
    }
    return "a value";
}

std::string trim(const std::string &text) {
    // The carriage return counts as blank so that files with CRLF line ends parse the same;
    // getline() has already removed the newline.
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Parses one value starting at text[*at]; false with `error` set.
bool parse_value(const std::string &text, size_t *at, BoardValue *out, std::string *error);

// Accepts decimal, 0x and 0b numbers with an optional sign and single underscores between digits.
// The sign and prefix are stepped over by hand and strtoll() gets the base explicitly, so 010 is
// ten and not octal, and -0x10 gives -16.
bool parse_integer(const std::string &word, int64_t *out) {
    std::string digits;
    for (size_t i = 0; i < word.size(); ++i) {
        if (word[i] == '_') {
            // An underscore needs a digit on both sides: 1_000 passes, while _1, 1_ and 1__0 fail.
            if (i == 0 || i + 1 == word.size() || !isxdigit((unsigned char)word[i - 1]) ||
                !isxdigit((unsigned char)word[i + 1])) {
                return false;
            }
            continue;
        }
        digits += word[i];
    }
    int base = 10;
    size_t start = 0;
    const bool negative = !digits.empty() && (digits[0] == '-' || digits[0] == '+');
    if (negative) {
        start = 1;
    }
    if (digits.compare(start, 2, "0x") == 0) {
        base = 16;
        start += 2;
    } else if (digits.compare(start, 2, "0b") == 0) {
        base = 2;
        start += 2;
    }
    if (start >= digits.size()) {
        return false;
    }
    // strtoll() reports overflow only through errno and never clears it, so an old value would
    // look like a failure.
    errno = 0;
    char *end;
    const long long value = strtoll(digits.c_str() + start, &end, base);
    // The isalnum() test refuses what strtoll() would skip or accept by itself at this point, such
    // as the second sign in --5.
    if (*end != '\0' || errno != 0 || !isalnum((unsigned char)digits[start])) {
        return false;
    }
    *out = digits[0] == '-' ? -value : value;
    return true;
}

// Expects *at on the opening quote and moves it past the closing one. On failure *at stays where
// it was.
bool parse_string(const std::string &text, size_t *at, BoardValue *out, std::string *error) {
    std::string value;
    for (size_t i = *at + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            out->what = BoardValue::type::string;
            out->text = value;
            *at = i + 1;
            return true;
        }
        if (c == '\\') {
            if (i + 1 >= text.size() || (text[i + 1] != '"' && text[i + 1] != '\\')) {
                *error = "only \\\" and \\\\ are escapes in a string";
                return false;
            }
            value += text[++i];
        } else {
            value += c;
        }
    }
    *error = "the string is not closed on its line";
    return false;
}

// Expects *at on the opening bracket. Items go through parse_value(), so arrays may nest and mix
// types here; a getter such as texts() narrows that later. The closing bracket is looked for
// before each item, which allows both an empty array and a comma after the last item.
bool parse_array(const std::string &text, size_t *at, BoardValue *out, std::string *error) {
    out->what = BoardValue::type::array;
    size_t i = *at + 1;
    for (;;) {
        while (i < text.size() && isspace((unsigned char)text[i])) {
            ++i;
        }
        if (i < text.size() && text[i] == ']') {
            *at = i + 1;
            return true;
        }
        BoardValue item;
        // Items take the line of the whole value, which add_key() sets before parsing starts.
        item.line = out->line;
        if (!parse_value(text, &i, &item, error)) {
            return false;
        }
        out->items.push_back(item);
        while (i < text.size() && isspace((unsigned char)text[i])) {
            ++i;
        }
        if (i < text.size() && text[i] == ',') {
            ++i;
        } else if (i >= text.size() || text[i] != ']') {
            *error = "an array's items are separated by commas and it ends with ] on its line";
            return false;
        }
    }
}

// Looks at the first character to choose between string, array and bare word. On success *at is
// just past the value, and the caller decides what may follow: a comma or bracket in an array,
// nothing in add_key().
bool parse_value(const std::string &text, size_t *at, BoardValue *out, std::string *error) {
    if (*at >= text.size()) {
        *error = "a value is missing";
        return false;
    }
    if (text[*at] == '"') {
        return parse_string(text, at, out, error);
    }
    if (text[*at] == '[') {
        return parse_array(text, at, out, error);
    }
    size_t end = *at;
    // A bare word ends at the first character that cannot belong to a number or to true and false,
    // so in [1,2] the first word is 1 and the comma is left for parse_array().
    while (end < text.size() && (isalnum((unsigned char)text[end]) || strchr("_+-", text[end]) != nullptr)) {
        ++end;
    }
    const std::string word = text.substr(*at, end - *at);
    *at = end;
    if (word == "true" || word == "false") {
        out->what = BoardValue::type::boolean;
        out->boolean = word == "true";
        return true;
    }
    if (!word.empty() && parse_integer(word, &out->integer)) {
        out->what = BoardValue::type::integer;
        return true;
    }
    *error = word.empty() ? "a value is missing" : "'" + word + "' is not a value (strings are written in \"quotes\")";
    return false;
}

// Strips a comment that is not inside a string.
std::string without_comment(const std::string &line) {
    bool in_string = false;
    for (size_t i = 0; i < line.size(); ++i) {
        // The character after a backslash is skipped so that an escaped quote does not end the
        // string. In "a\"#b" the # is therefore kept as text.
        if (line[i] == '\\' && in_string) {
            ++i;
        } else if (line[i] == '"') {
            in_string = !in_string;
        } else if (line[i] == '#' && !in_string) {
            return line.substr(0, i);
        }
    }
    return line;
}

bool valid_key(const std::string &key) {
    if (key.empty()) {
        return false;
    }
    for (char c : key) {
        if (!isalnum((unsigned char)c) && c != '_' && c != '-') {
            return false;
        }
    }
    return true;
}

// ---- Built-in sections -------------------------------------------------------

void apply_wire(BoardSection &s) {
    const std::vector<std::string> pins = s.texts("pins");
    if (!s.ok()) {
        return;
    }
    // Checked before any wiring, so a wire with too few pins changes nothing.
    if (pins.size() < 2) {
        s.fail("pins", "a wire joins at least two pins");
        return;
    }
    uint8_t first_port = 0, first_pin = 0;
    for (size_t i = 0; i < pins.size(); ++i) {
        uint8_t port, pin;
        if (!board_pin_lookup(pins[i], &port, &pin)) {
            s.fail("pins", "the board has no pin '" + pins[i] + "'");
            return;
        }
        // Each later pin is joined to the first one: ["D5", "D6", "D9"] makes the wires D5-D6 and
        // D5-D9. An unknown name stops the loop, but the wires made before it remain.
        if (i == 0) {
            first_port = port;
            first_pin = pin;
        } else {
            (void)z_host_gpio_wire(first_port, first_pin, port, pin);
        }
    }
}

// All keys are read before the ok() test. Returning after the first bad one would leave the others
// unasked for, and check_all_used() would then report a valid key as unknown.
void apply_button(BoardSection &s) {
    const std::string name = s.required_text("name");
    uint8_t port = 0, pin = 0;
    s.pin("pin", &port, &pin);
    const bool active_high = s.level("active", false);
    if (!s.ok()) {
        return;
    }
    {
        // This guard must be gone before board_add_button() runs, because that function locks the
        // same non-recursive mutex and would deadlock.
        std::lock_guard<std::mutex> guard(names_mutex);
        // Repeating a name on the same pin only changes the active level, so a file can restate a
        // button that is already registered, such as the one from board_wiring_defaults(). The
        // same name on another pin is an error.
        if (buttons.count(name) != 0 && buttons[name].port == port && buttons[name].pin == pin) {
            buttons[name].active_high = active_high;
            return;
        }
        if (buttons.count(name) != 0) {
            s.fail("name", "there is already a button named '" + name + "'");
            return;
        }
    }
    board_add_button(name, {port, pin, active_high});
}

void apply_device(BoardSection &s) {
    const std::string kind = s.required_text("kind");
    if (!s.ok()) {
        // Without a kind no factory runs, so no other key is ever asked for. Marking them all as
        // used keeps check_all_used() from replacing the real error with an unknown key.
        s.ignore_unused();
        return;
    }
    for (size_t i = 0; i < BOARD_DEVICE_KIND_COUNT; ++i) {
        if (kind == BOARD_DEVICE_KINDS[i].kind) {
            BOARD_DEVICE_KINDS[i].factory(s);
            return;
        }
    }
    std::string known;
    for (size_t i = 0; i < BOARD_DEVICE_KIND_COUNT; ++i) {
        known += std::string(i == 0 ? "" : ", ") + BOARD_DEVICE_KINDS[i].kind;
    }
    // The message lists every kind in BOARD_DEVICE_KINDS, so a new table entry appears here by
    // itself.
    s.fail("kind", "unknown device kind '" + kind + "' (known: " + known + ")");
    s.ignore_unused();
}

// A section that leaves a key out still sets it, to loopback on and clocked off. Both are set only
// if every key was valid.
void apply_spi1(BoardSection &s) {
    const struct device *bus = DEVICE_DT_GET(DT_NODELABEL(spi1));
    const bool loopback = s.boolean("loopback", true);
    const bool clocked = s.boolean("clocked", false);
    if (s.ok()) {
        (void)spi_set_loopback(bus, loopback);
        (void)spi_set_clocked(bus, clocked);
    }
}

struct section_kind {
    const char *name;
    bool repeated;  // [[name]] rather than [name]
    void (*apply)(BoardSection &);
};

// Maps a header name to its form and its apply function. The unknown-section message in
// open_section() spells these names out by hand, so a new entry must be added there too.
constexpr section_kind SECTIONS[] = {
    {"wire", true, apply_wire},
    {"button", true, apply_button},
    {"device", true, apply_device},
    {"spi1", false, apply_spi1},
};

std::string located(const std::string &file, int line, const std::string &message) {
    return file + ":" + std::to_string(line) + ": " + message;
}

}  // namespace

// ---- BoardSection ----------------------------------------------------------------

const BoardValue *BoardSection::find(const std::string &key, BoardValue::type what) {
    // Marked before any test, so a key that is absent, of the wrong type or asked for after an
    // earlier failure still counts as known to the section.
    used_[key] = true;
    auto it = values_.find(key);
    // After the first failure every lookup yields null and the getters return their fallbacks. A
    // factory can thus read all its keys in a row and test ok() once.
    if (it == values_.end() || !ok()) {
        return nullptr;
    }
    if (it->second.what != what) {
        fail(key, "'" + key + "' must be " + type_name(what));
        return nullptr;
    }
    return &it->second;
}

// Both limits are included, and the fallback itself is not checked against them. With limits 0 and
// 0x7F, a value of 0x80 fails with a message that gives the range in decimal, from 0 to 127.
int64_t BoardSection::integer(const std::string &key, int64_t fallback, int64_t min, int64_t max) {
    const BoardValue *v = find(key, BoardValue::type::integer);
    if (v == nullptr) {
        return fallback;
    }
    if (v->integer < min || v->integer > max) {
        fail(key, "'" + key + "' must be from " + std::to_string(min) + " to " + std::to_string(max));
        return fallback;
    }
    return v->integer;
}

int64_t BoardSection::required_integer(const std::string &key, int64_t min, int64_t max) {
    if (!has(key)) {
        fail(key, "'" + key + "' is missing");
        // Only a placeholder in the valid range; the caller must test ok() before using it.
        return min;
    }
    return integer(key, min, min, max);
}

std::string BoardSection::text(const std::string &key, const std::string &fallback) {
    const BoardValue *v = find(key, BoardValue::type::string);
    return v == nullptr ? fallback : v->text;
}

std::string BoardSection::required_text(const std::string &key) {
    if (!has(key)) {
        fail(key, "'" + key + "' is missing");
        return "";
    }
    return text(key, "");
}

bool BoardSection::boolean(const std::string &key, bool fallback) {
    const BoardValue *v = find(key, BoardValue::type::boolean);
    return v == nullptr ? fallback : v->boolean;
}

std::vector<std::string> BoardSection::texts(const std::string &key) {
    if (!has(key)) {
        fail(key, "'" + key + "' is missing");
        return {};
    }
    const BoardValue *v = find(key, BoardValue::type::array);
    std::vector<std::string> out;
    if (v == nullptr) {
        return out;
    }
    // One item of another type rejects the whole array, so a caller never gets a partial list.
    for (const BoardValue &item : v->items) {
        if (item.what != BoardValue::type::string) {
            fail(key, "'" + key + "' must be an array of strings");
            return {};
        }
        out.push_back(item.text);
    }
    return out;
}

// Also returns false when an earlier key has failed, because required_text() then gives no usable
// name.
bool BoardSection::pin(const std::string &key, uint8_t *port, uint8_t *pin) {
    const std::string name = required_text(key);
    if (!ok()) {
        return false;
    }
    if (!board_pin_lookup(name, port, pin)) {
        fail(key, "the board has no pin '" + name + "'");
        return false;
    }
    return true;
}

// Returns true for high. Any other word than low or high is an error, and the fallback is
// returned.
bool BoardSection::level(const std::string &key, bool fallback_high) {
    const std::string word = text(key, fallback_high ? "high" : "low");
    if (word != "low" && word != "high") {
        fail(key, "'" + key + "' must be \"low\" or \"high\"");
        return fallback_high;
    }
    return word == "high";
}

namespace {

// "0x10" or "16": a register number.
bool register_number(const std::string &word, size_t *out) {
    int64_t value;
    // The word is trimmed because blanks may surround the dash or colon it was cut at, and
    // parse_integer() accepts none.
    if (!parse_integer(trim(word), &value) || value < 0) {
        return false;
    }
    *out = size_t(value);
    return true;
}

// "01 80" or "0180": bytes in hex.
bool hex_bytes(const std::string &text, std::vector<uint8_t> *out) {
    // Blanks are dropped before the digits are paired, so only the total count matters: "01 80"
    // and "0180" both give 0x01, 0x80, while an odd count such as "018" is refused.
    std::string digits;
    for (char c : text) {
        if (isspace((unsigned char)c)) {
            continue;
        }
        if (!isxdigit((unsigned char)c)) {
            return false;
        }
        digits += c;
    }
    if (digits.empty() || digits.size() % 2 != 0) {
        return false;
    }
    for (size_t i = 0; i < digits.size(); i += 2) {
        out->push_back(uint8_t(strtoul(digits.substr(i, 2).c_str(), nullptr, 16)));
    }
    return true;
}

std::vector<std::string> split_on(const std::string &text, char separator) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    std::string part;
    while (std::getline(stream, part, separator)) {
        // Blank pieces are dropped, so a separator at the end or two in a row do no harm: "a; ;b;"
        // gives a and b.
        if (!trim(part).empty()) {
            parts.push_back(trim(part));
        }
    }
    return parts;
}

}  // namespace

// Each run writes consecutive bytes from its register on: "0x10: 01 80; 0x20: FF" calls set() with
// register 16 and two bytes, then with 32 and one. A bad run stops the loop with the earlier ones
// already set, so the caller must test ok() before it puts the model to use.
void BoardSection::registers(const std::string &key, RegisterModel *model) {
    const std::string text_value = text(key, "");
    for (const std::string &run : split_on(text_value, ';')) {
        const size_t colon = run.find(':');
        size_t reg;
        std::vector<uint8_t> bytes;
        if (colon == std::string::npos || !register_number(run.substr(0, colon), &reg) ||
            !hex_bytes(run.substr(colon + 1), &bytes)) {
            fail(key, "'" + key + "' is written \"REGISTER: HEX BYTES; ...\", not '" + run + "'");
            return;
        }
        if (!model->set(reg, bytes)) {
            fail(key, "'" + run + "' does not fit the " + std::to_string(model->size()) + " registers");
            return;
        }
    }
}

void BoardSection::read_only(const std::string &key, RegisterModel *model) {
    const std::string text_value = text(key, "");
    for (const std::string &range : split_on(text_value, ',')) {
        const size_t dash = range.find('-');
        size_t first, last;
        // A lone register is a range of one. The && makes sure that first is parsed before it is
        // copied to last.
        const bool parsed = dash == std::string::npos
                                ? register_number(range, &first) && ((last = first), true)
                                : register_number(range.substr(0, dash), &first) &&
                                      register_number(range.substr(dash + 1), &last);
        // Ranges include both ends, hence the + 1: "0x10-0x12" covers three registers from 16. The
        // order test comes first because last - first is unsigned and would wrap round for a
        // reversed range.
        if (!parsed || last < first || !model->set_read_only(first, last - first + 1)) {
            fail(key, "'" + key + "' is written \"FIRST-LAST, REGISTER, ...\" within the registers, not '" + range + "'");
            return;
        }
    }
}

void BoardSection::fail(const std::string &key, const std::string &message) {
    // Only the first failure is kept, since later ones are often its consequences.
    if (!ok()) {
        return;
    }
    auto it = values_.find(key);
    // Points at the key's own line if the section has that key, and otherwise, as for a missing
    // key, at the section header.
    error_ = located(file_, it != values_.end() ? it->second.line : line_, message);
}

// Refuses a second value for a key and keeps the first; add_key() turns the refusal into an error.
bool BoardSection::add(const std::string &key, BoardValue value) {
    if (values_.count(key) != 0) {
        return false;
    }
    values_[key] = std::move(value);
    return true;
}

void BoardSection::ignore_unused() {
    for (const auto &entry : values_) {
        used_[entry.first] = true;
    }
}

void BoardSection::check_all_used() {
    for (const auto &entry : values_) {
        if (!used_[entry.first]) {
            // fail() keeps an error that is already there, so the old one is cleared to let this
            // one take its place.
            error_.clear();
            fail(entry.first, "unknown key '" + entry.first + "' in [" + name_ + "]");
            return;
        }
    }
}

// ---- Names -------------------------------------------------------------------

void board_add_button(const std::string &name, BoardButton button) {
    std::lock_guard<std::mutex> guard(names_mutex);
    // Replaces an existing button of that name without notice; apply_button() does its own check
    // for duplicates before calling.
    buttons[name] = button;
}

// The pointer refers to the entry inside the map. It stays valid after the lock is released,
// because map entries do not move and none is ever erased, but a later board_add_button() with the
// same name changes what it shows.
const BoardButton *board_button(const std::string &name) {
    std::lock_guard<std::mutex> guard(names_mutex);
    auto it = buttons.find(name);
    return it == buttons.end() ? nullptr : &it->second;
}

std::vector<std::string> board_button_names() {
    std::lock_guard<std::mutex> guard(names_mutex);
    std::vector<std::string> names;
    for (const auto &entry : buttons) {
        names.push_back(entry.first);
    }
    return names;
}

bool board_add_device(const std::string &name, BoardDevice device) {
    std::lock_guard<std::mutex> guard(names_mutex);
    // emplace() leaves an existing entry alone, so false means that the name is taken and the
    // first device keeps it.
    return devices.emplace(name, std::move(device)).second;
}

const BoardDevice *board_device(const std::string &name) {
    std::lock_guard<std::mutex> guard(names_mutex);
    auto it = devices.find(name);
    return it == devices.end() ? nullptr : &it->second;
}

std::vector<std::string> board_device_names() {
    std::lock_guard<std::mutex> guard(names_mutex);
    std::vector<std::string> names;
    for (const auto &entry : devices) {
        names.push_back(entry.first);
    }
    return names;
}

// Port 1, pin 2, active low: the same pin that the name PUSH_BUTTON_SWITCH has in the pin table.
void board_wiring_defaults() { board_add_button("PUSH_BUTTON_SWITCH", {1, 2, false}); }

// ---- The file --------------------------------------------------------------------

namespace {

// State carried from line to line. It keeps a reference to the file name, which must outlive it,
// and owns current, which finish_section() or the end of board_wiring_apply() deletes.
struct parser {
    explicit parser(const std::string &name) : file(name) {}
    const std::string &file;
    BoardSection *current = nullptr;
    const section_kind *current_kind = nullptr;
    std::vector<std::string> seen_once;
};

// Applies the section being read, if any. "" or the error.
std::string finish_section(parser &p) {
    if (p.current == nullptr) {
        return "";
    }
    p.current_kind->apply(*p.current);
    // A key nobody asked for is most likely a misspelt one, and the cause of
    // any other failure (a key "missing"): it is the error to report.
    p.current->check_all_used();
    // Copied because the section that holds the message is deleted next.
    const std::string error = p.current->error();
    delete p.current;
    p.current = nullptr;
    return error;
}

std::string open_section(parser &p, const std::string &line, int number) {
    const bool repeated = line.compare(0, 2, "[[") == 0;
    // For [[wire]] the closing brackets are found at 6, so the name is the four characters from 2.
    // A header with two opening brackets and one closing bracket finds no end and is refused.
    const size_t close = line.find(repeated ? "]]" : "]");
    if (close == std::string::npos || trim(line.substr(close + (repeated ? 2 : 1))) != "") {
        return located(p.file, number, "a section header is [name] or [[name]] alone on its line");
    }
    const std::string name = trim(line.substr(repeated ? 2 : 1, close - (repeated ? 2 : 1)));
    for (const section_kind &kind : SECTIONS) {
        if (name != kind.name) {
            continue;
        }
        if (kind.repeated != repeated) {
            return located(p.file, number,
                           kind.repeated ? "write [[" + name + "]]: there may be several" : "write [" + name + "]: there is one");
        }
        for (const std::string &once : p.seen_once) {
            if (once == name) {
                return located(p.file, number, "[" + name + "] appears twice");
            }
        }
        if (!repeated) {
            p.seen_once.push_back(name);
        }
        // Created only once the header has passed every check, so a refused header leaves no
        // section open.
        p.current = new BoardSection(p.file, name, number);
        p.current_kind = &kind;
        return "";
    }
    return located(p.file, number,
                   "unknown section '" + name + "' (known: [[wire]], [[button]], [[device]], [spi1])");
}

std::string add_key(parser &p, const std::string &line, int number) {
    // Splits at the first equals sign, so later ones may appear inside a string value.
    const size_t equals = line.find('=');
    if (equals == std::string::npos) {
        return located(p.file, number, "expected 'key = value' or a [section]");
    }
    const std::string key = trim(line.substr(0, equals));
    if (!valid_key(key)) {
        return located(p.file, number, "'" + key + "' is not a key (letters, digits, _ and -)");
    }
    if (p.current == nullptr) {
        return located(p.file, number, "'" + key + "' comes before any [section]");
    }
    BoardValue value;
    value.line = number;
    std::string error;
    const std::string rest = line.substr(equals + 1);
    size_t at = rest.find_first_not_of(" \t");
    if (at == std::string::npos) {
        return located(p.file, number, "'" + key + "' has no value");
    }
    if (!parse_value(rest, &at, &value, &error)) {
        return located(p.file, number, error);
    }
    // Comments are already stripped, so whatever is left belongs to the line: for "size = 5 6"
    // parsing stops after 5 and the 6 is reported.
    if (trim(rest.substr(at)) != "") {
        return located(p.file, number, "unexpected '" + trim(rest.substr(at)) + "' after the value");
    }
    if (!p.current->add(key, value)) {
        return located(p.file, number, "'" + key + "' is given twice in this section");
    }
    return "";
}

}  // namespace

std::string board_wiring_apply(const std::string &file, const std::string &text) {
    parser p(file);
    std::stringstream stream(text);
    std::string raw;
    int number = 0;
    std::string error;
    while (error.empty() && std::getline(stream, raw)) {
        ++number;
        const std::string line = trim(without_comment(raw));
        if (line.empty()) {
            continue;
        }
        if (line[0] == '[') {
            // The previous section takes effect before the new header is examined, so a bad header
            // does not undo it.
            error = finish_section(p);
            if (error.empty()) {
                error = open_section(p, line, number);
            }
        } else {
            error = add_key(p, line, number);
        }
    }
    if (error.empty()) {
        error = finish_section(p);
    }
    // After an error in a key line the section is still open: it is freed here without being
    // applied. In the other cases the pointer is null and the delete does nothing.
    delete p.current;
    return error;
}

std::string board_wiring_load(const std::string &path) {
    std::ifstream in(path);
    if (!in) {
        return path + ": cannot read the board wiring file";
    }
    std::stringstream text;
    text << in.rdbuf();
    // The path doubles as the file name in error messages, giving them the form path:line:
    // message.
    return board_wiring_apply(path, text.str());
}

}  // namespace zhost

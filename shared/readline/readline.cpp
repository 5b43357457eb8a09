// The line editor.
//
// readline_process_char handles one console byte: outside an escape
// sequence a key acts on the buffer, then the terminal is brought in line
// with it by rewriting only what changed: from the cursor to the end of the
// line, erasing the rest of the terminal line only when the text got
// shorter.
//
// UTF-8: a character's first byte is put at the cursor and its continuation
// bytes behind it as they arrive; the cursor stays in front until the last
// one, and only then is the character shown. A byte that is not the
// character's next continuation drops the unfinished character first, so no
// partial or malformed character ever stays in the editable text, and
// cursor movement and deletion, which step over continuation bytes, always
// meet a first byte before the start of the editable part.
#include "shared/readline/readline.h"

#include <cassert>
#include <cstdint>
#include <cstring>

#include "py/misc.h"
#include "py/ox_hal.h"
#include "py/ox_state.h"
#include "py/print.h"
#include "py/repl.h"

namespace {

constexpr uint8_t CHAR_CTRL_A = 0x01;
constexpr uint8_t CHAR_CTRL_C = 0x03;
constexpr uint8_t CHAR_CTRL_E = 0x05;
constexpr uint8_t CHAR_BACKSPACE = 0x08;
constexpr uint8_t CHAR_TAB = 0x09;
constexpr uint8_t CHAR_CTRL_L = 0x0C;
constexpr uint8_t CHAR_CR = 0x0D;
constexpr uint8_t CHAR_ESC = 0x1B;
constexpr uint8_t CHAR_DEL = 0x7F;

enum : int {
    ESEQ_NONE = 0,
    ESEQ_ESC = 1,
    ESEQ_ESC_BRACKET = 2,
    ESEQ_ESC_BRACKET_DIGIT = 3,
    ESEQ_ESC_O = 4,
};

constexpr uint8_t AUTO_INDENT_ENABLED = 0x01;
constexpr uint8_t AUTO_INDENT_JUST_ADDED = 0x02;
constexpr char INDENT[] = "    ";
constexpr size_t INDENT_LEN = sizeof INDENT - 1;

struct readline_t {
    vstr_t *line;
    size_t orig_line_len;
    int escape_seq;
    int hist_cur;
    size_t cursor_pos;
    // Continuation bytes received for the character being typed, and the
    // number it needs in all (0: no character is being typed).
    uint8_t utf8_cont_chars;
    uint8_t utf8_cont_needed;
    char escape_seq_buf[1];
    uint8_t auto_indent_state;
    const char *prompt;
};

// Not part of the interpreter state: it outlives instances, and every
// readline_init resets what matters.
readline_t rl;

// ---------------------------------------------------------------------------
// The buffer.

bool is_continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

uint8_t byte_at(size_t i) { return static_cast<uint8_t>(rl.line->buf[i]); }

char *text_at(size_t i) { return rl.line->buf + i; }

size_t line_len() { return rl.line->len; }

bool editable_empty() { return rl.line->len == rl.orig_line_len; }

size_t count_cont_bytes(const char *p, size_t n) {
    size_t count = 0;
    for (size_t i = 0; i < n; i++) {
        count += is_continuation(static_cast<uint8_t>(p[i]));
    }
    return count;
}

// Terminal columns of n bytes.
size_t count_chars(const char *p, size_t n) { return n - count_cont_bytes(p, n); }

// The first byte of the character that ends at `pos` (> orig_line_len).
size_t char_start_before(size_t pos) {
    size_t p = pos - 1;
    while (p > rl.orig_line_len && is_continuation(byte_at(p))) {
        p--;
    }
    return p;
}

// The byte after the character that starts at `pos` (< the line's length).
size_t char_end_after(size_t pos) {
    size_t p = pos + 1;
    while (p < line_len() && is_continuation(byte_at(p))) {
        p++;
    }
    return p;
}

// Inserts n bytes at the cursor. `bytes` must not lie in the line's buffer,
// which growing may move.
void insert_at_cursor(const char *bytes, size_t n) {
    size_t tail = line_len() - rl.cursor_pos;
    vstr_add_len(rl.line, n);
    std::memmove(text_at(rl.cursor_pos + n), text_at(rl.cursor_pos), tail);
    std::memcpy(text_at(rl.cursor_pos), bytes, n);
}

// ---------------------------------------------------------------------------
// The terminal.

void write_bytes(const char *p, size_t n) { ox_hal_stdout_tx_strn(p, n); }

// Rewrites the line from the cursor to its end, then leaves the terminal
// cursor `step` bytes further on, where cursor_pos moves too. `shorter`: the
// line holds fewer characters than before, so the old end is erased first.
void redraw_from_cursor(size_t step, bool shorter) {
    if (shorter) {
        write_bytes("\x1b[K", 3);
    }
    size_t rest = line_len() - rl.cursor_pos;
    assert(step <= rest);
    write_bytes(text_at(rl.cursor_pos), rest);
    ox_hal_move_cursor_back(count_chars(text_at(rl.cursor_pos + step), rest - step));
    rl.cursor_pos += step;
}

// ---------------------------------------------------------------------------
// Cursor movement and deletion.

void cursor_home() {
    ox_hal_move_cursor_back(count_chars(text_at(rl.orig_line_len), rl.cursor_pos - rl.orig_line_len));
    rl.cursor_pos = rl.orig_line_len;
}

void cursor_end() {
    write_bytes(text_at(rl.cursor_pos), line_len() - rl.cursor_pos);
    rl.cursor_pos = line_len();
}

void cursor_left() {
    if (rl.cursor_pos > rl.orig_line_len) {
        rl.cursor_pos = char_start_before(rl.cursor_pos);
        ox_hal_move_cursor_back(1);
    }
}

void cursor_right() {
    if (rl.cursor_pos < line_len()) {
        size_t next = char_end_after(rl.cursor_pos);
        write_bytes(text_at(rl.cursor_pos), next - rl.cursor_pos);
        rl.cursor_pos = next;
    }
}

void delete_at_cursor() {
    if (rl.cursor_pos < line_len()) {
        vstr_cut_out_bytes(rl.line, rl.cursor_pos, char_end_after(rl.cursor_pos) - rl.cursor_pos);
        redraw_from_cursor(0, true);
    }
}

// True when the editable text before the cursor is at least one indentation
// level of spaces and nothing else.
bool only_indentation_before_cursor() {
    size_t n = rl.cursor_pos - rl.orig_line_len;
    if (n < INDENT_LEN) {
        return false;
    }
    for (size_t i = rl.orig_line_len; i < rl.cursor_pos; i++) {
        if (byte_at(i) != ' ') {
            return false;
        }
    }
    return true;
}

void delete_before_cursor() {
    if (rl.cursor_pos == rl.orig_line_len) {
        return;
    }
    size_t bytes, columns;
    if (only_indentation_before_cursor()) {
        bytes = columns = INDENT_LEN;
    } else {
        bytes = rl.cursor_pos - char_start_before(rl.cursor_pos);
        columns = 1;
    }
    ox_hal_move_cursor_back(columns);
    rl.cursor_pos -= bytes;
    vstr_cut_out_bytes(rl.line, rl.cursor_pos, bytes);
    redraw_from_cursor(0, true);
}

// ---------------------------------------------------------------------------
// History: OX_READLINE_HIST_SIZE entries in the interpreter state, newest at
// index 0, each a zero-terminated copy in the collected heap (so rooted by
// its place in the state).

const char **history() { return OX_STATE_VM(readline_hist); }

void push_history(const char *text, size_t len) {
    if (len == 0) {
        return;
    }
    const char **hist = history();
    if (hist[0] != nullptr && std::strlen(hist[0]) == len && std::memcmp(hist[0], text, len) == 0) {
        return;
    }
    // The text is in the line's buffer, which the caller keeps alive while
    // this allocation may collect.
    char *copy = static_cast<char *>(m_malloc_maybe(len + 1));
    if (copy == nullptr) {
        return;
    }
    std::memcpy(copy, text, len);
    copy[len] = '\0';
    std::memmove(hist + 1, hist, (OX_READLINE_HIST_SIZE - 1) * sizeof *hist);
    hist[0] = copy;
}

// Replaces the editable part by `entry` and shows it, cursor at its end.
void show_history_entry(const char *entry) {
    size_t old_chars = count_chars(text_at(rl.orig_line_len), line_len() - rl.orig_line_len);
    cursor_home();
    rl.line->len = rl.orig_line_len;
    vstr_add_str(rl.line, entry);
    size_t n = line_len() - rl.orig_line_len;
    redraw_from_cursor(n, count_chars(text_at(rl.orig_line_len), n) < old_chars);
}

void history_older() {
    int next = rl.hist_cur + 1;
    if (next < int(OX_READLINE_HIST_SIZE) && history()[next] != nullptr) {
        rl.hist_cur = next;
        show_history_entry(history()[next]);
    }
}

void history_newer() {
    if (rl.hist_cur >= 0) {
        rl.hist_cur--;
        show_history_entry(rl.hist_cur >= 0 ? history()[rl.hist_cur] : "");
    }
}

// ---------------------------------------------------------------------------
// Escape sequences.

void escape_after_bracket(uint8_t c) {
    if (c >= '0' && c <= '9') {
        rl.escape_seq_buf[0] = static_cast<char>(c);
        rl.escape_seq = ESEQ_ESC_BRACKET_DIGIT;
        return;
    }
    rl.escape_seq = ESEQ_NONE;
    switch (c) {
        case 'A':
            history_older();
            break;
        case 'B':
            history_newer();
            break;
        case 'C':
            cursor_right();
            break;
        case 'D':
            cursor_left();
            break;
        case 'F':
            cursor_end();
            break;
        case 'H':
            cursor_home();
            break;
        default:
            break;
    }
}

void escape_after_digit(uint8_t c) {
    rl.escape_seq = ESEQ_NONE;
    if (c != '~') {
        return;
    }
    switch (rl.escape_seq_buf[0]) {
        case '1':
        case '7':
            cursor_home();
            break;
        case '3':
            delete_at_cursor();
            break;
        case '4':
        case '8':
            cursor_end();
            break;
        default:
            break;
    }
}

void process_escape(uint8_t c) {
    switch (rl.escape_seq) {
        case ESEQ_ESC:
            rl.escape_seq = c == '[' ? ESEQ_ESC_BRACKET : c == 'O' ? ESEQ_ESC_O : ESEQ_NONE;
            break;
        case ESEQ_ESC_BRACKET:
            escape_after_bracket(c);
            break;
        case ESEQ_ESC_BRACKET_DIGIT:
            escape_after_digit(c);
            break;
        default:  // ESEQ_ESC_O
            rl.escape_seq = ESEQ_NONE;
            if (c == 'F') {
                cursor_end();
            } else if (c == 'H') {
                cursor_home();
            }
            break;
    }
}

// ---------------------------------------------------------------------------
// Typing.

// Continuation bytes a first byte needs, or -1 for a byte that begins no
// well-formed character (a continuation byte, 0xC0 and 0xC1, which could only
// begin overlong forms, and 0xF5 and above, beyond U+10FFFF).
int continuations_needed(uint8_t b) {
    if (b < 0x80) {
        return 0;
    }
    if (b >= 0xC2 && b <= 0xDF) {
        return 1;
    }
    if (b >= 0xE0 && b <= 0xEF) {
        return 2;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        return 3;
    }
    return -1;
}

// Whether `second` may follow `first`: no overlong forms, no surrogates,
// nothing beyond U+10FFFF.
bool second_byte_fits(uint8_t first, uint8_t second) {
    switch (first) {
        case 0xE0:
            return second >= 0xA0;
        case 0xED:
            return second <= 0x9F;
        case 0xF0:
            return second >= 0x90;
        case 0xF4:
            return second <= 0x8F;
        default:
            return true;
    }
}

// The unfinished character at the cursor was never shown: it just goes.
void drop_partial_char() {
    vstr_cut_out_bytes(rl.line, rl.cursor_pos, 1 + size_t(rl.utf8_cont_chars));
    rl.utf8_cont_chars = 0;
    rl.utf8_cont_needed = 0;
}

void type_continuation(uint8_t c) {
    if (rl.utf8_cont_needed == 0) {
        return;  // follows no first byte
    }
    if (rl.utf8_cont_chars == 0 && !second_byte_fits(byte_at(rl.cursor_pos), c)) {
        drop_partial_char();
        return;
    }
    rl.utf8_cont_chars++;
    vstr_ins_byte(rl.line, rl.cursor_pos + rl.utf8_cont_chars, c);
    if (rl.utf8_cont_chars == rl.utf8_cont_needed) {
        size_t size = 1 + size_t(rl.utf8_cont_needed);
        rl.utf8_cont_chars = 0;
        rl.utf8_cont_needed = 0;
        redraw_from_cursor(size, false);
    }
}

void type_first_byte(uint8_t c) {
    int needed = continuations_needed(c);
    if (needed < 0) {
        return;
    }
    vstr_ins_byte(rl.line, rl.cursor_pos, c);
    rl.utf8_cont_chars = 0;
    rl.utf8_cont_needed = static_cast<uint8_t>(needed);
    if (needed == 0) {
        redraw_from_cursor(1, false);
    }
}

void type_byte(uint8_t c) {
    if (c == ' ' && (rl.auto_indent_state & AUTO_INDENT_JUST_ADDED) != 0) {
        // Text pasted with its own indentation: of the spaces just added,
        // one stands for this one.
        vstr_cut_tail_bytes(rl.line, INDENT_LEN - 1);
        ox_hal_move_cursor_back(INDENT_LEN - 1);
        rl.cursor_pos -= INDENT_LEN - 1;
    } else if (is_continuation(c)) {
        type_continuation(c);
    } else {
        type_first_byte(c);
    }
}

bool is_space_byte(uint8_t b) { return b == ' ' || (b >= '\t' && b <= '\r'); }

void complete() {
    const char *completion = nullptr;
    size_t typed = rl.cursor_pos - rl.orig_line_len;
    int n = ox_repl_autocomplete(text_at(rl.orig_line_len), typed, &ox_plat_print, &completion);
    if (n < 0) {
        // A list was printed: the line starts again below it.
        ox_hal_stdout_tx_str(rl.prompt);
        write_bytes(text_at(rl.orig_line_len), typed);
        redraw_from_cursor(0, false);
    } else if (n > 0) {
        insert_at_cursor(completion, size_t(n));
        redraw_from_cursor(size_t(n), false);
    }
}

void key_tab() {
    if ((rl.auto_indent_state & AUTO_INDENT_JUST_ADDED) != 0) {
        return;
    }
    if (line_len() > 0 && rl.cursor_pos > 0 && is_space_byte(byte_at(rl.cursor_pos - 1))) {
        insert_at_cursor(INDENT, INDENT_LEN);
        redraw_from_cursor(INDENT_LEN, false);
        return;
    }
    complete();
}

void clear_screen_and_redraw() {
    static constexpr char CLEAR_SCREEN[] = "\x1b[;H\x1b[2J";  // cursor home, erase the screen
    write_bytes(CLEAR_SCREEN, sizeof CLEAR_SCREEN - 1);
    ox_hal_stdout_tx_str(rl.prompt);
    write_bytes(text_at(rl.orig_line_len), rl.cursor_pos - rl.orig_line_len);
    redraw_from_cursor(0, false);
}

int key_enter() {
    write_bytes("\r\n", 2);
    push_history(text_at(rl.orig_line_len), line_len() - rl.orig_line_len);
    return READLINE_ENTERED;
}

// A byte outside an escape sequence.
int process_key(uint8_t c) {
    if (rl.utf8_cont_needed != 0 && !is_continuation(c)) {
        drop_partial_char();
    }
    if (c >= CHAR_CTRL_A && c <= CHAR_CTRL_E) {
        if (editable_empty() || c == CHAR_CTRL_C) {
            return c;
        }
        if (c == CHAR_CTRL_A) {
            cursor_home();
        } else if (c == CHAR_CTRL_E) {
            cursor_end();
        }
        return READLINE_MORE;
    }
    switch (c) {
        case CHAR_BACKSPACE:
        case CHAR_DEL:
            delete_before_cursor();
            break;
        case CHAR_TAB:
            key_tab();
            break;
        case CHAR_CTRL_L:
            clear_screen_and_redraw();
            break;
        case CHAR_CR:
            return key_enter();
        case CHAR_ESC:
            rl.escape_seq = ESEQ_ESC;
            break;
        default:
            if (c >= 0x20) {
                type_byte(c);
            }
            break;
    }
    return READLINE_MORE;
}

// ---------------------------------------------------------------------------
// Auto-indentation at the start of a continuation line.

bool only_spaces(size_t start, size_t end) {
    for (size_t i = start; i < end; i++) {
        if (byte_at(i) != ' ') {
            return false;
        }
    }
    return true;
}

// The start of the line that ends with the line feed at `end`.
size_t line_start(size_t end) {
    size_t p = end;
    while (p > 0 && byte_at(p - 1) != '\n') {
        p--;
    }
    return p;
}

void readline_auto_indent() {
    rl.auto_indent_state &= static_cast<uint8_t>(~AUTO_INDENT_JUST_ADDED);
    if ((rl.auto_indent_state & AUTO_INDENT_ENABLED) == 0) {
        return;
    }
    size_t len = line_len();
    if (len < 2 || byte_at(len - 1) != '\n') {
        return;
    }
    size_t prev_end = len - 1;
    size_t prev_start = line_start(prev_end);
    size_t spaces = 0;
    while (prev_start + spaces < prev_end && byte_at(prev_start + spaces) == ' ') {
        spaces++;
    }
    if (prev_start + spaces == prev_end) {
        // A blank line after a blank (or no) line ends the indentation.
        if (prev_start == 0 || only_spaces(line_start(prev_start - 1), prev_start - 1)) {
            return;
        }
    }
    size_t levels = spaces / INDENT_LEN + (byte_at(prev_end - 1) == ':' ? 1 : 0);
    for (size_t i = 0; i < levels; i++) {
        vstr_add_strn(rl.line, INDENT, INDENT_LEN);
        write_bytes(INDENT, INDENT_LEN);
        rl.cursor_pos += INDENT_LEN;
        rl.auto_indent_state |= AUTO_INDENT_JUST_ADDED;
    }
}

}  // namespace

void ox_hal_move_cursor_back(size_t n) {
    if (n <= 4) {
        write_bytes("\b\b\b\b", n);
        return;
    }
    // ESC "[" n "D", n in decimal.
    char seq[2 + 3 * sizeof(size_t) + 1];
    size_t at = sizeof seq;
    seq[--at] = 'D';
    do {
        seq[--at] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    seq[--at] = '[';
    seq[--at] = '\x1b';
    write_bytes(seq + at, sizeof seq - at);
}

void readline_init0() {
    for (const char *&entry : OX_STATE_VM(readline_hist)) {
        entry = nullptr;
    }
}

void readline_init(vstr_t *line, const char *prompt) {
    rl.line = line;
    rl.orig_line_len = line->len;
    rl.cursor_pos = line->len;
    rl.escape_seq = ESEQ_NONE;
    rl.escape_seq_buf[0] = '\0';
    rl.hist_cur = -1;
    rl.utf8_cont_chars = 0;
    rl.utf8_cont_needed = 0;
    rl.prompt = prompt;
    ox_hal_stdout_tx_str(prompt);
    if (line->len == 0) {
        rl.auto_indent_state = AUTO_INDENT_ENABLED;
    }
    readline_auto_indent();
}

int readline_process_char(int c) {
    uint8_t b = static_cast<uint8_t>(c);
    int result = READLINE_MORE;
    if (b == CHAR_CTRL_C && rl.escape_seq != ESEQ_NONE) {
        // Ctrl-C is never lost, not even inside an escape sequence.
        rl.escape_seq = ESEQ_NONE;
        result = CHAR_CTRL_C;
    } else if (rl.escape_seq != ESEQ_NONE) {
        process_escape(b);
    } else {
        result = process_key(b);
    }
    if (result == READLINE_MORE) {
        rl.auto_indent_state &= static_cast<uint8_t>(~AUTO_INDENT_JUST_ADDED);
    }
    return result;
}

void readline_push_history(const char *text) { push_history(text, std::strlen(text)); }

int readline(vstr_t *line, const char *prompt) {
    readline_init(line, prompt);
    for (;;) {
        int result = readline_process_char(ox_hal_stdin_rx_chr());
        if (result != READLINE_MORE) {
            return result;
        }
    }
}

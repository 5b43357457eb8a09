// The RAM-window controller model. It never runs firmware code: it sees the
// bytes a bus adapter hands it and nothing else.
#include <host/display_panel.h>

#include <stdio.h>

namespace zhost {

namespace {

// Rebuilds a display controller's RAM from the command and data bytes it is sent, and turns that
// RAM back into an RGB picture. Commands finish at once or wait in pending_ while args_ fills; a
// finished window moves the cursor, and pixel bytes go through write_ram(), which advances it. A
// log grows alongside, with each run of pixel bytes folded into one count. The caller must mark
// the end of a transfer for an open run to be logged then.
std::string hex_entry(uint8_t command, const std::vector<uint8_t> &args) {
    std::string line;
    // Four bytes fit the longest piece: a space, two hex digits and the terminator.
    char buf[4];
    snprintf(buf, sizeof buf, "%02X", command);
    line += buf;
    for (uint8_t a : args) {
        snprintf(buf, sizeof buf, " %02X", a);
        line += buf;
    }
    return line;
}

// Scales a level to 0..255 and copies it into the three channels. At depth 2, level 1 gives 255 /
// 3 = 85, so 0x555555.
uint32_t grey(uint32_t level, uint32_t depth) {
    uint32_t v = level * 255 / ((1u << depth) - 1);
    return v << 16 | v << 8 | v;
}

}  // namespace

// RAM starts zeroed and the window covers all of it. x2_ and y2_ are inclusive, hence the minus
// one.
RamWindowPanel::RamWindowPanel(const PanelConfig &config) : config_(config) {
    ram_.assign(size_t(units_x()) * units_y() * bytes_per_unit(), 0);
    x2_ = units_x() - 1;
    y2_ = units_y() - 1;
}

// A unit is one addressable RAM cell, so packed pixels shorten the row. At depth 1, 122 columns
// need (122 + 7) / 8 = 16 units; rounding up keeps the last partial byte.
uint32_t RamWindowPanel::units_x() const {
    if (config_.depth < 8 && config_.pixels_share_row) {
        return (config_.ram_width * config_.depth + 7) / 8;
    }
    return config_.ram_width;
}

uint32_t RamWindowPanel::units_y() const {
    if (config_.depth < 8 && !config_.pixels_share_row) {
        return (config_.ram_height * config_.depth + 7) / 8;
    }
    return config_.ram_height;
}

uint32_t RamWindowPanel::bytes_per_unit() const { return config_.depth > 8 ? config_.depth / 8 : 1; }

void RamWindowPanel::clear_log() {
    log_.clear();
    bytes_received_ = 0;
}

// Closes a run of pixel bytes as one entry such as "2C +480". Commands call it before logging
// themselves, so the entries keep bus order.
void RamWindowPanel::note_write() {
    if (write_run_ > 0) {
        log_.push_back(hex_entry(config_.write_command, {}) + " +" + std::to_string(write_run_));
        write_run_ = 0;
    }
}

// Leaves pending_, args_ and writing_ alone, so arguments or pixels can continue in the next
// transfer.
void RamWindowPanel::end_of_transfer() {
    note_write();
    transfers_++;
}

void RamWindowPanel::command(uint8_t byte) {
    bytes_received_++;
    if (config_.sh1107_paging) {
        note_write();
        page_command(byte);
        return;
    }
    // In this mode arguments arrive marked as commands, so a waiting command claims the byte
    // first.
    if (config_.data_as_commands && pending_ >= 0) {
        argument(byte);
        return;
    }
    begin_command(byte);
}

void RamWindowPanel::data(uint8_t byte) {
    bytes_received_++;
    // In the first two modes a data byte is a pixel without any RAM-write command before it.
    if (config_.sh1107_paging || config_.data_as_commands || writing_) {
        write_ram(byte);
        return;
    }
    if (pending_ >= 0) {
        argument(byte);
        return;
    }
    // Data that no command is waiting for is logged and touches neither RAM nor cursor.
    log_.push_back("data " + hex_entry(byte, {}));
}

void RamWindowPanel::begin_command(uint8_t byte) {
    note_write();
    // A command cut short by a new one is logged with the arguments it got, and the window keeps
    // its old edges.
    if (pending_ >= 0) {
        log_.push_back(hex_entry(uint8_t(pending_), args_));
    }
    pending_ = -1;
    writing_ = false;
    args_.clear();
    if (byte == config_.write_command) {
        log_.push_back(hex_entry(byte, {}));
        writing_ = true;
        // Each RAM-write command restarts at the window's first unit, dropping any half-written
        // unit.
        cx_ = x1_;
        cy_ = y1_;
        byte_in_unit_ = 0;
        return;
    }
    // Comparing as int lets a brightness_command of -1 mean none, since no byte equals it.
    if (byte == config_.column_command || byte == config_.row_command || int(byte) == config_.brightness_command) {
        pending_ = byte;
        return;
    }
    log_.push_back(hex_entry(byte, {}));
}

void RamWindowPanel::argument(uint8_t byte) {
    args_.push_back(byte);
    if (pending_ == config_.brightness_command) {
        brightness_ = byte;
        log_.push_back(hex_entry(uint8_t(pending_), args_));
        pending_ = -1;
        args_.clear();
        return;
    }
    // A start and an end, of one or two bytes each. Until the last one arrives the window is
    // unchanged.
    size_t needed = config_.two_byte_coordinates ? 4 : 2;
    if (args_.size() == needed) {
        finish_window();
    }
}

void RamWindowPanel::finish_window() {
    uint32_t a, b;
    if (config_.two_byte_coordinates) {
        // With the high byte first, 00 28 01 17 gives 40 to 279, a span of 240 units with both
        // ends included.
        bool le = config_.address_little_endian;
        a = le ? args_[0] | args_[1] << 8 : args_[0] << 8 | args_[1];
        b = le ? args_[2] | args_[3] << 8 : args_[2] << 8 | args_[3];
    } else {
        a = args_[0];
        b = args_[1];
    }
    if (pending_ == config_.column_command) {
        x1_ = a;
        x2_ = b;
    } else {
        y1_ = a;
        y2_ = b;
    }
    // Setting an edge moves the write position to the window's start, as
    // controllers written to without a RAM-write command need.
    cx_ = x1_;
    cy_ = y1_;
    byte_in_unit_ = 0;
    log_.push_back(hex_entry(uint8_t(pending_), args_));
    pending_ = -1;
    args_.clear();
}

// The column is set in two halves, each keeping the other's bits: 0x05 then 0x12 gives 0x25,
// column 37. Bytes outside the three ranges are logged and move neither column nor page.
void RamWindowPanel::page_command(uint8_t byte) {
    log_.push_back(hex_entry(byte, {}));
    if (byte <= 0x0F) {
        cx_ = (cx_ & 0xF0) | byte;
    } else if (byte <= 0x17) {
        cx_ = (cx_ & 0x0F) | (uint32_t(byte & 0x07) << 4);
    } else if (byte >= 0xB0 && byte <= 0xBF) {
        cy_ = byte & 0x0F;
    }
    x1_ = 0;
    x2_ = units_x() - 1;
    byte_in_unit_ = 0;
}

void RamWindowPanel::write_ram(uint8_t byte) {
    write_run_++;
    // Bytes aimed outside RAM are dropped but still counted, and the cursor still moves, so those
    // after them keep their place.
    if (cx_ < units_x() && cy_ < units_y()) {
        ram_[(size_t(cy_) * units_x() + cx_) * bytes_per_unit() + byte_in_unit_] = byte;
    }
    if (++byte_in_unit_ < bytes_per_unit()) {
        return;
    }
    byte_in_unit_ = 0;
    // The column runs on without wrapping in page mode, until a command sets it again.
    if (config_.sh1107_paging) {
        cx_++;
        return;
    }
    // Past the window's last unit the cursor returns to its start, so another frame can follow
    // without a new command.
    if (++cx_ > x2_) {
        cx_ = x1_;
        if (++cy_ > y2_) {
            cy_ = y1_;
        }
    }
}

uint32_t RamWindowPanel::pixel(uint32_t x, uint32_t y) const {
    const uint32_t depth = config_.depth;
    if (depth >= 8) {
        const uint8_t *p = &ram_[(size_t(y) * units_x() + x) * bytes_per_unit()];
        switch (depth) {
            case 32: return (p[0] | p[1] << 8 | p[2] << 16) & 0xFFFFFF;
            case 24: return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
            case 16: {
                // Widening repeats the top bits in the low ones, so full scale stays full: red 31
                // becomes 248 | 7 = 255.
                uint32_t v = config_.big_endian ? (p[0] << 8 | p[1]) : (p[0] | p[1] << 8);
                uint32_t r = (v >> 11) & 0x1F, g = (v >> 5) & 0x3F, b = v & 0x1F;
                return (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
            }
            default: {
                if (config_.grayscale) {
                    return grey(p[0], 8);
                }
                uint32_t r = p[0] >> 5, g = (p[0] >> 2) & 7, b = p[0] & 3;
                return (r * 255 / 7) << 16 | (g * 255 / 7) << 8 | (b * 255 / 3);
            }
        }
    }
    // Finds the byte, then the pixel's slot in it. At depth 1 sharing rows, x = 10 is byte 1, slot
    // 2: shift 2, or 5 when reversed.
    uint32_t per_byte = 8 / depth;
    uint32_t along = config_.pixels_share_row ? x : y;
    uint8_t byte = config_.pixels_share_row ? ram_[size_t(y) * units_x() + x / per_byte]
                                            : ram_[size_t(y / per_byte) * units_x() + x];
    uint32_t slot = along % per_byte;
    uint32_t shift = config_.reverse_pixels_in_byte ? (per_byte - 1 - slot) * depth : slot * depth;
    uint32_t level = (byte >> shift) & ((1u << depth) - 1);
    if (config_.grayscale || depth == 1) {
        return grey(level, depth);
    }
    // Four-bit colour: red, green and blue bits over a spare one.
    return (level & 8 ? 0xFF0000 : 0) | (level & 4 ? 0x00FF00 : 0) | (level & 2 ? 0x0000FF : 0);
}

std::vector<uint32_t> RamWindowPanel::rgb() const {
    std::vector<uint32_t> out;
    out.reserve(size_t(config_.width) * config_.height);
    for (uint32_t y = 0; y < config_.height; y++) {
        for (uint32_t x = 0; x < config_.width; x++) {
            out.push_back(pixel(x + config_.col_offset, y + config_.row_offset));
        }
    }
    return out;
}

}  // namespace zhost

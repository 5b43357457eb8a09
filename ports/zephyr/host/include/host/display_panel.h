// A RAM-window display controller (TFT and OLED style), as the simulated
// board's panels: it decodes the command and data bytes a display bus
// delivers, keeps the controller's RAM in the panel's native pixel format,
// and renders the visible part of it as RGB. Host code only.
//
// Invariants:
// - RAM is addressed in units: one pixel at 8 bits and more, one byte of a
//   row at fewer bits (pixels_share_row), or one byte of a column page (eight
//   rows of one column at 1 bit) otherwise. The window commands take unit
//   coordinates, inclusive, one byte each or two (big-endian unless
//   address_little_endian); RAM writes fill the window row by row from its
//   top-left unit and wrap around inside it.
// - With sh1107_paging the window commands are the page-addressing ones:
//   0x00-0x0F and 0x10-0x17 set the low and high nibble of the column, 0xB0-
//   0xBF the page; every data byte is a RAM write that moves one column on.
// - With data_as_commands, bytes sent as commands that a window command is
//   still waiting for are its arguments, and every data byte is a RAM write.
// - The log records each command with its arguments and each run of RAM
//   writes with its byte count, in order; bytes_received counts every byte.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace zhost {

struct PanelConfig {
    uint16_t width = 240;  // visible pixels
    uint16_t height = 135;
    uint16_t ram_width = 240;  // RAM pixels
    uint16_t ram_height = 135;
    uint16_t col_offset = 0;  // where the visible area starts in RAM, in pixels
    uint16_t row_offset = 0;
    uint8_t depth = 16;              // 1, 2, 4, 8, 16, 24 or 32 bits per pixel
    bool grayscale = false;          // 8 bits and below: grey levels, else RGB332 / RGBD
    bool big_endian = true;          // 16 bits: high byte first
    bool pixels_share_row = true;    // below 8 bits: packed along rows, else down column pages
    bool reverse_pixels_in_byte = false;  // packed pixels: first pixel in the low bits
    bool two_byte_coordinates = true;
    bool address_little_endian = false;
    bool data_as_commands = false;
    bool sh1107_paging = false;
    uint8_t column_command = 0x2A;
    uint8_t row_command = 0x2B;
    uint8_t write_command = 0x2C;
    int brightness_command = -1;  // -1: none
};

class RamWindowPanel {
public:
    explicit RamWindowPanel(const PanelConfig &config);

    void command(uint8_t byte);
    void data(uint8_t byte);

    // The visible area, row-major, 0xRRGGBB per pixel.
    std::vector<uint32_t> rgb() const;
    const std::vector<std::string> &log() const { return log_; }
    void clear_log();
    size_t bytes_received() const { return bytes_received_; }
    int brightness() const { return brightness_; }
    const PanelConfig &config() const { return config_; }
    // Frames completed: RAM writes that reached the end of a refresh are
    // counted by the bus adapter calling end_of_transfer.
    void end_of_transfer();
    uint64_t transfers() const { return transfers_; }

private:
    uint32_t units_x() const;
    uint32_t units_y() const;
    uint32_t bytes_per_unit() const;
    void begin_command(uint8_t byte);
    void argument(uint8_t byte);
    void finish_window();
    void write_ram(uint8_t byte);
    void page_command(uint8_t byte);
    uint32_t pixel(uint32_t x, uint32_t y) const;
    void note_write();

    PanelConfig config_;
    std::vector<uint8_t> ram_;
    int pending_ = -1;  // the command collecting arguments, or -1
    std::vector<uint8_t> args_;
    uint32_t x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;  // window, units, inclusive
    uint32_t cx_ = 0, cy_ = 0, byte_in_unit_ = 0;
    bool writing_ = false;
    size_t write_run_ = 0;
    std::vector<std::string> log_;
    size_t bytes_received_ = 0;
    int brightness_ = -1;
    uint64_t transfers_ = 0;
};

}  // namespace zhost

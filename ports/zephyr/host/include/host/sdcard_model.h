// A simulated SD memory card in SPI mode behind a chip-select pin of the
// simulated SPI bus, backed by a disk image file on the PC.
//
// Invariants:
// - The card answers only after it has seen at least 74 clocks (10 bytes)
//   with its chip select inactive, then a CMD0 with a valid CRC while
//   selected; until then, and whenever it is not present, MISO idles high.
// - Every command frame's CRC-7 is checked; a bad one is answered with the
//   CRC-error bit. The card tells version 1 from version 2 hosts by CMD8, and
//   ACMD41 (CMD41 right after CMD55) is the only way out of the idle state;
//   a high-capacity card stays idle unless the host announces high capacity.
// - Byte addresses (standard capacity) must be multiples of 512 and every
//   block must lie inside the image; other addresses are address or
//   parameter errors, and nothing outside the image is read or written.
// - Writes reach the image file before the data response is sent.
// - Safe to call from any thread.
// - The log keeps each command (index, argument, CRC ok or not, R1), each
//   data block (read or written, block number, result) and each stop, in
//   order, as text lines.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <host/spi_backend.h>

namespace zhost {

enum class SdCardKind {
    v1,       // version 1: no CMD8, standard capacity, byte addresses, CSD 1.0
    v2,       // version 2, standard capacity: byte addresses, CSD 1.0
    sdhc,     // version 2, high capacity: block addresses, CSD 2.0
};

class SdCard : public SpiTarget {
public:
    // Opens the image (its size must suit the kind: a multiple of 256 KiB up
    // to 1 GiB for standard capacity, of 512 KiB for high capacity). Null with
    // *error set when it cannot be used.
    static std::unique_ptr<SdCard> open(SdCardKind kind, const std::string &image_path, std::string *error);
    ~SdCard() override;

    void select(bool selected) override;
    uint8_t exchange(uint8_t mosi) override;
    void clocked_unselected(size_t bytes) override;

    uint32_t blocks() const { return blocks_; }

    // Fault injection.
    void set_present(bool present);         // false: pulled out (from now on)
    // The next `count` commands of that index get `r1` as their only answer,
    // or no answer at all when r1 is 0xFF.
    void fail_command(uint8_t index, unsigned count, uint8_t r1 = 0xFF);
    void fail_writes(unsigned count);       // the next `count` data blocks get the write-error token
    void fail_reads(unsigned count);        // the next `count` blocks read never get their start token

    std::vector<std::string> log() const;
    void clear_log();

private:
    SdCard(SdCardKind kind, int fd, uint32_t blocks);

    enum class input { command, write_token, write_data };

    uint8_t next_output();
    void take_input(uint8_t mosi);
    void handle_command();
    void answer(uint8_t r1, const uint8_t *extra = nullptr, size_t extra_len = 0);
    void queue_data_block(const uint8_t *data, size_t len);
    bool block_of(uint32_t arg, uint32_t *block, uint8_t *r1);
    void start_read(uint32_t arg, bool multiple);
    void start_write(uint32_t arg, bool multiple);
    void finish_write_block();
    void stop_transmission();
    void queue_csd();
    void note(const std::string &line);

    // The bus's thread exchanges bytes while the control channel's thread
    // may inject faults or read the log.
    mutable std::mutex mutex_;
    SdCardKind kind_;
    int fd_;
    uint32_t blocks_;
    bool present_ = true;
    bool selected_ = false;
    unsigned idle_clocks_ = 0;
    bool spi_mode_ = false;
    bool idle_ = true;
    bool app_command_ = false;
    bool high_capacity_ok_ = false;
    unsigned init_polls_ = 0;

    input input_ = input::command;
    uint8_t frame_[6] = {};
    size_t frame_len_ = 0;
    std::deque<uint8_t> out_;
    unsigned busy_ = 0;

    bool reading_ = false;  // CMD18 streams blocks until CMD12
    uint32_t read_block_ = 0;
    bool writing_multiple_ = false;
    bool single_write_done_ = false;
    uint32_t write_block_ = 0;
    std::vector<uint8_t> write_buffer_;

    uint8_t fail_index_ = 0xFF;
    unsigned fail_count_ = 0;
    uint8_t fail_r1_ = 0xFF;
    unsigned read_failures_ = 0;
    bool read_stalled_ = false;  // a read block whose token never comes
    unsigned write_failures_ = 0;
    std::vector<std::string> log_;
};

// The "sd-card" kind of the board wiring file: keys cs (pin, required),
// active ("low"), image (path, required), type ("sdhc", "v2" or "v1") and
// name ("sd").
class BoardSection;
void board_make_sd_card(BoardSection &section);
// The card of that name placed by a wiring file, or null.
SdCard *board_sd_card(const std::string &name);

// CRC-7 of an SD command frame (generator x^7 + x^3 + 1), and CRC-16-CCITT of
// a data block, as the card computes them.
uint8_t sd_crc7(const uint8_t *data, size_t len);
uint16_t sd_crc16(const uint8_t *data, size_t len);

}  // namespace zhost

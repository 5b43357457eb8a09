// The simulated SD card: command frames in, R1/R3/R7 answers, data tokens
// and busy signalling out, one byte per exchange. What the card drives on
// MISO during a byte is decided before that byte's MOSI is seen, as on the
// wire.
#include <host/sdcard_model.h>

#include <map>

#include <host/board_pins.h>
#include <host/board_wiring.h>
#include <zephyr/drivers/spi.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zhost {

namespace {

// Simulates an SD card in SPI mode on top of an image file. Each exchange() first takes a byte
// from next_output(), then passes the host's byte to take_input(), which collects command frames
// or write data. Complete frames go to handle_command(), which changes the card's state and queues
// answers in out_; read data goes through the same queue, and busy bytes follow once it is empty.
// The public calls take mutex_, while the helpers expect it to be held already. The board code at
// the end builds a card from a configuration section and attaches it to the bus.
constexpr uint32_t BLOCK = 512;
constexpr unsigned POWER_UP_BYTES = 10;     // 80 clocks; the card needs 74
constexpr unsigned INIT_POLLS = 3;          // ACMD41 calls until the card is ready
// Counted in exchanges: the host reads this many 0x00 bytes after a written block or a stop token.
constexpr unsigned WRITE_BUSY_BYTES = 4;
constexpr uint8_t R1_IDLE = 0x01;
constexpr uint8_t R1_ILLEGAL = 0x04;
constexpr uint8_t R1_CRC = 0x08;
constexpr uint8_t R1_ADDRESS = 0x20;
constexpr uint8_t R1_PARAMETER = 0x40;
constexpr uint8_t TOKEN_START = 0xFE;
constexpr uint8_t TOKEN_MULTI_WRITE = 0xFC;
constexpr uint8_t TOKEN_STOP = 0xFD;
constexpr uint8_t DATA_ACCEPTED = 0x05;
constexpr uint8_t DATA_WRITE_ERROR = 0x0D;
constexpr uint32_t OCR_VOLTAGES = 0x00FF8000;
constexpr uint32_t OCR_READY = 0x80000000;
constexpr uint32_t OCR_CCS = 0x40000000;
// The host sets this bit in the ACMD41 argument; the card's matching answer is OCR_CCS, the same
// bit in the OCR.
constexpr uint32_t ACMD41_HCS = 0x40000000;

// Accepts only sizes that queue_csd() can express. An sdhc image is counted in units of 512 KiB,
// at most 2^22 of them; the other kinds need a multiple of 256 KiB, up to 1 GiB. An empty image
// suits neither.
bool size_suits(SdCardKind kind, uint64_t bytes) {
    if (kind == SdCardKind::sdhc) {
        return bytes != 0 && bytes % (512 * 1024) == 0 && bytes / (512 * 1024) <= (1u << 22);
    }
    return bytes != 0 && bytes % (256 * 1024) == 0 && bytes <= (1u << 30);
}

std::string hex32(uint32_t v) {
    char text[16];
    snprintf(text, sizeof text, "%08x", v);
    return text;
}

}  // namespace

// CRC-7 with polynomial x^7 + x^3 + 1, most significant bit first, starting from 0. The result is
// not shifted: for the CMD0 frame 40 00 00 00 00 it is 0x4A, and the caller makes 0x95 of it by
// adding the end bit.
uint8_t sd_crc7(const uint8_t *data, size_t len) {
    uint8_t crc = 0;
    for (size_t i = 0; i < len; i++) {
        for (int bit = 7; bit >= 0; bit--) {
            bool in = ((data[i] >> bit) & 1) != ((crc >> 6) & 1);
            crc = static_cast<uint8_t>((crc << 1) & 0x7F);
            if (in) {
                crc ^= 0x09;
            }
        }
    }
    return crc;
}

// CRC-16 with polynomial 0x1021, starting from 0, so a block of zeros has the checksum 0. Each
// byte is folded into the top half, then shifted out bit by bit.
uint16_t sd_crc16(const uint8_t *data, size_t len) {
    uint16_t crc = 0;
    for (size_t i = 0; i < len; i++) {
        crc = static_cast<uint16_t>(crc ^ (data[i] << 8));
        for (int bit = 0; bit < 8; bit++) {
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        }
    }
    return crc;
}

// Returns null and fills *error, which must not be null, when the image cannot be opened for
// reading and writing or has an unsuitable size. The image must exist already, since it is not
// created here.
std::unique_ptr<SdCard> SdCard::open(SdCardKind kind, const std::string &image_path, std::string *error) {
    int fd = ::open(image_path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        *error = image_path + ": " + strerror(errno);
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !size_suits(kind, static_cast<uint64_t>(st.st_size))) {
        ::close(fd);
        *error = image_path + ": the image's size does not suit this kind of card";
        return nullptr;
    }
    // From here the card owns the descriptor and closes it in its destructor.
    return std::unique_ptr<SdCard>(new SdCard(kind, fd, static_cast<uint32_t>(st.st_size / BLOCK)));
}

SdCard::SdCard(SdCardKind kind, int fd, uint32_t blocks) : kind_(kind), fd_(fd), blocks_(blocks) {}

SdCard::~SdCard() { ::close(fd_); }

// Takes no lock: callers hold mutex_, which is not recursive, so locking here again would hang.
void SdCard::note(const std::string &line) { log_.push_back(line); }

// Returns a copy, so the caller can go through it while the bus thread adds lines.
std::vector<std::string> SdCard::log() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return log_;
}

void SdCard::clear_log() {
    std::lock_guard<std::mutex> hold(mutex_);
    log_.clear();
}

// While the card is absent, exchange() returns 0xFF and idle clocks are not counted.
void SdCard::set_present(bool present) {
    std::lock_guard<std::mutex> hold(mutex_);
    present_ = present;
    if (!present) {
        note("removed");
    }
}

// Arms a failure for the next `count` commands with this index; a later call replaces the earlier
// one and a count of 0 disarms it. An r1 of 0xFF means that the card gives no answer at all.
// ACMD41 is matched by index 41.
void SdCard::fail_command(uint8_t index, unsigned count, uint8_t r1) {
    std::lock_guard<std::mutex> hold(mutex_);
    fail_index_ = index;
    fail_count_ = count;
    fail_r1_ = r1;
}

// Each failed block read still gets its good R1, but the data token never comes, so the host must
// run into its own timeout.
void SdCard::fail_reads(unsigned count) {
    std::lock_guard<std::mutex> hold(mutex_);
    read_failures_ = count;
}

// Each failed block is taken in full and then answered with a write error; nothing reaches the
// image.
void SdCard::fail_writes(unsigned count) {
    std::lock_guard<std::mutex> hold(mutex_);
    write_failures_ = count;
}

void SdCard::select(bool selected) {
    std::lock_guard<std::mutex> hold(mutex_);
    selected_ = selected;
    if (!selected) {
        // Deselecting drops a half-received command frame. Queued output, busy bytes and a write
        // in progress are kept for the next selection.
        frame_len_ = 0;
    }
}

void SdCard::clocked_unselected(size_t bytes) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (present_ && !spi_mode_) {
        // Clocks add up over calls, so 4 bytes and then 6 reach the 10 required. Capping each step
        // keeps a huge count from being cut to a small one by the cast.
        idle_clocks_ += unsigned(bytes < POWER_UP_BYTES ? bytes : POWER_UP_BYTES);
    }
}

uint8_t SdCard::exchange(uint8_t mosi) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!present_) {
        return 0xFF;
    }
    if (!selected_) {
        return 0xFF;
    }
    // The output comes first, so an answer to this byte can appear in the next exchange at the
    // earliest.
    uint8_t out = next_output();
    take_input(mosi);
    return out;
}

// Picks the byte to drive in this order: queued output, then busy, then the idle level 0xFF.
// During a CMD18 read an empty queue is first refilled with the next block, so blocks follow one
// another until CMD12 or CMD0 ends the read.
uint8_t SdCard::next_output() {
    if (out_.empty() && reading_ && !read_stalled_) {
        uint8_t data[BLOCK];
        if (read_block_ >= blocks_ || pread(fd_, data, BLOCK, off_t(read_block_) * BLOCK) != BLOCK) {
            // Past the end of the card: the read ends with an out-of-range
            // error token in place of the data.
            reading_ = false;
            note("read stop past end " + std::to_string(read_block_));
            out_.push_back(0x08);
        } else if (read_failures_ != 0) {
            read_failures_--;
            // Stops the refill, leaving the line at 0xFF until CMD12 or CMD0 clears the flag.
            // read_block_ is not advanced.
            read_stalled_ = true;
            note("read block " + std::to_string(read_block_) + " stalled");
        } else {
            note("read block " + std::to_string(read_block_));
            read_block_++;
            queue_data_block(data, BLOCK);
        }
    }
    if (!out_.empty()) {
        uint8_t b = out_.front();
        out_.pop_front();
        return b;
    }
    if (busy_ != 0) {
        busy_--;
        return 0x00;
    }
    return 0xFF;
}

// Queues a gap byte, the start token, the data and the CRC with its high byte first; a 512-byte
// block takes 516 exchanges.
void SdCard::queue_data_block(const uint8_t *data, size_t len) {
    out_.push_back(0xFF);
    out_.push_back(TOKEN_START);
    out_.insert(out_.end(), data, data + len);
    uint16_t crc = sd_crc16(data, len);
    out_.push_back(uint8_t(crc >> 8));
    out_.push_back(uint8_t(crc));
}

// Interprets the host's byte by what the card is waiting for. Between CMD24 or CMD25 and the end
// of the write, bytes are tokens or data and are never parsed as commands.
void SdCard::take_input(uint8_t mosi) {
    switch (input_) {
        case input::write_token:
            if (mosi == TOKEN_STOP && writing_multiple_) {
                note("stop token");
                writing_multiple_ = false;
                input_ = input::command;
                out_.push_back(0xFF);
                busy_ = WRITE_BUSY_BYTES;
            } else if (mosi == (writing_multiple_ ? TOKEN_MULTI_WRITE : TOKEN_START)) {
                write_buffer_.clear();
                input_ = input::write_data;
            } else if (mosi != 0xFF) {
                note("unexpected byte " + std::to_string(mosi) + " before a data token");
            }
            return;
        case input::write_data:
            write_buffer_.push_back(mosi);
            // 512 data bytes and two CRC bytes make 514; only the first 512 go to the image.
            if (write_buffer_.size() == BLOCK + 2) {
                finish_write_block();
            }
            return;
        case input::command:
            break;
    }
    // A frame starts with the bits 01, so filler such as 0xFF is skipped. Only the first byte is
    // tested, because the argument bytes may hold any value.
    if (frame_len_ == 0 && (mosi & 0xC0) != 0x40) {
        return;
    }
    frame_[frame_len_++] = mosi;
    if (frame_len_ == sizeof frame_) {
        frame_len_ = 0;
        handle_command();
    }
}

// Only queues the answer. The host reads 0xFF, then R1, then any extra bytes of an R3 or R7.
void SdCard::answer(uint8_t r1, const uint8_t *extra, size_t extra_len) {
    out_.push_back(0xFF);  // one byte of response delay
    out_.push_back(r1);
    out_.insert(out_.end(), extra, extra + extra_len);
}

// Turns a command argument into a block number. An sdhc card is addressed in blocks, the others in
// bytes: there 1024 is block 2, while 1000 gives an address error. *r1 is written only on failure.
bool SdCard::block_of(uint32_t arg, uint32_t *block, uint8_t *r1) {
    if (kind_ == SdCardKind::sdhc) {
        *block = arg;
    } else if (arg % BLOCK != 0) {
        *r1 = R1_ADDRESS;
        return false;
    } else {
        *block = arg / BLOCK;
    }
    if (*block >= blocks_) {
        *r1 = R1_PARAMETER;
        return false;
    }
    return true;
}

// Runs the complete frame in frame_. The checks come in a fixed order: native mode, scripted
// failure, CRC, then the command itself. Log lines show the argument in hex but R1 in decimal.
void SdCard::handle_command() {
    uint8_t index = frame_[0] & 0x3F;
    uint32_t arg = (uint32_t(frame_[1]) << 24) | (uint32_t(frame_[2]) << 16) | (uint32_t(frame_[3]) << 8) | frame_[4];
    // The last byte holds the CRC in its upper seven bits and an end bit that must be 1.
    bool crc_ok = uint8_t((sd_crc7(frame_, 5) << 1) | 1) == frame_[5];
    std::string line = "CMD" + std::to_string(index) + " " + hex32(arg) + (crc_ok ? "" : " bad-crc");
    if (!spi_mode_) {
        // Still in the card's native mode: only a CMD0 after the power-up
        // clocks switches it to SPI mode.
        if (index != 0 || !crc_ok || idle_clocks_ < POWER_UP_BYTES) {
            note(line + " ignored");
            return;
        }
        spi_mode_ = true;
    }
    // Only logged; the command is still carried out.
    if (reading_ && index != 12) {
        note(line + " during a read");
    }
    // A scripted failure comes before the CRC check and returns early, so the command has no other
    // effect.
    if (fail_count_ != 0 && fail_index_ == index) {
        fail_count_--;
        if (fail_r1_ == 0xFF) {
            note(line + " no answer");
        } else {
            note(line + " rejected r1=" + std::to_string(fail_r1_));
            answer(fail_r1_);
        }
        return;
    }
    // The CMD55 prefix covers just the next command, so the flag is cleared even when that command
    // fails its CRC.
    bool app = app_command_;
    app_command_ = false;
    uint8_t state = idle_ ? R1_IDLE : 0;
    if (!crc_ok) {
        note(line + " r1=" + std::to_string(state | R1_CRC));
        answer(state | R1_CRC);
        return;
    }
    uint8_t r1 = state;
    switch (index) {
        case 0:
            idle_ = true;
            init_polls_ = 0;
            reading_ = false;
            read_stalled_ = false;
            writing_multiple_ = false;
            input_ = input::command;
            // Must come before answer(), or the reset would wipe out its own R1.
            out_.clear();
            busy_ = 0;
            answer(R1_IDLE);
            r1 = R1_IDLE;
            break;
        case 8:
            if (kind_ == SdCardKind::v1) {
                // A v1 card does not know CMD8; while idle it answers 0x05, which tells the host
                // its generation.
                r1 = state | R1_ILLEGAL;
                answer(r1);
            } else {
                // Echoes the voltage nibble and the check pattern: argument 0x000001AA returns 00
                // 00 01 AA.
                const uint8_t echo[4] = {0, 0, uint8_t((arg >> 8) & 0x0F), uint8_t(arg)};
                answer(r1, echo, sizeof echo);
            }
            break;
        case 55:
            app_command_ = true;
            answer(r1);
            break;
        case 41:
            if (!app) {
                r1 = state | R1_ILLEGAL;
                answer(r1);
                break;
            }
            if (kind_ == SdCardKind::sdhc && (arg & ACMD41_HCS) == 0) {
                answer(r1);  // a high-capacity card never leaves idle for such a host
                break;
            }
            // The first two polls answer 0x01 and the third 0x00. CMD0 sets the count back to
            // zero.
            if (idle_ && ++init_polls_ >= INIT_POLLS) {
                idle_ = false;
            }
            r1 = idle_ ? R1_IDLE : 0;
            answer(r1);
            break;
        case 58: {
            uint32_t ocr = OCR_VOLTAGES;
            // Once out of idle, an sdhc card reports 0xC0FF8000 and the other kinds 0x80FF8000;
            // the top bits are missing before that.
            if (!idle_) {
                ocr |= OCR_READY;
                if (kind_ == SdCardKind::sdhc) {
                    ocr |= OCR_CCS;
                }
            }
            const uint8_t bytes[4] = {uint8_t(ocr >> 24), uint8_t(ocr >> 16), uint8_t(ocr >> 8), uint8_t(ocr)};
            answer(r1, bytes, sizeof bytes);
            break;
        }
        case 9:
            answer(r1);
            // The register travels as a data block, so it has to be queued after the R1.
            queue_csd();
            break;
        case 16:
            // Blocks are fixed at 512 bytes, so no length is stored. An sdhc card accepts any
            // argument, the others only 512.
            if (kind_ != SdCardKind::sdhc && arg != BLOCK) {
                r1 |= R1_PARAMETER;
            }
            answer(r1);
            break;
        case 17:
        case 18:
            if (idle_) {
                r1 |= R1_ILLEGAL;
                answer(r1);
                break;
            }
            start_read(arg, index == 18);
            // start_read() and start_write() log their own result, hence the return past the
            // shared note below.
            return;
        case 24:
        case 25:
            if (idle_) {
                r1 |= R1_ILLEGAL;
                answer(r1);
                break;
            }
            start_write(arg, index == 25);
            return;
        case 12:
            stop_transmission();
            r1 = 0;
            break;
        case 13: {
            const uint8_t status[1] = {0};
            answer(r1, status, 1);
            break;
        }
        default:
            r1 |= R1_ILLEGAL;
            answer(r1);
            break;
    }
    note(line + " r1=" + std::to_string(r1));
}

// Builds the 16-byte CSD from which the host works out the capacity, in the layout that fits the
// kind of card.
void SdCard::queue_csd() {
    uint8_t csd[16] = {};
    if (kind_ == SdCardKind::sdhc) {
        // The field counts units of 1024 blocks, less one: an 8 MiB image has 16384 blocks and
        // gives 15.
        uint32_t c_size = blocks_ / 1024 - 1;
        csd[0] = 0x40;
        csd[7] = uint8_t((c_size >> 16) & 0x3F);
        csd[8] = uint8_t(c_size >> 8);
        csd[9] = uint8_t(c_size);
    } else {
        // blocks = (C_SIZE + 1) * 2^(C_SIZE_MULT + 2) with 512-byte blocks:
        // the largest multiplier that keeps C_SIZE within its 12 bits.
        unsigned mult = 7;
        // size_suits() allows only multiples of 512 blocks here, so the search stops at 7 at once.
        // A 64 MiB image has 131072 blocks, and 131072 / 512 - 1 gives a C_SIZE of 255.
        while (mult > 0 && (blocks_ % (1u << (mult + 2)) != 0 || blocks_ / (1u << (mult + 2)) == 0)) {
            mult--;
        }
        uint32_t c_size = blocks_ / (1u << (mult + 2)) - 1;
        csd[0] = 0x00;
        csd[6] = uint8_t((c_size >> 10) & 0x03);
        csd[7] = uint8_t(c_size >> 2);
        csd[8] = uint8_t((c_size & 0x03) << 6);
        csd[9] = uint8_t((mult >> 1) & 0x03);
        csd[10] = uint8_t((mult & 1) << 7);
    }
    csd[1] = 0x0E;  // read access time
    csd[3] = 0x32;  // 25 MHz
    csd[4] = 0x5B;  // command classes
    csd[5] = 0x59;  // command classes (low nibble of the field) and READ_BL_LEN 9
    // The checksum covers the first 15 bytes, so it must be computed after all of them are set.
    csd[15] = uint8_t((sd_crc7(csd, 15) << 1) | 1);
    queue_data_block(csd, sizeof csd);
}

// Answers CMD17 and CMD18. A single block is read and queued right here; a multiple read only
// records where to begin, and next_output() fetches each block when it is due.
void SdCard::start_read(uint32_t arg, bool multiple) {
    std::string line = std::string(multiple ? "CMD18 " : "CMD17 ") + hex32(arg);
    uint32_t block;
    uint8_t r1 = 0;
    if (!block_of(arg, &block, &r1)) {
        answer(r1);
        note(line + " r1=" + std::to_string(r1));
        return;
    }
    answer(0);
    note(line + " r1=0");
    if (multiple) {
        reading_ = true;
        read_block_ = block;
        return;
    }
    uint8_t data[BLOCK];
    if (pread(fd_, data, BLOCK, off_t(block) * BLOCK) != BLOCK) {
        out_.push_back(0x01);  // error token: general error
        note("read error " + std::to_string(block));
        return;
    }
    // The good R1 is already queued, so the host sees an accepted command whose data never
    // arrives.
    if (read_failures_ != 0) {
        read_failures_--;
        note("read block " + std::to_string(block) + " stalled");
        return;
    }
    note("read block " + std::to_string(block));
    queue_data_block(data, BLOCK);
}

// Checks only the first block's address, then makes take_input() wait for a data token.
// writing_multiple_ decides which token that must be.
void SdCard::start_write(uint32_t arg, bool multiple) {
    std::string line = std::string(multiple ? "CMD25 " : "CMD24 ") + hex32(arg);
    uint32_t block;
    uint8_t r1 = 0;
    if (!block_of(arg, &block, &r1)) {
        answer(r1);
        note(line + " r1=" + std::to_string(r1));
        return;
    }
    answer(0);
    note(line + " r1=0");
    writing_multiple_ = multiple;
    write_block_ = block;
    input_ = input::write_token;
}

void SdCard::finish_write_block() {
    // A CMD25 run can pass the end of the card, since only its first block was checked.
    bool fits = write_block_ < blocks_;
    bool failed = !fits || write_failures_ != 0;
    if (write_failures_ != 0) {
        write_failures_--;
    }
    if (!failed && pwrite(fd_, write_buffer_.data(), BLOCK, off_t(write_block_) * BLOCK) != BLOCK) {
        failed = true;
    }
    note(std::string("write block ") + std::to_string(write_block_) + (failed ? " error" : ""));
    // The host reads this data response in the next exchange, followed by the busy bytes.
    out_.push_back(failed ? DATA_WRITE_ERROR : DATA_ACCEPTED);
    busy_ = WRITE_BUSY_BYTES;
    write_block_++;
    // An error ends a multiple write at once. The card then listens for commands, and a stop token
    // sent late is ignored because it cannot start a frame.
    input_ = writing_multiple_ && !failed ? input::write_token : input::command;
    if (failed) {
        writing_multiple_ = false;
    }
}

void SdCard::stop_transmission() {
    // The byte clocked right after the frame is a stuff byte; then R1 and a
    // short busy time.
    reading_ = false;
    read_stalled_ = false;
    // Drops whatever is left of the block being sent. The host then reads FF FF 00, followed by
    // two busy bytes of 00.
    out_.clear();
    out_.push_back(0xFF);
    answer(0);
    busy_ = 2;
}

namespace {

// Cards live as long as the simulator, like every wired model.
std::map<std::string, SdCard *> &placed_cards() {
    // Built on the first call, so it is ready whichever caller comes first.
    static std::map<std::string, SdCard *> cards;
    return cards;
}

}  // namespace

// Returns null for an unknown name. The card stays under the simulator's ownership and must not be
// deleted.
SdCard *board_sd_card(const std::string &name) {
    auto found = placed_cards().find(name);
    return found == placed_cards().end() ? nullptr : found->second;
}

// Reads the settings, then checks the chip select, opens the image and registers the name before
// it attaches the card. Each failure is reported through the section and leaves nothing on the
// bus.
void board_make_sd_card(BoardSection &s) {
    uint8_t port = 0, pin = 0;
    s.pin("cs", &port, &pin);
    const bool active_high = s.level("active", false);
    const std::string image = s.required_text("image");
    const std::string type = s.text("type", "sdhc");
    const std::string name = s.text("name", "sd");
    SdCardKind kind = SdCardKind::sdhc;
    if (type == "v1") {
        kind = SdCardKind::v1;
    } else if (type == "v2") {
        kind = SdCardKind::v2;
    } else if (type != "sdhc") {
        s.fail("type", "an SD card's type is \"sdhc\", \"v2\" or \"v1\"");
    }
    if (!s.ok()) {
        return;
    }
    const struct device *bus = DEVICE_DT_GET(DT_NODELABEL(spi1));
    if (spi_target_at(bus, port, pin) != nullptr) {
        s.fail("cs", "chip select " + board_pin_name(port, pin) + " is taken");
        return;
    }
    std::string error;
    // Until release() the card is owned here, so the early return for a duplicate name closes the
    // image again.
    std::unique_ptr<SdCard> card = SdCard::open(kind, image, &error);
    if (card == nullptr) {
        s.fail("image", error);
        return;
    }
    if (!board_add_device(name, {"sd-card", "spi1 cs " + board_pin_name(port, pin), nullptr})) {
        s.fail("name", "there is already a device named '" + name + "'");
        return;
    }
    // Given up only when nothing can fail the section any more; from here the card is never freed.
    SdCard *placed = card.release();
    placed_cards()[name] = placed;
    (void)spi_attach(bus, port, pin, active_high, placed);
}

}  // namespace zhost

// The drive's flash journal on the internal flash partition "flash_journal".
//
// A record is two 4-byte words (the internal flash programs whole words):
//   begin: 'F' 'J' page page^0x5A
//   done:  'D' 'O' 'N' 'E'
// A cut while programming a word leaves it part-programmed: a begin word that
// fails its check counts as never begun (the page was not touched yet), and a
// done word that is not erased counts as done (the page was complete).
#include "ports/zephyr/supervisor/flash_journal.h"

#include <cerrno>
#include <cstring>

#include <zephyr/storage/flash_map.h>
#include <zephyr/sys/printk.h>

namespace {

constexpr uint32_t RECORD_SIZE = 8;
constexpr uint8_t BEGIN_MAGIC[2] = {'F', 'J'};
constexpr uint8_t PAGE_CHECK = 0x5A;
constexpr uint8_t DONE_WORD[4] = {'D', 'O', 'N', 'E'};

struct journal_state {
    const struct flash_area *area = nullptr;
    uint32_t slots = 0;          // records the partition holds
    uint32_t next_slot = 0;      // first erased record after the last used one
    uint32_t current_slot = 0;   // record of the pending flush
    int32_t pending_page = -1;
};

journal_state journal;

bool word_erased(const uint8_t word[4]) { return word[0] == 0xFF && word[1] == 0xFF && word[2] == 0xFF && word[3] == 0xFF; }

bool begin_valid(const uint8_t word[4]) {
    return word[0] == BEGIN_MAGIC[0] && word[1] == BEGIN_MAGIC[1] && word[3] == uint8_t(word[2] ^ PAGE_CHECK);
}

// Reads every record; the last one that is not erased tells the state.
int scan() {
    int32_t last = -1;
    uint8_t last_record[RECORD_SIZE];
    for (uint32_t slot = 0; slot < journal.slots; ++slot) {
        uint8_t record[RECORD_SIZE];
        const int err = flash_area_read(journal.area, off_t(slot * RECORD_SIZE), record, RECORD_SIZE);
        if (err != 0) {
            return err;
        }
        if (!word_erased(record) || !word_erased(record + 4)) {
            last = int32_t(slot);
            memcpy(last_record, record, RECORD_SIZE);
        }
    }
    journal.next_slot = uint32_t(last + 1);
    journal.pending_page = -1;
    if (last >= 0 && begin_valid(last_record) && word_erased(last_record + 4)) {
        journal.pending_page = last_record[2];
        journal.current_slot = uint32_t(last);
    }
    return 0;
}

}  // namespace

int flash_journal_open() {
    if (journal.area != nullptr) {
        return 0;
    }
    const struct flash_area *area;
    int err = flash_area_open(FIXED_PARTITION_ID(flash_journal_partition), &area);
    if (err != 0) {
        return err;
    }
    journal.area = area;
    journal.slots = uint32_t(area->fa_size / RECORD_SIZE);
    err = scan();
    if (err != 0) {
        journal.area = nullptr;
    }
    return err;
}

bool flash_journal_available() { return journal.area != nullptr; }

int32_t flash_journal_pending() { return journal.pending_page; }

int flash_journal_begin(uint32_t page_index) {
    if (journal.area == nullptr || journal.pending_page >= 0 || page_index > 0xFF) {
        return -EINVAL;
    }
    if (journal.next_slot >= journal.slots) {
        const int err = flash_area_erase(journal.area, 0, journal.area->fa_size);
        if (err != 0) {
            printk("Erase of flash journal failed: %d\n", err);
            return err;
        }
        journal.next_slot = 0;
    }
    const uint8_t word[4] = {BEGIN_MAGIC[0], BEGIN_MAGIC[1], uint8_t(page_index), uint8_t(page_index ^ PAGE_CHECK)};
    const uint32_t slot = journal.next_slot++;
    const int err = flash_area_write(journal.area, off_t(slot * RECORD_SIZE), word, sizeof word);
    if (err != 0) {
        return err;
    }
    journal.current_slot = slot;
    journal.pending_page = int32_t(page_index);
    return 0;
}

int flash_journal_done() {
    if (journal.area == nullptr || journal.pending_page < 0) {
        return -EINVAL;
    }
    const off_t at = off_t(journal.current_slot * RECORD_SIZE + 4);
    uint8_t word[4];
    int err = flash_area_read(journal.area, at, word, sizeof word);
    if (err != 0) {
        return err;
    }
    // A done word programmed in part by an earlier failed attempt already
    // reads as done; programming it again would write its bytes twice.
    if (word_erased(word)) {
        err = flash_area_write(journal.area, at, DONE_WORD, sizeof DONE_WORD);
        if (err != 0) {
            // Still pending: the caller must not reuse the scratch page until
            // a retry has recorded the end.
            return err;
        }
    }
    journal.pending_page = -1;
    return 0;
}

void flash_journal_forget() { journal = journal_state{}; }

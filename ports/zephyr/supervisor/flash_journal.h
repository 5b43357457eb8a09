// The drive's flash journal: which erase page, if any, is being rewritten from
// the scratch page, kept in a small partition of the chip's internal flash.
//
// Invariant (the order every page flush keeps):
//   1. the scratch page holds the page's complete new image;
//   2. flash_journal_begin(page) records that;
//   3. the page is erased and programmed;
//   4. flash_journal_done() records the end.
// So after a power cut flash_journal_pending() names a page exactly when its
// content may be damaged, and the scratch page then holds its content.
//
// The partition is an append-only array of 8-byte records (a begin word, then a
// done word, programmed separately so no byte is programmed twice); it is
// erased only when full and no flush is pending. Called with the drive's
// flash mutex held.
#pragma once

#include <cstdint>

// Opens the partition and reads the pending page. 0, or a negative error
// number when the partition is missing or unreadable (page flushes are then
// not protected against power cuts).
[[nodiscard]] int flash_journal_open();
bool flash_journal_available();
// The page index of an unfinished flush, or -1.
int32_t flash_journal_pending();
// 0, or a negative error number when the record could not be programmed.
[[nodiscard]] int flash_journal_begin(uint32_t page_index);
[[nodiscard]] int flash_journal_done();
// Forgets the RAM state (as a reset does).
void flash_journal_forget();

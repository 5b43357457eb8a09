// Power cuts during a write burst: for every Nth flash operation of the
// burst, power fails there (that operation half done, nothing after it
// reaches the chip), the board restarts from what the flash holds, and the
// drive must show, page by page, a state that some point of the burst since
// the last completed flush produced: never a torn or erased page, never
// anything older than the last completed flush, nothing touched elsewhere.
//
// The trial loop takes any burst and any check, so a file-system-level burst
// (files written through the FAT engine, then fsck.fat on the image) can run
// through the same cuts.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <vector>

#include <host/identity.h>

#include "flash_fixture.h"

namespace {

constexpr uint32_t kPages = 5;        // pages 0-3 hold data before the burst, page 4 is erased
constexpr uint32_t kErasedPage = 4;
constexpr int64_t kErased = -2;       // an erased block's "version"
constexpr int64_t kTorn = -1;

struct step {
    bool flush;      // a flush instead of a write
    uint32_t block;  // written block
    uint32_t seed;   // its new version
};

// Seeds of one page's blocks, a full picture of the page at some moment.
using page_state = std::array<int64_t, kBlocksPerPage>;

// What the burst did to the model: every state each page went through, and
// from which state on each page may be found after a cut.
struct burst_model {
    std::vector<page_state> history[kPages];
    size_t durable_from[kPages] = {};

    explicit burst_model(const page_state *initial) {
        for (uint32_t p = 0; p < kPages; ++p) {
            history[p].push_back(initial[p]);
        }
    }
    void wrote(uint32_t block, uint32_t seed) {
        const uint32_t p = block / kBlocksPerPage;
        page_state next = history[p].back();
        next[block % kBlocksPerPage] = seed;
        history[p].push_back(next);
    }
    void flushed() {
        for (uint32_t p = 0; p < kPages; ++p) {
            durable_from[p] = history[p].size() - 1;
        }
    }
};

// Writes come in short runs inside one page, as a file system writes a
// file's clusters and then its table and directory entries elsewhere.
std::vector<step> make_burst(uint32_t writes, uint32_t flush_every) {
    std::vector<step> steps;
    uint32_t x = 12345;
    auto next = [&x](uint32_t n) {
        x = x * 1103515245u + 12345u;
        return (x >> 8) % n;
    };
    uint32_t page = 0;
    uint32_t run_left = 0;
    for (uint32_t i = 0; i < writes; ++i) {
        if (run_left == 0) {
            page = next(kPages);
            run_left = 1 + next(6);
        }
        --run_left;
        steps.push_back({false, page * kBlocksPerPage + next(kBlocksPerPage), 1000 + i});
        if ((i + 1) % flush_every == 0) {
            steps.push_back({true, 0, 0});
        }
    }
    steps.push_back({true, 0, 0});
    return steps;
}

// Runs the burst until the power fails; the model learns what was asked.
void run_burst(const std::vector<step> &steps, burst_model *model) {
    for (const step &s : steps) {
        if (z_host_flash_power_is_cut()) {
            return;
        }
        if (s.flush) {
            const int err = port_internal_flash_flush();
            if (!z_host_flash_power_is_cut()) {
                ASSERT_EQ(err, 0);
                model->flushed();
            }
        } else {
            const block_bytes b = pattern(s.block, s.seed);
            ASSERT_EQ(supervisor_flash_write_blocks(b.data(), s.block, 1), 0);
            model->wrote(s.block, s.seed);
        }
    }
}

int64_t block_version(uint32_t block) {
    const block_bytes b = read_flash_block(block);
    return b == erased_block() ? kErased : pattern_seed(block, b.data());
}

// Pages 0-3: the whole page equals one state from the last completed flush
// on. Page 4 (erased before the burst) is written in place while it has
// room, so there each block holds one of its own versions, or is erased;
// only the block programmed at the cut may be torn.
void check_pages(const burst_model &model, int *torn_blocks) {
    for (uint32_t p = 0; p < kPages; ++p) {
        page_state found;
        for (uint32_t row = 0; row < kBlocksPerPage; ++row) {
            found[row] = block_version(p * kBlocksPerPage + row);
        }
        const auto &history = model.history[p];
        bool matches = false;
        for (size_t v = model.durable_from[p]; v < history.size() && !matches; ++v) {
            matches = history[v] == found;
        }
        if (matches) {
            continue;
        }
        ASSERT_EQ(p, kErasedPage) << "page " << p << " is in no state the burst gave it";
        for (uint32_t row = 0; row < kBlocksPerPage; ++row) {
            bool known = found[row] == kErased;
            for (const page_state &state : history) {
                known = known || state[row] == found[row];
            }
            if (!known) {
                ASSERT_EQ(found[row], kTorn);
                ++*torn_blocks;
            }
        }
    }
}

struct cut_figures {
    uint32_t operations = 0;  // erases and programs of the whole burst
    uint32_t cuts = 0;
    uint32_t intact = 0;
};

class FlashPowerCutTest : public FlashTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        FlashTest::SetUp();
        supervisor_flash_set_ram_cache_enabled(GetParam());
        fill_pages(0, kErasedPage, 1);
        ASSERT_EQ(supervisor_flash_release_cache(), 0);
        baseline_.resize(Z_HOST_FLASH_IMAGE_SIZE);
        z_host_flash_snapshot(baseline_.data());
        for (uint32_t p = 0; p < kPages; ++p) {
            initial_[p].fill(p == kErasedPage ? kErased : 1);
        }
    }

    // Back to the state before the burst, as a freshly started board.
    void start_from_baseline() {
        z_host_flash_restore(baseline_.data());
        reboot();
        z_host_flash_reset_counters();
    }

    // Cuts power at operations 1, 1 + every, ... of the burst; after each
    // cut and restart runs `check` on the drive.
    cut_figures cut_every(const std::vector<step> &steps, uint32_t every,
                          const std::function<void(const burst_model &)> &check) {
        cut_figures figures;
        start_from_baseline();
        burst_model dry(initial_);
        run_burst(steps, &dry);
        figures.operations = z_host_flash_operation_count();
        for (uint32_t nth = 1; nth <= figures.operations; nth += every) {
            SCOPED_TRACE(nth);
            start_from_baseline();
            z_host_flash_cut_at(nth, false);
            burst_model model(initial_);
            run_burst(steps, &model);
            EXPECT_TRUE(z_host_flash_power_is_cut());
            reboot();
            ++figures.cuts;
            // Once anything failed, the figures stop counting intact drives.
            const bool failed_before = HasFailure();
            check(model);
            if (!failed_before && !HasFailure()) {
                ++figures.intact;
            }
            if (HasFatalFailure()) {
                break;
            }
        }
        return figures;
    }

    std::vector<uint8_t> baseline_;
    page_state initial_[kPages];
};

TEST_P(FlashPowerCutTest, EveryPageIsOldOrNewAfterACutAnywhereInABurst) {
    const std::vector<step> steps = make_burst(60, 20);
    // Every restart reports the flash set-up on the kernel console.
    FILE *quiet = fopen("/dev/null", "w");
    ASSERT_NE(quiet, nullptr);
    z_host_printk_set_stream(quiet);
    const cut_figures figures = cut_every(steps, 13, [&](const burst_model &model) {
        int torn = 0;
        check_pages(model, &torn);
        EXPECT_LE(torn, 1);
        // Nothing outside the burst's pages changed.
        static std::vector<uint8_t> now(Z_HOST_FLASH_IMAGE_SIZE);
        z_host_flash_snapshot(now.data());
        const size_t from = kPages * Z_HOST_QSPI_PAGE_SIZE;
        const size_t to = kScratchPage * Z_HOST_QSPI_PAGE_SIZE;
        EXPECT_EQ(memcmp(now.data() + from, baseline_.data() + from, to - from), 0);
        // The drive works on: a write and a flush succeed on strict flash.
        write_block(0, pattern(0, 99));
        EXPECT_EQ(port_internal_flash_flush(), 0);
        EXPECT_EQ(pattern_seed(0, chip_block(0).data()), 99);
    });
    z_host_printk_set_stream(nullptr);
    fclose(quiet);
    EXPECT_GT(figures.cuts, 100u);
    EXPECT_EQ(figures.intact, figures.cuts);
    std::printf("power cuts (%s): %u tried over %u operations, %u drives intact\n",
                GetParam() ? "RAM cache" : "scratch staging", figures.cuts, figures.operations, figures.intact);
}

INSTANTIATE_TEST_SUITE_P(Staging, FlashPowerCutTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "RamCache" : "ScratchPage";
                         });

}  // namespace

namespace {

using FlashJournalTest = FlashTest;

constexpr uint32_t kJournalPage = 0xFD000 / Z_HOST_INTERNAL_PAGE_SIZE;

// One flush cycle: block 5 gets version `seed` and goes to flash.
void flush_cycle(uint32_t seed) {
    const block_bytes b = pattern(5, seed);
    ASSERT_EQ(supervisor_flash_write_blocks(b.data(), 5, 1), 0);
    ASSERT_EQ(port_internal_flash_flush(), 0);
}

// The journal fills after some hundreds of flushes and is erased for the next
// record; a cut anywhere in that flush, the journal's erase included, still
// leaves the block old or new and the drive usable.
TEST_F(FlashJournalTest, WrapsAroundAndSurvivesACutWhileErasing) {
    fill_pages(0, 1, 1);
    const struct device *internal = &z_device_flash_controller;
    std::vector<uint8_t> before(Z_HOST_FLASH_IMAGE_SIZE);
    uint32_t seed = 2;
    for (;; ++seed) {
        ASSERT_LT(seed, 2000u) << "the journal never wrapped";
        z_host_flash_snapshot(before.data());
        const uint32_t erases = z_host_flash_erase_count(internal, kJournalPage);
        flush_cycle(seed);
        if (z_host_flash_erase_count(internal, kJournalPage) != erases) {
            break;
        }
    }
    // `seed` is the cycle that erased the journal: replay it with a cut at
    // each of its operations.
    z_host_flash_restore(before.data());
    reboot();
    z_host_flash_reset_counters();
    flush_cycle(seed);
    const uint32_t operations = z_host_flash_operation_count();
    EXPECT_EQ(z_host_flash_erase_count(internal, kJournalPage), 1u);
    std::printf("journal wrap after %u flushes; %u cuts in the flush that erased it\n", seed - 1, operations);
    FILE *quiet = fopen("/dev/null", "w");
    ASSERT_NE(quiet, nullptr);
    z_host_printk_set_stream(quiet);
    for (uint32_t nth = 1; nth <= operations && !HasFailure(); ++nth) {
        SCOPED_TRACE(nth);
        z_host_flash_restore(before.data());
        reboot();
        z_host_flash_reset_counters();
        z_host_flash_cut_at(nth, false);
        flush_cycle(seed);
        reboot();
        const int64_t found = pattern_seed(5, read_flash_block(5).data());
        EXPECT_TRUE(found == seed - 1 || found == seed) << found;
        EXPECT_EQ(pattern_seed(6, read_flash_block(6).data()), 1);
        flush_cycle(seed + 1);
        EXPECT_EQ(pattern_seed(5, chip_block(5).data()), seed + 1);
    }
    z_host_printk_set_stream(nullptr);
    fclose(quiet);
}

}  // namespace

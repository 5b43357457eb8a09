// The boot-output cap: a long boot output ends in the marker and its line end
// and never exceeds 512 bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "supervisor/boot_output.h"

namespace {

// Each test feeds writes through start, append and stop on a boot_output_t, then compares the
// stored text with what the cap should leave. Output that fits beside the marker comes back
// unchanged; longer output is cut so that text plus marker fill the capacity exactly.
const std::string kMarker = "[truncated due to length]\n";

std::string capture_of(const std::vector<std::string> &writes) {
    boot_output_t out;
    boot_output_start(&out);
    for (const std::string &w : writes) {
        boot_output_append(&out, w.data(), w.size());
    }
    boot_output_stop(&out);
    boot_output_append(&out, "after", 5);  // ignored once stopped
    return std::string(out.text, out.len);
}

TEST(BootOutputCap, ShortOutputIsKeptWhole) {
    EXPECT_EQ(capture_of({"Tavrix\r\n", "Board ID:x\r\n"}), "Tavrix\r\nBoard ID:x\r\n");
    // The marker takes 26 bytes, so with the 512-byte capacity 486 bytes is the longest output
    // kept whole. One byte more is truncated, although 487 bytes would still fit the buffer.
    std::string fits(BOOT_OUTPUT_CAPACITY - kMarker.size(), 'a');
    EXPECT_EQ(capture_of({fits}), fits);
}

TEST(BootOutputCap, LongOutputEndsInTheMarkerAndFillsTheCapExactly) {
    const size_t keep = BOOT_OUTPUT_CAPACITY - kMarker.size();
    struct {
        const char *name;
        std::vector<std::string> writes;
    } const cases[] = {
        {"one byte too many", {std::string(keep + 1, 'b')}},
        {"one huge write", {std::string(5000, 'c')}},
        {"many small writes", std::vector<std::string>(200, "line\r\n")},
        {"crossing in the middle of a write", {std::string(keep - 3, 'd'), "0123456789"}},
    };
    for (const auto &c : cases) {
        std::string all;
        for (const std::string &w : c.writes) {
            all += w;
        }
        std::string text = capture_of(c.writes);
        EXPECT_EQ(text.size(), BOOT_OUTPUT_CAPACITY) << c.name;
        // The cut ignores write boundaries: in the last case 483 bytes of d are followed by only
        // 012 from the second write.
        EXPECT_EQ(text, all.substr(0, keep) + kMarker) << c.name;
    }
}

TEST(BootOutputCap, CaptureStopsAtTheMarker) {
    boot_output_t out;
    boot_output_start(&out);
    std::string big(BOOT_OUTPUT_CAPACITY, 'e');
    boot_output_append(&out, big.data(), big.size());
    // The previous write already passed the limit, so this one must leave the marker last.
    boot_output_append(&out, "more", 4);
    EXPECT_FALSE(out.capturing);
    EXPECT_EQ(std::string(out.text + out.len - kMarker.size(), kMarker.size()), kMarker);
}

}  // namespace

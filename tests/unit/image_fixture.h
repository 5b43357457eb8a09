// Image files from tests/unit/images (made by tools/make_image_fixtures.py,
// with the pixels Pillow decodes from each beside it as NAME.rgb), and the
// mutations the decoder fuzz tests apply to them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

inline std::vector<uint8_t> read_image_fixture(const std::string &name) {
    std::string path = std::string(TAVRIX_TEST_IMAGES) + "/" + name;
    std::vector<uint8_t> data;
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return data;
    }
    uint8_t chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) {
        data.insert(data.end(), chunk, chunk + n);
    }
    fclose(f);
    return data;
}

// A small deterministic generator, so every run fuzzes the same inputs.
struct fuzz_rng_t {
    uint32_t state;
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    uint32_t below(uint32_t n) { return n == 0 ? 0 : next() % n; }
};

// One mutation of `src`: bit flips, a truncation, a spliced copy of one of
// its own pieces, bytes set to extremes (huge sizes), or a mix.
inline std::vector<uint8_t> mutate_image(const std::vector<uint8_t> &src, fuzz_rng_t &rng) {
    std::vector<uint8_t> out = src;
    int rounds = 1 + int(rng.below(4));
    for (int r = 0; r < rounds && !out.empty(); r++) {
        switch (rng.below(5)) {
            case 0:
                for (uint32_t i = 0, n = 1 + rng.below(8); i < n; i++) {
                    out[rng.below(uint32_t(out.size()))] ^= uint8_t(1u << rng.below(8));
                }
                break;
            case 1: out.resize(rng.below(uint32_t(out.size()))); break;
            case 2: {
                size_t from = rng.below(uint32_t(out.size())), len = rng.below(64);
                size_t to = rng.below(uint32_t(out.size()));
                std::vector<uint8_t> piece(out.begin() + long(from),
                                           out.begin() + long(from + len < out.size() ? from + len : out.size()));
                out.insert(out.begin() + long(to), piece.begin(), piece.end());
                break;
            }
            case 3: {
                size_t at = rng.below(uint32_t(out.size()));
                out[at] = rng.below(2) ? 0xFF : 0x00;
                if (at + 1 < out.size()) {
                    out[at + 1] = 0xFF;
                }
                break;
            }
            default: out[rng.below(uint32_t(out.size()))] = uint8_t(rng.next()); break;
        }
    }
    return out;
}

// The FAT engine's files: open modes, data across many clusters, seeking
// (also through the fast-seek map), truncation, a full volume, expansion.
#include <random>

#include "tests/unit/fat_ramdisk.h"

namespace {

// The same seed gives the same bytes on each run. Random content makes a swapped or stale sector
// show up in a comparison, which a repeated letter would hide.
std::string random_bytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char &c : s) c = static_cast<char>(rng());
    return s;
}

class FatFile : public ::testing::Test {
protected:
    RamDisk d{4096};
    void SetUp() override { ASSERT_EQ(d.format(FM_FAT | FM_SFD), FR_OK); }
};

// One row of OpenModes. If exists is set, /abc holds "hello" before it is opened; open is the
// result f_open must give. A null after stands for two outcomes: the open fails, or it succeeds
// and the write is denied.
struct ModeCase {
    const char *name;
    BYTE mode;
    bool exists;
    FRESULT open;
    const char *after;  // content after writing "XY" at the opening position; null: not written
};

TEST_F(FatFile, OpenModes) {
    // Writing starts at offset 0 unless the mode appends, so two bytes over "hello" leave "XYllo",
    // while append gives "helloXY". Create-always empties the file first, which is why no "llo"
    // remains.
    const ModeCase cases[] = {
        {"read", FA_READ, true, FR_OK, nullptr},
        {"read missing", FA_READ, false, FR_NO_FILE, nullptr},
        {"write existing", FA_WRITE, true, FR_OK, "XYllo"},
        {"write missing", FA_WRITE, false, FR_NO_FILE, nullptr},
        {"create new over existing", FA_WRITE | FA_CREATE_NEW, true, FR_EXIST, nullptr},
        {"create new", FA_WRITE | FA_CREATE_NEW, false, FR_OK, "XY"},
        {"create always over existing", FA_WRITE | FA_CREATE_ALWAYS, true, FR_OK, "XY"},
        {"open always existing", FA_WRITE | FA_OPEN_ALWAYS, true, FR_OK, "XYllo"},
        {"open always missing", FA_WRITE | FA_OPEN_ALWAYS, false, FR_OK, "XY"},
        {"append", FA_WRITE | FA_OPEN_APPEND, true, FR_OK, "helloXY"},
        {"append missing", FA_WRITE | FA_OPEN_APPEND, false, FR_OK, "XY"},
    };
    for (const ModeCase &c : cases) {
        RamDisk fresh(4096);
        ASSERT_EQ(fresh.format(FM_FAT | FM_SFD), FR_OK);
        if (c.exists) {
            ASSERT_EQ(fresh.put("/abc", "hello"), FR_OK);
        }
        FIL fp;
        ASSERT_EQ(f_open(&fresh.fs, &fp, "/abc", c.mode), c.open) << c.name;
        if (c.open != FR_OK) continue;
        UINT bw = 0;
        if (c.after) {
            ASSERT_EQ(f_write(&fp, "XY", 2, &bw), FR_OK) << c.name;
            EXPECT_EQ(bw, 2u);
        } else {
            EXPECT_EQ(f_write(&fp, "XY", 2, &bw), FR_DENIED) << c.name;
        }
        ASSERT_EQ(f_close(&fp), FR_OK);
        EXPECT_EQ(fresh.get("/abc"), c.after ? c.after : "hello") << c.name;
    }
}

TEST_F(FatFile, ReadingNeedsReadModeAndNamesMustBeFiles) {
    ASSERT_EQ(d.put("/f", "data"), FR_OK);
    ASSERT_EQ(f_mkdir(&d.fs, "/dir"), FR_OK);
    FIL fp;
    ASSERT_EQ(f_open(&d.fs, &fp, "/f", FA_WRITE), FR_OK);
    char buf[4];
    UINT br;
    EXPECT_EQ(f_read(&fp, buf, 4, &br), FR_DENIED);
    ASSERT_EQ(f_close(&fp), FR_OK);
    EXPECT_EQ(f_close(&fp), FR_INVALID_OBJECT);
    EXPECT_EQ(f_open(&d.fs, &fp, "/dir", FA_READ), FR_NO_FILE);
    EXPECT_EQ(f_open(&d.fs, &fp, "/dir", FA_WRITE | FA_CREATE_ALWAYS), FR_DENIED);
    EXPECT_EQ(f_open(&d.fs, &fp, "/", FA_READ), FR_INVALID_NAME);
    EXPECT_EQ(f_open(&d.fs, &fp, "/nodir/f", FA_READ), FR_NO_PATH);
    EXPECT_EQ(f_open(&d.fs, &fp, "/f/g", FA_READ), FR_NO_PATH);
}

TEST_F(FatFile, DataAcrossManyClustersReadsBackInAnyChunking) {
    std::string data = random_bytes(300 * 1024 + 77, 1);
    FIL fp;
    ASSERT_EQ(f_open(&d.fs, &fp, "/big.bin", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    // Odd chunk sizes mix partial-sector and whole-sector writes.
    for (size_t pos = 0, step = 1; pos < data.size(); pos += step, step = step * 3 % 4099 + 1) {
        // step runs 1, 4, 13, 40, 121, 364, 1093, 3280, 1643 and so on, staying between 1 and
        // 4099. pos moves on by the old step before the new one is computed, and the last chunk is
        // cut to what is left.
        UINT n = static_cast<UINT>(std::min(step, data.size() - pos));
        UINT bw;
        ASSERT_EQ(f_write(&fp, data.data() + pos, n, &bw), FR_OK);
        ASSERT_EQ(bw, n);
    }
    ASSERT_EQ(f_close(&fp), FR_OK);
    EXPECT_EQ(d.get("/big.bin"), data);
    // A fresh mount reads the same.
    d.attach();
    EXPECT_EQ(d.get("/big.bin"), data);
    FILINFO fi;
    ASSERT_EQ(f_stat(&d.fs, "/big.bin", &fi), FR_OK);
    EXPECT_EQ(fi.fsize, data.size());
}

// Random seeks and reads compared with the data; with `map`, through the
// fast-seek map.
void check_random_access(RamDisk &d, const char *path, const std::string &data, bool map) {
    FIL fp;
    ASSERT_EQ(f_open(&d.fs, &fp, path, FA_READ), FR_OK);
    // The file object keeps only a pointer to the table, so table is declared out here to outlive
    // the block and serve the seeks in the loop.
    std::vector<DWORD> table;
    if (map) {
        // A two-item table is too small for a map, but the failed call leaves the needed size in
        // probe[0]: one item for the size, two per fragment and a closing zero. One fragment needs
        // 4, so more than 4 means at least two. The real table must carry its own length in item 0
        // before the second call.
        DWORD probe[2] = {2, 0};
        fp.cltbl = probe;
        ASSERT_EQ(f_lseek(&fp, CREATE_LINKMAP), FR_NOT_ENOUGH_CORE);
        ASSERT_GT(probe[0], 4u);  // several fragments
        table.assign(probe[0], 0);
        table[0] = probe[0];
        fp.cltbl = table.data();
        ASSERT_EQ(f_lseek(&fp, CREATE_LINKMAP), FR_OK);
    }
    std::mt19937 rng(7);
    char buf[2000];
    for (int i = 0; i < 200; i++) {
        // Offsets reach up to 99 bytes past the end, where a read-only seek stops at the file
        // size. n may be 0, and substr at the very end gives an empty string, so reads that return
        // nothing are compared too.
        FSIZE_t ofs = rng() % (data.size() + 100);
        UINT n = rng() % sizeof buf;
        ASSERT_EQ(f_lseek(&fp, ofs), FR_OK);
        FSIZE_t expect_pos = std::min<FSIZE_t>(ofs, data.size());
        ASSERT_EQ(f_tell(&fp), expect_pos);
        UINT br;
        ASSERT_EQ(f_read(&fp, buf, n, &br), FR_OK);
        ASSERT_EQ(std::string(buf, br), data.substr(expect_pos, n)) << "at " << ofs;
    }
    ASSERT_EQ(f_close(&fp), FR_OK);
}

TEST_F(FatFile, SeekingInAFragmentedFileWithAndWithoutTheMap) {
    // Two files written in turns fragment each other.
    std::string a = random_bytes(200 * 1024, 2), b = random_bytes(150 * 1024, 3);
    FIL fa, fb;
    ASSERT_EQ(f_open(&d.fs, &fa, "/a", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    ASSERT_EQ(f_open(&d.fs, &fb, "/b", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    for (size_t pos = 0; pos < a.size(); pos += 3000) {
        UINT bw;
        // 3000 bytes do not fill whole clusters, so each turn takes five or six clusters before
        // the other file takes the next ones. After b ends at 150 KiB, a goes on alone.
        ASSERT_EQ(f_write(&fa, a.data() + pos, static_cast<UINT>(std::min<size_t>(3000, a.size() - pos)), &bw), FR_OK);
        if (pos < b.size()) {
            ASSERT_EQ(f_write(&fb, b.data() + pos, static_cast<UINT>(std::min<size_t>(3000, b.size() - pos)), &bw),
                      FR_OK);
        }
    }
    ASSERT_EQ(f_close(&fa), FR_OK);
    ASSERT_EQ(f_close(&fb), FR_OK);
    check_random_access(d, "/a", a, false);
    check_random_access(d, "/a", a, true);
    check_random_access(d, "/b", b, true);
}

TEST_F(FatFile, SeekPastTheEndGrowsOnlyWhenWriting) {
    ASSERT_EQ(d.put("/f", "abc"), FR_OK);
    FIL fp;
    ASSERT_EQ(f_open(&d.fs, &fp, "/f", FA_READ), FR_OK);
    ASSERT_EQ(f_lseek(&fp, 5000), FR_OK);
    EXPECT_EQ(f_tell(&fp), 3u);
    ASSERT_EQ(f_close(&fp), FR_OK);
    DWORD before = d.free_clusters();
    ASSERT_EQ(f_open(&d.fs, &fp, "/f", FA_WRITE), FR_OK);
    ASSERT_EQ(f_lseek(&fp, 5000), FR_OK);
    EXPECT_EQ(f_size(&fp), 5000u);
    UINT bw;
    ASSERT_EQ(f_write(&fp, "Z", 1, &bw), FR_OK);
    ASSERT_EQ(f_close(&fp), FR_OK);
    EXPECT_EQ(d.free_clusters(), before - 9);  // 5001 bytes: 10 clusters, one held before
    std::string got = d.get("/f");
    ASSERT_EQ(got.size(), 5001u);
    // The bytes between are not compared, since growing by a seek need not clear them.
    EXPECT_EQ(got.substr(0, 3), "abc");
    EXPECT_EQ(got.back(), 'Z');
}

TEST_F(FatFile, TruncateFreesTheTail) {
    DWORD before = d.free_clusters();
    ASSERT_EQ(d.put("/f", std::string(20 * 512, 'q')), FR_OK);
    FIL fp;
    ASSERT_EQ(f_open(&d.fs, &fp, "/f", FA_WRITE), FR_OK);
    ASSERT_EQ(f_lseek(&fp, 1024), FR_OK);  // on a cluster boundary
    // Position 1024 is both the end of the second cluster and the start of the third; just two
    // must stay.
    ASSERT_EQ(f_truncate(&fp), FR_OK);
    ASSERT_EQ(f_close(&fp), FR_OK);
    EXPECT_EQ(d.get("/f"), std::string(1024, 'q'));
    EXPECT_EQ(d.free_clusters(), before - 2);
    ASSERT_EQ(f_open(&d.fs, &fp, "/f", FA_WRITE), FR_OK);
    // The file was opened at offset 0, so even the first cluster goes and the empty file holds
    // none.
    ASSERT_EQ(f_truncate(&fp), FR_OK);
    ASSERT_EQ(f_close(&fp), FR_OK);
    EXPECT_EQ(d.get("/f"), "");
    EXPECT_EQ(d.free_clusters(), before);
}

TEST_F(FatFile, AFullVolumeGivesAShortWriteAndRecovers) {
    DWORD total = d.free_clusters();
    FIL fp;
    ASSERT_EQ(f_open(&d.fs, &fp, "/fill", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    std::string chunk(7000, 'z');
    UINT bw = 0;
    size_t written = 0;
    do {
        // A full volume is no error for f_write: it returns FR_OK with bw below the request, and
        // that ends the loop.
        ASSERT_EQ(f_write(&fp, chunk.data(), static_cast<UINT>(chunk.size()), &bw), FR_OK);
        written += bw;
    } while (bw == chunk.size());
    EXPECT_EQ(written, static_cast<size_t>(total) * 512);
    ASSERT_EQ(f_close(&fp), FR_OK);
    EXPECT_EQ(d.free_clusters(), 0u);
    EXPECT_EQ(f_mkdir(&d.fs, "/d"), FR_DENIED);
    EXPECT_EQ(d.put("/g", "x"), FR_DENIED);  // created, but no cluster for its data
    FILINFO fi;
    ASSERT_EQ(f_stat(&d.fs, "/fill", &fi), FR_OK);
    EXPECT_EQ(fi.fsize, written);
    ASSERT_EQ(f_unlink(&d.fs, "/fill"), FR_OK);
    EXPECT_EQ(d.free_clusters(), total);
    EXPECT_EQ(d.put("/g", "x"), FR_OK);
}

TEST_F(FatFile, ExpandAllocatesOneContiguousRun) {
    FIL fp;
    ASSERT_EQ(f_open(&d.fs, &fp, "/e", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    // The 1 asks for allocation now. 10000 bytes round up to 20 clusters, which the write below
    // then fills.
    ASSERT_EQ(f_expand(&fp, 10000, 1), FR_OK);
    EXPECT_EQ(f_size(&fp), 10000u);
    std::string data = random_bytes(10000, 4);
    UINT bw;
    ASSERT_EQ(f_write(&fp, data.data(), 10000, &bw), FR_OK);
    // Item 0 gives the table's length on input. After it come pairs of cluster count and first
    // cluster, closed by a zero count.
    DWORD probe[8] = {8};
    fp.cltbl = probe;
    ASSERT_EQ(f_lseek(&fp, CREATE_LINKMAP), FR_OK);
    EXPECT_EQ(probe[1], 20u);  // one fragment of 20 clusters
    EXPECT_EQ(probe[3], 0u);
    fp.cltbl = nullptr;
    EXPECT_EQ(f_expand(&fp, 100, 1), FR_DENIED);  // no longer empty
    ASSERT_EQ(f_close(&fp), FR_OK);
    EXPECT_EQ(d.get("/e"), data);
}

TEST_F(FatFile, SyncMakesTheFileVisibleToAnotherMount) {
    FIL fp;
    ASSERT_EQ(f_open(&d.fs, &fp, "/s", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    UINT bw;
    ASSERT_EQ(f_write(&fp, "synced", 6, &bw), FR_OK);
    ASSERT_EQ(f_sync(&fp), FR_OK);
    // Copying the image while fp is still open shows what another reader of the disk would see:
    // both the data and the new size must be there.
    RamDisk copy(d.sectors());
    copy.data = d.data;
    EXPECT_EQ(copy.get("/s"), "synced");
    ASSERT_EQ(f_write(&fp, "+more", 5, &bw), FR_OK);
    ASSERT_EQ(f_close(&fp), FR_OK);
    copy.data = d.data;
    // copy has already mounted and read the earlier image, so it must drop that state before
    // reading the new one.
    copy.attach();
    EXPECT_EQ(copy.get("/s"), "synced+more");
}

TEST(FatFileTypes, LargeFilesOnFat16AndFat32) {
    for (BYTE fmt : {BYTE(FM_FAT | FM_SFD), BYTE(FM_FAT32 | FM_SFD)}) {
        RamDisk d(fmt & FM_FAT32 ? 140000 : 70000);
        ASSERT_EQ(d.format(fmt), FR_OK);
        std::string data = random_bytes(1 << 20, 5);
        ASSERT_EQ(d.put("/dir/none", "x"), FR_NO_PATH);
        ASSERT_EQ(f_mkdir(&d.fs, "/dir"), FR_OK);
        ASSERT_EQ(d.put("/dir/Big File.bin", data), FR_OK);
        d.attach();
        EXPECT_EQ(d.get("/DIR/big file.BIN"), data);
        // The map stays off: that branch asserts several fragments, and nothing here is written in
        // turns to split the file.
        check_random_access(d, "/dir/Big File.bin", data, false);
    }
}

}  // namespace

// The FAT engine on damaged volumes: hand-made faults (cyclic and broken
// chains, clusters out of range, looping directories) and a bounded smoke
// run over randomly mutated FAT12, FAT16 and FAT32 images. Every call must
// come back with a result code; the sanitizer build checks that nothing
// reads or writes out of bounds on the way.
#include <random>
#include <set>

#include "tests/unit/fat_ramdisk.h"

namespace {

// Writes link v (up to 0xFFF) for cluster c into every FAT copy, straight into the image. Two
// 12-bit entries share three bytes, so entry c starts at byte c * 3 / 2 and the neighbour's half
// of the shared byte must be kept. With v = 0xABC, cluster 4 sets byte 6 to 0xBC and the low half
// of byte 7 to 0xA; cluster 5 sets the high half of byte 7 to 0xC and byte 8 to 0xAB.
void set_fat12(RamDisk &d, DWORD c, DWORD v) {
    for (UINT copy = 0; copy < d.fs.n_fats; copy++) {
        BYTE *fat = d.sector(d.fs.fatbase + copy * d.fs.fsize);
        DWORD bc = c + c / 2;
        if (c & 1) {
            fat[bc] = static_cast<BYTE>((fat[bc] & 0x0F) | (v << 4));
            fat[bc + 1] = static_cast<BYTE>(v >> 4);
        } else {
            fat[bc] = static_cast<BYTE>(v);
            fat[bc + 1] = static_cast<BYTE>((fat[bc + 1] & 0xF0) | (v >> 8));
        }
    }
}

// The short entry of a root-directory file of this test's FAT12 volumes.
BYTE *root_entry(RamDisk &d, const char *sfn) {
    // sfn is the 11-byte stored form, padded with spaces and without a dot. The result points into
    // the image, so writing through it damages the volume directly. Callers use it unchecked, so
    // the name must exist.
    for (UINT i = 0; i < d.fs.n_rootdir; i++) {
        BYTE *e = d.sector(d.fs.dirbase) + 32 * i;
        if (std::memcmp(e, sfn, 11) == 0) return e;
    }
    return nullptr;
}

WORD first_cluster(const BYTE *e) { return static_cast<WORD>(e[26] | (e[27] << 8)); }

class FatDamage : public ::testing::Test {
protected:
    RamDisk d{4096};
    DWORD c0 = 0;
    // FILE.BIN is written first, on an empty volume, so its three clusters are c0, c0 + 1 and c0 +
    // 2; the cyclic-chain test counts on that. The broken-links test calls this again to wipe its
    // damage before each case.
    void SetUp() override {
        ASSERT_EQ(d.format(FM_FAT | FM_SFD), FR_OK);
        ASSERT_EQ(d.put("/FILE.BIN", std::string(3 * 512, 'f')), FR_OK);
        ASSERT_EQ(f_mkdir(&d.fs, "/DIR"), FR_OK);
        ASSERT_EQ(d.put("/DIR/INNER", "i"), FR_OK);
        c0 = first_cluster(root_entry(d, "FILE    BIN"));
        ASSERT_GE(c0, 2u);
    }
    // The tests edit the image behind the engine's back, so what it has cached must go before the
    // damage can be seen.
    void remount() { d.attach(); }
    FRESULT read_all(const char *path, size_t *got = nullptr) {
        FIL fp;
        FRESULT res = f_open(&d.fs, &fp, path, FA_READ);
        if (res != FR_OK) return res;
        char buf[512];
        UINT br = 0;
        size_t total = 0;
        do {
            res = f_read(&fp, buf, sizeof buf, &br);
            total += br;
        } while (res == FR_OK && br);
        if (got) *got = total;
        FRESULT closed = f_close(&fp);
        return res != FR_OK ? res : closed;
    }
};

TEST_F(FatDamage, ACyclicChainEndsInAnErrorOrAtTheFileSize) {
    set_fat12(d, c0 + 2, c0);  // the last cluster links back to the first
    remount();
    size_t got = 0;
    EXPECT_EQ(read_all("/FILE.BIN", &got), FR_OK);
    EXPECT_EQ(got, 3u * 512);  // the size, not the chain, ends the data
    FIL fp;
    ASSERT_EQ(f_open(&d.fs, &fp, "/FILE.BIN", FA_READ), FR_OK);
    DWORD map[16] = {16};
    fp.cltbl = map;
    // Building the map follows the chain itself, not the file size, so here the cycle matters and
    // must be detected. f_unlink below frees along the same chain.
    EXPECT_EQ(f_lseek(&fp, CREATE_LINKMAP), FR_INT_ERR);
    ASSERT_EQ(f_close(&fp), FR_OK);
    EXPECT_EQ(f_unlink(&d.fs, "/FILE.BIN"), FR_INT_ERR);
}

TEST_F(FatDamage, BrokenLinksAreInternalErrors) {
    const std::pair<const char *, DWORD> links[] = {{"free", 0}, {"reserved", 1}, {"out of range", 0xFF0},
                                                    {"bad cluster", 0xFF7}};
    for (auto &l : links) {
        SetUp();
        set_fat12(d, c0, l.second);
        remount();
        EXPECT_EQ(read_all("/FILE.BIN"), FR_INT_ERR) << l.first;
        FIL fp;
        // Opening succeeds because the entry's own first cluster is still valid. Only the link
        // behind it is broken, and the seek to 2000 has to follow it.
        ASSERT_EQ(f_open(&d.fs, &fp, "/FILE.BIN", FA_WRITE), FR_OK);
        EXPECT_EQ(f_lseek(&fp, 2000), FR_INT_ERR) << l.first;
        UINT bw;
        EXPECT_EQ(f_write(&fp, "x", 1, &bw), FR_INT_ERR) << l.first;  // the error sticks
        EXPECT_EQ(f_close(&fp), FR_INT_ERR);
    }
}

TEST_F(FatDamage, EntriesPointingOutsideTheVolume) {
    BYTE *e = root_entry(d, "FILE    BIN");
    e[26] = 0xFF;
    e[27] = 0x7F;
    BYTE *dir = root_entry(d, "DIR        ");
    dir[26] = 1;
    dir[27] = 0;
    remount();
    FIL fp;
    EXPECT_EQ(f_open(&d.fs, &fp, "/FILE.BIN", FA_READ), FR_INT_ERR);
    EXPECT_EQ(f_unlink(&d.fs, "/FILE.BIN"), FR_INT_ERR);
    FF_DIR dp;
    EXPECT_EQ(f_opendir(&d.fs, &dp, "/DIR"), FR_INT_ERR);
    EXPECT_EQ(read_all("/DIR/INNER"), FR_INT_ERR);
    // A size larger than the volume can hold is refused at once.
    e[26] = static_cast<BYTE>(c0);
    e[27] = static_cast<BYTE>(c0 >> 8);
    // The start cluster is valid again, so the size alone is at fault: almost 2 GiB on a 2 MiB
    // volume.
    DWORD huge = 0x7FFFFFFF;
    std::memcpy(e + 28, &huge, 4);
    remount();
    EXPECT_EQ(f_open(&d.fs, &fp, "/FILE.BIN", FA_READ), FR_INT_ERR);
}

TEST_F(FatDamage, LoopingDirectoriesAreBounded) {
    DWORD dc = first_cluster(root_entry(d, "DIR        "));
    set_fat12(d, dc, dc);  // the directory's chain never ends
    // Its ".." names itself: walking up never reaches the root.
    BYTE *dotdot = d.sector(d.fs.database + (dc - 2) * d.fs.csize) + 32;
    // Data clusters are numbered from 2, hence dc - 2 above, and ".." is the second 32-byte entry.
    dotdot[26] = static_cast<BYTE>(dc);
    dotdot[27] = static_cast<BYTE>(dc >> 8);
    remount();
    std::vector<std::string> names = d.list("/DIR");
    EXPECT_LE(names.size(), 65536u);
    EXPECT_FALSE(names.empty());
    EXPECT_EQ(d.get("/DIR/INNER"), "i");
    // Free entries in the looping cluster take a new name; lookups stay bounded.
    EXPECT_EQ(d.put("/DIR/new file with a long name", "n"), FR_OK);
    EXPECT_EQ(d.get("/DIR/NEW FILE WITH A LONG NAME"), "n");
    ASSERT_EQ(f_chdir(&d.fs, "/DIR"), FR_OK);
    char buf[64];
    EXPECT_EQ(f_getcwd(&d.fs, buf, sizeof buf), FR_INT_ERR);
    ASSERT_EQ(f_chdir(&d.fs, "/"), FR_OK);
    ASSERT_EQ(f_mkdir(&d.fs, "/OTHER"), FR_OK);
    // A directory move has to check that the target does not lie inside the source. Climbing from
    // /DIR never gets to the root, so the move must fail; which error it gives is left open.
    EXPECT_NE(f_rename(&d.fs, "/OTHER", "/DIR/OTHER"), FR_OK);
}

// ---- mutation smoke run ----

bool valid_result(FRESULT r) { return r >= FR_OK && r <= FR_INVALID_PARAMETER; }

// Walks and then changes one mounted volume. A failed ASSERT returns only from the member it is
// in, so mutation_run asks HasFatalFailure afterwards. rng is the caller's generator, so one seed
// fixes the mutations and the seeks alike.
struct Walker {
    RamDisk &d;
    std::mt19937 &rng;
    int budget;      // entries still to visit: a looping tree would be endless
    int dirs = 40;   // directories still to list

    void file(const std::string &path) {
        FIL fp;
        FRESULT r = f_open(&d.fs, &fp, path.c_str(), FA_READ);
        ASSERT_TRUE(valid_result(r));
        if (r != FR_OK) return;
        char buf[1500];
        UINT br;
        for (int i = 0; i < 40; i++) {
            r = f_read(&fp, buf, sizeof buf, &br);
            ASSERT_TRUE(valid_result(r));
            if (r != FR_OK || br == 0) break;
        }
        // Twelve items have room for five fragments; a file with more gets an error code, which is
        // acceptable here. The map is detached again so that the seek below follows the chain.
        DWORD map[12] = {12};
        fp.cltbl = map;
        ASSERT_TRUE(valid_result(f_lseek(&fp, CREATE_LINKMAP)));
        fp.cltbl = nullptr;
        ASSERT_TRUE(valid_result(f_lseek(&fp, rng() % 70000)));
        ASSERT_TRUE(valid_result(f_read(&fp, buf, sizeof buf, &br)));
        ASSERT_TRUE(valid_result(f_close(&fp)));
    }

    void dir(const std::string &path, int depth) {
        if (dirs-- <= 0) return;
        FF_DIR dp;
        FRESULT r = f_opendir(&d.fs, &dp, path.c_str());
        ASSERT_TRUE(valid_result(r));
        if (r != FR_OK) return;
        // Names are gathered first and the directory is closed before going deeper, so only one is
        // open at a time. The root comes in as "", which makes "/name" out of the first level.
        std::vector<std::pair<std::string, bool>> entries;
        FILINFO fi;
        while (budget-- > 0) {
            r = f_readdir(&dp, &fi);
            ASSERT_TRUE(valid_result(r));
            if (r != FR_OK || !fi.fname[0]) break;
            ASSERT_LT(std::strlen(fi.fname), sizeof fi.fname);
            entries.emplace_back(path + "/" + fi.fname, (fi.fattrib & AM_DIR) != 0);
        }
        ASSERT_TRUE(valid_result(f_closedir(&dp)));
        for (auto &e : entries) {
            if (budget <= 0) return;
            if (e.second && depth < 5) dir(e.first, depth + 1);
            else if (!e.second) file(e.first);
        }
    }

    void writes() {
        FRESULT r;
        // Later calls build on the earlier ones, so the order counts: the rename needs both the
        // new file and the directory. On a damaged volume they may fail, as long as the code is a
        // valid one.
        ASSERT_TRUE(valid_result(r = d.put("/fuzz new file.txt", std::string(3000, 'w'))));
        ASSERT_TRUE(valid_result(f_mkdir(&d.fs, "/fuzz dir")));
        ASSERT_TRUE(valid_result(d.put("/fuzz dir/inner", "abc")));
        ASSERT_TRUE(valid_result(f_rename(&d.fs, "/fuzz new file.txt", "/fuzz dir/moved")));
        ASSERT_TRUE(valid_result(f_unlink(&d.fs, "/fuzz dir/inner")));
        ASSERT_TRUE(valid_result(f_setlabel(&d.fs, "FUZZ")));
        DWORD n;
        ASSERT_TRUE(valid_result(f_getfree(&d.fs, &n)));
        ASSERT_TRUE(valid_result(f_chdir(&d.fs, "/fuzz dir")));
        char cwd[128];
        ASSERT_TRUE(valid_result(f_getcwd(&d.fs, cwd, sizeof cwd)));
        char label[12];
        ASSERT_TRUE(valid_result(f_getlabel(&d.fs, label, nullptr)));
    }
};

void populate(RamDisk &d) {
    ASSERT_EQ(f_mkdir(&d.fs, "/Sub Directory"), FR_OK);
    ASSERT_EQ(f_mkdir(&d.fs, "/Sub Directory/Deeper"), FR_OK);
    ASSERT_EQ(f_setlabel(&d.fs, "BASE"), FR_OK);
    for (int i = 0; i < 20; i++) {
        std::string dir = i % 3 == 0 ? "/" : i % 3 == 1 ? "/Sub Directory/" : "/Sub Directory/Deeper/";
        std::string name = dir + "file number " + std::to_string(i) + ".dat";
        ASSERT_EQ(d.put(name.c_str(), std::string(static_cast<size_t>(i) * 700 + 1, static_cast<char>('a' + i))),
                  FR_OK);
    }
    ASSERT_EQ(f_unlink(&d.fs, "/file number 3.dat"), FR_OK);  // a hole in the root
}

void mutation_run(BYTE fmt, LBA_t sectors, int rounds, unsigned seed) {
    RamDisk d(sectors);
    ASSERT_EQ(d.format(fmt), FR_OK);
    populate(d);
    if (testing::Test::HasFatalFailure()) return;
    std::set<LBA_t> meta(d.written.begin(), d.written.end());
    LBA_t system_end = d.fs.database + 8 * d.fs.csize;
    std::vector<LBA_t> targets(meta.begin(), meta.end());
    const std::vector<BYTE> pristine = d.data;
    std::mt19937 rng(seed);
    int mounted = 0;
    long visited = 0;
    for (int round = 0; round < rounds; round++) {
        d.written.clear();
        std::vector<LBA_t> touched;
        int n = 1 + rng() % 24;
        for (int i = 0; i < n; i++) {
            // The boot sector now and then, else the system area or any sector written so far.
            unsigned where = rng() % 16;
            // Of 16 draws, one hits the boot sector, eight the area up to and including the first
            // eight data clusters, and seven a sector that was written while the volume was set
            // up.
            LBA_t s = where == 0 ? 0 : where < 9 ? rng() % system_end : targets[rng() % targets.size()];
            UINT ofs = rng() % FF_SS;
            BYTE *p = d.sector(s) + ofs;
            switch (rng() % 4) {
                case 0: *p = static_cast<BYTE>(rng()); break;
                case 1: *p ^= static_cast<BYTE>(1u << (rng() % 8)); break;
                case 2: *p = 0xFF; break;
                default: *p = 0; break;
            }
            // Mutations bypass the engine's own writes, so their sectors are noted here for the
            // restore.
            touched.push_back(s);
        }
        d.attach();
        Walker w{d, rng, 3000};
        FRESULT r = f_mount(&d.fs);
        ASSERT_TRUE(valid_result(r));
        if (r == FR_OK) {
            mounted++;
            w.dir("", 0);
            visited += 3000 - w.budget;
            w.writes();
            if (testing::Test::HasFatalFailure()) {
                ADD_FAILURE() << "round " << round;
                return;
            }
        }
        // Putting back just the sectors changed by the mutations or the engine returns the image
        // to its pristine state without copying all of it each round.
        for (LBA_t s : d.written) touched.push_back(s);
        for (LBA_t s : touched) std::memcpy(d.sector(s), pristine.data() + static_cast<size_t>(s) * FF_SS, FF_SS);
    }
    // Most mutations leave a mountable volume, so the walk and the writes
    // really run on damaged structures.
    printf("%d of %d mutated volumes mounted, %ld entries listed\n", mounted, rounds, visited);
    EXPECT_GT(mounted, rounds / 2);
}

// Fixed seeds make a failure repeatable. The same FM_FAT format gives FAT12 at 4096 sectors and
// FAT16 at 9000.
TEST(FatFuzz, MutatedFat12Images) { mutation_run(FM_FAT | FM_SFD, 4096, 2000, 11); }
TEST(FatFuzz, MutatedFat16Images) { mutation_run(FM_FAT | FM_SFD, 9000, 1500, 12); }
TEST(FatFuzz, MutatedFat32Images) { mutation_run(FM_FAT32 | FM_SFD, 70000, 1000, 13); }

}  // namespace

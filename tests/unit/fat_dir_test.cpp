// The FAT engine's names and directories: long names with their case kept
// and looked up without it, short names with numbered tails and correct
// checksums, nested directories, the current directory, rename and unlink.
#include "tests/unit/fat_ramdisk.h"

namespace {

class FatDir : public ::testing::Test {
protected:
    RamDisk d{4096};
    void SetUp() override { ASSERT_EQ(d.format(FM_FAT | FM_SFD), FR_OK); }

    // Any failure of f_stat becomes text, so it shows up in the comparison. "<" is not allowed in
    // a file name, which keeps the marker apart from real names.
    std::string altname(const char *path) {
        FILINFO fi;
        if (f_stat(&d.fs, path, &fi) != FR_OK) return "<missing>";
        return fi.altname;
    }
    std::string cwd() {
        char buf[128];
        if (f_getcwd(&d.fs, buf, sizeof buf) != FR_OK) return "<error>";
        return buf;
    }
};

TEST_F(FatDir, NamesKeepTheirCaseAndAreFoundWithoutIt) {
    ASSERT_EQ(d.put("/MixedCase.Txt", "m"), FR_OK);
    ASSERT_EQ(d.put("/lower.txt", "l"), FR_OK);
    EXPECT_EQ(d.get("/mixedcase.TXT"), "m");
    EXPECT_EQ(d.get("/LOWER.TXT"), "l");
    EXPECT_EQ(d.list("/"), (std::vector<std::string>{"MixedCase.Txt", "lower.txt"}));
    // Creating under another spelling opens the same file.
    FIL fp;
    EXPECT_EQ(f_open(&d.fs, &fp, "/MIXEDCASE.txt", FA_WRITE | FA_CREATE_NEW), FR_EXIST);
    // An existing file is replaced in place: the contents change, but the entry keeps its first
    // spelling and its position in the listing.
    ASSERT_EQ(d.put("/MIXEDCASE.TXT", "replaced"), FR_OK);
    EXPECT_EQ(d.list("/"), (std::vector<std::string>{"MixedCase.Txt", "lower.txt"}));
    EXPECT_EQ(d.get("/MixedCase.Txt"), "replaced");
}

TEST_F(FatDir, ShortNamesAndNumberedTails) {
    // The order of rows matters, since a tail number depends on the names already there: the
    // second "Long File Name" gets ~2 because the first holds ~1. A name that fits eight plus
    // three characters once uppercased gets no tail. Otherwise spaces and extra dots are dropped,
    // "+" becomes "_", and the name is cut to six characters: "archive.tar.gz" gives ARCHIVETAR,
    // then ARCHIV~1, with GZ from after the last dot.
    const std::pair<const char *, const char *> cases[] = {
        {"/readme.md", "README.MD"},
        {"/UPPER.TXT", "UPPER.TXT"},
        {"/Long File Name.txt", "LONGFI~1.TXT"},
        {"/Long File Name Too.txt", "LONGFI~2.TXT"},
        {"/a+b.c", "A_B~1.C"},
        {"/.hidden", "HIDDEN~1"},
        {"/archive.tar.gz", "ARCHIV~1.GZ"},
        {"/x.jpeg", "X~1.JPE"},
    };
    for (auto &c : cases) {
        ASSERT_EQ(d.put(c.first, "v"), FR_OK) << c.first;
        EXPECT_EQ(altname(c.first), c.second) << c.first;
    }
    // The short name reaches the same file.
    EXPECT_EQ(d.get("/longfi~2.txt"), "v");
    // Many names that share their first six characters still get unique short names.
    for (int i = 0; i < 12; i++) {
        std::string name = "/Long File Name " + std::to_string(i) + ".txt";
        ASSERT_EQ(d.put(name.c_str(), name), FR_OK);
    }
    for (int i = 0; i < 12; i++) {
        std::string name = "/Long File Name " + std::to_string(i) + ".txt";
        EXPECT_EQ(d.get(name.c_str()), name);
    }
}

// Takes the 11 bytes of a short name as stored, padded with spaces and without a dot. Each step
// rotates the 8-bit sum right by one and adds the next byte, dropping the carry: after 'A' (0x41)
// the sum is 0x41, and 'B' (0x42) makes it 0x80 + 0x20 + 0x42 = 0xE2.
BYTE checksum(const BYTE *sfn) {
    BYTE sum = 0;
    for (int i = 0; i < 11; i++) sum = static_cast<BYTE>(((sum & 1) ? 0x80 : 0) + (sum >> 1) + sfn[i]);
    return sum;
}

TEST_F(FatDir, LongNameEntriesCarryTheShortNamesChecksum) {
    ASSERT_EQ(d.put("/A rather long name for a file.text", "x"), FR_OK);
    // The fixed root directory of this FAT12 volume: long-name entries first
    // (last one flagged 0x40), then the short entry they belong to.
    const BYTE *root = d.sector(d.fs.dirbase);
    // Attribute 0x0F at offset 11 marks a long-name entry. Counting from the first slot works
    // because this file is the first thing put on the volume.
    int n_lfn = 0;
    while (root[32 * n_lfn + 11] == 0x0F) n_lfn++;
    ASSERT_EQ(n_lfn, 3);  // 35 characters in 13-character pieces
    // The pieces are stored in reverse, so the first slot holds piece 3 with the last-piece flag:
    // 0x40 | 3.
    EXPECT_EQ(root[0], 0x43);
    const BYTE *sfn = root + 32 * n_lfn;
    for (int i = 0; i < n_lfn; i++) EXPECT_EQ(root[32 * i + 13], checksum(sfn));
}

TEST_F(FatDir, UnicodeNamesRoundTrip) {
    // The emoji takes two UTF-16 units in a long name. Each path doubles as content, so a lookup
    // also shows which file it found.
    const char *names[] = {"/Ünïcödé ☃.txt", "/emoji \xF0\x9F\x98\x80.bin", "/Ελληνικά"};
    for (const char *n : names) ASSERT_EQ(d.put(n, n), FR_OK) << n;
    for (const char *n : names) EXPECT_EQ(d.get(n), n);
    EXPECT_EQ(d.get("/üNÏCÖDÉ ☃.TXT"), "/Ünïcödé ☃.txt");
    EXPECT_EQ(d.get("/ελληνικά"), "/Ελληνικά");
    std::vector<std::string> want;
    for (const char *n : names) want.push_back(n + 1);
    EXPECT_EQ(d.list("/"), want);
}

TEST_F(FatDir, InvalidNames) {
    std::string longest(255, 'n'), too_long(256, 'n');
    EXPECT_EQ(d.put(("/" + longest).c_str(), "ok"), FR_OK);
    EXPECT_EQ(d.get(("/" + longest).c_str()), "ok");
    // Besides reserved characters and a control character, the list has a broken UTF-8 sequence
    // (0xC3 needs a continuation byte, and "(" is none) and names with nothing left once trailing
    // dots and spaces are removed.
    for (std::string bad : std::vector<std::string>{"/a*b", "/a?b", "/c:d", "/q\"", "/l<r>", "/p|q", "/ctl\x01", "/bad\xC3(utf8",
                            "/" + too_long, "/...", "/  "}) {
        FIL fp;
        EXPECT_EQ(f_open(&d.fs, &fp, bad.c_str(), FA_WRITE | FA_CREATE_ALWAYS), FR_INVALID_NAME) << bad;
    }
    // Trailing dots and spaces are not part of a name.
    ASSERT_EQ(d.put("/trail. .", "t"), FR_OK);
    EXPECT_EQ(d.get("/trail"), "t");
}

TEST_F(FatDir, NestedDirectoriesAndTheCurrentDirectory) {
    ASSERT_EQ(f_mkdir(&d.fs, "/a"), FR_OK);
    ASSERT_EQ(f_mkdir(&d.fs, "/a/Bb"), FR_OK);
    ASSERT_EQ(f_mkdir(&d.fs, "/a/Bb/c"), FR_OK);
    EXPECT_EQ(f_mkdir(&d.fs, "/a/bb"), FR_EXIST);
    EXPECT_EQ(f_mkdir(&d.fs, "/x/y"), FR_NO_PATH);
    EXPECT_EQ(cwd(), "/");
    ASSERT_EQ(f_chdir(&d.fs, "/A/BB/c"), FR_OK);
    // The path comes back in the stored spelling, not in the one passed to f_chdir.
    EXPECT_EQ(cwd(), "/a/Bb/c");
    ASSERT_EQ(d.put("here.txt", "rel"), FR_OK);
    EXPECT_EQ(d.get("/a/Bb/c/here.txt"), "rel");
    ASSERT_EQ(f_chdir(&d.fs, ".."), FR_OK);
    EXPECT_EQ(cwd(), "/a/Bb");
    EXPECT_EQ(d.get("c/./here.txt"), "rel");
    EXPECT_EQ(d.get("../Bb/c/../c/here.txt"), "rel");
    ASSERT_EQ(f_chdir(&d.fs, "../../../.."), FR_OK);  // ".." at the root stays there
    EXPECT_EQ(cwd(), "/");
    EXPECT_EQ(d.put("/file", "f"), FR_OK);
    EXPECT_EQ(f_chdir(&d.fs, "/file"), FR_NO_PATH);
    EXPECT_EQ(f_chdir(&d.fs, "/missing"), FR_NO_PATH);
    EXPECT_EQ(cwd(), "/");
    char tiny[4];
    ASSERT_EQ(f_chdir(&d.fs, "/a/Bb"), FR_OK);
    EXPECT_EQ(f_getcwd(&d.fs, tiny, sizeof tiny), FR_NOT_ENOUGH_CORE);
    EXPECT_EQ(d.list("/a"), (std::vector<std::string>{"Bb/"}));
}

TEST_F(FatDir, DirectoriesGrowAcrossClusters) {
    ASSERT_EQ(f_mkdir(&d.fs, "/many"), FR_OK);
    std::vector<std::string> want;
    // Each name of 24 to 26 characters takes two long-name entries and a short one, 96 bytes. All
    // 150 need 14,400 bytes, far more than one 512-byte cluster, and since 96 does not divide 512,
    // some sets straddle two clusters.
    for (int i = 0; i < 150; i++) {
        std::string name = "entry with a long name " + std::to_string(i);
        ASSERT_EQ(d.put(("/many/" + name).c_str(), name), FR_OK) << i;
        want.push_back(name);
    }
    EXPECT_EQ(d.list("/many"), want);
    EXPECT_EQ(d.get("/many/ENTRY WITH A LONG NAME 149"), "entry with a long name 149");
}

TEST_F(FatDir, TheFixedRootDirectoryFillsUp) {
    int made = 0;
    FRESULT res = FR_OK;
    // Names such as F511 fit the short form and take one entry each, and empty files take no
    // clusters, so only the root's size sets the limit. made also counts the failing call: the
    // 513th put fails, made ends at 513, and 512 files exist.
    for (; made < 600 && res == FR_OK; made++) {
        res = d.put(("/F" + std::to_string(made)).c_str(), "");
    }
    EXPECT_EQ(res, FR_DENIED);
    EXPECT_EQ(made - 1, 512);
}

TEST_F(FatDir, RenameWithinAndAcrossDirectories) {
    ASSERT_EQ(f_mkdir(&d.fs, "/src"), FR_OK);
    ASSERT_EQ(f_mkdir(&d.fs, "/dst"), FR_OK);
    ASSERT_EQ(d.put("/src/file.txt", "payload"), FR_OK);
    ASSERT_EQ(f_rename(&d.fs, "/src/file.txt", "/dst/New Name.txt"), FR_OK);
    EXPECT_EQ(d.get("/dst/new name.txt"), "payload");
    EXPECT_EQ(d.get("/src/file.txt"), "<error 4>");
    // The new name matches the file's own entry when case is ignored. That must not count as a
    // clash, unlike the rename of /other below.
    ASSERT_EQ(f_rename(&d.fs, "/dst/New Name.txt", "/dst/NEW NAME.TXT"), FR_OK);  // case only
    EXPECT_EQ(d.list("/dst"), (std::vector<std::string>{"NEW NAME.TXT"}));
    ASSERT_EQ(d.put("/other", "o"), FR_OK);
    EXPECT_EQ(f_rename(&d.fs, "/other", "/dst/new name.txt"), FR_EXIST);
    EXPECT_EQ(f_rename(&d.fs, "/missing", "/x"), FR_NO_FILE);
    EXPECT_EQ(f_rename(&d.fs, "/other", "/nodir/x"), FR_NO_PATH);
    // A moved directory's ".." follows it.
    ASSERT_EQ(f_mkdir(&d.fs, "/src/sub"), FR_OK);
    ASSERT_EQ(d.put("/src/sub/deep", "deep"), FR_OK);
    ASSERT_EQ(f_rename(&d.fs, "/src/sub", "/dst/moved"), FR_OK);
    ASSERT_EQ(f_chdir(&d.fs, "/dst/moved"), FR_OK);
    EXPECT_EQ(d.get("deep"), "deep");
    ASSERT_EQ(f_chdir(&d.fs, ".."), FR_OK);
    EXPECT_EQ(d.get("NEW NAME.TXT"), "payload");
    ASSERT_EQ(f_chdir(&d.fs, "/dst/moved"), FR_OK);
    char buf[64];
    ASSERT_EQ(f_getcwd(&d.fs, buf, sizeof buf), FR_OK);
    EXPECT_STREQ(buf, "/dst/moved");
    // Not into itself.
    EXPECT_EQ(f_rename(&d.fs, "/dst", "/dst/moved/inner"), FR_INVALID_NAME);
    // Either move would make /dst its own descendant and cut the whole branch off from the root.
    EXPECT_EQ(f_rename(&d.fs, "/dst", "/dst/x"), FR_INVALID_NAME);
}

TEST_F(FatDir, UnlinkFreesClustersAndKeepsNonEmptyDirectories) {
    DWORD before = d.free_clusters();
    ASSERT_EQ(f_mkdir(&d.fs, "/d"), FR_OK);
    ASSERT_EQ(d.put("/d/f", std::string(5000, 'u')), FR_OK);
    EXPECT_EQ(f_unlink(&d.fs, "/d"), FR_DENIED);
    ASSERT_EQ(f_chdir(&d.fs, "/d"), FR_OK);
    ASSERT_EQ(f_unlink(&d.fs, "/d/f"), FR_OK);
    EXPECT_EQ(f_unlink(&d.fs, "/d"), FR_DENIED);  // the current directory
    ASSERT_EQ(f_chdir(&d.fs, "/"), FR_OK);
    ASSERT_EQ(f_unlink(&d.fs, "/d"), FR_OK);
    // The file took 10 clusters for its 5000 bytes and the directory one; all 11 must come back.
    // Entries in the fixed root use none.
    EXPECT_EQ(d.free_clusters(), before);
    EXPECT_EQ(f_unlink(&d.fs, "/d"), FR_NO_FILE);
    EXPECT_EQ(f_unlink(&d.fs, "/"), FR_INVALID_NAME);
    EXPECT_TRUE(d.list("/").empty());
}

TEST_F(FatDir, StatAndUtime) {
    ASSERT_EQ(d.put("/t", "1234"), FR_OK);
    FILINFO fi;
    ASSERT_EQ(f_stat(&d.fs, "/t", &fi), FR_OK);
    EXPECT_EQ(fi.fsize, 4u);
    // The year since 1980 starts at bit 9, the month at bit 5 and the day at bit 0. Times hold
    // hours from bit 11, minutes from bit 5 and two-second units below, so 17 means 34 seconds.
    // Exact values can be expected only while the clock behind new files is fixed.
    EXPECT_EQ(fi.fdate, (36 << 9) | (9 << 5) | 1);
    EXPECT_EQ(fi.ftime, (16 << 11) | (43 << 5) | 17);
    EXPECT_EQ(fi.fattrib, AM_ARC);
    FILINFO t{};
    t.fdate = (20 << 9) | (2 << 5) | 29;
    t.ftime = (23 << 11) | (59 << 5) | 29;
    ASSERT_EQ(f_utime(&d.fs, "/t", &t), FR_OK);
    ASSERT_EQ(f_stat(&d.fs, "/T", &fi), FR_OK);
    EXPECT_EQ(fi.fdate, t.fdate);
    EXPECT_EQ(fi.ftime, t.ftime);
    EXPECT_EQ(f_stat(&d.fs, "/", &fi), FR_INVALID_NAME);
    ASSERT_EQ(f_mkdir(&d.fs, "/dd"), FR_OK);
    ASSERT_EQ(f_stat(&d.fs, "/dd/", &fi), FR_OK);
    EXPECT_EQ(fi.fattrib, AM_DIR);
}

}  // namespace

// The FAT engine's volumes: formatting with each option set, mounting plain
// and partitioned devices, labels, free space, write protection on every
// writing operation, and boot sectors that must be refused.
#include <functional>

#include "tests/unit/fat_ramdisk.h"

namespace {

// Runs the FAT engine on RamDisk, a device in memory whose bytes the tests read and damage
// directly and whose write count, write protection and injected errors they control. A test
// typically formats the disk, works on it through the disk's helpers or the f_ calls, then checks
// result codes, the FATFS fields and the raw sectors. Tests that plant a bad or stale value call
// attach afterwards, so that the next mount reads it from the device. Fixed offsets into sector 0
// as a boot sector rely on FM_SFD, which leaves out the partition table.
struct MkfsCase {
    const char *name;
    LBA_t sectors;
    BYTE fmt;
    FRESULT expect;
    BYTE type;
};

class FatMkfs : public ::testing::TestWithParam<MkfsCase> {};

TEST_P(FatMkfs, ChoosesTheTypeFromTheSizeAndMountsEmpty) {
    const MkfsCase &c = GetParam();
    RamDisk d(c.sectors);
    ASSERT_EQ(d.format(c.fmt), c.expect);
    // A refused size leaves no volume to look at, so the `type` of those cases is not read.
    if (c.expect != FR_OK) return;
    EXPECT_EQ(d.fs.fs_type, c.type);
    // Everything is free but the FAT32 root directory's cluster.
    EXPECT_EQ(d.free_clusters(), d.fs.n_fatent - 2 - (c.type == FS_FAT32 ? 1 : 0));
    EXPECT_TRUE(d.list("/").empty());
    // Shows that the new FAT and root directory can be used, not just mounted.
    EXPECT_EQ(d.put("/a.txt", "x"), FR_OK);
    EXPECT_EQ(d.get("/a.txt"), "x");
}

// FM_SFD puts the volume straight at sector 0; without it a partition table comes first. FAT32
// needs a minimum number of clusters, so 140000 sectors are accepted and 40000 refused, while
// FM_ANY settles on FAT12 or FAT16 by size.
INSTANTIATE_TEST_SUITE_P(
    Sizes, FatMkfs,
    ::testing::Values(MkfsCase{"fat_small", 4096, FM_FAT | FM_SFD, FR_OK, FS_FAT12},
                      MkfsCase{"fat_medium", 65536, FM_FAT | FM_SFD, FR_OK, FS_FAT16},
                      MkfsCase{"fat32_only", 140000, FM_FAT32, FR_OK, FS_FAT32},
                      MkfsCase{"fat32_too_small", 40000, FM_FAT32 | FM_SFD, FR_MKFS_ABORTED, 0},
                      MkfsCase{"any_small", 3968, FM_ANY | FM_SFD, FR_OK, FS_FAT12},
                      MkfsCase{"any_medium", 20000, FM_ANY, FR_OK, FS_FAT16},
                      MkfsCase{"tiny_device", 8, FM_ANY | FM_SFD, FR_MKFS_ABORTED, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(FatMkfs, FatOnlyOnADeviceTooLargeForFat16IsRefused) {
    // 65524 clusters of 64 KiB are about 4 GiB; a huge sector count without
    // backing storage is enough, since formatting stops before writing.
    RamDisk d(64);
    // Claims 0xF0000000 sectors, about 1.9 TiB at 512 bytes each, and passes the other commands on
    // to the real 64-sector disk.
    struct Huge {
        static DRESULT ioctl(void *drv, BYTE cmd, void *buff) {
            if (cmd == GET_SECTOR_COUNT) {
                *static_cast<LBA_t *>(buff) = 0xF0000000;
                return RES_OK;
            }
            return RamDisk::ioctl(drv, cmd, buff);
        }
    };
    static constexpr FF_DISKIO huge = {RamDisk::read, RamDisk::write, Huge::ioctl, nullptr, nullptr};
    d.fs.diskio = &huge;
    MKFS_PARM opt{FM_FAT | FM_SFD, 0, 0, 0, 0};
    EXPECT_EQ(f_mkfs(&d.fs, &opt, nullptr, 0), FR_MKFS_ABORTED);
    // The size has to be judged before the device is touched.
    EXPECT_EQ(d.writes, 0u);
}

// Around the FAT12/FAT16 limit the cluster size must change rather than give
// a count that mounting would classify as the other type.
TEST(FatMkfs, EverySizeFormatsToAVolumeThatMountsAsFormatted) {
    // Begins at the largest size and then shrinks, so later formats run over what is left of the
    // volume before.
    RamDisk d(72000);
    // Steps of 997 sectors above 9000 and of 13 below, where sizes matter more closely. A step is
    // taken only from 64 or more, so the unsigned n cannot wrap.
    for (LBA_t n = 72000; n >= 64; n -= n > 9000 ? 997 : 13) {
        d.data.resize(static_cast<size_t>(n) * FF_SS);
        for (BYTE fmt : {BYTE(FM_FAT | FM_SFD), BYTE(FM_ANY)}) {
            // A partition table costs 63 sectors, a 512-entry root directory 32.
            if (fmt == FM_ANY && n < 63 + 36) {
                EXPECT_EQ(d.format(fmt), FR_MKFS_ABORTED) << n;
                continue;
            }
            ASSERT_EQ(d.format(fmt), FR_OK) << n;
            BYTE type = d.fs.fs_type;
            DWORD clusters = d.fs.n_fatent - 2;
            // A FAT volume's type follows from its cluster count alone: 4084 is the last count for
            // FAT12 and 4085 the first for FAT16.
            EXPECT_EQ(type, clusters <= 4084 ? FS_FAT12 : FS_FAT16) << n;
            // The last cluster must end on the device, or a full volume would write past it.
            EXPECT_LE(d.fs.database + clusters * d.fs.csize, n) << n;
            EXPECT_EQ(d.put("/probe", "p"), FR_OK) << n;
        }
    }
    int fat32 = 0;
    for (LBA_t n = 68000; n >= 66000; n -= 50) {
        d.data.resize(static_cast<size_t>(n) * FF_SS);
        FRESULT res = d.format(FM_FAT32 | FM_SFD);
        // Being too small for FAT32 is a valid outcome in this range; the checks after the loop
        // make sure that it is the outcome for some sizes but not for all.
        if (res == FR_MKFS_ABORTED) continue;
        ASSERT_EQ(res, FR_OK) << n;
        fat32++;
        EXPECT_EQ(d.fs.fs_type, FS_FAT32) << n;
        // With fewer than 65525 clusters the volume would count as FAT16 when mounted.
        EXPECT_GE(d.fs.n_fatent - 2, 65525u) << n;
    }
    // The smallest FAT32 volume lies inside the range tried.
    EXPECT_GT(fat32, 0);
    // The loop tries (68000 - 66000) / 50 + 1 = 41 sizes, so a smaller count means that at least
    // one was refused.
    EXPECT_LT(fat32, 41);
}

TEST(FatMkfs, RejectsBadParameters) {
    RamDisk d(4096);
    // Each entry breaks one rule and leaves the remaining fields at 0, which asks for the default.
    // 131072 is a power of two, so only its size can be the reason for refusing it.
    const MKFS_PARM bad[] = {
        {0x04, 0, 0, 0, 0},        // no FAT type at all
        {FM_FAT, 3, 0, 0, 0},      // three FATs
        {FM_FAT, 0, 0, 17, 0},     // root entries not a multiple of 16
        {FM_FAT, 0, 0, 0, 1536},   // cluster size not a power of two
        {FM_FAT, 0, 0, 0, 131072}, // cluster size too large
    };
    for (const MKFS_PARM &opt : bad) EXPECT_EQ(f_mkfs(&d.fs, &opt, nullptr, 0), FR_INVALID_PARAMETER);
    // Refused parameters must not cost the volume that is already there.
    EXPECT_EQ(d.writes, 0u);
}

TEST(FatMkfs, ClusterSizeIsHonoured) {
    RamDisk d(8192);
    ASSERT_EQ(d.format(FM_FAT | FM_SFD, 4096), FR_OK);
    // 4096 bytes are 8 sectors of 512. At most 8192 / 8 = 1024 such clusters fit, well inside the
    // FAT12 range.
    EXPECT_EQ(d.fs.csize, 8);
    EXPECT_EQ(d.fs.fs_type, FS_FAT12);
}

// The flash drive's layout: a partition table in sector 0 that names sector
// 1 onward, and that the device never stores.
void synthetic_mbr(RamDisk &d) {
    BYTE *s = d.sector(0);
    std::memset(s, 0, FF_SS);
    // The first table entry starts at offset 446. Its byte 4 is the partition type, where zero
    // would mark an unused entry; the first sector is at byte 8 and the sector count at byte 12,
    // four bytes each.
    s[446 + 4] = 0x06;
    s[446 + 8] = 1;
    // The partition is everything but the table's own sector.
    LBA_t n = d.sectors() - 1;
    // Copies the number in host byte order, which agrees with the table's low-byte-first fields on
    // a little-endian host.
    std::memcpy(s + 446 + 12, &n, 4);
    s[510] = 0x55;
    s[511] = 0xAA;
}

TEST(FatMkfs, FormatsTheNamedPartitionAndKeepsTheTable) {
    // One sector for the table leaves 3968 for the volume, the size of the any_small case.
    RamDisk d(3969);
    synthetic_mbr(d);
    std::vector<BYTE> table(d.sector(0), d.sector(1));
    // The last argument names partition 1, so the format has to stay within the sectors that the
    // table gives it and leave the table as it is.
    ASSERT_EQ(d.format(FM_ANY, 0, 1), FR_OK);
    EXPECT_EQ(std::vector<BYTE>(d.sector(0), d.sector(1)), table);
    EXPECT_EQ(d.fs.volbase, 1u);
    EXPECT_EQ(d.fs.fs_type, FS_FAT12);
    EXPECT_EQ(d.sector(1)[510], 0x55);
    // Automatic partition choice finds the same volume.
    d.attach(0);
    ASSERT_EQ(f_mount(&d.fs), FR_OK);
    EXPECT_EQ(d.fs.volbase, 1u);
}

TEST(FatMkfs, WithoutSingleVolumeLayoutWritesAPartitionTable) {
    RamDisk d(20000);
    ASSERT_EQ(d.format(FM_FAT), FR_OK);
    EXPECT_EQ(d.sector(0)[510], 0x55);
    EXPECT_EQ(d.sector(0)[446 + 4], 0x04);  // FAT16 below 32 MiB
    // The partition begins at sector 63, the same cost that the sweep over sizes allows for.
    EXPECT_EQ(d.fs.volbase, 63u);
    EXPECT_EQ(d.fs.fs_type, FS_FAT16);
}

TEST(FatMkfs, APartitionThatIsMissingAborts) {
    RamDisk d(4096);
    synthetic_mbr(d);
    // synthetic_mbr fills only the first entry, so partition 2 does not exist.
    d.attach(2);
    EXPECT_EQ(f_mkfs(&d.fs, nullptr, nullptr, 0), FR_MKFS_ABORTED);
}

TEST(FatMkfs, FormattingInvalidatesOpenFiles) {
    RamDisk d(4096);
    ASSERT_EQ(d.format(FM_FAT | FM_SFD), FR_OK);
    ASSERT_EQ(d.put("/f", "data"), FR_OK);
    FIL fp;
    ASSERT_EQ(f_open(&d.fs, &fp, "/f", FA_READ), FR_OK);
    // fp is still open here. Its cluster numbers belong to the old volume, so a later read through
    // it must fail rather than return whatever the new volume keeps there.
    ASSERT_EQ(f_mkfs(&d.fs, nullptr, nullptr, 0), FR_OK);
    char c;
    UINT br;
    EXPECT_EQ(f_read(&fp, &c, 1, &br), FR_INVALID_OBJECT);
    // The next operation mounts the new, empty volume by itself.
    EXPECT_EQ(d.get("/f"), "<error 4>");
}

TEST(FatVolume, LabelIsStoredInTheRootAndTheBootSector) {
    for (BYTE fmt : {BYTE(FM_FAT | FM_SFD), BYTE(FM_FAT32 | FM_SFD)}) {
        RamDisk d(fmt & FM_FAT32 ? 140000 : 4096);
        ASSERT_EQ(d.format(fmt), FR_OK);
        // Eleven characters and the terminating null.
        char label[12];
        DWORD vsn = 0;
        ASSERT_EQ(f_getlabel(&d.fs, label, &vsn), FR_OK);
        EXPECT_STREQ(label, "");
        ASSERT_EQ(f_setlabel(&d.fs, "tavrix"), FR_OK);
        ASSERT_EQ(f_getlabel(&d.fs, label, nullptr), FR_OK);
        EXPECT_STREQ(label, "TAVRIX");
        // The label field lies at offset 71 in a FAT32 boot sector, which has a longer parameter
        // block, and at 43 on FAT12 and FAT16. It is padded with spaces to 11 bytes and has no
        // terminator, so it is compared by length.
        UINT ofs = d.fs.fs_type == FS_FAT32 ? 71 : 43;
        EXPECT_EQ(std::string(reinterpret_cast<char *>(d.sector(0)) + ofs, 11), "TAVRIX     ");
        // The label entry is not a file.
        EXPECT_TRUE(d.list("/").empty());
        ASSERT_EQ(f_setlabel(&d.fs, "Second One"), FR_OK);
        ASSERT_EQ(f_getlabel(&d.fs, label, nullptr), FR_OK);
        EXPECT_STREQ(label, "SECOND ONE");
        ASSERT_EQ(f_setlabel(&d.fs, ""), FR_OK);
        ASSERT_EQ(f_getlabel(&d.fs, label, nullptr), FR_OK);
        EXPECT_STREQ(label, "");
        // With the label gone, the field returns to the text that FAT uses for an unnamed volume.
        EXPECT_EQ(std::string(reinterpret_cast<char *>(d.sector(0)) + ofs, 11), "NO NAME    ");
        // A dot, a twelfth character, a forbidden sign and a leading space. A space inside the
        // name was accepted just before.
        for (const char *bad : {"a.b", "twelve chars", "x*", " lead"}) {
            EXPECT_EQ(f_setlabel(&d.fs, bad), FR_INVALID_NAME) << bad;
        }
    }
}

TEST(FatVolume, FreeCountFollowsAllocation) {
    RamDisk d(4096);
    ASSERT_EQ(d.format(FM_FAT | FM_SFD), FR_OK);
    DWORD before = d.free_clusters();
    // 5121 bytes are one more than ten sectors. With clusters of one sector, that last byte takes
    // an eleventh cluster.
    ASSERT_EQ(d.put("/f", std::string(10 * 512 + 1, 'a')), FR_OK);
    EXPECT_EQ(d.free_clusters(), before - 11);
    ASSERT_EQ(f_mkdir(&d.fs, "/d"), FR_OK);
    // Even an empty directory takes a cluster, for its two dot entries.
    EXPECT_EQ(d.free_clusters(), before - 12);
    ASSERT_EQ(f_unlink(&d.fs, "/f"), FR_OK);
    ASSERT_EQ(f_unlink(&d.fs, "/d"), FR_OK);
    EXPECT_EQ(d.free_clusters(), before);
    // A fresh mount counts the same from the FAT.
    d.attach();
    EXPECT_EQ(d.free_clusters(), before);
}

TEST(FatVolume, Fat32FreeSpaceRecordIsKeptCurrent) {
    RamDisk d(140000);
    ASSERT_EQ(d.format(FM_FAT32 | FM_SFD), FR_OK);
    DWORD before = d.free_clusters();
    ASSERT_EQ(d.put("/f", std::string(3000, 'a')), FR_OK);
    DWORD recorded;
    // Reads the free count of the FSInfo sector from the device's bytes, so the engine must have
    // written it out by the time put returns.
    std::memcpy(&recorded, d.sector(1) + 488, 4);
    // 3000 bytes fill five clusters of 512 and part of a sixth.
    EXPECT_EQ(recorded, before - 6);
}

TEST(FatVolume, AStaleFreeSpaceRecordDoesNotMakeTheVolumeFull) {
    RamDisk d(140000);
    ASSERT_EQ(d.format(FM_FAT32 | FM_SFD), FR_OK);
    std::memset(d.sector(1) + 488, 0, 4);  // "no cluster free"
    d.attach();
    // The record is only a hint. The FAT still shows free clusters, so allocation has to search it
    // instead of giving up.
    EXPECT_EQ(d.put("/f", std::string(5000, 's')), FR_OK);
    EXPECT_EQ(d.get("/f"), std::string(5000, 's'));
}

// Every operation that writes, run on a volume whose device refuses writes.
struct WriteOp {
    const char *name;
    // Gets the protected disk and a file that was opened for reading and writing beforehand and
    // stands at offset 2. Operations on a path leave the file aside, operations on a handle leave
    // the disk aside.
    std::function<FRESULT(RamDisk &, FIL &)> run;
};

TEST(FatVolume, WriteProtectionRefusesEveryWritingOperation) {
    // FA_CREATE_ALWAYS counts as writing even with FA_READ alone, since it empties the file.
    // Truncating at offset 2 and seeking to 100000 would both change the size of the seven-byte
    // file, so neither could succeed by doing nothing. The date 0x21 is 1 January 1980.
    const WriteOp ops[] = {
        {"open for writing", [](RamDisk &d, FIL &) { FIL f; return f_open(&d.fs, &f, "/f", FA_WRITE); }},
        {"create", [](RamDisk &d, FIL &) { FIL f; return f_open(&d.fs, &f, "/new", FA_WRITE | FA_CREATE_NEW); }},
        {"create always", [](RamDisk &d, FIL &) { FIL f; return f_open(&d.fs, &f, "/f", FA_READ | FA_CREATE_ALWAYS); }},
        {"write", [](RamDisk &, FIL &fp) { UINT bw; return f_write(&fp, "zz", 2, &bw); }},
        {"truncate", [](RamDisk &, FIL &fp) { return f_truncate(&fp); }},
        {"seek past the end", [](RamDisk &, FIL &fp) { return f_lseek(&fp, 100000); }},
        {"unlink", [](RamDisk &d, FIL &) { return f_unlink(&d.fs, "/f"); }},
        {"mkdir", [](RamDisk &d, FIL &) { return f_mkdir(&d.fs, "/d2"); }},
        {"rename", [](RamDisk &d, FIL &) { return f_rename(&d.fs, "/f", "/g"); }},
        {"utime", [](RamDisk &d, FIL &) { FILINFO fi{}; fi.fdate = 0x21; return f_utime(&d.fs, "/f", &fi); }},
        {"label", [](RamDisk &d, FIL &) { return f_setlabel(&d.fs, "NEW"); }},
        {"mkfs", [](RamDisk &d, FIL &) { return f_mkfs(&d.fs, nullptr, nullptr, 0); }},
    };
    for (const WriteOp &op : ops) {
        RamDisk d(4096);
        ASSERT_EQ(d.format(FM_FAT | FM_SFD), FR_OK);
        ASSERT_EQ(d.put("/f", "content"), FR_OK);
        FIL fp;
        // Must come before protection is switched on, since opening for writing is refused from
        // then on.
        ASSERT_EQ(f_open(&d.fs, &fp, "/f", FA_READ | FA_WRITE), FR_OK);
        ASSERT_EQ(f_lseek(&fp, 2), FR_OK);
        // A copy of the whole device shows a stray write even when the call returns the right
        // error.
        std::vector<BYTE> image = d.data;
        d.protect = true;
        EXPECT_EQ(op.run(d, fp), FR_WRITE_PROTECTED) << op.name;
        EXPECT_TRUE(d.data == image) << op.name;
        // Reading goes on.
        EXPECT_EQ(d.get("/f"), "content") << op.name;
        // Lifted before the close, so that a success there shows that the refused operation left
        // the handle valid. This includes f_mkfs, which invalidates open files when it does run.
        d.protect = false;
        EXPECT_EQ(f_close(&fp), FR_OK);
    }
}

TEST(FatVolume, DeviceStatesAndErrors) {
    RamDisk d(4096);
    ASSERT_EQ(d.format(FM_FAT | FM_SFD), FR_OK);
    d.noinit = true;
    EXPECT_EQ(f_mount(&d.fs), FR_NOT_READY);
    d.noinit = false;
    // With 0 the reads of the mount fail, and with -1 they work again.
    d.fail_reads_after = 0;
    EXPECT_EQ(f_mount(&d.fs), FR_DISK_ERR);
    d.fail_reads_after = -1;
    ASSERT_EQ(f_mount(&d.fs), FR_OK);
    // The limit is set against the running write count, so the next write fails. The volume is
    // mounted by now, so the error comes from f_mkdir's own work.
    d.fail_writes_after = d.writes;
    EXPECT_EQ(f_mkdir(&d.fs, "/d"), FR_DISK_ERR);
    // A zeroed FATFS has no device functions, which is reported differently from a null FATFS
    // pointer.
    FATFS bare{};
    EXPECT_EQ(f_mount(&bare), FR_NOT_ENABLED);
    EXPECT_EQ(f_mount(nullptr), FR_INVALID_DRIVE);
    // Readable, but without a boot sector, so the error concerns the contents and not the device.
    RamDisk blank(4096);
    EXPECT_EQ(f_mount(&blank.fs), FR_NO_FILESYSTEM);
}

// One boot-sector field smashed: the volume must be refused, not guessed at.
struct BpbCase {
    const char *name;
    UINT offset;
    UINT size;
    DWORD value;
};

TEST(FatVolume, InconsistentBootSectorsAreNotMounted) {
    // 20 root entries of 32 bytes make 640 bytes, which is not a whole number of sectors. Two FAT
    // sectors hold 1024 * 2 / 3 = 682 entries of 12 bits, far too few for the clusters of this
    // volume. 8000 sectors are more than the 4096 of the device.
    const BpbCase cases[] = {
        {"sector size 1024", 11, 2, 1024}, {"three sectors per cluster", 13, 1, 3},
        {"no sectors per cluster", 13, 1, 0}, {"no reserved sectors", 14, 2, 0},
        {"no FATs", 16, 1, 0},              {"three FATs", 16, 1, 3},
        {"root entries not whole sectors", 17, 2, 20}, {"no root entries on FAT12", 17, 2, 0},
        {"no sectors", 19, 2, 0},           {"more sectors than the device", 19, 2, 8000},
        {"FAT too small for the clusters", 22, 2, 2}, {"no FAT", 22, 2, 0},
        {"bad jump", 0, 1, 0x00},
    };
    for (const BpbCase &c : cases) {
        RamDisk d(4096);
        ASSERT_EQ(d.format(FM_FAT | FM_SFD), FR_OK);
        // Low byte first, as boot sector fields are stored: 1024 becomes 0x00 at offset 11 and
        // 0x04 at offset 12.
        for (UINT i = 0; i < c.size; i++) d.sector(0)[c.offset + i] = static_cast<BYTE>(c.value >> (8 * i));
        d.attach();
        EXPECT_EQ(f_mount(&d.fs), FR_NO_FILESYSTEM) << c.name;
        // File operations mount the volume by themselves when needed and must meet the same
        // refusal.
        EXPECT_EQ(d.put("/x", "y"), FR_NO_FILESYSTEM) << c.name;
    }
    RamDisk d(140000);
    ASSERT_EQ(d.format(FM_FAT32 | FM_SFD), FR_OK);
    DWORD root = 0x0FFFFFF0;
    // Offset 44 holds the first cluster of the FAT32 root directory. The number is far beyond the
    // last cluster that 140000 sectors can have.
    std::memcpy(d.sector(0) + 44, &root, 4);
    d.attach();
    EXPECT_EQ(f_mount(&d.fs), FR_NO_FILESYSTEM);
}

// Whether an unmountable area may be formatted: only when nothing of a
// volume is left there.
TEST(FatVolume, AreaIsBlankOnlyWithoutAnyTraceOfAVolume) {
    struct AreaCase {
        const char *name;
        BYTE fmt;
        LBA_t sectors;
        BYTE part;
        std::function<void(RamDisk &)> change;  // after formatting, or on a blank disk when fmt is 0
        bool blank;
    };
    // Makes a change that fills one sector with a byte value. The inner lambda copies `first` and
    // `v`, which no longer exist when it runs.
    auto fill = [](LBA_t first, BYTE v) { return [=](RamDisk &d) { std::memset(d.sector(first), v, FF_SS); }; };
    // Where only the boot sector is lost, the FATs and the root directory are still on the device.
    // Such an area must not count as blank, or formatting it would destroy files that could still
    // be recovered.
    const AreaCase cases[] = {
        {"erased device", 0, 4096, 0, [](RamDisk &d) { std::fill(d.data.begin(), d.data.end(), 0xFF); }, true},
        {"zeroed device", 0, 4096, 0, [](RamDisk &) {}, true},
        {"noise", 0, 4096, 0,
         [](RamDisk &d) {
             // A fixed seed gives the same noise in each run. The top byte is used because the low
             // bits of such a generator repeat after a few steps.
             uint32_t x = 7;
             for (BYTE &b : d.data) b = static_cast<BYTE>((x = x * 1103515245u + 12345u) >> 24);
         },
         true},
        {"sound FAT12 volume", FM_FAT | FM_SFD, 4096, 0, [](RamDisk &) {}, false},
        {"no sectors per cluster", FM_FAT | FM_SFD, 4096, 0, [](RamDisk &d) { d.sector(0)[13] = 0; }, false},
        {"boot sector erased", FM_FAT | FM_SFD, 4096, 0, fill(0, 0xFF), false},
        {"boot sector zeroed, FAT16", FM_FAT | FM_SFD, 65536, 0, fill(0, 0), false},
        {"boot sector zeroed, FAT32", FM_FAT32 | FM_SFD, 140000, 0, fill(0, 0), false},
        {"partition's boot sector erased", FM_ANY, 20000, 1,
         [](RamDisk &d) {
             LBA_t start;
             std::memcpy(&start, d.sector(0) + 446 + 8, 4);
             // A start of zero would make the next line erase the partition table instead of the
             // boot sector.
             ASSERT_NE(start, 0u);
             std::memset(d.sector(start), 0xFF, FF_SS);
         },
         false},
    };
    for (const AreaCase &c : cases) {
        RamDisk d(c.sectors);
        if (c.fmt) {
            ASSERT_EQ(d.format(c.fmt), FR_OK) << c.name;
        }
        c.change(d);
        d.attach(c.part);
        const unsigned writes = d.writes;
        // Preset to the wrong answer, so that a call that does not set it fails the check.
        bool blank = !c.blank;
        ASSERT_EQ(ff_area_blank(&d.fs, &blank), FR_OK) << c.name;
        EXPECT_EQ(blank, c.blank) << c.name;
        EXPECT_EQ(d.writes, writes) << c.name << ": probing wrote";
    }
    RamDisk d(4096);
    bool blank = false;
    // A device that cannot be read must give an error and not an answer, since nothing is known
    // about its contents.
    d.fail_reads_after = 0;
    EXPECT_EQ(ff_area_blank(&d.fs, &blank), FR_DISK_ERR);
    EXPECT_EQ(ff_area_blank(&d.fs, nullptr), FR_INVALID_PARAMETER);
}

TEST(FatVolume, WindowRefreshTakesTheHostsSector) {
    RamDisk d(4096);
    ASSERT_EQ(d.format(FM_FAT | FM_SFD), FR_OK);
    ASSERT_EQ(d.put("/f", "old"), FR_OK);
    ASSERT_EQ(d.get("/f"), "old");
    LBA_t held = d.fs.winsect;
    // All ones means that the window holds no sector, and then there would be nothing to refresh.
    ASSERT_NE(held, 0xFFFFFFFFu);
    // The host writes three sectors, the window's among them.
    std::vector<BYTE> data(3 * FF_SS, 0xAB);
    // Changes the device without the engine's knowledge. Starting one sector early makes the held
    // sector the middle one of the three.
    std::memcpy(d.sector(held - 1), data.data(), data.size());
    ff_window_refresh(&d.fs, data.data(), held - 1, 3);
    EXPECT_EQ(d.fs.win[0], 0xAB);
    // A window marked as changed would be written back to the device later on.
    EXPECT_EQ(d.fs.wflag, 0);
}

}  // namespace

// The FAT engine's volume layer: the one-sector window, mounting (boot-sector
// checks and partition tables), the FAT table and cluster chains, free space.
//
// Every value taken from the disk is checked here before it steers anything:
// a boot sector whose fields disagree is "no file system", and a chain link
// that is free, bad or out of range is FR_INT_ERR, so callers can walk chains
// without their own checks.

#include "lib/oxfat/fat_internal.h"

namespace oxfat {

// Copies and fills byte by byte from the low end. f_getcwd depends on that order when it shifts
// text down within one buffer.
void mem_set(void *dst, BYTE v, UINT n) {
    BYTE *d = static_cast<BYTE *>(dst);
    while (n--) *d++ = v;
}

void mem_copy(void *dst, const void *src, UINT n) {
    BYTE *d = static_cast<BYTE *>(dst);
    const BYTE *s = static_cast<const BYTE *>(src);
    while (n--) *d++ = *s++;
}

bool mem_equal(const void *a, const void *b, UINT n) {
    const BYTE *x = static_cast<const BYTE *>(a);
    const BYTE *y = static_cast<const BYTE *>(b);
    while (n--) {
        if (*x++ != *y++) return false;
    }
    return true;
}

FRESULT disk_result(DRESULT r, bool writing) {
    switch (r) {
        case RES_OK: return FR_OK;
        // Write protection is a meaningful answer to a write; from a read it is treated as a plain
        // device error.
        case RES_WRPRT: return writing ? FR_WRITE_PROTECTED : FR_DISK_ERR;
        case RES_NOTRDY: return FR_NOT_READY;
        default: return FR_DISK_ERR;
    }
}

static FRESULT write_sector(FATFS *fs, const BYTE *buf, LBA_t sect) {
    return disk_result(fs->diskio->disk_write(fs->drv, buf, sect, 1), true);
}

// Writes the window back if it was changed. Code that edits fs->win has to set wflag, or the
// change is dropped when the window moves.
FRESULT sync_window(FATFS *fs) {
    if (!fs->wflag) return FR_OK;
    FRESULT res = write_sector(fs, fs->win, fs->winsect);
    if (res != FR_OK) return res;
    fs->wflag = 0;
    // The second FAT mirrors the first sector for sector.
    if (fs->n_fats == 2 && fs->winsect - fs->fatbase < fs->fsize) {
        res = write_sector(fs, fs->win, fs->winsect + fs->fsize);
    }
    return res;
}

FRESULT move_window(FATFS *fs, LBA_t sect) {
    if (sect == fs->winsect) return FR_OK;
    // Pending changes go out before the buffer is reused. If that write fails, the window stays on
    // its old sector, still marked as changed.
    FRESULT res = sync_window(fs);
    if (res != FR_OK) return res;
    if (fs->diskio->disk_read(fs->drv, fs->win, sect, 1) != RES_OK) {
        fs->winsect = UNKNOWN;  // the window's content is undefined now
        return FR_DISK_ERR;
    }
    fs->winsect = sect;
    return FR_OK;
}

DWORD fattime(const FATFS *fs) {
    if (fs->diskio->get_fattime) return fs->diskio->get_fattime();
    return 0x00210000;  // 1980-01-01 00:00:00
}

static DSTATUS disk_status(FATFS *fs, BYTE cmd) {
    DSTATUS st = 0;
    // A device that cannot answer counts as not initialised, so callers report FR_NOT_READY.
    if (fs->diskio->disk_ioctl(fs->drv, cmd, &st) != RES_OK) return STA_NOINIT;
    return st;
}

FRESULT check_writable(FATFS *fs) {
    DSTATUS st = disk_status(fs, FF_IOCTL_STATUS);
    if (st & STA_NOINIT) return FR_NOT_READY;
    if (st & STA_PROTECT) return FR_WRITE_PROTECTED;
    return FR_OK;
}

FRESULT validate(const FFOBJID *obj) {
    // The id ties an object to one mount. After a remount fs->id differs, so files and directories
    // opened earlier are refused even though fs is the same.
    if (!obj || !obj->fs || !obj->fs->fs_type || obj->id != obj->fs->id) return FR_INVALID_OBJECT;
    return FR_OK;
}

// The free-space record of FAT32 is rebuilt from scratch in the window.
static FRESULT write_fsinfo(FATFS *fs) {
    FRESULT res = sync_window(fs);
    if (res != FR_OK) return res;
    mem_set(fs->win, 0, FF_SS);
    st32(fs->win + 0, 0x41615252);
    st32(fs->win + 484, 0x61417272);
    st32(fs->win + 488, fs->free_clst);
    st32(fs->win + 492, fs->last_clst);
    st32(fs->win + 508, 0xAA550000);
    // The window now holds this sector's new content, so winsect must say so. fsi_flag is cleared
    // only after a successful write, which lets a later sync try again.
    fs->winsect = fs->fsi_sector;
    res = write_sector(fs, fs->win, fs->fsi_sector);
    if (res == FR_OK) fs->fsi_flag = 0;
    return res;
}

FRESULT sync_fs(FATFS *fs) {
    // The order matters: changed data first, then the free-space record, which reuses the window,
    // and last the request that the device flush its own cache.
    FRESULT res = sync_window(fs);
    if (res == FR_OK && fs->fs_type == FS_FAT32 && fs->fsi_flag && fs->fsi_sector) {
        res = write_fsinfo(fs);
    }
    if (res == FR_OK && fs->diskio->disk_ioctl(fs->drv, CTRL_SYNC, nullptr) != RES_OK) {
        res = FR_DISK_ERR;
    }
    return res;
}

// ---- mounting ----

enum BootKind { BOOT_FAT, BOOT_OTHER, BOOT_INVALID, BOOT_DISK_ERR };

static bool power_of_two(UINT v) { return v && !(v & (v - 1)); }

static BootKind check_fs(FATFS *fs, LBA_t sect) {
    // Forgets the window without writing it, and forces a real read even if the same sector was
    // loaded before.
    fs->wflag = 0;
    fs->winsect = UNKNOWN;
    if (move_window(fs, sect) != FR_OK) return BOOT_DISK_ERR;
    const BYTE *w = fs->win;
    bool sig = ld16(w + 510) == 0xAA55;
    bool jump = w[0] == 0xEB || w[0] == 0xE9;
    // The fields tested here are those that later arithmetic needs: a non-zero cluster size to
    // divide by, a reserved area, and one or two FATs, which is what sync_window() can mirror.
    if (jump && ld16(w + 11) == FF_SS && power_of_two(w[13]) && ld16(w + 14) != 0 &&
        (w[16] == 1 || w[16] == 2)) {
        return BOOT_FAT;
    }
    return sig ? BOOT_OTHER : BOOT_INVALID;
}

// The first sector of the volume, by fs->part.
static FRESULT find_volume(FATFS *fs, LBA_t *base) {
    BootKind k = check_fs(fs, 0);
    if (k == BOOT_DISK_ERR) return FR_DISK_ERR;
    // A FAT boot sector in sector 0 means a device without a partition table. It is accepted only
    // if no particular partition was asked for.
    if (fs->part == 0 && k == BOOT_FAT) {
        *base = 0;
        return FR_OK;
    }
    if (k != BOOT_OTHER) return FR_NO_FILESYSTEM;
    if (fs->part > 4) return FR_INVALID_DRIVE;
    // All four starts are copied out before any is tried, since check_fs() replaces the table in
    // the window.
    LBA_t starts[4];
    for (UINT i = 0; i < 4; i++) {
        const BYTE *e = fs->win + 446 + 16 * i;
        starts[i] = e[4] ? ld32(e + 8) : 0;
    }
    // Partition n is the range n-1 to n, a single pass; 0 tries all four in table order and takes
    // the first that holds a FAT volume.
    UINT first = fs->part ? fs->part - 1 : 0;
    UINT last = fs->part ? fs->part : 4;
    for (UINT i = first; i < last; i++) {
        if (!starts[i]) continue;
        // A partition that cannot be read (a table pointing past the end of
        // the device) is not a FAT volume.
        if (check_fs(fs, starts[i]) == BOOT_FAT) {
            *base = starts[i];
            return FR_OK;
        }
    }
    return FR_NO_FILESYSTEM;
}

static DWORD fat_bytes(BYTE type, DWORD n_fatent) {
    // A FAT12 entry takes one and a half bytes, rounded up: 5 entries need (15 + 1) / 2 = 8 bytes.
    if (type == FS_FAT12) return (n_fatent * 3 + 1) / 2;
    return n_fatent * (type == FS_FAT16 ? 2 : 4);
}

// The boot sector is in the window; its fields are checked against each other
// and against the device.
static FRESULT parse_bpb(FATFS *fs, LBA_t base) {
    const BYTE *w = fs->win;
    UINT csize = w[13];
    UINT rsvd = ld16(w + 14);
    UINT nfats = w[16];
    UINT rootent = ld16(w + 17);
    DWORD fasize = ld16(w + 22) ? ld16(w + 22) : ld32(w + 36);
    DWORD totsec = ld16(w + 19) ? ld16(w + 19) : ld32(w + 32);
    if (!fasize || !totsec || rootent % (FF_SS / SZDIRE)) return FR_NO_FILESYSTEM;
    // Example with 512-byte sectors: 1 reserved sector, two FATs of 9 and 224 root entries give 1
    // + 18 + 14 = 33. With 2880 sectors in total and one per cluster, 2847 clusters remain, which
    // is FAT12. The 64-bit sum keeps a huge FAT size from wrapping.
    uint64_t sysect = rsvd + static_cast<uint64_t>(fasize) * nfats + rootent / (FF_SS / SZDIRE);
    if (sysect >= totsec) return FR_NO_FILESYSTEM;
    DWORD nclst = static_cast<DWORD>((totsec - sysect) / csize);
    if (!nclst || nclst > 0x0FFFFFF5) return FR_NO_FILESYSTEM;
    BYTE type = nclst <= 4084 ? FS_FAT12 : nclst <= 65524 ? FS_FAT16 : FS_FAT32;
    // FAT32 keeps its root directory in a cluster chain and must state no fixed root entries; the
    // other types must state some.
    if ((type == FS_FAT32) != (rootent == 0)) return FR_NO_FILESYSTEM;
    if (type == FS_FAT32 && (ld16(w + 22) || ld16(w + 42))) return FR_NO_FILESYSTEM;
    DWORD n_fatent = nclst + 2;
    // The FAT must have room for each cluster plus the two reserved entries; otherwise lookups for
    // high clusters would read beyond it.
    if ((fat_bytes(type, n_fatent) + FF_SS - 1) / FF_SS > fasize) return FR_NO_FILESYSTEM;
    LBA_t count = 0;
    // Comparing against count - base avoids an overflow in base + totsec. If the device does not
    // report its size, this check is skipped.
    if (fs->diskio->disk_ioctl(fs->drv, GET_SECTOR_COUNT, &count) == RES_OK &&
        (base > count || totsec > count - base)) {
        return FR_NO_FILESYSTEM;  // the volume reaches past the end of the device
    }
    fs->fs_type = type;
    fs->csize = static_cast<WORD>(csize);
    fs->n_fats = static_cast<BYTE>(nfats);
    fs->n_rootdir = static_cast<WORD>(rootent);
    fs->n_fatent = n_fatent;
    fs->fsize = fasize;
    fs->volbase = base;
    fs->fatbase = base + rsvd;
    fs->database = base + static_cast<LBA_t>(sysect);
    fs->fsi_sector = 0;
    if (type == FS_FAT32) {
        // dirbase has two meanings: the root's first cluster on FAT32, and the root's first sector
        // on FAT12 and FAT16.
        fs->dirbase = ld32(w + 44);
        if (!valid_cluster(fs, fs->dirbase)) {
            // A non-zero fs_type means mounted, so it is taken back before the volume is refused.
            fs->fs_type = 0;
            return FR_NO_FILESYSTEM;
        }
        UINT fsi = ld16(w + 48);
        // The record has to lie inside the reserved area behind the boot sector. Otherwise
        // fsi_sector stays 0 and the record is neither read nor written.
        if (fsi >= 1 && fsi < rsvd) fs->fsi_sector = base + fsi;
    } else {
        fs->dirbase = fs->fatbase + fasize * nfats;
    }
    return FR_OK;
}

// The FAT32 free-space record gives the free count and the search hint when
// its signatures and values are sound.
static void read_fsinfo(FATFS *fs) {
    if (!fs->fsi_sector || move_window(fs, fs->fsi_sector) != FR_OK) return;
    const BYTE *w = fs->win;
    if (ld32(w) != 0x41615252 || ld32(w + 484) != 0x61417272 || ld32(w + 508) != 0xAA550000) return;
    DWORD nfree = ld32(w + 488);
    DWORD next = ld32(w + 492);
    // The count and the hint are judged separately. One that is out of range stays UNKNOWN, and a
    // failed read does not stop the mount.
    if (nfree <= fs->n_fatent - 2) fs->free_clst = nfree;
    if (valid_cluster(fs, next)) fs->last_clst = next;
}

static WORD next_mount_id = 0;

FRESULT mount_volume(FATFS *fs) {
    if (!fs) return FR_INVALID_DRIVE;
    // Operations call this each time they begin, so a mounted volume returns at once without
    // touching the device.
    if (fs->fs_type) return FR_OK;
    if (!fs->diskio || !fs->diskio->disk_read || !fs->diskio->disk_write || !fs->diskio->disk_ioctl) {
        return FR_NOT_ENABLED;
    }
    if (disk_status(fs, FF_IOCTL_INIT) & STA_NOINIT) return FR_NOT_READY;
    WORD ss = 0;
    // A device that does not answer the size query is accepted; one that reports another sector
    // size is not.
    if (fs->diskio->disk_ioctl(fs->drv, GET_SECTOR_SIZE, &ss) == RES_OK && ss != FF_SS) {
        return FR_DISK_ERR;
    }
    LBA_t base = 0;
    FRESULT res = find_volume(fs, &base);
    if (res == FR_OK) res = parse_bpb(fs, base);
    if (res != FR_OK) return res;
    fs->free_clst = UNKNOWN;
    fs->last_clst = UNKNOWN;
    fs->fsi_flag = 0;
    fs->cdir = 0;
    if (fs->fs_type == FS_FAT32) read_fsinfo(fs);
    // Id 0 is never used, so a zeroed FIL or FF_DIR never passes as open.
    if (++next_mount_id == 0) ++next_mount_id;
    fs->id = next_mount_id;
    return FR_OK;
}

// ---- the FAT ----

static FRESULT fat_byte(FATFS *fs, DWORD ofs, BYTE *out) {
    FRESULT res = move_window(fs, fs->fatbase + ofs / FF_SS);
    if (res == FR_OK) *out = fs->win[ofs % FF_SS];
    return res;
}

static FRESULT get_raw(FATFS *fs, DWORD c, DWORD *raw) {
    FRESULT res;
    if (fs->fs_type == FS_FAT12) {
        // Entry c starts at byte c * 3 / 2. Entry 341 starts at byte 511 and, with 512-byte
        // sectors, runs into the next one, so the two bytes are fetched separately.
        DWORD bc = c + c / 2;
        BYTE lo, hi;
        res = fat_byte(fs, bc, &lo);
        if (res == FR_OK) res = fat_byte(fs, bc + 1, &hi);
        if (res != FR_OK) return res;
        DWORD v = lo | (static_cast<DWORD>(hi) << 8);
        *raw = (c & 1) ? v >> 4 : v & 0xFFF;
        return FR_OK;
    }
    UINT width = fs->fs_type == FS_FAT16 ? 2 : 4;
    res = move_window(fs, fs->fatbase + c * width / FF_SS);
    if (res != FR_OK) return res;
    const BYTE *p = fs->win + c * width % FF_SS;
    *raw = width == 2 ? ld16(p) : ld32(p) & 0x0FFFFFFF;
    return FR_OK;
}

FRESULT get_fat(FATFS *fs, DWORD c, DWORD *val) {
    if (!valid_cluster(fs, c)) return FR_INT_ERR;
    DWORD raw;
    FRESULT res = get_raw(fs, c, &raw);
    if (res != FR_OK) return res;
    DWORD eoc = fs->fs_type == FS_FAT12 ? 0xFF8 : fs->fs_type == FS_FAT16 ? 0xFFF8 : 0x0FFFFFF8;
    // The three types are reduced to one set of answers: UNKNOWN for the end of a chain, 0 for
    // free, 1 for bad or out of range, else the next cluster.
    if (raw >= eoc) *val = UNKNOWN;
    else if (raw == 0) *val = 0;
    else if (!valid_cluster(fs, raw)) *val = 1;
    else *val = raw;
    return FR_OK;
}

FRESULT put_fat(FATFS *fs, DWORD c, DWORD val) {
    if (!valid_cluster(fs, c)) return FR_INT_ERR;
    FRESULT res;
    if (fs->fs_type == FS_FAT12) {
        val &= 0xFFF;
        DWORD bc = c + c / 2;
        for (UINT i = 0; i < 2; i++, bc++) {
            res = move_window(fs, fs->fatbase + bc / FF_SS);
            if (res != FR_OK) return res;
            BYTE *p = fs->win + bc % FF_SS;
            // Two entries share one byte, so the neighbour's half is kept. Storing 0xABC in entry
            // 3 puts 0xC in the high half of byte 4 and 0xAB in byte 5; in entry 2 it puts 0xBC in
            // byte 3 and 0xA in the low half of byte 4.
            if (c & 1) *p = i == 0 ? static_cast<BYTE>((*p & 0x0F) | (val << 4)) : static_cast<BYTE>(val >> 4);
            else *p = i == 0 ? static_cast<BYTE>(val) : static_cast<BYTE>((*p & 0xF0) | (val >> 8));
            fs->wflag = 1;
        }
        return FR_OK;
    }
    UINT width = fs->fs_type == FS_FAT16 ? 2 : 4;
    res = move_window(fs, fs->fatbase + c * width / FF_SS);
    if (res != FR_OK) return res;
    BYTE *p = fs->win + c * width % FF_SS;
    if (width == 2) st16(p, static_cast<WORD>(val));
    else st32(p, (ld32(p) & 0xF0000000) | (val & 0x0FFFFFFF));
    fs->wflag = 1;
    return FR_OK;
}

FRESULT next_cluster(FATFS *fs, DWORD c, DWORD *next) {
    DWORD v;
    FRESULT res = get_fat(fs, c, &v);
    if (res != FR_OK) return res;
    // A cluster inside a chain must not link to a free or bad one. The end of the chain is no
    // error and reaches the caller as UNKNOWN.
    if (v == 0 || v == 1) return FR_INT_ERR;
    *next = v;
    return FR_OK;
}

void change_free(FATFS *fs, int delta) {
    if (fs->free_clst != UNKNOWN) {
        DWORD v = fs->free_clst + static_cast<DWORD>(delta);
        // A count that leaves the possible range was wrong to begin with: taking 1 from 0 wraps to
        // a huge value. It becomes UNKNOWN, and f_getfree() counts afresh.
        fs->free_clst = v <= fs->n_fatent - 2 ? v : UNKNOWN;
    }
    fs->fsi_flag = 1;
}

FRESULT remove_chain(FATFS *fs, DWORD c, DWORD prev) {
    if (!valid_cluster(fs, c)) return FR_INT_ERR;
    FRESULT res;
    // When a chain is cut in the middle, the part that stays is ended first, so it does not lead
    // into freed clusters if a later step fails.
    if (prev) {
        res = put_fat(fs, prev, 0x0FFFFFFF);
        if (res != FR_OK) return res;
    }
    // Each step frees one cluster, so a cycle runs into a freed link and stops.
    for (DWORD n = 0; n < fs->n_fatent; n++) {
        // The link is read before the entry is cleared, since clearing it destroys the way to the
        // rest of the chain.
        DWORD next;
        res = get_fat(fs, c, &next);
        if (res != FR_OK) return res;
        if (next == 0 || next == 1) return FR_INT_ERR;
        res = put_fat(fs, c, 0);
        if (res != FR_OK) return res;
        change_free(fs, 1);
        if (next == UNKNOWN) return FR_OK;
        c = next;
    }
    return FR_INT_ERR;
}

FRESULT create_chain(FATFS *fs, DWORD c, DWORD *out) {
    *out = 0;
    FRESULT res;
    if (c) {
        DWORD next;
        res = get_fat(fs, c, &next);
        if (res != FR_OK) return res;
        if (next == 0 || next == 1) return FR_INT_ERR;
        // The chain already continues, so its next cluster is returned and nothing is allocated.
        if (next != UNKNOWN) {
            *out = next;
            return FR_OK;
        }
    }
    // No shortcut on a free count of 0: a count read from the disk is only a
    // hint, and a stale one must not make a volume with room look full.
    DWORD span = fs->n_fatent - 2;
    DWORD start = valid_cluster(fs, fs->last_clst) ? fs->last_clst - 2 : 0;
    for (DWORD i = 1; i <= span; i++) {
        // Searches from the cluster after the last allocation and wraps round. With 8 clusters (2
        // to 9) and last_clst 9, start is 7 and the first candidate is 2 + 8 % 8 = 2; cluster 9
        // itself comes last.
        DWORD cand = 2 + (start + i) % span;
        DWORD v;
        res = get_fat(fs, cand, &v);
        if (res != FR_OK) return res;
        if (v != 0) continue;
        // The new cluster is marked as an end before the old tail links to it. If the second step
        // fails, one cluster is lost but the existing chain stays intact.
        res = put_fat(fs, cand, 0x0FFFFFFF);
        if (res == FR_OK && c) res = put_fat(fs, c, cand);
        if (res != FR_OK) return res;
        fs->last_clst = cand;
        change_free(fs, -1);
        *out = cand;
        return FR_OK;
    }
    // The whole FAT was searched, so 0 is now a proven count. A full volume is FR_OK with *out
    // left at 0, which callers must test.
    fs->free_clst = 0;
    return FR_OK;
}

FRESULT zero_cluster(FATFS *fs, DWORD c) {
    // The window serves as the zero buffer, so pending changes have to be written before it is
    // cleared.
    FRESULT res = sync_window(fs);
    if (res != FR_OK) return res;
    LBA_t sect = clst2sect(fs, c);
    mem_set(fs->win, 0, FF_SS);
    // The window holds the zeroed first sector afterwards, so the caller can
    // fill in entries without reading it back.
    for (UINT i = fs->csize; i-- > 0;) {
        // Counting down makes the cluster's first sector the last one written, and so the one the
        // window ends up describing.
        fs->winsect = sect + i;
        res = write_sector(fs, fs->win, sect + i);
        if (res != FR_OK) {
            fs->winsect = UNKNOWN;
            return res;
        }
    }
    return FR_OK;
}

}  // namespace oxfat

using namespace oxfat;

FRESULT f_mount(FATFS *fs) {
    if (!fs) return FR_INVALID_DRIVE;
    // Drops the old state without writing it, so the volume is read anew even if it was mounted,
    // and objects opened before become invalid through the new id.
    fs->fs_type = 0;
    fs->wflag = 0;
    fs->winsect = UNKNOWN;
    return mount_volume(fs);
}

FRESULT f_umount(FATFS *fs) {
    if (!fs) return FR_INVALID_DRIVE;
    FRESULT res = FR_OK;
    if (fs->fs_type) res = sync_fs(fs);
    // The volume counts as unmounted even if the sync failed; the result tells the caller about
    // the loss.
    fs->fs_type = 0;
    return res;
}

FRESULT f_getfree(FATFS *fs, DWORD *nclst) {
    FRESULT res = mount_volume(fs);
    if (res != FR_OK) return res;
    // An unknown count is found by reading the whole FAT once. It is then kept in memory, and the
    // flag has the next sync store it on FAT32.
    if (fs->free_clst == UNKNOWN) {
        DWORD n = 0;
        for (DWORD c = 2; c < fs->n_fatent; c++) {
            DWORD v;
            res = get_fat(fs, c, &v);
            if (res != FR_OK) return res;
            if (v == 0) n++;
        }
        fs->free_clst = n;
        fs->fsi_flag = 1;
    }
    *nclst = fs->free_clst;
    return FR_OK;
}

// ---- blank areas ----

namespace oxfat {

// Reserved sectors, FATs and a root directory of the volumes the engine
// makes, and of common ones, start within this many sectors of the volume.
constexpr LBA_t PROBE_SECTORS = 128;

// The first sector of a FAT: a media byte, then entry 1's end-of-chain
// bits. Erased flash (all 0xFF) is not a FAT: free entries are zero.
static bool starts_like_fat(const BYTE *w) {
    if (w[0] != 0xF0 && w[0] < 0xF8) return false;
    if (w[1] != 0xFF || w[2] != 0xFF) return false;
    for (UINT i = 3; i < FF_SS; i++) {
        if (w[i] != 0xFF) return true;
    }
    return false;
}

// The window holds probe data, never a sector the engine may trust.
static bool read_probe(FATFS *fs, LBA_t sect) {
    fs->winsect = UNKNOWN;
    return fs->diskio->disk_read(fs->drv, fs->win, sect, 1) == RES_OK;
}

// The volume's first sector: the partition's start when fs->part names an
// entry of a partition table at sector 0, else sector 0.
static FRESULT probe_base(FATFS *fs, LBA_t *base) {
    *base = 0;
    if (!read_probe(fs, 0)) return FR_DISK_ERR;
    if (fs->part == 0 || fs->part > 4 || ld16(fs->win + 510) != 0xAA55) return FR_OK;
    const BYTE *e = fs->win + 446 + 16 * (fs->part - 1);
    if (e[4]) *base = ld32(e + 8);
    return FR_OK;
}

}  // namespace oxfat

FRESULT ff_area_blank(FATFS *fs, bool *blank) {
    if (!fs || !blank) return FR_INVALID_PARAMETER;
    if (!fs->diskio || !fs->diskio->disk_read || !fs->diskio->disk_ioctl) return FR_NOT_ENABLED;
    fs->fs_type = 0;
    fs->wflag = 0;
    LBA_t count = 0;
    if (fs->diskio->disk_ioctl(fs->drv, GET_SECTOR_COUNT, &count) != RES_OK) return FR_DISK_ERR;
    LBA_t base = 0;
    FRESULT res = probe_base(fs, &base);
    if (res != FR_OK) return res;
    *blank = true;
    for (LBA_t i = 0; i < PROBE_SECTORS && base < count && i < count - base; i++) {
        if (!read_probe(fs, base + i)) return FR_DISK_ERR;
        if ((i == 0 && ld16(fs->win + 510) == 0xAA55) || starts_like_fat(fs->win)) {
            *blank = false;
            break;
        }
    }
    return FR_OK;
}

void ff_window_refresh(FATFS *fs, const BYTE *data, LBA_t start, UINT count) {
    if (!fs || !fs->fs_type || !count) return;
    // Unsigned arithmetic again: a window sector before start wraps and fails. If the window lies
    // inside the written range it takes the new data, and a pending change of its own is dropped
    // so it cannot overwrite them.
    if (fs->winsect != UNKNOWN && fs->winsect - start < count) {
        mem_copy(fs->win, data + (fs->winsect - start) * FF_SS, FF_SS);
        fs->wflag = 0;
    }
    // The host may have allocated or freed clusters: count free space again.
    LBA_t fat_end = fs->fatbase + fs->fsize * fs->n_fats;
    // True if the written range overlaps any FAT copy; writes elsewhere keep the known count.
    if (start < fat_end && start + count > fs->fatbase) fs->free_clst = UNKNOWN;
}

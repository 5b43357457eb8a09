// Formatting: f_mkfs lays out a FAT12, FAT16 or FAT32 volume on the device,
// the whole device, a new single-partition table, or an existing partition.
//
// Type rule: the type follows from the cluster count exactly as mounting
// classifies it (up to 4084 clusters FAT12, up to 65524 FAT16, else FAT32),
// so a layout whose count would fall on the other side of a limit is not
// used. With FM_ANY, FAT32 is chosen from 512 MiB up; the cluster size is the
// smallest that keeps FAT12/16 within its limit, and for FAT32 grows with
// the volume.

#include "lib/oxfat/fat_internal.h"

using namespace oxfat;

namespace {

struct Layout {
    BYTE type;
    UINT au;        // sectors per cluster
    UINT rsvd;      // reserved sectors (boot sector first)
    DWORD fatsz;    // sectors per FAT
    UINT rootsecs;  // FAT12/16 root directory sectors
    DWORD n_clst;
};

struct Params {
    BYTE fmt;
    UINT n_fat;
    UINT n_root;
    UINT align;
    UINT au;        // 0: automatic
    LBA_t b_vol;
    LBA_t sz_vol;
};

DWORD fat_sectors(BYTE type, DWORD n_fatent) {
    DWORD bytes = type == FS_FAT12 ? (n_fatent * 3 + 1) / 2 : n_fatent * (type == FS_FAT16 ? 2 : 4);
    return (bytes + FF_SS - 1) / FF_SS;
}

// Lays out `type` with clusters of `au` sectors; false when the volume is too
// small or the count does not belong to the type.
bool layout(const Params &p, BYTE type, UINT au, Layout *l) {
    l->type = type;
    l->au = au;
    l->rootsecs = type == FS_FAT32 ? 0 : p.n_root * SZDIRE / FF_SS;
    DWORD fatsz = 1;
    for (;;) {
        UINT rsvd = type == FS_FAT32 ? 32 : 1;
        uint64_t data = rsvd + static_cast<uint64_t>(p.n_fat) * fatsz + l->rootsecs;
        if (p.align > 1) {
            UINT pad = static_cast<UINT>((p.align - (p.b_vol + data) % p.align) % p.align);
            rsvd += pad;
            data += pad;
        }
        if (data + au > p.sz_vol) return false;
        DWORD n = static_cast<DWORD>((p.sz_vol - data) / au);
        DWORD need = fat_sectors(type, n + 2);
        if (need <= fatsz) {
            l->rsvd = rsvd;
            l->fatsz = fatsz;
            l->n_clst = n;
            break;
        }
        fatsz = need;
    }
    DWORD n = l->n_clst;
    if (type == FS_FAT12) return n >= 1 && n <= 4084;
    if (type == FS_FAT16) return n >= 4085 && n <= 65524;
    return n >= 65525 && n <= 0x0FFFFFF5;
}

bool layout_fat(const Params &p, Layout *l) {
    for (UINT au = p.au ? p.au : 1; au <= 128; au *= 2) {
        if (layout(p, FS_FAT12, au, l) || layout(p, FS_FAT16, au, l)) return true;
        if (p.au) break;
    }
    return false;
}

bool layout_fat32(const Params &p, Layout *l) {
    if (p.au) return layout(p, FS_FAT32, p.au, l);
    LBA_t sz = p.sz_vol;
    UINT au = sz <= 532480 ? 1 : sz <= 16777216 ? 8 : sz <= 33554432 ? 16 : sz <= 67108864 ? 32 : 64;
    for (; au >= 1; au /= 2) {
        if (layout(p, FS_FAT32, au, l)) return true;
    }
    return false;
}

bool choose_layout(const Params &p, Layout *l) {
    bool fat = p.fmt & FM_FAT;
    bool fat32 = p.fmt & FM_FAT32;
    if (fat && fat32 && p.sz_vol >= 1048576 && layout_fat32(p, l)) return true;
    if (fat && layout_fat(p, l)) return true;
    return fat32 && layout_fat32(p, l);
}

struct Writer {
    FATFS *fs;
    BYTE *buf;
    UINT nsect;   // sectors the buffer holds
};

FRESULT put(const Writer &w, const BYTE *data, LBA_t sect, UINT count) {
    return disk_result(w.fs->diskio->disk_write(w.fs->drv, data, sect, count), true);
}

FRESULT zero_sectors(const Writer &w, LBA_t sect, DWORD count) {
    mem_set(w.buf, 0, w.nsect * FF_SS);
    while (count) {
        UINT n = count < w.nsect ? count : w.nsect;
        FRESULT res = put(w, w.buf, sect, n);
        if (res != FR_OK) return res;
        sect += n;
        count -= n;
    }
    return FR_OK;
}

void boot_sector(BYTE *b, const Params &p, const Layout &l, DWORD volid) {
    mem_set(b, 0, FF_SS);
    bool f32 = l.type == FS_FAT32;
    b[0] = 0xEB;
    b[1] = f32 ? 0x58 : 0x3C;
    b[2] = 0x90;
    mem_copy(b + 3, "TAVRIX  ", 8);
    st16(b + 11, FF_SS);
    b[13] = static_cast<BYTE>(l.au);
    st16(b + 14, static_cast<WORD>(l.rsvd));
    b[16] = static_cast<BYTE>(p.n_fat);
    st16(b + 17, static_cast<WORD>(f32 ? 0 : p.n_root));
    if (!f32 && p.sz_vol < 0x10000) st16(b + 19, static_cast<WORD>(p.sz_vol));
    else st32(b + 32, p.sz_vol);
    b[21] = 0xF8;  // fixed disk
    st16(b + 24, 63);
    st16(b + 26, 255);
    st32(b + 28, p.b_vol);
    UINT ext = 36;
    if (f32) {
        st32(b + 36, l.fatsz);
        st32(b + 44, 2);   // root directory cluster
        st16(b + 48, 1);   // free-space record sector
        st16(b + 50, 6);   // backup boot sector
        ext = 64;
    } else {
        st16(b + 22, static_cast<WORD>(l.fatsz));
    }
    b[ext] = 0x80;      // drive number
    b[ext + 2] = 0x29;  // extended boot signature
    st32(b + ext + 3, volid);
    mem_copy(b + ext + 7, "NO NAME    ", 11);
    mem_copy(b + ext + 18, l.type == FS_FAT12 ? "FAT12   " : l.type == FS_FAT16 ? "FAT16   " : "FAT32   ", 8);
    st16(b + 510, 0xAA55);
}

void fsinfo_sector(BYTE *b, const Layout &l) {
    mem_set(b, 0, FF_SS);
    st32(b + 0, 0x41615252);
    st32(b + 484, 0x61417272);
    st32(b + 488, l.n_clst - 1);  // the root directory holds one cluster
    st32(b + 492, 2);
    st32(b + 508, 0xAA550000);
}

// The first sector of each FAT: media entry, end-of-chain entry and, on
// FAT32, the root directory's one-cluster chain.
void fat_head(BYTE *b, BYTE type) {
    mem_set(b, 0, FF_SS);
    if (type == FS_FAT12) {
        st32(b, 0x00FFFFF8);
    } else if (type == FS_FAT16) {
        st32(b, 0xFFFFFFF8);
    } else {
        st32(b + 0, 0x0FFFFFF8);
        st32(b + 4, 0x0FFFFFFF);
        st32(b + 8, 0x0FFFFFFF);
    }
}

BYTE partition_type(const Layout &l, LBA_t sz) {
    if (l.type == FS_FAT12) return 0x01;
    if (l.type == FS_FAT16) return sz < 0x10000 ? 0x04 : 0x06;
    return 0x0C;
}

FRESULT write_mbr(const Writer &w, const Params &p, const Layout &l) {
    BYTE *b = w.buf;
    mem_set(b, 0, FF_SS);
    BYTE *e = b + 446;
    e[1] = 0xFE; e[2] = 0xFF; e[3] = 0xFF;  // CHS fields: use the LBA values
    e[4] = partition_type(l, p.sz_vol);
    e[5] = 0xFE; e[6] = 0xFF; e[7] = 0xFF;
    st32(e + 8, p.b_vol);
    st32(e + 12, p.sz_vol);
    st16(b + 510, 0xAA55);
    return put(w, b, 0, 1);
}

FRESULT write_volume(const Writer &w, const Params &p, const Layout &l, DWORD volid) {
    LBA_t base = p.b_vol;
    DWORD system = l.rsvd + p.n_fat * l.fatsz + l.rootsecs + (l.type == FS_FAT32 ? l.au : 0);
    FRESULT res = zero_sectors(w, base, system);
    if (res != FR_OK) return res;
    BYTE *b = w.buf;
    for (UINT i = 0; i < p.n_fat && res == FR_OK; i++) {
        fat_head(b, l.type);
        res = put(w, b, base + l.rsvd + i * l.fatsz, 1);
    }
    if (res == FR_OK && l.type == FS_FAT32) {
        fsinfo_sector(b, l);
        res = put(w, b, base + 1, 1);
        if (res == FR_OK) res = put(w, b, base + 7, 1);
        boot_sector(b, p, l, volid);
        if (res == FR_OK) res = put(w, b, base + 6, 1);
    }
    if (res != FR_OK) return res;
    // The boot sector goes last: until it is written no half-made volume mounts.
    boot_sector(b, p, l, volid);
    return put(w, b, base, 1);
}

// Where the volume goes: the partition fs->part names, the whole device, or
// a new partition behind a new table.
FRESULT place_volume(FATFS *fs, const Writer &w, Params *p, bool *new_table) {
    LBA_t count = 0;
    if (fs->diskio->disk_ioctl(fs->drv, GET_SECTOR_COUNT, &count) != RES_OK || count == 0) return FR_DISK_ERR;
    *new_table = false;
    if (fs->part) {
        if (fs->part > 4) return FR_INVALID_DRIVE;
        if (fs->diskio->disk_read(fs->drv, w.buf, 0, 1) != RES_OK) return FR_DISK_ERR;
        const BYTE *e = w.buf + 446 + 16 * (fs->part - 1);
        p->b_vol = ld32(e + 8);
        p->sz_vol = ld32(e + 12);
        if (ld16(w.buf + 510) != 0xAA55 || !e[4] || !p->b_vol || !p->sz_vol || p->b_vol >= count ||
            p->sz_vol > count - p->b_vol) {
            return FR_MKFS_ABORTED;
        }
    } else if (p->fmt & FM_SFD) {
        p->b_vol = 0;
        p->sz_vol = count;
    } else {
        p->b_vol = 63;
        if (count <= p->b_vol) return FR_MKFS_ABORTED;
        p->sz_vol = count - p->b_vol;
        *new_table = true;
    }
    return FR_OK;
}

FRESULT read_params(const MKFS_PARM *opt, Params *p) {
    p->fmt = opt && opt->fmt ? opt->fmt : FM_ANY;
    p->n_fat = opt && opt->n_fat ? opt->n_fat : 2;
    p->n_root = opt && opt->n_root ? opt->n_root : 512;
    p->align = opt ? opt->align : 0;
    DWORD au = opt ? opt->au_size : 0;
    if (!(p->fmt & (FM_FAT | FM_FAT32)) || p->n_fat > 2 || p->n_root % (FF_SS / SZDIRE) || p->n_root > 32768 ||
        p->align > 32768) {
        return FR_INVALID_PARAMETER;
    }
    if (au && (au < FF_SS || au > 0x10000 || (au & (au - 1)))) return FR_INVALID_PARAMETER;
    p->au = au / FF_SS;
    return FR_OK;
}

}  // namespace

FRESULT f_mkfs(FATFS *fs, const MKFS_PARM *opt, void *work, UINT len) {
    if (!fs) return FR_INVALID_DRIVE;
    if (!fs->diskio || !fs->diskio->disk_read || !fs->diskio->disk_write || !fs->diskio->disk_ioctl) {
        return FR_NOT_ENABLED;
    }
    Params p;
    FRESULT res = read_params(opt, &p);
    if (res != FR_OK) return res;
    DSTATUS st = 0;
    if (fs->diskio->disk_ioctl(fs->drv, FF_IOCTL_INIT, &st) != RES_OK || (st & STA_NOINIT)) return FR_NOT_READY;
    if (st & STA_PROTECT) return FR_WRITE_PROTECTED;
    // Formatting ends every use of the old volume (a refused one above leaves
    // it mounted).
    fs->fs_type = 0;
    fs->wflag = 0;
    fs->winsect = UNKNOWN;
    Writer w{fs, fs->win, 1};
    if (work && len >= FF_SS) {
        w.buf = static_cast<BYTE *>(work);
        w.nsect = len / FF_SS;
    }
    bool new_table;
    res = place_volume(fs, w, &p, &new_table);
    if (res != FR_OK) return res;
    Layout l;
    if (!choose_layout(p, &l)) return FR_MKFS_ABORTED;
    DWORD volid = fs->diskio->make_volid ? fs->diskio->make_volid() : fattime(fs) ^ 0x5A5AA5A5;
    if (new_table) res = write_mbr(w, p, l);
    if (res == FR_OK) res = write_volume(w, p, l, volid);
    if (res == FR_OK && fs->diskio->disk_ioctl(fs->drv, CTRL_SYNC, nullptr) != RES_OK) res = FR_DISK_ERR;
    return res;
}

// Directories in the FAT engine: walking entries, long-name sequences,
// lookup, creating and removing entries, following paths.
//
// A directory is the fixed root area of FAT12/16 (start cluster 0) or a
// cluster chain; start cluster 0 also names the FAT32 root. Offsets past
// MAX_DIR_BYTES end a walk, so a cyclic directory chain cannot hang it.

#include "lib/oxfat/fat_internal.h"

namespace oxfat {

// Long-name characters sit at these offsets of a long-name entry.
static constexpr BYTE lfn_offsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

// The start cluster is split over two 16-bit fields, and the high one counts only on FAT32: high
// 0x0001 and low 0x2345 give 0x00012345.
DWORD ld_clust(const FATFS *fs, const BYTE *entry) {
    DWORD c = ld16(entry + DIR_CLUS_LO);
    if (fs->fs_type == FS_FAT32) c |= static_cast<DWORD>(ld16(entry + DIR_CLUS_HI)) << 16;
    // Entries that point at the FAT32 root by number mean the root.
    if (fs->fs_type == FS_FAT32 && c == fs->dirbase) c = 0;
    return c;
}

// The inverse of ld_clust: the FAT32 root is stored as 0 although it has a real cluster number. On
// FAT12/16 the high field is left as it was. The window is not marked dirty here, so that is up to
// the caller.
void st_clust(const FATFS *fs, BYTE *entry, DWORD c) {
    if (fs->fs_type == FS_FAT32 && c == fs->dirbase) c = 0;
    st16(entry + DIR_CLUS_LO, static_cast<WORD>(c));
    if (fs->fs_type == FS_FAT32) st16(entry + DIR_CLUS_HI, static_cast<WORD>(c >> 16));
}

// Touches no disk and sets no position. Until dir_sdi succeeds, sect 0 makes dir_next and dir_read
// answer FR_NO_FILE.
void open_dir_obj(FF_DIR *dp, FATFS *fs, DWORD sclust) {
    dp->obj.fs = fs;
    dp->obj.id = fs->id;
    dp->obj.attr = AM_DIR;
    dp->obj.sclust = sclust;
    dp->obj.objsize = 0;
    dp->blk_ofs = UNKNOWN;
    dp->sect = 0;
}

static DWORD root_or(const FATFS *fs, DWORD c) {
    return c == 0 && fs->fs_type == FS_FAT32 ? fs->dirbase : c;
}

// Positions dp at byte offset ofs, which must be a multiple of the entry size, by walking the
// chain from its start. With 512-byte sectors and 4 sectors per cluster, ofs 5120 follows two
// links (5120 - 2 * 2048 = 1024) and lands on sector 2 of the third cluster. The fixed root has no
// chain, so its sector is computed directly and n_rootdir is the limit. dp's position changes only
// on success.
FRESULT dir_sdi(FF_DIR *dp, DWORD ofs) {
    FATFS *fs = dp->obj.fs;
    if (ofs >= MAX_DIR_BYTES || ofs % SZDIRE) return FR_INT_ERR;
    DWORD clst = root_or(fs, dp->obj.sclust);
    LBA_t sect;
    if (clst == 0) {
        if (ofs / SZDIRE >= fs->n_rootdir) return FR_INT_ERR;
        sect = fs->dirbase + ofs / FF_SS;
    } else {
        if (!valid_cluster(fs, clst)) return FR_INT_ERR;
        DWORD csz = static_cast<DWORD>(fs->csize) * FF_SS;
        DWORD rem = ofs;
        while (rem >= csz) {
            FRESULT res = next_cluster(fs, clst, &clst);
            if (res != FR_OK) return res;
            if (clst == UNKNOWN) return FR_INT_ERR;
            rem -= csz;
        }
        sect = clst2sect(fs, clst) + rem / FF_SS;
    }
    dp->dptr = ofs;
    dp->clust = clst;
    dp->sect = sect;
    return FR_OK;
}

// Advances one entry, and needs a new sector or cluster only at their boundaries: with 512-byte
// sectors and 4 per cluster, offset 2048 is sector 4, and 4 % 4 == 0 asks for the next cluster. At
// the end sect becomes 0, which marks the walk as finished. With stretch a chain grows by a
// cluster instead, but the fixed root cannot, hence FR_DENIED.
FRESULT dir_next(FF_DIR *dp, bool stretch) {
    FATFS *fs = dp->obj.fs;
    DWORD ofs = dp->dptr + SZDIRE;
    if (dp->sect == 0) return FR_NO_FILE;
    if (ofs >= MAX_DIR_BYTES) {
        dp->sect = 0;
        return stretch ? FR_DENIED : FR_NO_FILE;
    }
    if (ofs % FF_SS == 0) {
        dp->sect++;
        if (dp->clust == 0) {
            if (ofs / SZDIRE >= fs->n_rootdir) {
                dp->sect = 0;
                return stretch ? FR_DENIED : FR_NO_FILE;
            }
        } else if ((ofs / FF_SS) % fs->csize == 0) {
            DWORD next;
            FRESULT res = next_cluster(fs, dp->clust, &next);
            if (res != FR_OK) return res;
            if (next == UNKNOWN) {
                if (!stretch) {
                    dp->sect = 0;
                    return FR_NO_FILE;
                }
                res = create_chain(fs, dp->clust, &next);
                if (res != FR_OK) return res;
                if (next == 0) return FR_DENIED;  // the volume is full
                // Cleared before use because a first name byte of 0 ends a directory; stale data
                // would be read as entries.
                res = zero_cluster(fs, next);
                if (res != FR_OK) return res;
            }
            dp->clust = next;
            dp->sect = clst2sect(fs, next);
        }
    }
    dp->dptr = ofs;
    return FR_OK;
}

BYTE *dir_entry(FF_DIR *dp) { return dp->obj.fs->win + dp->dptr % FF_SS; }

static FRESULT load_entry(FF_DIR *dp, BYTE **e) {
    FRESULT res = move_window(dp->obj.fs, dp->sect);
    *e = dir_entry(dp);
    return res;
}

// Takes the characters of one long-name entry (order number ord, 1-based)
// into nb; false when the sequence is malformed.
static bool pick_lfn(NameBuf *nb, const BYTE *e, UINT ord, bool last) {
    // The last part is stored first on disk, so it fixes the length that the others are checked
    // against. For a 20-character name, entry 2 has base 13 and its terminator at k = 7, giving
    // len 20; the rest must be padding. A name of exactly 13 has no terminator, and len stays 1 *
    // 13.
    UINT base = (ord - 1) * 13;
    if (last) nb->len = ord * 13;
    for (UINT k = 0; k < 13; k++) {
        WCHAR c = ld16(e + lfn_offsets[k]);
        UINT i = base + k;
        if (i >= nb->len) {
            if (c != 0xFFFF && c != 0) return false;
            continue;
        }
        if (c == 0) {
            if (!last) return false;
            nb->len = i;
            continue;
        }
        if (i >= FF_MAX_LFN) return false;
        nb->lfn[i] = c;
    }
    return nb->len > 0 && nb->len <= FF_MAX_LFN;
}

// Scans from the current position, not the start, and stops on the next matching short entry with
// the window holding it. Long-name parts are collected on the way and must count down to 1 without
// a gap; anything else in between discards them. On success nb->len is 0 if there is no valid long
// name, and blk_ofs is the offset of the first long-name part, or UNKNOWN. To continue, callers
// step with dir_next first.
FRESULT dir_read(FF_DIR *dp, NameBuf *nb, bool vol) {
    NameBuf scratch;
    if (!nb) nb = &scratch;
    UINT expect = 0;   // the next long-name order number expected, 0 for none
    BYTE sum = 0;
    bool have_lfn = false;
    dp->blk_ofs = UNKNOWN;
    while (dp->sect) {
        BYTE *e;
        FRESULT res = load_entry(dp, &e);
        if (res != FR_OK) return res;
        BYTE b = e[DIR_NAME];
        BYTE a = e[DIR_ATTR] & AM_MASK;
        if (b == 0) {
            dp->sect = 0;
            return FR_NO_FILE;
        }
        if (b == DDEM) {
            expect = 0;
            have_lfn = false;
        } else if (a == AM_LFN) {
            UINT ord = b & 0x3F;
            if (b & LLEF) {
                expect = ord;
                sum = e[13];
                dp->blk_ofs = dp->dptr;
            }
            if (ord == 0 || ord > 20 || ord != expect || e[13] != sum || !pick_lfn(nb, e, ord, b & LLEF)) {
                expect = 0;
                have_lfn = false;
            } else {
                expect = ord - 1;
                have_lfn = expect == 0;
            }
        } else if (b != '.' && (vol ? (a & ~AM_ARC) == AM_VOL : !(a & AM_VOL))) {
            // The checksum ties the long name to this short entry. A mismatch means the parts are
            // left over from another entry, so only the short name counts.
            if (!have_lfn || sfn_checksum(e) != sum) {
                dp->blk_ofs = UNKNOWN;
                nb->len = 0;
            }
            nb->lfn[nb->len] = 0;
            return FR_OK;
        } else {
            expect = 0;
            have_lfn = false;
        }
        if (!have_lfn && expect == 0) dp->blk_ofs = UNKNOWN;
        res = dir_next(dp, false);
        if (res != FR_OK) return res;
    }
    return FR_NO_FILE;
}

static bool lfn_equal(const NameBuf *a, const NameBuf *b) {
    if (a->len != b->len) return false;
    for (UINT i = 0; i < a->len; i++) {
        if (wtoupper(a->lfn[i]) != wtoupper(b->lfn[i])) return false;
    }
    return true;
}

FRESULT dir_find(FF_DIR *dp, const NameBuf *nb) {
    FRESULT res = dir_sdi(dp, 0);
    if (res != FR_OK) return res;
    NameBuf found;
    for (;;) {
        res = dir_read(dp, &found, false);
        if (res != FR_OK) return res;
        const BYTE *e = dir_entry(dp);
        if (nb && nb->len && found.len && lfn_equal(nb, &found)) return FR_OK;
        // A lossy short name was cut or altered from the text asked for, so a match on it could be
        // a different file; such names match by long name only.
        if (!(dp->fn[NSFLAG] & NS_LOSS) && mem_equal(e, dp->fn, 11)) return FR_OK;
        res = dir_next(dp, false);
        if (res != FR_OK) return res;
    }
}

// Finds n consecutive free entries (growing the directory as needed) and
// leaves dp at the first.
FRESULT dir_alloc(FF_DIR *dp, UINT n) {
    FRESULT res = dir_sdi(dp, 0);
    if (res != FR_OK) return res;
    UINT run = 0;
    DWORD start = 0;
    for (;;) {
        BYTE *e;
        res = load_entry(dp, &e);
        if (res != FR_OK) return res;
        // Deleted entries and never-used ones both count towards the run, which may cross sectors
        // and clusters. An entry in use restarts it.
        if (e[DIR_NAME] == 0 || e[DIR_NAME] == DDEM) {
            if (run++ == 0) start = dp->dptr;
            if (run == n) return dir_sdi(dp, start);
        } else {
            run = 0;
        }
        res = dir_next(dp, true);
        if (res != FR_OK) return res;
    }
}

static void put_lfn(const NameBuf *nb, BYTE *e, UINT ord, BYTE sum, bool last) {
    e[DIR_NAME] = static_cast<BYTE>(ord | (last ? LLEF : 0));
    e[DIR_ATTR] = AM_LFN;
    e[DIR_NTRES] = 0;
    e[13] = sum;
    st16(e + DIR_CLUS_LO, 0);
    UINT base = (ord - 1) * 13;
    for (UINT k = 0; k < 13; k++) {
        UINT i = base + k;
        // One 0 ends the name and 0xFFFF pads the rest; a name that fills its last entry gets
        // neither, as pick_lfn expects.
        WCHAR c = i < nb->len ? nb->lfn[i] : i == nb->len ? 0 : 0xFFFF;
        st16(e + lfn_offsets[k], c);
    }
}

// A short name with a numbered tail that no entry uses yet.
static FRESULT pick_numname(FF_DIR *dp, const NameBuf *nb) {
    BYTE base[11];
    mem_copy(base, dp->fn, 11);
    BYTE flags = dp->fn[NSFLAG];
    // Each candidate is built from the saved base, not from the previous try, and costs a full
    // directory scan. After 100 taken tails the creation is denied.
    for (DWORD seq = 1; seq <= 100; seq++) {
        gen_numname(dp->fn, base, nb->lfn, seq);
        dp->fn[NSFLAG] = 0;  // compare short names exactly
        FRESULT res = dir_find(dp, nullptr);
        if (res == FR_NO_FILE) {
            dp->fn[NSFLAG] = flags;
            return FR_OK;
        }
        if (res != FR_OK) return res;
    }
    return FR_DENIED;
}

FRESULT dir_register(FF_DIR *dp, const NameBuf *nb) {
    FATFS *fs = dp->obj.fs;
    BYTE flags = dp->fn[NSFLAG];
    if (flags & (NS_DOT | NS_NONAME)) return FR_INVALID_NAME;
    FRESULT res;
    if (flags & NS_LOSS) {
        res = pick_numname(dp, nb);
        if (res != FR_OK) return res;
    }
    // Rounds up to 13 characters per entry: 13 gives 25 / 13 = 1, and 14 gives 26 / 13 = 2. One
    // more entry holds the short name.
    UINT n_lfn = (flags & NS_LFN) ? (nb->len + 12) / 13 : 0;
    res = dir_alloc(dp, n_lfn + 1);
    if (res != FR_OK) return res;
    DWORD first = dp->dptr;
    // Taken after pick_numname, since the checksum must match the short name that is finally
    // stored.
    BYTE sum = sfn_checksum(dp->fn);
    // The highest part goes first, and the short entry must directly follow part 1, or dir_read
    // would drop the long name.
    for (UINT ord = n_lfn; ord >= 1; ord--) {
        BYTE *e;
        res = load_entry(dp, &e);
        if (res != FR_OK) return res;
        put_lfn(nb, e, ord, sum, ord == n_lfn);
        fs->wflag = 1;
        res = dir_next(dp, false);
        if (res != FR_OK) return res == FR_NO_FILE ? FR_INT_ERR : res;
    }
    BYTE *e;
    res = load_entry(dp, &e);
    if (res != FR_OK) return res;
    // Only the name is filled in. dp and the window stay on this entry, with attributes, cluster
    // and size still zero.
    mem_set(e, 0, SZDIRE);
    mem_copy(e, dp->fn, 11);
    fs->wflag = 1;
    dp->blk_ofs = n_lfn ? first : UNKNOWN;
    return FR_OK;
}

FRESULT dir_remove(FF_DIR *dp) {
    FATFS *fs = dp->obj.fs;
    // Saved first because dir_sdi moves dptr. Deletion runs from the first long-name part through
    // the short entry, so no orphaned parts remain; without a long name it covers one entry.
    DWORD last = dp->dptr;
    FRESULT res = dir_sdi(dp, dp->blk_ofs != UNKNOWN ? dp->blk_ofs : last);
    while (res == FR_OK) {
        BYTE *e;
        res = load_entry(dp, &e);
        if (res != FR_OK) break;
        e[DIR_NAME] = DDEM;
        fs->wflag = 1;
        if (dp->dptr >= last) break;
        res = dir_next(dp, false);
        if (res == FR_NO_FILE) res = FR_INT_ERR;
    }
    return res;
}

// The parent of directory `clst` from its ".." entry.
FRESULT parent_of(FF_DIR *dp, DWORD clst, DWORD *parent) {
    FATFS *fs = dp->obj.fs;
    open_dir_obj(dp, fs, clst);
    FRESULT res = dir_sdi(dp, SZDIRE);
    BYTE *e;
    if (res == FR_OK) res = load_entry(dp, &e);
    if (res != FR_OK) return res;
    if (!mem_equal(e, "..         ", 11) || !(e[DIR_ATTR] & AM_DIR)) return FR_INT_ERR;
    *parent = ld_clust(fs, e);
    // 0 means the root and is valid here, though it is no data cluster.
    if (*parent && !valid_cluster(fs, *parent)) return FR_INT_ERR;
    return FR_OK;
}

// Steps into a directory named by a dot segment; NS_NONAME when it ends the path.
static FRESULT follow_dot(FF_DIR *dp) {
    BYTE ns = dp->fn[NSFLAG];
    DWORD clst = dp->obj.sclust;
    // In the root ".." stays at the root, which has no such entry to read.
    if (dp->fn[1] == '.' && clst != 0) {
        FRESULT res = parent_of(dp, clst, &clst);
        if (res != FR_OK) return res;
    }
    open_dir_obj(dp, dp->obj.fs, clst);
    if (ns & NS_LAST) dp->fn[NSFLAG] = NS_NONAME;
    return FR_OK;
}

FRESULT follow_path(FF_DIR *dp, NameBuf *nb, const char *path) {
    FATFS *fs = dp->obj.fs;
    DWORD start = fs->cdir;
    if (*path == '/' || *path == '\\') {
        while (*path == '/' || *path == '\\') path++;
        start = 0;
    }
    open_dir_obj(dp, fs, start);
    if (!*path) {
        dp->fn[NSFLAG] = NS_NONAME;
        return FR_OK;
    }
    for (;;) {
        FRESULT res = create_name(dp, nb, &path);
        if (res != FR_OK) return res;
        BYTE ns = dp->fn[NSFLAG];
        if (ns & NS_DOT) {
            res = follow_dot(dp);
            if (res != FR_OK || (ns & NS_LAST)) return res;
            continue;
        }
        res = dir_find(dp, nb);
        // A missing last segment is FR_NO_FILE, with dp left on the parent directory so that a
        // caller can create the name there; a missing earlier one is FR_NO_PATH.
        if (res == FR_NO_FILE && !(ns & NS_LAST)) return FR_NO_PATH;
        if (res != FR_OK || (ns & NS_LAST)) return res;
        BYTE *e;
        res = load_entry(dp, &e);
        if (res != FR_OK) return res;
        if (!(e[DIR_ATTR] & AM_DIR)) return FR_NO_PATH;
        DWORD c = ld_clust(fs, e);
        if (c && !valid_cluster(fs, c)) return FR_INT_ERR;
        open_dir_obj(dp, fs, c);
    }
}

void get_fileinfo(FF_DIR *dp, const NameBuf *nb, const BYTE *e, FILINFO *fno) {
    sfn_text(fno->altname, sizeof fno->altname, e, false);
    // Falls back to the short name when there is no long one or when its UTF-8 form cannot be
    // placed in fname.
    bool named = nb && nb->len && dp->blk_ofs != UNKNOWN &&
                 utf16_to_utf8(fno->fname, sizeof fno->fname, nb->lfn, nb->len);
    if (!named) sfn_text(fno->fname, sizeof fno->fname, e, true);
    fno->fattrib = e[DIR_ATTR] & AM_MASK;
    fno->fsize = ld32(e + DIR_FILE_SIZE);
    fno->ftime = ld16(e + DIR_MOD_TIME);
    fno->fdate = ld16(e + DIR_MOD_DATE);
}

}  // namespace oxfat

// Files in the FAT engine: open, read, write, seek (with the fast-seek map),
// truncate, expand, sync and close.
//
// Position rule: fp->clust is the cluster that holds byte fptr - 1 (the one
// before a cluster boundary is kept until data past the boundary is needed),
// and is unused while fptr is 0. A hard error is remembered in fp->err and
// returned by every later call on the file.

#include "lib/oxfat/fat_internal.h"

using namespace oxfat;

// For failures after which the position or chain may no longer match the disk. Refusals such as
// FR_DENIED are returned directly, so the file stays usable after them.
static FRESULT abort_file(FIL *fp, FRESULT res) {
    fp->err = static_cast<BYTE>(res);
    return res;
}

static DWORD cluster_bytes(const FATFS *fs) { return static_cast<DWORD>(fs->csize) * FF_SS; }

// The cluster that holds byte `ofs`, from the fast-seek map; 0 when the map
// does not cover it.
static DWORD clmt_clust(const FIL *fp, FSIZE_t ofs) {
    // The table is a word count, then pairs of run length and first cluster, then a zero. With {6,
    // 3, 10, 2, 40, 0}, cluster index 4 skips the run of 3, leaving 1, which is below 2, so the
    // answer is 40 + 1 = 41.
    const DWORD *tbl = fp->cltbl;
    DWORD words = tbl[0];
    DWORD cl = ofs / cluster_bytes(fp->obj.fs);
    for (DWORD i = 1; i + 1 < words; i += 2) {
        DWORD ncl = tbl[i];
        if (ncl == 0) return 0;
        if (cl < ncl) return tbl[i + 1] + cl;
        cl -= ncl;
    }
    return 0;
}

// Fills fp from the directory entry at dj. obj.fs is set only after the checks pass, so a damaged
// entry leaves fp as f_open prepared it, with no volume attached.
static FRESULT open_entry(FATFS *fs, FIL *fp, FF_DIR *dj, BYTE mode, bool created) {
    FRESULT res = move_window(fs, dj->sect);
    if (res != FR_OK) return res;
    const BYTE *e = dir_entry(dj);
    DWORD sclust = ld_clust(fs, e);
    FSIZE_t size = ld32(e + DIR_FILE_SIZE);
    // A size that no chain on this volume can hold is damage, like a bad start cluster.
    uint64_t capacity = static_cast<uint64_t>(fs->n_fatent - 2) * cluster_bytes(fs);
    // A start cluster of 0 means no chain, which is valid only for an empty file; later code
    // relies on a nonzero size having a chain to follow.
    if ((sclust && !valid_cluster(fs, sclust)) || (!sclust && size) || size > capacity) return FR_INT_ERR;
    fp->obj.fs = fs;
    fp->obj.id = fs->id;
    fp->obj.attr = e[DIR_ATTR];
    fp->obj.sclust = sclust;
    fp->obj.objsize = size;
    // A file just created or cut starts as modified, so f_sync or f_close rewrites its entry even
    // when no data was written.
    fp->flag = static_cast<BYTE>((mode & (FA_READ | FA_WRITE)) | (created ? FA_MODIFIED : 0));
    fp->err = 0;
    fp->fptr = 0;
    fp->clust = 0;
    fp->sect = 0;
    fp->dir_sect = dj->sect;
    fp->dir_ofs = dj->dptr % FF_SS;
    fp->cltbl = nullptr;
    return FR_OK;
}

// Creating modes on an entry that exists: refuse, or cut it to zero length.
static FRESULT reuse_entry(FATFS *fs, FF_DIR *dj, BYTE mode) {
    FRESULT res = move_window(fs, dj->sect);
    if (res != FR_OK) return res;
    BYTE *e = dir_entry(dj);
    if (e[DIR_ATTR] & (AM_RDO | AM_DIR)) return FR_DENIED;
    if (mode & FA_CREATE_NEW) return FR_EXIST;
    if (!(mode & FA_CREATE_ALWAYS)) return FR_OK;
    DWORD cl = ld_clust(fs, e);
    if (cl && !valid_cluster(fs, cl)) return FR_INT_ERR;
    DWORD tm = fattime(fs);
    st_clust(fs, e, 0);
    st32(e + DIR_FILE_SIZE, 0);
    e[DIR_ATTR] |= AM_ARC;
    st16(e + DIR_MOD_TIME, static_cast<WORD>(tm));
    st16(e + DIR_MOD_DATE, static_cast<WORD>(tm >> 16));
    // The entry is emptied before its chain is freed, so it does not go on naming clusters that
    // are already free. Freeing moves the window, so e must not be used after this point; cl was
    // saved for that reason.
    fs->wflag = 1;
    if (cl) res = remove_chain(fs, cl, 0);
    // Needed even without a chain to free, because then nothing else here has written the changed
    // entry out.
    if (res == FR_OK) res = sync_window(fs);
    return res;
}

// Sets only the attribute and times; name, start cluster and size stay as they are in the entry.
// The packed time has the date in its upper 16 bits and the time of day in its lower 16.
static void init_entry(FATFS *fs, BYTE *e, BYTE attr) {
    DWORD tm = fattime(fs);
    e[DIR_ATTR] = attr;
    st16(e + DIR_CRT_TIME, static_cast<WORD>(tm));
    st16(e + DIR_CRT_DATE, static_cast<WORD>(tm >> 16));
    st16(e + DIR_MOD_TIME, static_cast<WORD>(tm));
    st16(e + DIR_MOD_DATE, static_cast<WORD>(tm >> 16));
    st16(e + DIR_ACC_DATE, static_cast<WORD>(tm >> 16));
    fs->wflag = 1;
}

namespace oxfat {
void new_entry_times(FATFS *fs, BYTE *e, BYTE attr) { init_entry(fs, e, attr); }
}  // namespace oxfat

FRESULT f_open(FATFS *fs, FIL *fp, const char *path, BYTE mode) {
    if (!fp) return FR_INVALID_OBJECT;
    // Detached first, so that each failure below leaves an object without a volume instead of one
    // with stale contents.
    fp->obj.fs = nullptr;
    if (!path) return FR_INVALID_PARAMETER;
    mode &= FA_READ | FA_WRITE | FA_CREATE_NEW | FA_CREATE_ALWAYS | FA_OPEN_APPEND;
    FRESULT res = mount_volume(fs);
    if (res != FR_OK) return res;
    BYTE creating = mode & (FA_CREATE_NEW | FA_CREATE_ALWAYS | FA_OPEN_ALWAYS);
    if (creating || (mode & FA_WRITE)) {
        res = check_writable(fs);
        if (res != FR_OK) return res;
    }
    FF_DIR dj;
    NameBuf nb;
    open_dir_obj(&dj, fs, 0);
    res = follow_path(&dj, &nb, path);
    if (res == FR_OK && (dj.fn[NSFLAG] & NS_NONAME)) res = FR_INVALID_NAME;
    bool created = false;
    if (creating) {
        if (res == FR_NO_FILE) {
            res = dir_register(&dj, &nb);
            if (res == FR_OK) init_entry(fs, dir_entry(&dj), AM_ARC);
            created = true;
        } else if (res == FR_OK) {
            res = reuse_entry(fs, &dj, mode);
            created = mode & FA_CREATE_ALWAYS;
        }
    } else if (res == FR_OK) {
        res = move_window(fs, dj.sect);
        BYTE attr = dir_entry(&dj)[DIR_ATTR];
        // A directory is reported as a missing file here, while the creating modes answer
        // FR_DENIED for it in reuse_entry.
        if (res == FR_OK && (attr & AM_DIR)) res = FR_NO_FILE;
        else if (res == FR_OK && (mode & FA_WRITE) && (attr & AM_RDO)) res = FR_DENIED;
    }
    if (res == FR_OK) res = open_entry(fs, fp, &dj, mode, created);
    // Compared as a whole, since testing for any shared bit could also match another open mode. If
    // the seek to the end fails, the file is detached again, so no half-open object remains.
    if (res == FR_OK && (mode & FA_OPEN_APPEND) == FA_OPEN_APPEND) {
        res = f_lseek(fp, fp->obj.objsize);
        if (res != FR_OK) fp->obj.fs = nullptr;
    }
    return res;
}

// Makes fp->clust the cluster for the data at fptr when fptr sits on a
// cluster boundary; `grow` allocates at the end of the chain. *ok = false
// when the volume is full.
static FRESULT enter_cluster(FIL *fp, bool grow, bool *ok) {
    FATFS *fs = fp->obj.fs;
    *ok = true;
    // Inside a cluster, the one holding byte fptr - 1 also holds byte fptr, so nothing has to be
    // looked up.
    if (fp->fptr % cluster_bytes(fs)) return FR_OK;
    DWORD c;
    FRESULT res = FR_OK;
    if (fp->fptr == 0) {
        c = fp->obj.sclust;
        if (c == 0 && grow) {
            res = create_chain(fs, 0, &c);
            if (res == FR_OK) fp->obj.sclust = c;
        }
    } else if (fp->cltbl) {
        c = clmt_clust(fp, fp->fptr);
    } else if (grow) {
        res = create_chain(fs, fp->clust, &c);
    } else {
        res = next_cluster(fs, fp->clust, &c);
    }
    if (res != FR_OK) return res;
    if (c == 0 && grow) {
        *ok = false;
        return FR_OK;
    }
    // Catches every way of running out of chain: a start cluster of 0, a position outside the map,
    // and the end mark 0xFFFFFFFF. For a read, each means that the chain is shorter than the
    // recorded size.
    if (!valid_cluster(fs, c)) return FR_INT_ERR;
    fp->clust = c;
    return FR_OK;
}

// Valid only after enter_cluster, which makes fp->clust match fptr on a boundary. With 8 sectors
// of 512 bytes per cluster, fptr 5000 is 904 bytes into its cluster, so the result is the
// cluster's second sector.
static LBA_t data_sector(const FIL *fp) {
    const FATFS *fs = fp->obj.fs;
    return clst2sect(fs, fp->clust) + (fp->fptr % cluster_bytes(fs)) / FF_SS;
}

// Whole sectors of one cluster straight between the caller and the disk:
// the count that fits, from the current sector.
static UINT whole_sectors(const FIL *fp, UINT bytes) {
    const FATFS *fs = fp->obj.fs;
    // Zero sends the caller through the window, as does a request shorter than a sector. A run
    // stops at the cluster end because the next cluster may lie elsewhere: with 8 sectors per
    // cluster, 10000 bytes from sector 2 make 19 whole sectors of 512, cut to 6.
    if (fp->fptr % FF_SS) return 0;
    UINT cc = bytes / FF_SS;
    UINT left = fs->csize - (fp->fptr % cluster_bytes(fs)) / FF_SS;
    return cc < left ? cc : left;
}

FRESULT f_read(FIL *fp, void *buff, UINT btr, UINT *br) {
    *br = 0;
    FRESULT res = fp ? validate(&fp->obj) : FR_INVALID_OBJECT;
    if (res != FR_OK) return res;
    if (fp->err) return static_cast<FRESULT>(fp->err);
    if (!(fp->flag & FA_READ)) return FR_DENIED;
    FATFS *fs = fp->obj.fs;
    BYTE *out = static_cast<BYTE *>(buff);
    FSIZE_t remain = fp->obj.objsize - fp->fptr;
    // Reading past the end is not an error: the count is cut, and at the end of the file the call
    // succeeds with *br at 0.
    if (btr > remain) btr = remain;
    while (btr) {
        bool ok;
        res = enter_cluster(fp, false, &ok);
        if (res != FR_OK) return abort_file(fp, res);
        LBA_t sect = data_sector(fp);
        UINT n;
        UINT cc = whole_sectors(fp, btr);
        if (cc) {
            // The window test below uses unsigned subtraction: a window sector before sect wraps
            // to a huge value and fails, so one comparison checks both ends of the range.
            if (fs->diskio->disk_read(fs->drv, out, sect, cc) != RES_OK) return abort_file(fp, FR_DISK_ERR);
            // The window may hold newer data of one of these sectors.
            if (fs->wflag && fs->winsect - sect < cc) mem_copy(out + (fs->winsect - sect) * FF_SS, fs->win, FF_SS);
            n = cc * FF_SS;
        } else {
            res = move_window(fs, sect);
            if (res != FR_OK) return abort_file(fp, res);
            UINT ofs = fp->fptr % FF_SS;
            n = FF_SS - ofs;
            if (n > btr) n = btr;
            mem_copy(out, fs->win + ofs, n);
        }
        fp->sect = sect;
        out += n;
        fp->fptr += n;
        *br += n;
        btr -= n;
    }
    return FR_OK;
}

// Loads the sector for a partial write; a sector wholly past the end of the
// file is not read (its old content is meaningless) but zeroed.
static FRESULT window_for_write(FIL *fp, LBA_t sect) {
    FATFS *fs = fp->obj.fs;
    FSIZE_t sector_start = fp->fptr - fp->fptr % FF_SS;
    if (sect == fs->winsect || sector_start < fp->obj.objsize) return move_window(fs, sect);
    // The window is about to be reused without move_window, so pending changes to its old sector
    // must be written first or they would be lost.
    FRESULT res = sync_window(fs);
    if (res != FR_OK) return res;
    mem_set(fs->win, 0, FF_SS);
    fs->winsect = sect;
    return FR_OK;
}

FRESULT f_write(FIL *fp, const void *buff, UINT btw, UINT *bw) {
    *bw = 0;
    FRESULT res = fp ? validate(&fp->obj) : FR_INVALID_OBJECT;
    if (res != FR_OK) return res;
    if (fp->err) return static_cast<FRESULT>(fp->err);
    if (!(fp->flag & FA_WRITE)) return FR_DENIED;
    FATFS *fs = fp->obj.fs;
    res = check_writable(fs);
    if (res != FR_OK) return res;
    if (fp->cltbl && btw) return FR_DENIED;  // a mapped file keeps its clusters
    const BYTE *in = static_cast<const BYTE *>(buff);
    // Keeps the position within 32 bits. From 0xFFFFFF00, a write of 0x200 would wrap to 0x100, so
    // it is cut to 0xFF bytes and ends at 0xFFFFFFFF.
    if (static_cast<FSIZE_t>(fp->fptr + btw) < fp->fptr) btw = 0xFFFFFFFF - fp->fptr;
    while (btw) {
        bool ok;
        res = enter_cluster(fp, true, &ok);
        if (res != FR_OK) return abort_file(fp, res);
        if (!ok) break;  // the volume is full: a short write
        LBA_t sect = data_sector(fp);
        UINT n;
        UINT cc = whole_sectors(fp, btw);
        if (cc) {
            res = disk_result(fs->diskio->disk_write(fs->drv, in, sect, cc), true);
            if (res != FR_OK) return abort_file(fp, res);
            // The window's copy of a sector just written is now old. It takes the new data and
            // drops its dirty flag, otherwise a later flush would put the old bytes back over this
            // write.
            if (fs->winsect - sect < cc) {
                mem_copy(fs->win, in + (fs->winsect - sect) * FF_SS, FF_SS);
                fs->wflag = 0;
            }
            n = cc * FF_SS;
        } else {
            res = window_for_write(fp, sect);
            if (res != FR_OK) return abort_file(fp, res);
            UINT ofs = fp->fptr % FF_SS;
            n = FF_SS - ofs;
            if (n > btw) n = btw;
            mem_copy(fs->win + ofs, in, n);
            fs->wflag = 1;
        }
        fp->sect = sect;
        in += n;
        fp->fptr += n;
        *bw += n;
        btw -= n;
        // Size and flag are updated after every piece, so a write stopped by a full volume still
        // counts the bytes that were stored.
        if (fp->fptr > fp->obj.objsize) fp->obj.objsize = fp->fptr;
        fp->flag |= FA_MODIFIED;
    }
    return FR_OK;
}

static FRESULT build_linkmap(FIL *fp) {
    FATFS *fs = fp->obj.fs;
    DWORD *tbl = fp->cltbl;
    DWORD tlen = tbl[0];
    DWORD ulen = 2;
    DWORD cl = fp->obj.sclust;
    DWORD steps = 0;
    // Each outer pass records one run of consecutive clusters. The chain 10, 11, 12, 40, 41 gives
    // the pairs (3, 10) and (2, 40) and a length of 6 words. An empty file skips the loop and
    // needs 2 words.
    while (cl) {
        DWORD start = cl, ncnt = 0, prev;
        do {
            prev = cl;
            ncnt++;
            // A chain never has more links than the volume has clusters.
            if (++steps >= fs->n_fatent) return FR_INT_ERR;
            FRESULT res = next_cluster(fs, cl, &cl);
            if (res != FR_OK) return res;
        } while (cl == prev + 1);
        ulen += 2;
        // When the table is too small, the walk goes on without storing, so that the full length
        // needed is known at the end.
        if (ulen <= tlen) {
            tbl[ulen - 3] = ncnt;
            tbl[ulen - 2] = start;
        }
        if (cl == UNKNOWN) break;
    }
    // The caller's capacity is replaced by the words needed, also on FR_NOT_ENOUGH_CORE, so the
    // caller can see how large a table to supply. Set the capacity again before building another
    // map.
    tbl[0] = ulen;
    if (ulen > tlen) return FR_NOT_ENOUGH_CORE;
    tbl[ulen - 1] = 0;
    return FR_OK;
}

// Moves without reading the FAT and never extends the file, even one open for writing. It looks up
// byte ofs - 1 to keep the position rule, which is why offset 0 returns before the subtraction.
static FRESULT seek_mapped(FIL *fp, FSIZE_t ofs) {
    if (ofs > fp->obj.objsize) ofs = fp->obj.objsize;
    fp->fptr = ofs;
    if (ofs == 0) return FR_OK;
    DWORD c = clmt_clust(fp, ofs - 1);
    if (!valid_cluster(fp->obj.fs, c)) return abort_file(fp, FR_INT_ERR);
    fp->clust = c;
    return FR_OK;
}

FRESULT f_lseek(FIL *fp, FSIZE_t ofs) {
    FRESULT res = fp ? validate(&fp->obj) : FR_INVALID_OBJECT;
    if (res != FR_OK) return res;
    if (fp->err) return static_cast<FRESULT>(fp->err);
    if (fp->cltbl) {
        if (ofs == CREATE_LINKMAP) return build_linkmap(fp);
        return seek_mapped(fp, ofs);
    }
    FATFS *fs = fp->obj.fs;
    bool grow = fp->flag & FA_WRITE;
    if (ofs > fp->obj.objsize && !grow) ofs = fp->obj.objsize;
    if (grow && ofs > fp->obj.objsize) {
        res = check_writable(fs);
        if (res != FR_OK) return res;
    }
    DWORD bcs = cluster_bytes(fs);
    FSIZE_t ifptr = fp->fptr;
    fp->fptr = 0;
    if (ofs == 0) return FR_OK;
    DWORD c;
    // A target in the current cluster or a later one continues from there; an earlier one restarts
    // at the head, as links only run forward. With 4096-byte clusters, going from 5000 to 13000
    // sets fptr to 4096 and leaves 8904 to cover; two steps bring fptr to 12288 with 712 left. The
    // mask needs a power-of-two cluster size.
    if (ifptr > 0 && (ofs - 1) / bcs >= (ifptr - 1) / bcs) {
        // Forward from the current cluster.
        fp->fptr = (ifptr - 1) & ~static_cast<FSIZE_t>(bcs - 1);
        ofs -= fp->fptr;
        c = fp->clust;
    } else {
        c = fp->obj.sclust;
        if (c == 0 && grow) {
            res = create_chain(fs, 0, &c);
            if (res != FR_OK) return abort_file(fp, res);
            fp->obj.sclust = c;
        }
        fp->clust = c;
    }
    if (c != 0) {
        // Strictly greater, so a target on a boundary stops in the cluster before it, as the
        // position rule asks.
        while (ofs > bcs) {
            ofs -= bcs;
            fp->fptr += bcs;
            if (grow) {
                // The size grows before the next cluster is requested, so if the volume is full it
                // already covers the clusters passed. The call then returns FR_OK with fptr short
                // of the target, which callers have to check.
                if (fp->fptr > fp->obj.objsize) {
                    fp->obj.objsize = fp->fptr;
                    fp->flag |= FA_MODIFIED;
                }
                res = create_chain(fs, c, &c);
                if (res == FR_OK && c == 0) {
                    ofs = 0;  // the volume is full: stop at the last cluster
                    break;
                }
            } else {
                res = next_cluster(fs, c, &c);
            }
            if (res != FR_OK) return abort_file(fp, res);
            if (!valid_cluster(fs, c)) return abort_file(fp, FR_INT_ERR);
            fp->clust = c;
        }
        fp->fptr += ofs;
    }
    if (fp->fptr > fp->obj.objsize) {
        fp->obj.objsize = fp->fptr;
        fp->flag |= FA_MODIFIED;
    }
    return FR_OK;
}

FRESULT f_truncate(FIL *fp) {
    FRESULT res = fp ? validate(&fp->obj) : FR_INVALID_OBJECT;
    if (res != FR_OK) return res;
    if (fp->err) return static_cast<FRESULT>(fp->err);
    // A mapped file is refused because its map would still list the freed clusters.
    if (!(fp->flag & FA_WRITE) || fp->cltbl) return FR_DENIED;
    FATFS *fs = fp->obj.fs;
    res = check_writable(fs);
    if (res != FR_OK || fp->fptr >= fp->obj.objsize) return res;
    if (fp->fptr == 0) {
        if (fp->obj.sclust) res = remove_chain(fs, fp->obj.sclust, 0);
        fp->obj.sclust = 0;
    } else {
        DWORD next;
        // fp->clust holds the last byte kept, so everything after it can go. At fptr 4096 with
        // 4096-byte clusters, it is still the first cluster, and only that one stays.
        res = next_cluster(fs, fp->clust, &next);
        if (res == FR_OK && next != UNKNOWN) res = remove_chain(fs, next, fp->clust);
    }
    if (res != FR_OK) return abort_file(fp, res);
    fp->obj.objsize = fp->fptr;
    fp->flag |= FA_MODIFIED;
    return FR_OK;
}

FRESULT f_sync(FIL *fp) {
    FRESULT res = fp ? validate(&fp->obj) : FR_INVALID_OBJECT;
    if (res != FR_OK) return res;
    if (fp->err) return static_cast<FRESULT>(fp->err);
    FATFS *fs = fp->obj.fs;
    if (!(fp->flag & FA_MODIFIED)) return FR_OK;
    res = check_writable(fs);
    // Loading the entry's sector also pushes out file data still waiting in the window. The sector
    // and offset saved at open locate the entry without another path search.
    if (res == FR_OK) res = move_window(fs, fp->dir_sect);
    if (res != FR_OK) return res;
    BYTE *e = fs->win + fp->dir_ofs;
    DWORD tm = fattime(fs);
    e[DIR_ATTR] |= AM_ARC;
    st_clust(fs, e, fp->obj.sclust);
    st32(e + DIR_FILE_SIZE, fp->obj.objsize);
    st16(e + DIR_MOD_TIME, static_cast<WORD>(tm));
    st16(e + DIR_MOD_DATE, static_cast<WORD>(tm >> 16));
    st16(e + DIR_ACC_DATE, static_cast<WORD>(tm >> 16));
    fs->wflag = 1;
    res = sync_fs(fs);
    // Cleared only on success, so a failed sync can be tried again.
    if (res == FR_OK) fp->flag &= static_cast<BYTE>(~FA_MODIFIED);
    return res;
}

FRESULT f_close(FIL *fp) {
    FRESULT res = f_sync(fp);
    // The file is detached even if the sync failed, so call f_sync first where a retry matters.
    // FR_INVALID_OBJECT is left out because fp may be null then.
    if (res != FR_INVALID_OBJECT) fp->obj.fs = nullptr;
    return res;
}

// The first cluster of a run of n free clusters, 0 for none.
static FRESULT find_free_run(FATFS *fs, DWORD n, DWORD *start) {
    *start = 0;
    DWORD run = 0;
    for (DWORD c = 2; c < fs->n_fatent; c++) {
        DWORD v;
        FRESULT res = get_fat(fs, c, &v);
        if (res != FR_OK) return res;
        // Any used or bad cluster restarts the count. For n = 3 with 5, 6, 8, 9 and 10 free,
        // cluster 7 resets it and the run completes at 10, giving 10 - 3 + 1 = 8. n must be at
        // least 1.
        run = v == 0 ? run + 1 : 0;
        if (run == n) {
            *start = c - n + 1;
            return FR_OK;
        }
    }
    return FR_OK;
}

FRESULT f_expand(FIL *fp, FSIZE_t fsz, BYTE opt) {
    FRESULT res = fp ? validate(&fp->obj) : FR_INVALID_OBJECT;
    if (res != FR_OK) return res;
    if (fp->err) return static_cast<FRESULT>(fp->err);
    if (!(fp->flag & FA_WRITE) || fsz == 0 || fp->obj.objsize || fp->obj.sclust) return FR_DENIED;
    FATFS *fs = fp->obj.fs;
    res = check_writable(fs);
    if (res != FR_OK) return res;
    DWORD bcs = cluster_bytes(fs);
    // Rounds up without adding to fsz, which could wrap near 4 GiB: 10000 bytes in 4096-byte
    // clusters give 2 and a remainder, so 3.
    DWORD n = fsz / bcs + (fsz % bcs ? 1 : 0);
    DWORD start;
    res = find_free_run(fs, n, &start);
    if (res != FR_OK) return res;
    if (!start) return FR_DENIED;
    // With opt 0 the call only tells whether such a run exists; nothing is reserved.
    if (!opt) return FR_OK;
    for (DWORD i = 0; i < n && res == FR_OK; i++) {
        // Links each cluster to its neighbour and ends the last: a run of 3 from 8 becomes 8 to 9,
        // 9 to 10, 10 to end of chain.
        res = put_fat(fs, start + i, i + 1 == n ? 0x0FFFFFFF : start + i + 1);
        change_free(fs, -1);
    }
    if (res != FR_OK) return abort_file(fp, res);
    fs->last_clst = start + n - 1;
    fp->obj.sclust = start;
    fp->obj.objsize = fsz;
    // The directory entry learns of the new chain and size only at the next f_sync or f_close.
    fp->flag |= FA_MODIFIED;
    return FR_OK;
}

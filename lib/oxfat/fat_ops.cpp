// Entry and directory operations of the FAT engine: stat, unlink, mkdir,
// rename, utime, directory listing, the current directory.
//
// Each writing operation checks the device's write protection before it
// touches anything and ends with a sync of the volume, so the disk holds a
// consistent volume between operations.

#include "lib/oxfat/fat_internal.h"

using namespace oxfat;

// Follows `path` to an existing entry (not the start directory itself).
static FRESULT find_entry(FATFS *fs, FF_DIR *dj, NameBuf *nb, const char *path) {
    if (!path) return FR_INVALID_PARAMETER;
    open_dir_obj(dj, fs, 0);
    FRESULT res = follow_path(dj, nb, path);
    // NS_NONAME marks a path that named no entry, just the directory where the walk started; there
    // is nothing to stat, remove or rename in that case.
    if (res == FR_OK && (dj->fn[NSFLAG] & NS_NONAME)) res = FR_INVALID_NAME;
    // Callers use dir_entry() as soon as this returns, so the entry's own sector has to be the one
    // in the window.
    if (res == FR_OK) res = move_window(fs, dj->sect);
    return res;
}

// Mounts on first use. Write protection is asked of the device on each writing call, so a medium
// locked after mounting is still refused before anything changes.
static FRESULT begin(FATFS *fs, bool writing) {
    FRESULT res = mount_volume(fs);
    if (res == FR_OK && writing) res = check_writable(fs);
    return res;
}

// With a null fno this is a plain existence test: the path is followed and the result returned,
// with nothing filled in.
FRESULT f_stat(FATFS *fs, const char *path, FILINFO *fno) {
    FRESULT res = begin(fs, false);
    if (res != FR_OK) return res;
    FF_DIR dj;
    NameBuf nb;
    res = find_entry(fs, &dj, &nb, path);
    if (res == FR_OK && fno) get_fileinfo(&dj, &nb, dir_entry(&dj), fno);
    return res;
}

// FR_OK when the directory starting at `clst` holds nothing but "." and "..".
static FRESULT dir_empty(FATFS *fs, DWORD clst) {
    FF_DIR sub;
    open_dir_obj(&sub, fs, clst);
    FRESULT res = dir_sdi(&sub, 0);
    if (res == FR_OK) res = dir_read(&sub, nullptr, false);
    // Finding an entry means the directory is in use. Running out of entries is the good case, and
    // other errors pass through unchanged.
    if (res == FR_OK) return FR_DENIED;
    return res == FR_NO_FILE ? FR_OK : res;
}

FRESULT f_unlink(FATFS *fs, const char *path) {
    FRESULT res = begin(fs, true);
    if (res != FR_OK) return res;
    FF_DIR dj;
    NameBuf nb;
    res = find_entry(fs, &dj, &nb, path);
    if (res != FR_OK) return res;
    const BYTE *e = dir_entry(&dj);
    // Both values are copied out now, because dir_empty() below loads other sectors into the
    // window and e would then point at foreign data.
    BYTE attr = e[DIR_ATTR];
    DWORD dclst = ld_clust(fs, e);
    if (attr & AM_RDO) return FR_DENIED;
    // Cluster 0 is accepted here, since an empty file owns no cluster. Other values outside the
    // volume are refused before the entry is touched.
    if (dclst && !valid_cluster(fs, dclst)) return FR_INT_ERR;
    if (attr & AM_DIR) {
        // Removing the current directory would leave fs->cdir naming a free cluster that a later
        // file could be given.
        if (dclst == 0 || dclst == fs->cdir) return FR_DENIED;
        res = dir_empty(fs, dclst);
        if (res != FR_OK) return res;
    }
    // The entry goes before its clusters. A stop in between then merely loses space, while the
    // reverse order could leave an entry that points at free clusters.
    res = dir_remove(&dj);
    if (res == FR_OK && dclst) res = remove_chain(fs, dclst, 0);
    if (res == FR_OK) res = sync_fs(fs);
    return res;
}

static void put_dot_entry(FATFS *fs, BYTE *e, const char *name, DWORD clst) {
    mem_copy(e, name, 11);
    new_entry_times(fs, e, AM_DIR);
    st_clust(fs, e, clst);
}

FRESULT f_mkdir(FATFS *fs, const char *path) {
    FRESULT res = begin(fs, true);
    if (res != FR_OK) return res;
    if (!path) return FR_INVALID_PARAMETER;
    FF_DIR dj;
    NameBuf nb;
    open_dir_obj(&dj, fs, 0);
    res = follow_path(&dj, &nb, path);
    // Success means the name is taken. FR_NO_FILE is the wanted answer: the parent was found, and
    // dj now describes it for dir_register().
    if (res == FR_OK) return FR_EXIST;
    if (res != FR_NO_FILE) return res;
    DWORD dcl;
    res = create_chain(fs, 0, &dcl);
    if (res != FR_OK) return res;
    // create_chain() reports a full volume as FR_OK with cluster 0, so this needs its own test.
    if (dcl == 0) return FR_DENIED;
    res = zero_cluster(fs, dcl);  // leaves the new directory's first sector in the window
    if (res == FR_OK) {
        put_dot_entry(fs, fs->win, ".          ", dcl);
        put_dot_entry(fs, fs->win + SZDIRE, "..         ", dj.obj.sclust);
        res = dir_register(&dj, &nb);
    }
    if (res != FR_OK) {
        // No entry refers to the new cluster yet, so it is handed back instead of staying
        // allocated with no owner.
        FRESULT undo = remove_chain(fs, dcl, 0);
        (void)undo;  // the first failure is the one to report
        return res;
    }
    // The pointer is taken without another move_window(), so this relies on dir_register() leaving
    // the new entry's sector in the window.
    BYTE *e = dir_entry(&dj);
    new_entry_times(fs, e, AM_DIR);
    st_clust(fs, e, dcl);
    return sync_fs(fs);
}

// FR_INVALID_NAME when directory `moved` is `dest` or one of its ancestors.
static FRESULT check_not_inside(FATFS *fs, DWORD moved, DWORD dest) {
    FF_DIR walk;
    open_dir_obj(&walk, fs, 0);
    // Deeper trees than this cannot be addressed by any path the firmware makes;
    // the bound stops a cycle of ".." entries on a damaged volume.
    for (UINT depth = 0; dest != 0; depth++) {
        // The climb starts at dest and ends at the root, cluster 0. Moving /a into /a/b visits b,
        // then a, which equals moved, and is refused.
        if (dest == moved) return FR_INVALID_NAME;
        if (depth > 4096) return FR_INT_ERR;
        FRESULT res = parent_of(&walk, dest, &dest);
        if (res != FR_OK) return res;
    }
    return FR_OK;
}

FRESULT f_rename(FATFS *fs, const char *path_old, const char *path_new) {
    FRESULT res = begin(fs, true);
    if (res != FR_OK) return res;
    if (!path_new) return FR_INVALID_PARAMETER;
    FF_DIR djo, djn;
    NameBuf nb;
    res = find_entry(fs, &djo, &nb, path_old);
    if (res != FR_OK) return res;
    BYTE saved[SZDIRE];
    // A copy is needed because following and registering the new path brings other sectors into
    // the window.
    mem_copy(saved, dir_entry(&djo), SZDIRE);
    DWORD moved = ld_clust(fs, saved);
    open_dir_obj(&djn, fs, 0);
    res = follow_path(&djn, &nb, path_new);
    if (res == FR_OK) {
        // The same entry under another spelling is a change of case.
        bool same = djn.obj.sclust == djo.obj.sclust && djn.dptr == djo.dptr && !(djn.fn[NSFLAG] & NS_NONAME);
        res = same ? FR_NO_FILE : FR_EXIST;
    }
    // From here on the new name is either free or belongs to the old entry itself. Nothing has
    // been written so far.
    if (res != FR_NO_FILE) return res;
    bool is_dir = saved[DIR_ATTR] & AM_DIR;
    // A directory placed below itself would form a ring cut off from the root. With an unchanged
    // parent that cannot happen, so the climb is skipped.
    if (is_dir && moved && djn.obj.sclust != djo.obj.sclust) {
        res = check_not_inside(fs, moved, djn.obj.sclust);
        if (res != FR_OK) return res;
    }
    // The new entry is made before the old one is removed, so a failure between the two leaves the
    // object reachable by a name.
    res = dir_register(&djn, &nb);
    if (res != FR_OK) return res;
    BYTE *e = dir_entry(&djn);
    // Bytes 13 to 31 carry over the times, first cluster and size. Bytes 0 to 12 stay as
    // registered, apart from the attribute set next, because they belong to the new name.
    mem_copy(e + 13, saved + 13, SZDIRE - 13);
    e[DIR_ATTR] = static_cast<BYTE>(saved[DIR_ATTR] | (is_dir ? 0 : AM_ARC));
    fs->wflag = 1;
    if (is_dir && moved && djn.obj.sclust != djo.obj.sclust) {
        // The moved directory's ".." follows it to its new parent.
        FF_DIR sub;
        open_dir_obj(&sub, fs, moved);
        // Offset SZDIRE is the second entry, where f_mkdir puts "..". The name is compared before
        // writing, so a directory laid out differently is left alone.
        res = dir_sdi(&sub, SZDIRE);
        if (res == FR_OK) res = move_window(fs, sub.sect);
        if (res != FR_OK) return res;
        BYTE *dot = dir_entry(&sub);
        if (mem_equal(dot, "..         ", 11)) {
            st_clust(fs, dot, djn.obj.sclust);
            fs->wflag = 1;
        }
    }
    res = dir_remove(&djo);
    if (res == FR_OK) res = sync_fs(fs);
    return res;
}

FRESULT f_utime(FATFS *fs, const char *path, const FILINFO *fno) {
    FRESULT res = begin(fs, true);
    if (res != FR_OK) return res;
    if (!fno) return FR_INVALID_PARAMETER;
    FF_DIR dj;
    NameBuf nb;
    res = find_entry(fs, &dj, &nb, path);
    if (res != FR_OK) return res;
    BYTE *e = dir_entry(&dj);
    // Just the modification time and date are taken from fno; its other members are ignored.
    st16(e + DIR_MOD_TIME, fno->ftime);
    st16(e + DIR_MOD_DATE, fno->fdate);
    fs->wflag = 1;
    return sync_fs(fs);
}

// The directory that `path` names: its first cluster.
static FRESULT find_dir(FATFS *fs, const char *path, DWORD *clst) {
    if (!path) return FR_INVALID_PARAMETER;
    FF_DIR dj;
    NameBuf nb;
    open_dir_obj(&dj, fs, 0);
    FRESULT res = follow_path(&dj, &nb, path);
    // A missing last segment is reported like a missing directory further up the path.
    if (res == FR_NO_FILE) return FR_NO_PATH;
    if (res != FR_OK) return res;
    if (dj.fn[NSFLAG] & NS_NONAME) {
        *clst = dj.obj.sclust;
        return FR_OK;
    }
    res = move_window(fs, dj.sect);
    if (res != FR_OK) return res;
    const BYTE *e = dir_entry(&dj);
    if (!(e[DIR_ATTR] & AM_DIR)) return FR_NO_PATH;
    *clst = ld_clust(fs, e);
    // Cluster 0 passes because it stands for the root, which is what ".." holds in a directory
    // directly below it.
    return *clst && !valid_cluster(fs, *clst) ? FR_INT_ERR : FR_OK;
}

FRESULT f_opendir(FATFS *fs, FF_DIR *dp, const char *path) {
    if (!dp) return FR_INVALID_OBJECT;
    // Cleared first, so that after a failed open validate() rejects the object.
    dp->obj.fs = nullptr;
    FRESULT res = begin(fs, false);
    DWORD clst = 0;
    if (res == FR_OK) res = find_dir(fs, path, &clst);
    if (res != FR_OK) return res;
    open_dir_obj(dp, fs, clst);
    res = dir_sdi(dp, 0);
    if (res != FR_OK) dp->obj.fs = nullptr;
    return res;
}

FRESULT f_closedir(FF_DIR *dp) {
    FRESULT res = dp ? validate(&dp->obj) : FR_INVALID_OBJECT;
    // A second close of the same object then fails with FR_INVALID_OBJECT.
    if (res == FR_OK) dp->obj.fs = nullptr;
    return res;
}

FRESULT f_readdir(FF_DIR *dp, FILINFO *fno) {
    FRESULT res = dp ? validate(&dp->obj) : FR_INVALID_OBJECT;
    if (res != FR_OK) return res;
    // A null fno rewinds the listing to its first entry.
    if (!fno) return dir_sdi(dp, 0);
    NameBuf nb;
    res = dir_read(dp, &nb, false);
    // The end of the listing is reported as FR_OK with an empty name, so callers have to test
    // fname[0].
    if (res == FR_NO_FILE) {
        fno->fname[0] = 0;
        fno->altname[0] = 0;
        return FR_OK;
    }
    if (res != FR_OK) return res;
    get_fileinfo(dp, &nb, dir_entry(dp), fno);
    // Steps past the delivered entry for the next call. Hitting the end here is no error, as this
    // call still has an entry to return.
    res = dir_next(dp, false);
    return res == FR_NO_FILE ? FR_OK : res;
}

FRESULT f_chdir(FATFS *fs, const char *path) {
    FRESULT res = begin(fs, false);
    DWORD clst = 0;
    if (res == FR_OK) res = find_dir(fs, path, &clst);
    // Set last, so a failed change keeps the old current directory.
    if (res == FR_OK) fs->cdir = clst;
    return res;
}

// The name of the entry in directory `parent` whose first cluster is
// `child`, prepended to the text that ends at buff[*pos].
static FRESULT prepend_name(FATFS *fs, DWORD parent, DWORD child, char *buff, UINT *pos) {
    FF_DIR dj;
    NameBuf nb;
    FILINFO fi;
    open_dir_obj(&dj, fs, parent);
    FRESULT res = dir_sdi(&dj, 0);
    while (res == FR_OK) {
        res = dir_read(&dj, &nb, false);
        if (res != FR_OK) break;
        const BYTE *e = dir_entry(&dj);
        if ((e[DIR_ATTR] & AM_DIR) && ld_clust(fs, e) == child) {
            get_fileinfo(&dj, &nb, e, &fi);
            UINT n = 0;
            while (fi.fname[n]) n++;
            // The extra byte is for the slash put in front of the name.
            if (*pos < n + 1) return FR_NOT_ENOUGH_CORE;
            *pos -= n;
            mem_copy(buff + *pos, fi.fname, n);
            buff[--*pos] = '/';
            return FR_OK;
        }
        res = dir_next(&dj, false);
    }
    // The child names this parent in "..", yet the parent does not list it, so the tree
    // contradicts itself.
    return res == FR_NO_FILE ? FR_INT_ERR : res;
}

FRESULT f_getcwd(FATFS *fs, char *buff, UINT len) {
    if (!buff || len < 2) return FR_NOT_ENOUGH_CORE;
    FRESULT res = begin(fs, false);
    if (res != FR_OK) return res;
    // The walk meets the deepest name first, so the text grows backwards from the end. With len 8
    // and the path /abc, pos goes from 7 to 4 for the name and to 3 for the slash.
    UINT pos = len - 1;
    buff[pos] = 0;
    DWORD clst = fs->cdir;
    FF_DIR walk;
    open_dir_obj(&walk, fs, 0);
    for (UINT depth = 0; clst != 0; depth++) {
        DWORD parent;
        if (depth > 4096) return FR_INT_ERR;
        res = parent_of(&walk, clst, &parent);
        if (res == FR_OK) res = prepend_name(fs, parent, clst, buff, &pos);
        if (res != FR_OK) return res;
        clst = parent;
    }
    if (pos == len - 1) buff[--pos] = '/';
    // The two ranges may overlap. mem_copy() runs upwards and the target lies at or before the
    // source, so no byte is overwritten before it is read.
    mem_copy(buff, buff + pos, len - pos);
    return FR_OK;
}

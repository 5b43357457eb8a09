// The volume label: the label entry of the root directory, mirrored in the
// boot sector (and its FAT32 backup) so that every reader sees one label.

#include "lib/oxfat/fat_internal.h"

using namespace oxfat;

static constexpr UINT LABEL_LEN = 11;

// The FAT32 boot sector has more fields ahead of the label. The serial number read in f_getlabel
// is the four bytes just before it, at 67 or 39.
static UINT boot_label_offset(const FATFS *fs) { return fs->fs_type == FS_FAT32 ? 71 : 43; }

// Either output may be null to skip it. label needs room for 12 bytes: 11 characters and the zero.
// A volume without a label entry gives an empty string and FR_OK.
FRESULT f_getlabel(FATFS *fs, char *label, DWORD *vsn) {
    FRESULT res = mount_volume(fs);
    if (res != FR_OK) return res;
    if (label) {
        FF_DIR dj;
        open_dir_obj(&dj, fs, 0);
        res = dir_sdi(&dj, 0);
        if (res == FR_OK) res = dir_read(&dj, nullptr, true);
        label[0] = 0;
        if (res == FR_OK) {
            const BYTE *e = dir_entry(&dj);
            UINT n = LABEL_LEN;
            while (n && e[n - 1] == ' ') n--;
            for (UINT i = 0; i < n; i++) label[i] = e[i] < 0x80 ? static_cast<char>(e[i]) : '?';
            label[n] = 0;
        } else if (res != FR_NO_FILE) {
            return res;
        }
    }
    if (vsn) {
        res = move_window(fs, fs->volbase);
        if (res != FR_OK) return res;
        *vsn = ld32(fs->win + (fs->fs_type == FS_FAT32 ? 67 : 39));
    }
    return FR_OK;
}

// The label as 11 padded upper-case bytes; false for characters a label
// cannot hold.
static bool make_label(BYTE *out, const char *label) {
    mem_set(out, ' ', LABEL_LEN);
    UINT n = 0;
    for (const char *p = label; *p; p++) {
        BYTE c = static_cast<BYTE>(*p);
        if (c >= 'a' && c <= 'z') c = static_cast<BYTE>(c - 0x20);
        if (c < 0x20 || c >= 0x7F || n >= LABEL_LEN) return false;
        for (const char *bad = "\"*+,./:;<=>?[\\]|"; *bad; bad++) {
            if (c == static_cast<BYTE>(*bad)) return false;
        }
        out[n++] = c;
    }
    // A leading space is refused because f_setlabel takes a blank first byte as the request to
    // clear. Only an empty string passes as all blanks.
    return out[0] != ' ' || n == 0;
}

static FRESULT set_boot_label(FATFS *fs, const BYTE *name) {
    FRESULT res = move_window(fs, fs->volbase);
    if (res != FR_OK) return res;
    BYTE *w = fs->win;
    mem_copy(w + boot_label_offset(fs), name, LABEL_LEN);
    fs->wflag = 1;
    res = sync_window(fs);
    UINT backup = fs->fs_type == FS_FAT32 ? ld16(w + 50) : 0;
    // Values 0 and 0xFFFF mean no backup, and the sector must lie before the first FAT or the
    // write would damage the table. With 32 reserved sectors, backup 6 is accepted and 40 is
    // skipped. The whole boot sector is copied, not just the label.
    if (res == FR_OK && backup && backup < fs->fatbase - fs->volbase && backup != 0xFFFF) {
        res = disk_result(fs->diskio->disk_write(fs->drv, w, fs->volbase + backup, 1), true);
    }
    return res;
}

FRESULT f_setlabel(FATFS *fs, const char *label) {
    FRESULT res = mount_volume(fs);
    if (res == FR_OK) res = check_writable(fs);
    if (res != FR_OK) return res;
    BYTE name[LABEL_LEN];
    if (!label || !make_label(name, label)) return FR_INVALID_NAME;
    bool clear = name[0] == ' ';
    FF_DIR dj;
    open_dir_obj(&dj, fs, 0);
    res = dir_sdi(&dj, 0);
    if (res == FR_OK) res = dir_read(&dj, nullptr, true);
    if (res == FR_NO_FILE && !clear) {
        res = dir_alloc(&dj, 1);
        if (res == FR_OK) res = move_window(fs, dj.sect);
        // The slot may hold remains of a deleted entry, so it is zeroed before the label fields
        // are filled in.
        if (res == FR_OK) mem_set(dir_entry(&dj), 0, SZDIRE);
    } else if (res == FR_NO_FILE) {
        res = FR_OK;
        // Sector 0 marks that there is no entry to change; clearing an absent label then only
        // updates the boot sector.
        dj.sect = 0;
    }
    if (res != FR_OK) return res;
    if (dj.sect) {
        BYTE *e = dir_entry(&dj);
        if (clear) {
            e[DIR_NAME] = DDEM;
        } else {
            mem_copy(e, name, LABEL_LEN);
            e[DIR_ATTR] = AM_VOL;
            DWORD tm = fattime(fs);
            st16(e + DIR_MOD_TIME, static_cast<WORD>(tm));
            st16(e + DIR_MOD_DATE, static_cast<WORD>(tm >> 16));
        }
        fs->wflag = 1;
    }
    // This moves the window, which writes out the changed entry first; e is no longer valid
    // afterwards. "NO NAME" padded to 11 bytes is the FAT convention for an unlabelled volume.
    res = set_boot_label(fs, clear ? reinterpret_cast<const BYTE *>("NO NAME    ") : name);
    if (res == FR_OK) res = sync_fs(fs);
    return res;
}

// The VfsFat volume type: a FAT volume over a block device, with the methods
// the mount table calls (open, ilistdir, mkdir, rmdir, chdir, getcwd, remove,
// rename, stat, statvfs, mount, umount, utime) and the readonly and label
// properties.
#include <cstring>

#include "extmod/vfs_fat.h"

#include "extmod/vfs.h"
#include "py/args.h"
#include "py/errno_text.h"
#include "py/gc.h"
#include "py/objfun.h"
#include "py/objproperty.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared/timeutils/timeutils.h"
#include "supervisor/filesystem.h"

namespace {

constexpr int VFS_EBUSY = 16;
constexpr int VFS_ENOTDIR = 20;
constexpr int VFS_EISDIR = 21;
constexpr int VFS_EMFILE = 24;
// One byte more than OX_VFS_PATH_MAX, which leaves room for the ending zero.
constexpr size_t VFS_CWD_BUF = 97;
// f_mkfs options of a mount with mkfs and of VfsFat.mkfs: FAT12/16 alone on
// the device, then FAT32 when the device is too big for that.
constexpr BYTE MKFS_FAT_SFD = FM_FAT | FM_SFD;
// Without FM_SFD, f_mkfs puts a partition table on the device and the volume inside a partition.
constexpr BYTE MKFS_FAT32 = FM_FAT32;
// The directory mode bits of os.stat.
constexpr ox_int_t STAT_DIR = 0x4000;
constexpr ox_int_t STAT_FILE = 0x8000;

fs_user_mount_t *vfs_self(ox_obj_t self_in) { return OX_OBJ_TO_PTR<fs_user_mount_t>(self_in); }

// Turns an engine result into an OSError and returns only on FR_OK, so the code after a call to it
// may rely on success.
void check(FRESULT res) {
    if (res != FR_OK) {
        ox_raise_OSError_fresult(res);
    }
}

const char *path_of(ox_obj_t path) { return ox_vfs_path_text(path); }

// Builds the volume and tries to mount it at once. A device without a file system still yields an
// object, marked by a flag, because both mkfs and mount need one to format; any other failure
// raises.
ox_obj_t vfs_fat_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_FUN_SIG(1, 1, false));
    auto *vfs = ox_obj_malloc<fs_user_mount_t>(type);
    // Must come before ox_vfs_blockdev_init, which adds its own flags to this value. The block
    // size and the engine's links to this object must likewise be in place before f_mount, which
    // reads from the device.
    vfs->blockdev.flags = BDEV_FREE_OBJ;
    vfs->blockdev.block_size = FF_SS;
    vfs->fatfs.drv = vfs;
    vfs->fatfs.diskio = &ox_vfs_fat_diskio;
    vfs->fatfs.part = 0;
    ox_vfs_blockdev_init(&vfs->blockdev, args[0]);
    FRESULT res = f_mount(&vfs->fatfs);
    if (res == FR_NO_FILESYSTEM) {
        blockdev_flags_set(&vfs->blockdev.flags, BDEV_NO_FILESYSTEM, true);
    } else {
        check(res);
    }
    return OX_OBJ_FROM_PTR(vfs);
}

// Uses a work area of one sector on the stack, so callers need that much stack to spare. Fields of
// opt left at zero select the engine's defaults.
FRESULT format(fs_user_mount_t *vfs, BYTE fmt) {
    uint8_t work[FF_SS];
    MKFS_PARM opt = {};
    opt.fmt = fmt;
    return f_mkfs(&vfs->fatfs, &opt, work, sizeof work);
}

ox_obj_t vfs_fat_mkfs(ox_obj_t bdev_in) {
    // Going through the constructor gives the device the same set-up as a normal mount, and it
    // tolerates a device that is still blank. The object serves only this call and is not entered
    // in the mount table.
    ox_obj_t vfs_obj = vfs_fat_make_new(&ox_fat_vfs_type, 1, 0, &bdev_in);
    fs_user_mount_t *vfs = vfs_self(vfs_obj);
    FRESULT res = format(vfs, MKFS_FAT_SFD);
    // Only this result leads to the second attempt; other errors, such as a failed write, go
    // straight to check.
    if (res == FR_MKFS_ABORTED) {
        res = format(vfs, MKFS_FAT32);
    }
    check(res);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(vfs_fat_mkfs_fun_obj, vfs_fat_mkfs);
// Wrapped as a static method so that VfsFat.mkfs(device) receives the device as its first
// argument, with no self.
OX_DEFINE_CONST_STATICMETHOD_OBJ(vfs_fat_mkfs_obj, OX_ROM_PTR(&vfs_fat_mkfs_fun_obj));

ox_obj_t vfs_fat_open(ox_obj_t self_in, ox_obj_t path, ox_obj_t mode) {
    return ox_vfs_fat_file_open(vfs_self(self_in), path, mode);
}
OX_DEFINE_CONST_FUN_OBJ_3(vfs_fat_open_obj, vfs_fat_open);

// ---- Listing ---------------------------------------------------------------

struct ilistdir_it_t {
    ox_obj_base_t base;
    // The shared iterator type finds its step function and its finaliser in the object itself, so
    // these two fields must stay in this order right after base.
    ox_fun_1_t iternext;
    ox_fun_1_t finaliser;
    // Whether names are handed out as str or bytes, following the type of the path that was asked
    // for.
    bool is_str;
    FF_DIR dir;
};

ox_obj_t ilistdir_it_iternext(ox_obj_t self_in) {
    auto *self = OX_OBJ_TO_PTR<ilistdir_it_t>(self_in);
    // A closed directory has a null fs, so calling the iterator again after its end keeps
    // answering the end instead of reading on.
    if (self->dir.obj.fs == nullptr) {
        return OX_OBJ_STOP_ITERATION;
    }
    FILINFO fno;
    FRESULT res = f_readdir(&self->dir, &fno);
    // The engine marks the end of a directory with an empty name. A read error ends the listing in
    // the same way, and both close the directory at once rather than waiting for the finaliser.
    if (res != FR_OK || fno.fname[0] == '\0') {
        (void)f_closedir(&self->dir);
        return OX_OBJ_STOP_ITERATION;
    }
    const size_t len = std::strlen(fno.fname);
    // Each entry is name, type, inode number and size. A file "a.txt" of 120 bytes gives ("a.txt",
    // 0x8000, 0, 120); the inode is 0 because FAT has none.
    ox_obj_t items[4] = {
        self->is_str ? ox_obj_new_str(fno.fname, len)
                     : ox_obj_new_bytes(reinterpret_cast<const uint8_t *>(fno.fname), len),
        OX_OBJ_NEW_SMALL_INT((fno.fattrib & AM_DIR) ? STAT_DIR : STAT_FILE),
        OX_OBJ_NEW_SMALL_INT(0),
        ox_obj_new_int_from_uint(fno.fsize),
    };
    return ox_obj_new_tuple(4, items);
}

// Covers a listing dropped before its end, as when a loop breaks off. The test on fs avoids
// closing a directory that the iterator has already closed.
ox_obj_t ilistdir_it_del(ox_obj_t self_in) {
    auto *self = OX_OBJ_TO_PTR<ilistdir_it_t>(self_in);
    if (self->dir.obj.fs != nullptr) {
        (void)f_closedir(&self->dir);
    }
    return ox_const_none;
}

ox_obj_t vfs_fat_ilistdir(size_t n_args, const ox_obj_t *args) {
    fs_user_mount_t *vfs = vfs_self(args[0]);
    bool is_str = true;
    // With no argument the empty path stands for the volume's current directory, and names come
    // out as str.
    const char *path = "";
    if (n_args == 2) {
        is_str = !ox_obj_is_type(args[1], &ox_type_bytes);
        path = path_of(args[1]);
    }
    auto *it = ox_obj_malloc_with_finaliser<ilistdir_it_t>(&ox_type_polymorph_iter_with_finaliser);
    // Both functions are set before the directory is opened, so from then on the object can be
    // stepped or finalised.
    it->iternext = ilistdir_it_iternext;
    it->finaliser = ilistdir_it_del;
    it->is_str = is_str;
    check(f_opendir(&vfs->fatfs, &it->dir, path));
    return OX_OBJ_FROM_PTR(it);
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vfs_fat_ilistdir_obj, 1, 2, vfs_fat_ilistdir);

// ---- Changing entries --------------------------------------------------------

ox_obj_t vfs_fat_mkdir(ox_obj_t self_in, ox_obj_t path) {
    fs_user_mount_t *vfs = vfs_self(self_in);
    // Checked before the path is even read, so on a volume closed to Python a change fails with
    // EROFS whatever the path.
    ox_vfs_fat_verify_writable(vfs);
    FRESULT res = f_mkdir(&vfs->fatfs, path_of(path));
    if (res == FR_DENIED) {
        // The engine refuses a new directory only for want of room: no free
        // cluster for it, or no free entry in its parent.
        ox_raise_OSError(OX_ENOSPC);
    }
    check(res);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(vfs_fat_mkdir_obj, vfs_fat_mkdir);

// remove of a directory is EISDIR and rmdir of a file ENOTDIR.
ox_obj_t remove_entry(ox_obj_t self_in, ox_obj_t path, bool want_dir) {
    fs_user_mount_t *vfs = vfs_self(self_in);
    ox_vfs_fat_verify_writable(vfs);
    FILINFO fno;
    // f_unlink takes files and empty directories alike, so the kind of the entry has to be looked
    // up first to tell remove from rmdir.
    check(f_stat(&vfs->fatfs, path_of(path), &fno));
    const bool is_dir = (fno.fattrib & AM_DIR) != 0;
    if (is_dir != want_dir) {
        ox_raise_OSError(is_dir ? VFS_EISDIR : VFS_ENOTDIR);
    }
    // A directory that still has entries is refused by the engine with FR_DENIED, which reaches
    // Python as EACCES.
    check(f_unlink(&vfs->fatfs, path_of(path)));
    return ox_const_none;
}

ox_obj_t vfs_fat_remove(ox_obj_t self_in, ox_obj_t path) { return remove_entry(self_in, path, false); }
OX_DEFINE_CONST_FUN_OBJ_2(vfs_fat_remove_obj, vfs_fat_remove);

ox_obj_t vfs_fat_rmdir(ox_obj_t self_in, ox_obj_t path) { return remove_entry(self_in, path, true); }
OX_DEFINE_CONST_FUN_OBJ_2(vfs_fat_rmdir_obj, vfs_fat_rmdir);

// An existing destination is replaced when it is a file; a directory there
// gives EISDIR from the removal.
ox_obj_t vfs_fat_rename(ox_obj_t self_in, ox_obj_t old_in, ox_obj_t new_in) {
    fs_user_mount_t *vfs = vfs_self(self_in);
    ox_vfs_fat_verify_writable(vfs);
    // f_rename does not overwrite: a name already taken by another entry comes back as FR_EXIST.
    FRESULT res = f_rename(&vfs->fatfs, path_of(old_in), path_of(new_in));
    if (res == FR_EXIST) {
        // Goes through the file-only removal, which raises for a directory and so leaves it in
        // place. Once the name is free the rename is tried again, and its second result is the one
        // that counts.
        vfs_fat_remove(self_in, new_in);
        res = f_rename(&vfs->fatfs, path_of(old_in), path_of(new_in));
    }
    check(res);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_3(vfs_fat_rename_obj, vfs_fat_rename);

// ---- Current directory -------------------------------------------------------

ox_obj_t vfs_fat_chdir(ox_obj_t self_in, ox_obj_t path) {
    // Changes the directory kept inside this volume, against which the engine resolves relative
    // paths. The text from ox_vfs_cwd_path is separate state that this call does not touch.
    check(f_chdir(&vfs_self(self_in)->fatfs, path_of(path)));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(vfs_fat_chdir_obj, vfs_fat_chdir);

ox_obj_t vfs_fat_getcwd(ox_obj_t self_in) {
    // A current directory that does not fit with its ending zero makes f_getcwd fail with
    // FR_NOT_ENOUGH_CORE, which is raised as ENOMEM.
    char buf[VFS_CWD_BUF];
    check(f_getcwd(&vfs_self(self_in)->fatfs, buf, sizeof buf));
    return ox_obj_new_str_from_cstr(buf);
}
OX_DEFINE_CONST_FUN_OBJ_1(vfs_fat_getcwd_obj, vfs_fat_getcwd);

// ---- Status ------------------------------------------------------------------

ox_int_t fat_time_to_seconds(WORD fdate, WORD ftime) {
    // The date packs the year since 1980 in 7 bits, the month in 4 and the day in 5; the time
    // packs hours in 5 bits, minutes in 6 and two-second units in 5. A date of 0x5821 gives 44, 1
    // and 1, which is 1 January 2024, and a time of 0x6000 gives 12:00:00.
    return static_cast<ox_int_t>(timeutils_seconds_since_1970(
        (fdate >> 9) + 1980, (fdate >> 5) & 0xF, fdate & 0x1F, ftime >> 11, (ftime >> 5) & 0x3F, 2 * (ftime & 0x1F)));
}

ox_obj_t vfs_fat_stat(ox_obj_t self_in, ox_obj_t path_in) {
    const char *path = path_of(path_in);
    FILINFO fno;
    // The root directory has no entry of its own for f_stat to find, so its answer is made up
    // here; an empty path counts as the root too.
    if (path[0] == '\0' || (path[0] == '/' && path[1] == '\0')) {
        fno.fsize = 0;
        // 1 January 2000 in the packed form: 20 for the year, then month 1 and day 1, which makes
        // 0x2821.
        fno.fdate = (2000 - 1980) << 9 | 1 << 5 | 1;
        fno.ftime = 0;
        fno.fattrib = AM_DIR;
    } else {
        FRESULT res = f_stat(&vfs_self(self_in)->fatfs, path, &fno);
        if (res != FR_OK) {
            // Inside a collection or a finaliser no exception can be made.
            if (!gc_alloc_possible()) {
                return ox_const_none;
            }
            ox_raise_OSError_fresult(res);
        }
    }
    const ox_obj_t t = ox_obj_new_int(fat_time_to_seconds(fno.fdate, fno.ftime));
    const ox_obj_t zero = OX_OBJ_NEW_SMALL_INT(0);
    // The ten items follow os.stat: mode, inode, device, links, user, group, size, then access,
    // modification and change time. The one time taken from the entry fills the last three.
    ox_obj_t items[10] = {
        OX_OBJ_NEW_SMALL_INT((fno.fattrib & AM_DIR) ? STAT_DIR : STAT_FILE),
        zero, zero, zero, zero, zero,
        ox_obj_new_int_from_uint(fno.fsize),
        t, t, t,
    };
    return ox_obj_new_tuple(10, items);
}
OX_DEFINE_CONST_FUN_OBJ_2(vfs_fat_stat_obj, vfs_fat_stat);

ox_obj_t vfs_fat_statvfs(ox_obj_t self_in, ox_obj_t path) {
    (void)path_of(path);  // one volume answers for every path, but a bad path is still refused
    fs_user_mount_t *vfs = vfs_self(self_in);
    DWORD nclst;
    check(f_getfree(&vfs->fatfs, &nclst));
    // Sizes are counted in clusters: 8 sectors of 512 bytes would make a block of 4096 bytes.
    const ox_obj_t b = ox_obj_new_int_from_uint(vfs->fatfs.csize * FF_SS);
    const ox_obj_t free = ox_obj_new_int_from_uint(nclst);
    const ox_obj_t zero = OX_OBJ_NEW_SMALL_INT(0);
    // The order is that of os.statvfs. The first two entries of a FAT are reserved, so n_fatent of
    // 1002 means 1000 usable clusters. The free count appears twice because nothing is held back
    // for privileged users, and 255 is the longest name.
    ox_obj_t items[10] = {b, b, ox_obj_new_int_from_uint(vfs->fatfs.n_fatent - 2), free, free,
                          zero, zero, zero, zero, OX_OBJ_NEW_SMALL_INT(255)};
    return ox_obj_new_tuple(10, items);
}
OX_DEFINE_CONST_FUN_OBJ_2(vfs_fat_statvfs_obj, vfs_fat_statvfs);

// FAT stores years 1980 to 2107: a time outside them has no FAT form.
ox_obj_t vfs_fat_utime(ox_obj_t self_in, ox_obj_t path, ox_obj_t times) {
    // Needed besides the length check below, which would let a list of two items pass as well.
    if (!ox_obj_is_type(times, &ox_type_tuple)) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("object '%s' isn't a tuple"), ox_obj_get_type_str(times));
    }
    ox_obj_t *items;
    ox_obj_get_array_fixed_n(times, 2, &items);
    (void)ox_obj_get_int(items[1]);
    const ox_int_t seconds = ox_obj_get_int(items[0]);
    timeutils_struct_time_t tm;
    timeutils_seconds_since_1970_to_struct_time(seconds, &tm);
    // Must come before the packing: 2108 would give 128, which does not fit the seven bits of the
    // year, and an earlier year than 1980 would go negative.
    if (tm.tm_year < 1980 || tm.tm_year > 2107) {
        ox_raise_ValueError(OX_ERROR_TEXT("time out of range"));
    }
    FILINFO fno;
    // The reverse of fat_time_to_seconds. Halving the seconds loses the odd one: 12:00:07 is
    // stored as 3 units and reads back as 12:00:06.
    fno.fdate = static_cast<WORD>((tm.tm_year - 1980) << 9 | tm.tm_mon << 5 | tm.tm_mday);
    fno.ftime = static_cast<WORD>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
    check(f_utime(&vfs_self(self_in)->fatfs, path_of(path), &fno));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_3(vfs_fat_utime_obj, vfs_fat_utime);

// ---- Mounting ----------------------------------------------------------------

ox_obj_t vfs_fat_mount(ox_obj_t self_in, ox_obj_t readonly, ox_obj_t mkfs) {
    fs_user_mount_t *vfs = vfs_self(self_in);
    // A mount that is read-only for Python is recorded as one that the USB side may write, so the
    // flag is set when readonly is true and cleared when it is false.
    blockdev_flags_set(&vfs->blockdev.flags, BDEV_USB_WRITABLE, ox_obj_is_true(readonly));
    // The flag dates from the constructor's f_mount. A device that already had a file system is
    // not formatted, even when mkfs is true.
    if (ox_vfs_blockdev_flags(&vfs->blockdev) & BDEV_NO_FILESYSTEM) {
        if (!ox_obj_is_true(mkfs)) {
            ox_raise_OSError_fresult(FR_NO_FILESYSTEM);
        }
        check(format(vfs, MKFS_FAT_SFD));
    }
    // Reached only when a file system is there; a failed format raises above and leaves the flag
    // set, so a later mount meets the same choice.
    blockdev_flags_set(&vfs->blockdev.flags, BDEV_NO_FILESYSTEM, false);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_3(vfs_fat_mount_obj, vfs_fat_mount);

ox_obj_t vfs_fat_umount(ox_obj_t self_in) {
    (void)self_in;
    // Does no work, but the method must exist: ox_vfs_umount loads and calls umount on whatever
    // volume it takes out of the table.
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(vfs_fat_umount_obj, vfs_fat_umount);

// ---- Properties --------------------------------------------------------------

ox_obj_t vfs_fat_get_readonly(ox_obj_t self_in) {
    // Worked out on each read, so the answer follows the present state rather than that at mount
    // time.
    return ox_obj_new_bool(!filesystem_is_writable_by_python(vfs_self(self_in)));
}
OX_DEFINE_CONST_FUN_OBJ_1(vfs_fat_get_readonly_obj, vfs_fat_get_readonly);

// The three places are the getter, setter and deleter; None for the last two makes the attribute
// read-only.
const ox_obj_property_t vfs_fat_readonly_obj = {
    {&ox_type_property}, {OX_OBJ_FROM_PTR(&vfs_fat_get_readonly_obj), ox_const_none, ox_const_none}};

ox_obj_t vfs_fat_get_label(ox_obj_t self_in) {
    // A FAT label has at most 11 characters, plus the ending zero. The null argument tells
    // f_getlabel that the serial number is not wanted.
    char label[12];
    check(f_getlabel(&vfs_self(self_in)->fatfs, label, nullptr));
    return ox_obj_new_str_from_cstr(label);
}
OX_DEFINE_CONST_FUN_OBJ_1(vfs_fat_get_label_obj, vfs_fat_get_label);

ox_obj_t vfs_fat_set_label(ox_obj_t self_in, ox_obj_t label) {
    fs_user_mount_t *vfs = vfs_self(self_in);
    ox_vfs_fat_verify_writable(vfs);
    FRESULT res = f_setlabel(&vfs->fatfs, ox_obj_str_get_str(label));
    // Python's right to write was checked above, so this result comes from the engine itself. It
    // gets a message of its own instead of the bare error number that check would raise.
    if (res == FR_WRITE_PROTECTED) {
        ox_raise_msg(&ox_type_OSError, OX_ERROR_TEXT("Read-only filesystem"));
    }
    check(res);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(vfs_fat_set_label_obj, vfs_fat_set_label);

const ox_obj_property_t vfs_fat_label_obj = {
    {&ox_type_property},
    {OX_OBJ_FROM_PTR(&vfs_fat_get_label_obj), OX_OBJ_FROM_PTR(&vfs_fat_set_label_obj), ox_const_none}};

// ox_vfs_proxy_call finds a volume's methods by these names, so renaming one here breaks the
// matching call through the mount table.
const ox_rom_map_elem_t vfs_fat_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_mkfs), OX_ROM_PTR(&vfs_fat_mkfs_obj)},
    {OX_ROM_QSTR(OX_QSTR_open), OX_ROM_PTR(&vfs_fat_open_obj)},
    {OX_ROM_QSTR(OX_QSTR_ilistdir), OX_ROM_PTR(&vfs_fat_ilistdir_obj)},
    {OX_ROM_QSTR(OX_QSTR_mkdir), OX_ROM_PTR(&vfs_fat_mkdir_obj)},
    {OX_ROM_QSTR(OX_QSTR_rmdir), OX_ROM_PTR(&vfs_fat_rmdir_obj)},
    {OX_ROM_QSTR(OX_QSTR_chdir), OX_ROM_PTR(&vfs_fat_chdir_obj)},
    {OX_ROM_QSTR(OX_QSTR_getcwd), OX_ROM_PTR(&vfs_fat_getcwd_obj)},
    {OX_ROM_QSTR(OX_QSTR_remove), OX_ROM_PTR(&vfs_fat_remove_obj)},
    {OX_ROM_QSTR(OX_QSTR_rename), OX_ROM_PTR(&vfs_fat_rename_obj)},
    {OX_ROM_QSTR(OX_QSTR_stat), OX_ROM_PTR(&vfs_fat_stat_obj)},
    {OX_ROM_QSTR(OX_QSTR_statvfs), OX_ROM_PTR(&vfs_fat_statvfs_obj)},
    {OX_ROM_QSTR(OX_QSTR_mount), OX_ROM_PTR(&vfs_fat_mount_obj)},
    {OX_ROM_QSTR(OX_QSTR_umount), OX_ROM_PTR(&vfs_fat_umount_obj)},
    {OX_ROM_QSTR(OX_QSTR_utime), OX_ROM_PTR(&vfs_fat_utime_obj)},
    {OX_ROM_QSTR(OX_QSTR_readonly), OX_ROM_PTR(&vfs_fat_readonly_obj)},
    {OX_ROM_QSTR(OX_QSTR_label), OX_ROM_PTR(&vfs_fat_label_obj)},
};
OX_DEFINE_CONST_DICT(vfs_fat_locals_dict, vfs_fat_locals_table);

}  // namespace

// Several engine results share one error number, so the exact cause cannot be recovered from the
// OSError. Callers that need to tell a case apart must test the FRESULT first, as mkdir does with
// FR_DENIED and set_label with FR_WRITE_PROTECTED.
int ox_vfs_fat_errno(FRESULT res) {
    switch (res) {
        case FR_OK: return 0;
        case FR_NOT_READY: return VFS_EBUSY;
        case FR_NO_FILE:
        case FR_NO_PATH: return OX_ENOENT;
        case FR_INVALID_NAME:
        case FR_INVALID_OBJECT:
        case FR_INVALID_PARAMETER: return OX_EINVAL;
        case FR_DENIED: return OX_EACCES;
        case FR_EXIST: return OX_EEXIST;
        case FR_WRITE_PROTECTED: return OX_EROFS;
        case FR_INVALID_DRIVE:
        case FR_NOT_ENABLED:
        case FR_NO_FILESYSTEM: return OX_ENODEV;
        case FR_NOT_ENOUGH_CORE: return OX_ENOMEM;
        case FR_TOO_MANY_OPEN_FILES: return VFS_EMFILE;
        default: return OX_EIO;  // disk and internal errors, mkfs aborted, time-outs, locks
    }
}

void ox_raise_OSError_fresult(FRESULT res) { ox_raise_OSError(ox_vfs_fat_errno(res)); }

// Meant to run before the engine is asked for a change, so a refusal leaves the volume as it was.
void ox_vfs_fat_verify_writable(fs_user_mount_t *vfs) {
    if (!filesystem_is_writable_by_python(vfs)) {
        ox_raise_OSError(OX_EROFS);
    }
}

// The special-accessors flag makes attribute access honour property objects; without it, readonly
// and label would not run their getters and setters.
OX_DEFINE_CONST_OBJ_TYPE(ox_fat_vfs_type, OX_QSTR_VfsFat, OX_TYPE_FLAG_SPECIAL_ACCESSORS, ox_slot_make_new(vfs_fat_make_new),
                         ox_slot_locals_dict(&vfs_fat_locals_dict));

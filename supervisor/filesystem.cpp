// The internal drive: its FAT volume over the flash block device, mounted at
// "/" (created with its starter files on first boot), the protection flags,
// the flushes, and the files the supervisor itself reads and writes.
//
// The volume record and its mount entry are static, so they outlive every
// interpreter instance; nothing here allocates on the collected heap.
#include "supervisor/filesystem.h"

#include <zephyr/drivers/hwinfo.h>
#include <zephyr/kernel.h>
#include <zephyr/random/random.h>
#include <zephyr/sys/printk.h>

#include <cerrno>
#include <cstring>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/nlr.h"
#include "shared-bindings/os/__init__.h"
#include "supervisor/background_callback.h"
#include "supervisor/flash.h"
#include "supervisor/flash_timed_flush.h"
#include "supervisor/settings.h"
#include "supervisor/tick.h"

namespace {

fs_user_mount_t _tavrix_usermount;
ox_vfs_mount_t _tavrix_vfs;
// The drive holds a volume that could not be mounted; it is left as it is.
bool _tavrix_unmountable = false;

// The fixed timestamp of every entry this board writes: 2016-09-01 16:43:34.
constexpr uint32_t FIXED_FAT_TIME = 0x49218571;
constexpr uint32_t BOOT_OUTPUT_WAIT_MS = 1000;
constexpr char LABEL[] = "TAVRIX";

struct starter_entry_t {
    const char *path;
    const char *content;  // null for a folder
};

// After "/.fseventsd" and before "/lib", in creation order; their results
// do not decide whether the volume was made.
constexpr starter_entry_t STARTER_ENTRIES[] = {
    {"/.fseventsd/no_log", ""},
    {"/.metadata_never_index", ""},
    {"/.Trashes", ""},
    {"/.Trash-1000", ""},
    {"/sd", nullptr},
    {"/sd/placeholder.txt", "SD cards mounted at /sd will hide this file from Python.\n"},
    {"/settings.toml", ""},
    {"/code.py", "print(\"Hello World!\")\n"},
};

// Wires the volume to the flash block device. In each operation array slot 1 carries the
// block-device record and slot 2 a raw C function address cast to ox_obj_t, which is not a Python
// object and must not be used as one.
void supervisor_flash_init_vfs(fs_user_mount_t *vfs) {
    vfs->base.type = &ox_fat_vfs_type;
    blockdev_flags_set(&vfs->blockdev.flags, BDEV_NATIVE | BDEV_HAS_IOCTL, true);
    vfs->blockdev.block_size = FILESYSTEM_BLOCK_SIZE;
    vfs->fatfs.drv = vfs;
    vfs->fatfs.diskio = &ox_vfs_fat_diskio;
    vfs->fatfs.part = 1;  // the partition of the made-up boot record
    ox_vfs_blockdev_t *b = &vfs->blockdev;
    const ox_obj_t self = OX_OBJ_FROM_PTR(b);
    b->readblocks[0] = ox_const_none;
    b->readblocks[1] = self;
    b->readblocks[2] = reinterpret_cast<ox_obj_t>(reinterpret_cast<uintptr_t>(&flash_read_blocks));
    b->writeblocks[0] = ox_const_none;
    b->writeblocks[1] = self;
    b->writeblocks[2] = reinterpret_cast<ox_obj_t>(reinterpret_cast<uintptr_t>(&flash_write_blocks));
    b->u.ioctl[0] = ox_const_none;
    b->u.ioctl[1] = self;
    b->u.ioctl[2] = reinterpret_cast<ox_obj_t>(reinterpret_cast<uintptr_t>(&flash_ioctl));
}

// Creates or empties the file, then writes it in one go. The file is closed even when the write
// fails, and the write's error takes precedence over the close's.
FRESULT write_file(FATFS *fs, const char *path, const char *data, size_t len) {
    FIL fp;
    FRESULT res = f_open(fs, &fp, path, FA_WRITE | FA_CREATE_ALWAYS);
    if (res != FR_OK) {
        return res;
    }
    UINT put = 0;
    res = f_write(&fp, data, static_cast<UINT>(len), &put);
    FRESULT closed = f_close(&fp);
    // f_write reports FR_OK with a short count when space runs out: 512 of 600 bytes stored would
    // otherwise pass as success.
    if (res == FR_OK && put != len) {
        res = FR_DENIED;  // the volume is full
    }
    return res != FR_OK ? res : closed;
}

// Formats the volume and fills it in a fixed order, because f_mkdir and f_open do not create
// missing parents: "/.fseventsd" must precede its no_log and "/sd" its placeholder. Only the
// format, the label, "/.fseventsd" and "/lib" decide the result.
bool create_volume(FATFS *fs) {
    uint8_t work[FF_SS];
    MKFS_PARM opt = {};
    opt.fmt = FM_ANY;
    if (f_mkfs(fs, &opt, work, sizeof work) != FR_OK) {
        return false;
    }
    (void)supervisor_flash_flush();
    if (f_setlabel(fs, LABEL) != FR_OK || f_mkdir(fs, "/.fseventsd") != FR_OK) {
        return false;
    }
    for (const starter_entry_t &e : STARTER_ENTRIES) {
        // Null and "" differ here: null makes a folder, while "" makes a file of length 0.
        if (e.content == nullptr) {
            (void)f_mkdir(fs, e.path);
        } else {
            (void)write_file(fs, e.path, e.content, std::strlen(e.content));
        }
    }
    return f_mkdir(fs, "/lib") == FR_OK;
}

// settings.toml is read with the FAT engine directly, one byte at a time.
FIL settings_file;

// The reader shares one static FIL, so only one settings read can be open at a time, and each
// successful open needs its close before the next.
bool settings_open(void *) {
    return filesystem_present() &&
           f_open(&_tavrix_usermount.fatfs, &settings_file, "/settings.toml", FA_READ) == FR_OK;
}

// End of file and a read error both come back as 0, so a caller cannot tell them from a zero byte
// stored in the file.
uint8_t settings_read_byte(void *) {
    uint8_t b = 0;
    UINT got = 0;
    if (f_read(&settings_file, &b, 1, &got) != FR_OK || got != 1) {
        return 0;
    }
    return b;
}

void settings_close(void *) { (void)f_close(&settings_file); }

const settings_source_t SETTINGS_SOURCE = {settings_open, settings_read_byte, settings_close, nullptr};

fs_user_mount_t *internal() { return &_tavrix_usermount; }

// Whether the file holds exactly `len` bytes of `text`.
bool file_holds(FATFS *fs, const char *path, const char *text, size_t len) {
    FIL fp;
    if (f_open(fs, &fp, path, FA_READ) != FR_OK) {
        return false;
    }
    // A different size settles the answer without reading any content; two empty texts match
    // without entering the loop.
    bool same = f_size(&fp) == len;
    char buf[64];
    for (size_t done = 0; same && done < len;) {
        // Compares in pieces of the buffer's size: 150 bytes are read as 64, 64 and 22.
        UINT want = static_cast<UINT>(len - done < sizeof buf ? len - done : sizeof buf);
        UINT got = 0;
        same = f_read(&fp, buf, want, &got) == FR_OK && got == want && std::memcmp(buf, text + done, got) == 0;
        done += got;
    }
    (void)f_close(&fp);
    return same;
}

// Sleeps 1 ms between rounds so other threads get time, and runs queued callbacks in each round. A
// long callback can stretch the wait beyond `ms`.
void wait_with_background(uint32_t ms) {
    const uint64_t end = supervisor_ticks_ms64() + ms;
    while (supervisor_ticks_ms64() < end) {
        background_callback_run_all();
        k_msleep(1);
    }
}

// Whether a volume may be created where the FAT engine found none: only
// when creating is allowed and the area is blank (erased, or no trace of a
// FAT volume). A volume whose boot sector is damaged still has its files
// behind it; formatting would lose them, so such an area is marked
// unmountable and left for the host to copy off or repair.
bool may_create_volume(FATFS *fs, bool create_allowed) {
    bool blank = false;
    if (ff_area_blank(fs, &blank) != FR_OK) {
        return false;
    }
    if (!blank) {
        printk("drive holds a volume that cannot be mounted; left unchanged\n");
        _tavrix_unmountable = true;
    }
    return blank && create_allowed;
}

}  // namespace

bool filesystem_init(bool create_allowed, bool force_create) {
    fs_user_mount_t *vfs = internal();
    vfs->blockdev.flags = 0;
    supervisor_flash_init_vfs(vfs);
    _tavrix_vfs.len = 0;
    _tavrix_unmountable = false;
    FRESULT res = f_mount(&vfs->fatfs);
    bool create = force_create;
    if (res == FR_NO_FILESYSTEM && !force_create) {
        create = may_create_volume(&vfs->fatfs, create_allowed);
        if (!create) {
            return false;
        }
    } else if (res != FR_OK && !force_create) {
        return false;
    }
    if (create && !create_volume(&vfs->fatfs)) {
        return false;
    }
    (void)supervisor_flash_flush();
    _tavrix_vfs.str = "/";
    _tavrix_vfs.len = 1;
    _tavrix_vfs.obj = OX_OBJ_FROM_PTR(vfs);
    ox_vfs_mount_table_reset(&_tavrix_vfs);
    settings_set_source(&SETTINGS_SOURCE);
    return true;
}

bool filesystem_present() { return _tavrix_vfs.len != 0; }

// Use this where the drive may be missing: internal() returns the record's address whether or not
// it is mounted.
fs_user_mount_t *filesystem_tavrix() { return filesystem_present() ? internal() : nullptr; }

bool filesystem_unmountable() { return _tavrix_unmountable; }

fs_user_mount_t *filesystem_usb_drive() {
    return filesystem_present() || _tavrix_unmountable ? internal() : nullptr;
}

// Finds the mount through the VFS lookup and leaves in *rest the path as that volume sees it. The
// result is null when nothing serves the path.
fs_user_mount_t *filesystem_for_path(const char *path, const char **rest) {
    ox_vfs_mount_t *m = ox_vfs_lookup_path(path, rest);
    if (m == OX_VFS_NONE) {
        return nullptr;
    }
    if (m == OX_VFS_ROOT) {
        // The root itself: the volume mounted at "/" (the internal drive
        // unless a program replaced it).
        *rest = path;
        m = ox_vfs_root_mount();
        return m == nullptr ? nullptr : OX_OBJ_TO_PTR<fs_user_mount_t>(m->obj);
    }
    // For a mount at "/sd" the length is 3, so "/sd/a.txt" leaves "/a.txt". A mount at "/" has
    // length 1 and keeps the rest that the lookup stored, since skipping one character would drop
    // the leading slash.
    if (m->len != 1) {
        *rest = path + m->len;
    }
    return OX_OBJ_TO_PTR<fs_user_mount_t>(m->obj);
}

void filesystem_flush() {
    flash_timed_flush_restart();
    // The first call writes back and keeps the cache, the second frees it. If the first fails the
    // second is skipped, so the cache with its unwritten blocks stays for a later attempt.
    if (supervisor_flash_flush() != 0 || supervisor_flash_release_cache() != 0) {
        printk("flush of the drive failed\n");
    }
}

void filesystem_tick() { flash_timed_flush_tick(); }

void filesystem_background() { flash_timed_flush_background(); }

bool filesystem_is_writable_by_python(fs_user_mount_t *vfs) {
    return blockdev_flags_writable_by_python(ox_vfs_blockdev_flags(&vfs->blockdev));
}

bool filesystem_is_writable_by_usb(fs_user_mount_t *vfs) {
    return blockdev_flags_writable_by_usb(ox_vfs_blockdev_flags(&vfs->blockdev));
}

// Changes only this one flag bit; whether Python or the USB host may write is worked out from all
// the flags at each query.
void filesystem_set_writable_by_usb(fs_user_mount_t *vfs, bool usb_writable) {
    blockdev_flags_set(&vfs->blockdev.flags, BDEV_USB_WRITABLE, usb_writable);
}

void filesystem_set_concurrent_write_protection(fs_user_mount_t *vfs, bool concurrent_write_protection) {
    blockdev_flags_set(&vfs->blockdev.flags, BDEV_CONCURRENT_WRITE_PROTECTED, concurrent_write_protection);
}

void filesystem_set_ignore_write_protection(fs_user_mount_t *vfs, bool ignore) {
    blockdev_flags_set(&vfs->blockdev.flags, BDEV_IGNORE_WRITE_PROTECTION, ignore);
}

void filesystem_set_internal_writable_by_usb(bool usb_writable) {
    filesystem_set_writable_by_usb(internal(), usb_writable);
}

void filesystem_set_internal_concurrent_write_protection(bool concurrent_write_protection) {
    filesystem_set_concurrent_write_protection(internal(), concurrent_write_protection);
}

void filesystem_set_internal_ignore_write_protection(bool ignore) {
    filesystem_set_ignore_write_protection(internal(), ignore);
}

bool blockdev_lock(fs_user_mount_t *vfs) { return blockdev_flags_lock(&vfs->blockdev.flags); }

void blockdev_unlock(fs_user_mount_t *vfs) { blockdev_flags_unlock(&vfs->blockdev.flags); }

bool filesystem_file_exists(const char *name) {
    if (!filesystem_present()) {
        return false;
    }
    FILINFO fno;
    return f_stat(&internal()->fatfs, name, &fno) == FR_OK && (fno.fattrib & AM_DIR) == 0;
}

// Through the file system's own chdir: changing only the FAT engine's
// directory would leave os.getcwd() and every os call at the old one while
// open() resolved against the new one.
int filesystem_chdir(const char *path) {
    if (!filesystem_present()) {
        return -ENODEV;
    }
    // os.chdir reports failure by raising, which lands back at nlr_push with a nonzero value. The
    // handler is popped only on the normal path, and every exception, whatever its type, becomes
    // -ENOENT.
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        common_hal_os_chdir(path);
        nlr_pop();
        return 0;
    }
    return -ENOENT;
}

// Compares before writing, so an unchanged text costs neither the wait nor flash wear. FAT errors
// come back as negative errno values.
int filesystem_update_boot_output(const char *text, size_t length) {
    if (!filesystem_present()) {
        return -ENODEV;
    }
    FATFS *fs = &internal()->fatfs;
    if (file_holds(fs, "/boot_out.txt", text, length)) {
        return 0;
    }
    wait_with_background(BOOT_OUTPUT_WAIT_MS);
    FRESULT res = write_file(fs, "/boot_out.txt", text, length);
    return res == FR_OK ? 0 : -ox_vfs_fat_errno(res);
}

uint32_t get_fattime() { return FIXED_FAT_TIME; }

// Prefers a random serial number. Without one it takes the first four bytes of the device id, so
// the same board then gets the same number each time.
uint32_t make_volid() {
    uint32_t id = 0;
    if (sys_csrand_get(&id, sizeof id) == 0) {
        return id;
    }
    // Zeroed because the id call's result is ignored: if it fails, the serial number is 0 instead
    // of stack garbage.
    uint8_t device_id[8] = {};
    (void)hwinfo_get_device_id(device_id, sizeof device_id);
    std::memcpy(&id, device_id, sizeof id);
    return id;
}

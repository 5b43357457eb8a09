// USB on this board: the composite device (mass-storage drive "TAVRIX" and
// the serial channels) registered with the platform's device stack, and the
// disk callbacks that serve the internal drive to the host.
//
// A drive whose volume cannot be mounted is still served, raw, so the host
// can copy files off, repair the boot sector or restore an image.
//
// The disk callbacks run on the platform's mass-storage thread, concurrently
// with Python on the main thread: they reach the drive only through its
// native block device (whose cache has its own mutex) and the FAT engine's
// disk callbacks, and never the collected heap.
#include "supervisor/usb.h"

#include <zephyr/kernel.h>
#include <zephyr/storage/disk_access.h>
#include <zephyr/sys/printk.h>
#include <zephyr/usb/usbd.h>

#include <atomic>
#include <cerrno>

#include "extmod/vfs_fat.h"
#include "ports/zephyr/boards/orvane_kestle_nrf52840_devev/board_config.h"
#include "supervisor/autoreload.h"
#include "shared-module/usb_cdc/__init__.h"
#include "supervisor/filesystem.h"

bool usb_cdc_console_is_enabled = true;
bool usb_cdc_data_is_enabled = false;

namespace {

constexpr int DISK_ENOTSUP = 134;  // the platform's "not supported"
constexpr char DISK_NAME[] = "TAVRIX";
constexpr uint8_t CLASS_MISC = 239;  // interface-association composite device
constexpr uint8_t SUBCLASS_COMMON = 2;
constexpr uint8_t PROTOCOL_IAD = 1;

// Set once the host is granted write access; never cleared.
std::atomic<bool> locked{false};
// A host write reached the file system's area since the last reload request.
std::atomic<bool> content_write{false};
// Held by each host write from its protection check to its end, and by
// Python while it changes who may write (usb_drive_hold_writes), so that a
// change takes effect between two host writes, never inside one.
K_MUTEX_DEFINE(host_write_gate);

int disk_init(disk_info *) {
    printk("Initializing disk\n");
    return 0;
}

int disk_status(disk_info *) {
    fs_user_mount_t *vfs = filesystem_usb_drive();
    if (vfs == nullptr) {
        printk("Status: No media\n");
        return DISK_STATUS_NOMEDIA;
    }
    if (!filesystem_is_writable_by_usb(vfs)) {
        printk("Status: Read-only\n");
        return DISK_STATUS_WR_PROTECT;
    }
    if (!locked.load()) {
        if (!blockdev_lock(vfs)) {
            printk("Status: Locked\n");
            return DISK_STATUS_WR_PROTECT;
        }
        locked.store(true);
    }
    return DISK_STATUS_OK;
}

int disk_read(disk_info *, uint8_t *buf, uint32_t start, uint32_t count) {
    fs_user_mount_t *vfs = filesystem_usb_drive();
    LBA_t sectors = 0;
    if (vfs == nullptr || ox_vfs_fat_diskio.disk_ioctl(vfs, GET_SECTOR_COUNT, &sectors) != RES_OK ||
        uint64_t(start) + count > sectors) {
        return -EIO;
    }
    return ox_vfs_fat_diskio.disk_read(vfs, buf, start, count) == RES_OK ? 0 : -EIO;
}

// The sectors of one host write, under the gate. The boot record (sector
// 0) is synthesised and never stored: a write that covers it, as the
// restore of a whole drive image does, stores the sectors after it.
int write_sectors(fs_user_mount_t *vfs, const uint8_t *buf, uint32_t start, uint32_t count) {
    if (!filesystem_is_writable_by_usb(vfs)) {
        return -EROFS;
    }
    autoreload_suspend(AUTORELOAD_SUSPEND_USB);
    if (start == 0) {
        buf += FF_SS;
        start = 1;
        count--;
    }
    if (count > 0 && ox_vfs_fat_diskio.disk_write(vfs, buf, start, count) != RES_OK) {
        return -EIO;
    }
    ff_window_refresh(&vfs->fatfs, buf, start, count);
    return 0;
}

// Refused with -EROFS once Python has the drive, also for a host that was
// granted write access before. Keeps the mounted engine's one-sector window
// coherent with what the host wrote underneath it; writes to the boot
// record and reserved sectors are no change of content.
int disk_write(disk_info *, const uint8_t *buf, uint32_t start, uint32_t count) {
    fs_user_mount_t *vfs = filesystem_usb_drive();
    if (vfs == nullptr || count == 0) {
        return -EIO;
    }
    (void)k_mutex_lock(&host_write_gate, K_FOREVER);
    const int err = write_sectors(vfs, buf, start, count);
    (void)k_mutex_unlock(&host_write_gate);
    if (err == 0 && start + count > vfs->fatfs.fatbase) {
        content_write.store(true);
    }
    return err;
}

int disk_ioctl(disk_info *, uint8_t cmd, void *buff) {
    fs_user_mount_t *vfs = filesystem_usb_drive();
    if (vfs == nullptr) {
        return -EIO;
    }
    switch (cmd) {
        case DISK_IOCTL_GET_SECTOR_COUNT: {
            LBA_t sectors = 0;
            const DRESULT res = ox_vfs_fat_diskio.disk_ioctl(vfs, GET_SECTOR_COUNT, &sectors);
            *static_cast<uint32_t *>(buff) = sectors;
            return res == RES_OK ? 0 : -EIO;
        }
        case DISK_IOCTL_GET_SECTOR_SIZE: {
            WORD size = 0;
            const DRESULT res = ox_vfs_fat_diskio.disk_ioctl(vfs, GET_SECTOR_SIZE, &size);
            *static_cast<uint32_t *>(buff) = size;
            return res == RES_OK ? 0 : -EIO;
        }
        case DISK_IOCTL_CTRL_SYNC: {
            const DRESULT res = ox_vfs_fat_diskio.disk_ioctl(vfs, CTRL_SYNC, nullptr);
            autoreload_resume(AUTORELOAD_SUSPEND_USB);
            if (content_write.exchange(false)) {
                autoreload_trigger();
            }
            return res == RES_OK ? 0 : -EIO;
        }
        default: printk("Unsupported disk ioctl %02x\n", cmd); return -DISK_ENOTSUP;
    }
}

const disk_operations disk_ops = {disk_init, disk_status, disk_read, disk_write, disk_ioctl};
disk_info tavrix_disk = {nullptr, DISK_NAME, &disk_ops};

usbd_desc_node lang_desc = {USBD_DESC_LANG, nullptr, 0x0409};
usbd_desc_node manufacturer_desc = {USBD_DESC_MANUFACTURER, "Orvane Industries LLC", 0};
usbd_desc_node product_desc = {USBD_DESC_PRODUCT, TAVRIX_BOARD_NAME, 0};
usbd_config_node fs_config = {"FS Configuration", true};

void message_callback(usbd_context *ctx, const usbd_msg *msg) {
    if (!usbd_can_detect_vbus(ctx)) {
        return;
    }
    if (msg->type == USBD_MSG_VBUS_READY && usbd_enable(ctx) != 0) {
        printk("Failed to enable device support\n");
    } else if (msg->type == USBD_MSG_VBUS_REMOVED && usbd_disable(ctx) != 0) {
        printk("Failed to disable device support\n");
    }
}

bool add_strings(usbd_context *ctx) {
    struct {
        usbd_desc_node *node;
        const char *what;
    } const strings[] = {{&lang_desc, "language"}, {&manufacturer_desc, "manufacturer"}, {&product_desc, "product"}};
    for (const auto &s : strings) {
        printk("Adding %s descriptor\n", s.what);
        const int err = usbd_add_descriptor(ctx, s.node);
        if (err != 0) {
            printk("Failed to initialize %s descriptor (%d)\n", s.what, err);
            return false;
        }
    }
    return true;
}

bool register_classes(usbd_context *ctx) {
    if ((usb_cdc_console_is_enabled && usbd_register_class(ctx, "cdc_acm_0", USBD_SPEED_FS, 1) != 0) ||
        (usb_cdc_data_is_enabled && usbd_register_class(ctx, "cdc_acm_1", USBD_SPEED_FS, 1) != 0)) {
        printk("Failed to add register classes\n");
        return false;
    }
    const int err = usbd_register_class(ctx, "msc_0", USBD_SPEED_FS, 1);
    if (err != 0) {
        printk("Failed to add register MSC class %d\n", err);
        return false;
    }
    return true;
}

}  // namespace

void usb_init() {
    usbd_context *ctx = usbd_device_get();
    printk("Initializing USB\n");
    if (!add_strings(ctx)) {
        return;
    }
    usb_cdc_init_channels();
    int err = disk_access_register(&tavrix_disk);
    if (err != 0) {
        printk("Failed to register disk access %d\n", err);
        return;
    }
    (void)usbd_msc_define_lun(DISK_NAME, "Zephyr", "FlashDisk", "0.00");
    if (usbd_add_configuration(ctx, USBD_SPEED_FS, &fs_config) != 0) {
        printk("Failed to add Full-Speed configuration\n");
        return;
    }
    if (!register_classes(ctx)) {
        return;
    }
    (void)usbd_device_set_code_triple(ctx, USBD_SPEED_FS, CLASS_MISC, SUBCLASS_COMMON, PROTOCOL_IAD);
    (void)usbd_self_powered(ctx, true);
    if (usbd_msg_register_cb(ctx, message_callback) != 0) {
        printk("Failed to register message callback\n");
        return;
    }
    if (usbd_init(ctx) != 0) {
        printk("Failed to initialize device support\n");
        return;
    }
    if (usbd_can_detect_vbus(ctx)) {
        return;
    }
    if (usbd_enable(ctx) != 0) {
        printk("Failed to enable device support\n");
        return;
    }
    printk("usbd enabled\n");
}

void usb_drive_hold_writes() { (void)k_mutex_lock(&host_write_gate, K_FOREVER); }

void usb_drive_release_writes() { (void)k_mutex_unlock(&host_write_gate); }

void usb_cdc_set_defaults() {
    usb_cdc_console_is_enabled = true;
    usb_cdc_data_is_enabled = false;
}

void usb_set_defaults() { usb_cdc_set_defaults(); }

void usb_setup_with_vm() {}

bool usb_connected() { return false; }

void usb_disconnect() {}

// As chosen at bring-up: a later usb_cdc.disable() only changes the next
// start, so the running console stays.
bool usb_cdc_console_enabled() { return usb_cdc_console_active(); }

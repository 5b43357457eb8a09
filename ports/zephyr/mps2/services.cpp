// The remaining Zephyr services on the emulated Cortex-M4: the kernel console
// (UART1), the warm reset, the disk layer's list, and the USB device stack,
// which the machine does not have (every USB call answers -ENODEV, so the
// supervisor reports it on the kernel console and runs without USB).
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <mps2/machine.h>
#include <zephyr/storage/disk_access.h>
#include <zephyr/sys/printk.h>
#include <zephyr/sys/reboot.h>
#include <zephyr/usb/usbd.h>

extern "C" void z_mps2_kernel_console_write(const char *text, size_t len);

namespace {

disk_info *disks = nullptr;

}  // namespace

struct usbd_context {
    int unused;
};

namespace {

usbd_context usb_device = {0};

}  // namespace

extern "C" {

void vprintk(const char *fmt, va_list ap) {
    char line[160];
    const int n = vsnprintf(line, sizeof line, fmt, ap);
    if (n > 0) {
        z_mps2_kernel_console_write(line, size_t(n) < sizeof line ? size_t(n) : sizeof line - 1);
    }
}

void printk(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vprintk(fmt, ap);
    va_end(ap);
}

// The machine's reset keeps its RAM (the flash stores among it) and reloads
// the image, as the chip's warm reset keeps its flash.
void sys_reboot(int) {
    __asm__ volatile("dsb" : : : "memory");
    *mps2::SCB_AIRCR = mps2::AIRCR_SYSRESETREQ;
    for (;;) {
        mps2::wait_for_interrupt();
    }
}

int disk_access_register(struct disk_info *disk) {
    if (disk == nullptr || disk->name == nullptr || disk->ops == nullptr) {
        return -EINVAL;
    }
    for (disk_info *d = disks; d != nullptr; d = d->next) {
        if (strcmp(d->name, disk->name) == 0) {
            return -EALREADY;
        }
    }
    disk->next = disks;
    disks = disk;
    return 0;
}

struct disk_info *disk_access_find(const char *name) {
    for (disk_info *d = disks; d != nullptr; d = d->next) {
        if (strcmp(d->name, name) == 0) {
            return d;
        }
    }
    return nullptr;
}

struct usbd_context *usbd_device_get(void) { return &usb_device; }
int usbd_add_descriptor(struct usbd_context *, struct usbd_desc_node *) { return -ENODEV; }
int usbd_add_configuration(struct usbd_context *, enum usbd_speed, struct usbd_config_node *) { return -ENODEV; }
int usbd_register_class(struct usbd_context *, const char *, enum usbd_speed, uint8_t) { return -ENODEV; }
int usbd_device_set_code_triple(struct usbd_context *, enum usbd_speed, uint8_t, uint8_t, uint8_t) {
    return -ENODEV;
}
int usbd_self_powered(struct usbd_context *, bool) { return -ENODEV; }
int usbd_msg_register_cb(struct usbd_context *, usbd_msg_cb_t) { return -ENODEV; }
int usbd_init(struct usbd_context *) { return -ENODEV; }
int usbd_enable(struct usbd_context *) { return -ENODEV; }
int usbd_disable(struct usbd_context *) { return -ENODEV; }
bool usbd_can_detect_vbus(struct usbd_context *) { return false; }
int usbd_msc_define_lun(const char *, const char *, const char *, const char *) { return -ENODEV; }

}  // extern "C"

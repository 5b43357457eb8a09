// The simulated board's USB device stack. Descriptors and classes are only
// recorded; enabling the device attaches the host: the mass-storage class's
// disk is then served over NBD (nbd_server.cpp) when a socket was given.
#include <zephyr/usb/usbd.h>

#include <errno.h>
#include <string.h>

#include <host/usb_host.h>

#include "nbd_server.h"

// Keeps the state of one simulated USB device in a single static context and checks that the
// set-up calls come in a workable order. Descriptors must be added before usbd_init, a
// configuration before a class, and usbd_init must precede usbd_enable; a call out of order gets a
// negative errno and changes nothing. The disk name and socket path sit outside the context, and
// usbd_enable looks at them when it is called, so both must be set by then for the drive to be
// served.
struct usbd_context {
    bool initialised;
    bool enabled;
    bool has_msc;
    bool has_configuration;
    usbd_msg_cb_t msg_cb;
};

namespace {

usbd_context device;
// Both keep the caller's pointer, not a copy, so the strings must stay valid at least until
// usbd_enable passes them on. Null means not set.
const char *drive_socket = nullptr;
const char *lun_disk = nullptr;

}  // namespace

extern "C" void z_host_usb_set_drive_socket(const char *path) { drive_socket = path; }

extern "C" struct usbd_context *usbd_device_get(void) { return &device; }

extern "C" int usbd_add_descriptor(struct usbd_context *ctx, struct usbd_desc_node *node) {
    if (ctx == nullptr || node == nullptr || ctx->initialised) {
        return -EINVAL;
    }
    return 0;
}

extern "C" int usbd_add_configuration(struct usbd_context *ctx, enum usbd_speed speed, struct usbd_config_node *cfg) {
    if (ctx == nullptr || cfg == nullptr || speed != USBD_SPEED_FS) {
        return -ENOTSUP;
    }
    ctx->has_configuration = true;
    return 0;
}

extern "C" int usbd_register_class(struct usbd_context *ctx, const char *name, enum usbd_speed speed, uint8_t cfg) {
    (void)cfg;
    if (ctx == nullptr || name == nullptr || speed != USBD_SPEED_FS || !ctx->has_configuration) {
        return -EINVAL;
    }
    if (strcmp(name, "msc_0") == 0) {
        ctx->has_msc = true;
        return 0;
    }
    // The serial classes are accepted but leave no mark in the context; another name, such as
    // "cdc_acm_2", gives -ENOENT.
    return strcmp(name, "cdc_acm_0") == 0 || strcmp(name, "cdc_acm_1") == 0 ? 0 : -ENOENT;
}

extern "C" int usbd_device_set_code_triple(struct usbd_context *ctx, enum usbd_speed, uint8_t, uint8_t, uint8_t) {
    return ctx == nullptr ? -EINVAL : 0;
}

extern "C" int usbd_self_powered(struct usbd_context *ctx, bool) { return ctx == nullptr ? -EINVAL : 0; }

extern "C" int usbd_msg_register_cb(struct usbd_context *ctx, usbd_msg_cb_t cb) {
    if (ctx == nullptr) {
        return -EINVAL;
    }
    ctx->msg_cb = cb;
    return 0;
}

extern "C" int usbd_init(struct usbd_context *ctx) {
    if (ctx == nullptr || ctx->initialised) {
        return -EALREADY;
    }
    ctx->initialised = true;
    return 0;
}

extern "C" int usbd_enable(struct usbd_context *ctx) {
    if (ctx == nullptr || !ctx->initialised) {
        return -EPERM;
    }
    if (ctx->enabled) {
        return -EALREADY;
    }
    ctx->enabled = true;
    // If one of the three is missing, enabling still succeeds, just without a drive.
    if (ctx->has_msc && lun_disk != nullptr && drive_socket != nullptr) {
        return z_host_nbd_serve(drive_socket, lun_disk);
    }
    return 0;
}

extern "C" int usbd_disable(struct usbd_context *ctx) {
    if (ctx == nullptr || !ctx->enabled) {
        return -EALREADY;
    }
    // `initialised` stays set, so the device can be enabled again without usbd_init, which would
    // now return -EALREADY.
    ctx->enabled = false;
    return 0;
}

// The simulated bus is always powered: the firmware enables the device itself.
extern "C" bool usbd_can_detect_vbus(struct usbd_context *) { return false; }

extern "C" int usbd_msc_define_lun(const char *disk_name, const char *vendor, const char *product,
                                   const char *revision) {
    if (disk_name == nullptr || vendor == nullptr || product == nullptr || revision == nullptr) {
        return -EINVAL;
    }
    // One disk is remembered: a later call replaces the name. The other strings are only checked
    // for null.
    lun_disk = disk_name;
    return 0;
}

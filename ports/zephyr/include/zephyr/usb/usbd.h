// The simulated board's USB device stack, as the firmware drives it:
// descriptors, a configuration, class instances by name, the device class
// triple, the message callback and enabling the device.
//
// Invariant: every call answers 0 or a negative error number; nothing is
// sent to a host before usbd_enable. On the host the mass-storage class
// ("msc_0") serves its logical unit's disk over NBD (see host/usb_host.h).
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum usbd_speed { USBD_SPEED_FS = 1, USBD_SPEED_HS = 2 };

enum usbd_desc_kind { USBD_DESC_LANG, USBD_DESC_MANUFACTURER, USBD_DESC_PRODUCT, USBD_DESC_SERIAL_NUMBER };

struct usbd_desc_node {
    enum usbd_desc_kind kind;
    const char *text;  // NULL for the language descriptor
    uint16_t langid;   // the language descriptor's id
};

struct usbd_config_node {
    const char *name;
    bool self_powered;
};

enum usbd_msg_type { USBD_MSG_VBUS_READY, USBD_MSG_VBUS_REMOVED, USBD_MSG_RESET, USBD_MSG_SUSPEND, USBD_MSG_RESUME };

struct usbd_msg {
    enum usbd_msg_type type;
    int status;
};

struct usbd_context;
typedef void (*usbd_msg_cb_t)(struct usbd_context *ctx, const struct usbd_msg *msg);

// The board's one device controller.
struct usbd_context *usbd_device_get(void);

int usbd_add_descriptor(struct usbd_context *ctx, struct usbd_desc_node *node);
int usbd_add_configuration(struct usbd_context *ctx, enum usbd_speed speed, struct usbd_config_node *cfg);
int usbd_register_class(struct usbd_context *ctx, const char *name, enum usbd_speed speed, uint8_t cfg);
int usbd_device_set_code_triple(struct usbd_context *ctx, enum usbd_speed speed, uint8_t base_class,
                                uint8_t subclass, uint8_t protocol);
int usbd_self_powered(struct usbd_context *ctx, bool self_powered);
int usbd_msg_register_cb(struct usbd_context *ctx, usbd_msg_cb_t cb);
int usbd_init(struct usbd_context *ctx);
int usbd_enable(struct usbd_context *ctx);
int usbd_disable(struct usbd_context *ctx);
bool usbd_can_detect_vbus(struct usbd_context *ctx);

// The mass-storage class's logical unit: the disk it exposes and the
// identification it reports.
int usbd_msc_define_lun(const char *disk_name, const char *vendor, const char *product, const char *revision);

#ifdef __cplusplus
}
#endif

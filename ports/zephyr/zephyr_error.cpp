// raise_zephyr_error: the names of the codes that kernel and driver calls
// hand to port code, in Zephyr's own numbering (which differs from the
// host's errno values above 35).
#include "ports/zephyr/zephyr_error.h"

#include <zephyr/sys/printk.h>

#include "py/runtime.h"

namespace {

struct zephyr_error_name_t {
    int code;
    const char *name;
};

constexpr zephyr_error_name_t zephyr_error_names[] = {
    {-5, "EIO"},          {-22, "EINVAL"},      {-88, "ENOSYS"},          {-112, "EADDRINUSE"},
    {-120, "EALREADY"},   {-121, "EDESTADDRREQ"}, {-122, "EMSGSIZE"},     {-123, "EPROTONOSUPPORT"},
    {-125, "EADDRNOTAVAIL"}, {-126, "ENETRESET"}, {-127, "EISCONN"},      {-128, "ENOTCONN"},
    {-134, "ENOTSUP"},
};

}  // namespace

void raise_zephyr_error(int err) {
    if (err == 0) {
        return;
    }
    const char *name = nullptr;
    for (const zephyr_error_name_t &e : zephyr_error_names) {
        if (e.code == err) {
            name = e.name;
        }
    }
    if (name != nullptr) {
        printk("%s\n", name);
    } else {
        printk("Zephyr error %d\n", err);
    }
    ox_raise_OSError(-err);
}

// raise_zephyr_error: each Zephyr code is named on the kernel console and
// raised as OSError with the positive number; 0 returns.
#include <cstdio>
#include <string>

#include "host/identity.h"
#include "ports/zephyr/zephyr_error.h"
#include "py/objint.h"
#include "vm_fixture.h"

namespace {

class ZephyrErrorTest : public VmTest {
  protected:
    // What raise_zephyr_error(err) printed on the kernel console, and the
    // errno of the OSError it raised (-1 when nothing was raised).
    struct outcome_t {
        std::string printed;
        long errno_value = -1;
    };

    outcome_t run(int err) {
        char buffer[128] = {};
        FILE *log = fmemopen(buffer, sizeof buffer - 1, "w");
        z_host_printk_set_stream(log);
        vm_raised r = vm_catch([&] { raise_zephyr_error(err); });
        z_host_printk_set_stream(nullptr);
        fclose(log);
        outcome_t o;
        o.printed = buffer;
        if (r.type != nullptr) {
            EXPECT_EQ(r.type, &ox_type_OSError);
            ox_obj_t value = ox_obj_exception_get_value(r.exception);
            o.errno_value = ox_obj_get_int(value);
        }
        return o;
    }
};

TEST_F(ZephyrErrorTest, EveryNamedCodeAndTheRest) {
    const struct {
        int err;
        const char *printed;
    } cases[] = {
        {-5, "EIO\n"},          {-22, "EINVAL\n"},        {-88, "ENOSYS\n"},     {-112, "EADDRINUSE\n"},
        {-120, "EALREADY\n"},   {-121, "EDESTADDRREQ\n"}, {-122, "EMSGSIZE\n"},  {-123, "EPROTONOSUPPORT\n"},
        {-125, "EADDRNOTAVAIL\n"}, {-126, "ENETRESET\n"}, {-127, "EISCONN\n"},   {-128, "ENOTCONN\n"},
        {-134, "ENOTSUP\n"},    {-1000, "Zephyr error -1000\n"}, {-95, "Zephyr error -95\n"},
        {7, "Zephyr error 7\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.err);
        outcome_t o = run(c.err);
        EXPECT_EQ(o.printed, c.printed);
        EXPECT_EQ(o.errno_value, -c.err);
    }
}

TEST_F(ZephyrErrorTest, ZeroReturnsQuietly) {
    outcome_t o = run(0);
    EXPECT_EQ(o.printed, "");
    EXPECT_EQ(o.errno_value, -1);
}

}  // namespace

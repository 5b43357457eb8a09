// The NBD error a host is told for each result of the drive's disk layer.
#include <gtest/gtest.h>

#include <cerrno>

#include "ports/zephyr/host/nbd_server.h"

namespace {

struct case_t {
    int result;
    uint32_t nbd_error;
};

TEST(NbdError, EachDiskResultHasItsAnswer) {
    const case_t cases[] = {
        {0, 0},
        // Write protection: the medium is read-only to the host.
        {-EPERM, 1},
        {-EROFS, 1},
        {-EACCES, 1},
        {-EIO, 5},
        // Outside the drive: a read is invalid, a write finds no space.
        {-EINVAL, 22},
        {-ENOSPC, 28},
        {-EFBIG, 28},
        // Anything else is an I/O error, never success or a raw number.
        {-134, 5},
        {-ENOMEM, 5},
        {-9999, 5},
        {7, 5},
    };
    for (const case_t &c : cases) {
        EXPECT_EQ(c.nbd_error, z_host_nbd_error(c.result)) << "result " << c.result;
    }
}

}  // namespace

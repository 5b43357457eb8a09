// Error numbers of the firmware and their texts.
//
// Invariant: OX_FOR_EACH_ERRNO lists every error number that has a name, in
// the order errno.errorcode presents them; the numbers are the firmware's own
// (they differ from the host's <errno.h> for the network errors). Only the
// numbers given a text below print as words; every other named number
// prints as its name.
#pragma once

#include <cstddef>

#include "py/obj.h"

// X(constant, number, interned name)
#define OX_FOR_EACH_ERRNO(X)                                                               \
    X(OX_EPERM, 1, OX_QSTR_EPERM)                                                          \
    X(OX_ENOENT, 2, OX_QSTR_ENOENT)                                                        \
    X(OX_EIO, 5, OX_QSTR_EIO)                                                              \
    X(OX_EBADF, 9, OX_QSTR_EBADF)                                                          \
    X(OX_EAGAIN, 11, OX_QSTR_EAGAIN)                                                       \
    X(OX_ENOMEM, 12, OX_QSTR_ENOMEM)                                                       \
    X(OX_EACCES, 13, OX_QSTR_EACCES)                                                       \
    X(OX_EEXIST, 17, OX_QSTR_EEXIST)                                                       \
    X(OX_ENODEV, 19, OX_QSTR_ENODEV)                                                       \
    X(OX_EISDIR, 21, OX_QSTR_EISDIR)                                                       \
    X(OX_EINVAL, 22, OX_QSTR_EINVAL)                                                       \
    X(OX_ENOSPC, 28, OX_QSTR_ENOSPC)                                                       \
    X(OX_EROFS, 30, OX_QSTR_EROFS)                                                         \
    X(OX_EOPNOTSUPP, 95, OX_QSTR_EOPNOTSUPP)                                               \
    X(OX_EADDRINUSE, 112, OX_QSTR_EADDRINUSE)                                              \
    X(OX_ECONNABORTED, 113, OX_QSTR_ECONNABORTED)                                          \
    X(OX_ECONNRESET, 104, OX_QSTR_ECONNRESET)                                              \
    X(OX_ENOBUFS, 105, OX_QSTR_ENOBUFS)                                                    \
    X(OX_ENOTCONN, 128, OX_QSTR_ENOTCONN)                                                  \
    X(OX_ETIMEDOUT, 116, OX_QSTR_ETIMEDOUT)                                                \
    X(OX_ECONNREFUSED, 111, OX_QSTR_ECONNREFUSED)                                          \
    X(OX_EHOSTUNREACH, 118, OX_QSTR_EHOSTUNREACH)                                          \
    X(OX_EALREADY, 120, OX_QSTR_EALREADY)                                                  \
    X(OX_EINPROGRESS, 119, OX_QSTR_EINPROGRESS)

#define OX_ERRNO_ENUM_ENTRY(sym, num, name) sym = num,
enum ox_errno_t : int { OX_FOR_EACH_ERRNO(OX_ERRNO_ENUM_ENTRY) };
#undef OX_ERRNO_ENUM_ENTRY

// The interned name of a firmware error number, or OX_QSTR_NULL.
qstr ox_errno_name(ox_int_t errno_);

// The text of an error number object: its message decoded into buf when it
// has one and buf holds it with the terminating zero, else its name; null
// for numbers without a name and for anything that is not a small integer.
const char *ox_common_errno_to_str(ox_obj_t errno_val, char *buf, size_t len);

// What the source-file reader needs from the virtual file system.
//
// Invariant: ox_vfs_open is the built-in open(file, mode="r", buffering=-1,
// encoding=None); it answers an open file object whose type has the stream
// protocol, or raises OSError.
#pragma once

#include <cstddef>

#include "py/map.h"
#include "py/obj.h"

ox_obj_t ox_vfs_open(size_t n_args, const ox_obj_t *pos_args, ox_map_t *kw_args);

// msgpack: MessagePack on streams.
//
// Invariant: the bindings have checked every argument before these are
// called: `stream` offers the stream operation needed, and a hook is either
// None or a function or bound method. Both raise as the module documents:
// OSError for stream errors, EOFError when a stream gives or takes nothing,
// ValueError for malformed data or an object that cannot be packed.
#pragma once

#include "py/obj.h"

// Writes one object; default_handler (None or a callable) converts what
// cannot be packed.
void common_hal_msgpack_pack(ox_obj_t obj, ox_obj_t stream, ox_obj_t default_handler);
// Reads one object; ext_hook (None or a callable) converts extensions.
ox_obj_t common_hal_msgpack_unpack(ox_obj_t stream, ox_obj_t ext_hook, bool use_list);

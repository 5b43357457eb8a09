// io.StringIO and io.BytesIO: in-memory streams over a text buffer.
//
// Invariant: vstr is null exactly when the stream is closed. While ref_obj
// is set, the buffer's bytes belong to ref_obj (a string the stream was
// made from, borrowed without copying) and vstr is a fixed buffer over them;
// the first write copies them into a buffer of the stream's own. pos may lie
// beyond the end; a write there zero-fills the gap.
#pragma once

#include "py/obj.h"

struct vstr_t;

struct ox_obj_stringio_t {
    ox_obj_base_t base;
    vstr_t *vstr;
    size_t pos;
    ox_obj_t ref_obj;
};

extern "C" const ox_obj_type_t ox_type_stringio;
extern "C" const ox_obj_type_t ox_type_bytesio;

// gifio: animated GIF files written from frames (GifWriter) and played
// from the file system into bitmaps (OnDiskGif).
#pragma once

#include "py/obj.h"

extern "C" const ox_obj_type_t gifio_gifwriter_type;
extern "C" const ox_obj_type_t gifio_ondiskgif_type;

// jpegio: baseline JPEG pictures decoded into displayio Bitmaps.
#pragma once

#include "py/obj.h"

extern "C" const ox_obj_type_t jpegio_jpegdecoder_type;

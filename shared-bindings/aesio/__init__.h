// aesio: the AES cipher in ECB, CBC and CTR modes on caller-supplied buffers.
#pragma once

#include "py/obj.h"

extern "C" const ox_obj_type_t aesio_aes_type;

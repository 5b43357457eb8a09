// The math module.
//
// Invariant: its globals are a constant dictionary whose first entry is
// __name__ ("math"); every function computes in single precision.
#pragma once

#include "py/map.h"

extern const ox_obj_dict_t math_module_globals;

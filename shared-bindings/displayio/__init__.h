// displayio: the Python face of the pixel model and the layout tree.
//
// Invariant: every binding checks its arguments (ranges, types) and raises
// before it calls the native layer, which trusts what it is given.
#pragma once

#include "py/obj.h"
#include "shared-bindings/util.h"
#include "shared-module/displayio/ColorConverter.h"

// displayio.Colorspace: enumeration members (py/enum.h) whose values are the
// displayio_colorspace_t numbers.
extern "C" const ox_obj_type_t displayio_colorspace_type;
// The member's value; TypeError "%q must be of type %q, not %q" for
// anything else.
displayio_colorspace_t displayio_colorspace_value(ox_obj_t obj, qstr arg_name);
ox_obj_t displayio_colorspace_obj(displayio_colorspace_t value);

// The value of an integer argument that must lie in min..max, else
// ValueError "%q must be %d-%d".
ox_int_t displayio_int_in_range(ox_obj_t obj, ox_int_t min, ox_int_t max, qstr arg_name);
// The cell a grid index names: i (x = i mod width, y = i div width) or an
// (x, y) tuple. Slices raise NotImplementedError "Slices not supported", a
// cell outside width × height IndexError "Tile index out of bounds".
void displayio_cell_of(uint16_t width, uint16_t height, ox_obj_t index, uint16_t *x, uint16_t *y);
// The same for a position, which raises IndexError "%q must be %d-%d"
// (0 to last) instead.
ox_int_t displayio_int_in_range_index(ox_obj_t obj, ox_int_t last, qstr arg_name);

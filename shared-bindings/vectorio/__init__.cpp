// vectorio: circles, rectangles and polygons as layers of a display group.
#include "py/obj.h"
#include "py/builtin.h"
#include "shared-module/vectorio/Circle.h"
#include "shared-module/vectorio/Polygon.h"
#include "shared-module/vectorio/Rectangle.h"

namespace {

const ox_rom_map_elem_t vectorio_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_vectorio)},
    {OX_ROM_QSTR(OX_QSTR_Circle), OX_ROM_PTR(&vectorio_circle_type)},
    {OX_ROM_QSTR(OX_QSTR_Polygon), OX_ROM_PTR(&vectorio_polygon_type)},
    {OX_ROM_QSTR(OX_QSTR_Rectangle), OX_ROM_PTR(&vectorio_rectangle_type)},
};
OX_DEFINE_CONST_DICT(vectorio_globals, vectorio_globals_table);

}  // namespace

OX_DEFINE_CONST_MODULE(ox_module_vectorio, vectorio_globals);

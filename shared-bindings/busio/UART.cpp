// busio.UART: construction refused; the type has no Python methods.
#include "shared-bindings/busio/UART.h"

#include "py/runtime.h"

namespace {

ox_obj_t uart_make_new(const ox_obj_type_t *, size_t, size_t, const ox_obj_t *) {
    ox_raise_msg(&ox_type_NotImplementedError, nullptr);
}

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(busio_uart_type, OX_QSTR_UART, OX_TYPE_FLAG_NONE, ox_slot_make_new(uart_make_new));

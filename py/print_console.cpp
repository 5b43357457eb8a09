// The console sink: the interpreter's own output, with CR LF line ends.
#include "py/ox_hal.h"
#include "py/print.h"

namespace {

void plat_print_strn(void *data, const char *str, size_t len) {
    (void)data;
    ox_hal_stdout_tx_strn_cooked(str, len);
}

}  // namespace

const ox_print_t ox_plat_print = {nullptr, plat_print_strn};

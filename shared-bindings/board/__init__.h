// The `board` module: the board's names for its pins and its buses.
//
// Invariant: the module's globals are one constant table in the board's
// definition; a pin may appear under several names, and the first name in
// table order is the one it prints with.
#pragma once

#include "py/map.h"
#include "py/objfun.h"

extern const ox_obj_dict_t board_module_globals;

// The board's buses (board.I2C(), board.SPI(), board.UART()).
ox_obj_t board_i2c();
ox_obj_t board_spi();
ox_obj_t board_uart();
extern const ox_obj_fun_builtin_fixed_t board_i2c_obj;
extern const ox_obj_fun_builtin_fixed_t board_spi_obj;
extern const ox_obj_fun_builtin_fixed_t board_uart_obj;

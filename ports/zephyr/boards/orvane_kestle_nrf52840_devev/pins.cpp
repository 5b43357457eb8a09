// The board module's table: the Kestle Glimmer Devev's pin names and its
// buses, in the order the board documents them.
#include "ports/zephyr/common-hal/microcontroller/pins.h"
#include "py/builtin.h"
#include "py/objmodule.h"
#include "shared-bindings/board/__init__.h"

namespace {

const ox_rom_map_elem_t board_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_board)},
    {OX_ROM_QSTR(OX_QSTR_board_id), OX_ROM_QSTR(OX_QSTR_orvane_kestle_nrf52840_devev_zephyr)},
    {OX_ROM_QSTR(OX_QSTR_A4), OX_ROM_PTR(&pin_P0_02)},
    {OX_ROM_QSTR(OX_QSTR_A5), OX_ROM_PTR(&pin_P0_03)},
    {OX_ROM_QSTR(OX_QSTR_A0), OX_ROM_PTR(&pin_P0_04)},
    {OX_ROM_QSTR(OX_QSTR_A1), OX_ROM_PTR(&pin_P0_05)},
    {OX_ROM_QSTR(OX_QSTR_D11), OX_ROM_PTR(&pin_P0_06)},
    {OX_ROM_QSTR(OX_QSTR_D6), OX_ROM_PTR(&pin_P0_07)},
    {OX_ROM_QSTR(OX_QSTR_D12), OX_ROM_PTR(&pin_P0_08)},
    {OX_ROM_QSTR(OX_QSTR_D4), OX_ROM_PTR(&pin_P0_10)},
    {OX_ROM_QSTR(OX_QSTR_SCL), OX_ROM_PTR(&pin_P0_11)},
    {OX_ROM_QSTR(OX_QSTR_SDA), OX_ROM_PTR(&pin_P0_12)},
    {OX_ROM_QSTR(OX_QSTR_MOSI), OX_ROM_PTR(&pin_P0_13)},
    {OX_ROM_QSTR(OX_QSTR_SCK), OX_ROM_PTR(&pin_P0_14)},
    {OX_ROM_QSTR(OX_QSTR_MISO), OX_ROM_PTR(&pin_P0_15)},
    {OX_ROM_QSTR(OX_QSTR_RX), OX_ROM_PTR(&pin_P0_24)},
    {OX_ROM_QSTR(OX_QSTR_TX), OX_ROM_PTR(&pin_P0_25)},
    {OX_ROM_QSTR(OX_QSTR_D9), OX_ROM_PTR(&pin_P0_26)},
    {OX_ROM_QSTR(OX_QSTR_D10), OX_ROM_PTR(&pin_P0_27)},
    {OX_ROM_QSTR(OX_QSTR_A3), OX_ROM_PTR(&pin_P0_28)},
    {OX_ROM_QSTR(OX_QSTR_A2), OX_ROM_PTR(&pin_P0_30)},
    {OX_ROM_QSTR(OX_QSTR_PUSH_BUTTON_SWITCH), OX_ROM_PTR(&pin_P1_02)},
    {OX_ROM_QSTR(OX_QSTR_D5), OX_ROM_PTR(&pin_P1_08)},
    {OX_ROM_QSTR(OX_QSTR_D13), OX_ROM_PTR(&pin_P1_09)},
    {OX_ROM_QSTR(OX_QSTR_RED_LED), OX_ROM_PTR(&pin_P1_09)},
    {OX_ROM_QSTR(OX_QSTR_LED), OX_ROM_PTR(&pin_P1_09)},
    {OX_ROM_QSTR(OX_QSTR_LED0), OX_ROM_PTR(&pin_P1_09)},
    {OX_ROM_QSTR(OX_QSTR_BLUE_LED), OX_ROM_PTR(&pin_P1_10)},
    {OX_ROM_QSTR(OX_QSTR_LED1), OX_ROM_PTR(&pin_P1_10)},
    {OX_ROM_QSTR(OX_QSTR_UART0), OX_ROM_PTR(&board_uart_obj)},
    {OX_ROM_QSTR(OX_QSTR_KESTLE_SERIAL), OX_ROM_PTR(&board_uart_obj)},
    {OX_ROM_QSTR(OX_QSTR_UART), OX_ROM_PTR(&board_uart_obj)},
    {OX_ROM_QSTR(OX_QSTR_I2C0), OX_ROM_PTR(&board_i2c_obj)},
    {OX_ROM_QSTR(OX_QSTR_KESTLE_I2C), OX_ROM_PTR(&board_i2c_obj)},
    {OX_ROM_QSTR(OX_QSTR_I2C), OX_ROM_PTR(&board_i2c_obj)},
    {OX_ROM_QSTR(OX_QSTR_SPI1), OX_ROM_PTR(&board_spi_obj)},
    {OX_ROM_QSTR(OX_QSTR_KESTLE_SPI), OX_ROM_PTR(&board_spi_obj)},
    {OX_ROM_QSTR(OX_QSTR_SPI), OX_ROM_PTR(&board_spi_obj)},
};
}  // namespace

OX_DEFINE_CONST_DICT(board_module_globals, board_module_globals_table);
OX_DEFINE_CONST_MODULE(ox_module_board, board_module_globals);

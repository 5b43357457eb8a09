// board.I2C(), board.SPI() and board.UART(): the board's buses, each built
// from its Zephyr device on first use into a static record and handed out
// again by every later call, in this run and every later one (nothing resets
// them before the next power-up).
#include "shared-bindings/board/__init__.h"

#include <zephyr/devicetree.h>
#include <zephyr/drivers/i2c.h>
#include <zephyr/drivers/spi.h>
#include <zephyr/drivers/uart.h>

#include "shared-bindings/busio/I2C.h"
#include "shared-bindings/busio/SPI.h"
#include "shared-bindings/busio/UART.h"

namespace {

constexpr uint16_t UART_RX_BUFFER_SIZE = 128;

busio_i2c_obj_t i2c_obj;
busio_spi_obj_t spi_obj;
busio_uart_obj_t uart_obj;
uint8_t uart_rx_buffer[UART_RX_BUFFER_SIZE];

}  // namespace

ox_obj_t board_i2c() {
    if (i2c_obj.base.type == nullptr) {
        common_hal_busio_i2c_construct_from_device(&i2c_obj, DEVICE_DT_GET(DT_NODELABEL(i2c0)));
    }
    return OX_OBJ_FROM_PTR(&i2c_obj);
}
OX_DEFINE_CONST_FUN_OBJ_0(board_i2c_obj, board_i2c);

ox_obj_t board_spi() {
    if (spi_obj.base.type == nullptr) {
        common_hal_busio_spi_construct_from_device(&spi_obj, DEVICE_DT_GET(DT_NODELABEL(spi1)));
    }
    return OX_OBJ_FROM_PTR(&spi_obj);
}
OX_DEFINE_CONST_FUN_OBJ_0(board_spi_obj, board_spi);

ox_obj_t board_uart() {
    if (uart_obj.base.type == nullptr) {
        common_hal_busio_uart_construct_from_device(&uart_obj, DEVICE_DT_GET(DT_NODELABEL(uart0)),
                                                    UART_RX_BUFFER_SIZE, uart_rx_buffer);
    }
    return OX_OBJ_FROM_PTR(&uart_obj);
}
OX_DEFINE_CONST_FUN_OBJ_0(board_uart_obj, board_uart);

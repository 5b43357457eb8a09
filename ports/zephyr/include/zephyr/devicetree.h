// The board's devicetree, reduced to the nodes the firmware reaches.
//
// Invariant: DT_NODELABEL(label) and DT_CHOSEN(prop) name a node; DEVICE_DT_GET of
// a node gives its device. A node that the board does not have is a compile error.
// Nodes: gpio0 (P0_00..P0_31), gpio1 (P1_00..P1_15), cdc_acm_uart0 (the USB console
// channel, also chosen as zephyr,console), cdc_acm_uart1 (the USB data channel),
// gd25q16 (the external QSPI NOR flash), flash_controller (the internal flash),
// uart0 (the UART on TX/RX), i2c0 (the I2C controller on SCL/SDA) and spi1 (the
// SPI controller on SCK/MOSI/MISO) and retainedmem0 (the retained RAM area that
// keeps the supervisor's saved word across a warm reset).
#pragma once

#define DT_NODELABEL(label) DT_N_NODELABEL_##label
#define DT_CHOSEN(prop) DT_N_CHOSEN_##prop

#define DT_N_NODELABEL_gpio0 gpio0
#define DT_N_NODELABEL_gpio1 gpio1
#define DT_N_NODELABEL_cdc_acm_uart0 cdc_acm_uart0
#define DT_N_NODELABEL_cdc_acm_uart1 cdc_acm_uart1
#define DT_N_NODELABEL_gd25q16 gd25q16
#define DT_N_NODELABEL_flash_controller flash_controller
#define DT_N_NODELABEL_uart0 uart0
#define DT_N_NODELABEL_i2c0 i2c0
#define DT_N_NODELABEL_spi1 spi1
#define DT_N_NODELABEL_retainedmem0 retainedmem0
#define DT_N_CHOSEN_zephyr_console cdc_acm_uart0
#define DT_N_CHOSEN_zephyr_shell_uart cdc_acm_uart0

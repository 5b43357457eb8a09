// The chip's pins: P0_00..P0_31 on GPIO port 0, P1_00..P1_15 on port 1.
//
// Invariant: TAVRIX_FOR_EACH_PIN lists every pin once, port by port in
// number order, each with its interned name; the records and the
// microcontroller.pin table are made from that one list.
#pragma once

#include "shared-bindings/microcontroller/Pin.h"

#define TAVRIX_FOR_EACH_PIN(X) \
    X(0, 0, P0_00, OX_QSTR_P0_00) \
    X(0, 1, P0_01, OX_QSTR_P0_01) \
    X(0, 2, P0_02, OX_QSTR_P0_02) \
    X(0, 3, P0_03, OX_QSTR_P0_03) \
    X(0, 4, P0_04, OX_QSTR_P0_04) \
    X(0, 5, P0_05, OX_QSTR_P0_05) \
    X(0, 6, P0_06, OX_QSTR_P0_06) \
    X(0, 7, P0_07, OX_QSTR_P0_07) \
    X(0, 8, P0_08, OX_QSTR_P0_08) \
    X(0, 9, P0_09, OX_QSTR_P0_09) \
    X(0, 10, P0_10, OX_QSTR_P0_10) \
    X(0, 11, P0_11, OX_QSTR_P0_11) \
    X(0, 12, P0_12, OX_QSTR_P0_12) \
    X(0, 13, P0_13, OX_QSTR_P0_13) \
    X(0, 14, P0_14, OX_QSTR_P0_14) \
    X(0, 15, P0_15, OX_QSTR_P0_15) \
    X(0, 16, P0_16, OX_QSTR_P0_16) \
    X(0, 17, P0_17, OX_QSTR_P0_17) \
    X(0, 18, P0_18, OX_QSTR_P0_18) \
    X(0, 19, P0_19, OX_QSTR_P0_19) \
    X(0, 20, P0_20, OX_QSTR_P0_20) \
    X(0, 21, P0_21, OX_QSTR_P0_21) \
    X(0, 22, P0_22, OX_QSTR_P0_22) \
    X(0, 23, P0_23, OX_QSTR_P0_23) \
    X(0, 24, P0_24, OX_QSTR_P0_24) \
    X(0, 25, P0_25, OX_QSTR_P0_25) \
    X(0, 26, P0_26, OX_QSTR_P0_26) \
    X(0, 27, P0_27, OX_QSTR_P0_27) \
    X(0, 28, P0_28, OX_QSTR_P0_28) \
    X(0, 29, P0_29, OX_QSTR_P0_29) \
    X(0, 30, P0_30, OX_QSTR_P0_30) \
    X(0, 31, P0_31, OX_QSTR_P0_31) \
    X(1, 0, P1_00, OX_QSTR_P1_00) \
    X(1, 1, P1_01, OX_QSTR_P1_01) \
    X(1, 2, P1_02, OX_QSTR_P1_02) \
    X(1, 3, P1_03, OX_QSTR_P1_03) \
    X(1, 4, P1_04, OX_QSTR_P1_04) \
    X(1, 5, P1_05, OX_QSTR_P1_05) \
    X(1, 6, P1_06, OX_QSTR_P1_06) \
    X(1, 7, P1_07, OX_QSTR_P1_07) \
    X(1, 8, P1_08, OX_QSTR_P1_08) \
    X(1, 9, P1_09, OX_QSTR_P1_09) \
    X(1, 10, P1_10, OX_QSTR_P1_10) \
    X(1, 11, P1_11, OX_QSTR_P1_11) \
    X(1, 12, P1_12, OX_QSTR_P1_12) \
    X(1, 13, P1_13, OX_QSTR_P1_13) \
    X(1, 14, P1_14, OX_QSTR_P1_14) \
    X(1, 15, P1_15, OX_QSTR_P1_15)

#define TAVRIX_DECLARE_PIN(port, number, name, qstr_name) extern const mcu_pin_obj_t pin_##name;
TAVRIX_FOR_EACH_PIN(TAVRIX_DECLARE_PIN)
#undef TAVRIX_DECLARE_PIN

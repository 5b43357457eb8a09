// busdisplay.BusDisplay: a panel on a display bus, taken into the display
// slot.
#include "shared-module/busdisplay/BusDisplay.h"

#include <cmath>

#include "py/args.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "shared-bindings/util.h"
#include "shared-module/displayio/__init__.h"

namespace {

// Turns Python calls on a display into checked calls on the common_hal layer. The constructor
// parses its arguments into an array indexed by these enumerators, config_from checks and narrows
// them into one config record, and the display is then built in place inside a claimed display
// slot. Apart from show, which just raises, the methods and properties reach the display through
// display_self, which refuses a record that is no longer a BusDisplay. Getters mostly read the
// display's core directly, while setters pass the new value down and turn a false result into a
// Python exception.
enum {
    ARG_display_bus, ARG_init_sequence, ARG_width, ARG_height, ARG_colstart, ARG_rowstart, ARG_rotation,
    ARG_color_depth, ARG_grayscale, ARG_pixels_in_byte_share_row, ARG_bytes_per_cell, ARG_reverse_pixels_in_byte,
    ARG_reverse_bytes_in_word, ARG_set_column_command, ARG_set_row_command, ARG_write_ram_command,
    ARG_backlight_pin, ARG_brightness_command, ARG_brightness, ARG_single_byte_bounds, ARG_data_as_commands,
    ARG_auto_refresh, ARG_native_frames_per_second, ARG_backlight_on_high, ARG_SH1107_addressing,
    ARG_backlight_pwm_frequency, ARG_COUNT
};

// Row i describes the argument whose enumerator has the value i, because the parsed values come
// back in row order and are read by enumerator. The bus and the init sequence may be given by
// position; the rest are keyword-only. The null default of brightness marks an argument left out,
// which config_from turns into full brightness.
const ox_arg_t busdisplay_args[] = {
    {OX_QSTR_display_bus, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
    {OX_QSTR_init_sequence, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
    {OX_QSTR_width, OX_ARG_KW_ONLY | OX_ARG_REQUIRED | OX_ARG_INT, {.u_int = 0}},
    {OX_QSTR_height, OX_ARG_KW_ONLY | OX_ARG_REQUIRED | OX_ARG_INT, {.u_int = 0}},
    {OX_QSTR_colstart, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
    {OX_QSTR_rowstart, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
    {OX_QSTR_rotation, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
    {OX_QSTR_color_depth, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 16}},
    {OX_QSTR_grayscale, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = false}},
    {OX_QSTR_pixels_in_byte_share_row, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = true}},
    {OX_QSTR_bytes_per_cell, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 1}},
    {OX_QSTR_reverse_pixels_in_byte, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = false}},
    {OX_QSTR_reverse_bytes_in_word, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = true}},
    {OX_QSTR_set_column_command, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0x2A}},
    {OX_QSTR_set_row_command, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0x2B}},
    {OX_QSTR_write_ram_command, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0x2C}},
    {OX_QSTR_backlight_pin, OX_ARG_KW_ONLY | OX_ARG_OBJ, {.u_rom_obj = ox_const_none}},
    {OX_QSTR_brightness_command, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = NO_COMMAND}},
    {OX_QSTR_brightness, OX_ARG_KW_ONLY | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
    {OX_QSTR_single_byte_bounds, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = false}},
    {OX_QSTR_data_as_commands, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = false}},
    {OX_QSTR_auto_refresh, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = true}},
    {OX_QSTR_native_frames_per_second, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 60}},
    {OX_QSTR_backlight_on_high, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = true}},
    {OX_QSTR_SH1107_addressing, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = false}},
    {OX_QSTR_backlight_pwm_frequency, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 50000}},
};
// Catches a row or an enumerator added on one side only. It compares counts, so two rows in
// swapped order still compile and would silently exchange their values.
static_assert(sizeof busdisplay_args / sizeof busdisplay_args[0] == ARG_COUNT);

// Accepts exactly the depths 1, 2, 4, 8, 16, 24 and 32; 12, for example, raises ValueError. The
// test runs on the wide integer, so the cast that follows can't lose bits.
uint16_t checked_depth(ox_int_t depth) {
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("Invalid %q"), OX_QSTR_color_depth);
    }
    return uint16_t(depth);
}

// Builds the config record from the parsed values, raising at the first one out of range. It
// touches no display state, so the constructor can run it before claiming a slot and a bad
// argument leaves nothing to undo.
busdisplay_config_t config_from(const ox_arg_val_t *v) {
    busdisplay_config_t c = {};
    // The range is checked before the cast to 16 bits; without that, a width of 65537 would wrap
    // to 1. Zero is refused as well.
    c.width = uint16_t(ox_arg_validate_int_range(v[ARG_width].u_int, 1, 32767, OX_QSTR_width));
    c.height = uint16_t(ox_arg_validate_int_range(v[ARG_height].u_int, 1, 32767, OX_QSTR_height));
    // The start offsets may be negative, and the limits are those of int16_t, so the cast keeps
    // the value.
    c.colstart = int16_t(ox_arg_validate_int_range(v[ARG_colstart].u_int, -32768, 32767, OX_QSTR_colstart));
    c.rowstart = int16_t(ox_arg_validate_int_range(v[ARG_rowstart].u_int, -32768, 32767, OX_QSTR_rowstart));
    // The remainder of a negative multiple is also 0, so -90 passes here, while 45 raises.
    if (v[ARG_rotation].u_int % 90 != 0) {
        ox_raise_ValueError(OX_ERROR_TEXT("Display rotation must be in 90 degree increments"));
    }
    // Brings any multiple of 90 into 0 to 270. C++ remainders keep the sign, hence the added turn:
    // -90 gives -90, then 270, then 270; 450 gives 90, then 450, then 90.
    c.rotation = uint16_t(((v[ARG_rotation].u_int % 360) + 360) % 360);
    c.color_depth = checked_depth(v[ARG_color_depth].u_int);
    c.SH1107_addressing = v[ARG_SH1107_addressing].u_bool;
    // The default depth is 16, so a caller who turns this addressing on must also pass
    // color_depth=1 or the constructor raises.
    if (c.SH1107_addressing && c.color_depth != 1) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("%q must be 1 when %q is True"), OX_QSTR_color_depth,
                                 OX_QSTR_SH1107_addressing);
    }
    c.grayscale = v[ARG_grayscale].u_bool;
    c.pixels_in_byte_share_row = v[ARG_pixels_in_byte_share_row].u_bool;
    c.bytes_per_cell = uint8_t(ox_arg_validate_int_range(v[ARG_bytes_per_cell].u_int, 1, 255, OX_QSTR_bytes_per_cell));
    c.reverse_pixels_in_byte = v[ARG_reverse_pixels_in_byte].u_bool;
    c.reverse_bytes_in_word = v[ARG_reverse_bytes_in_word].u_bool;
    c.set_column_command = uint8_t(v[ARG_set_column_command].u_int);
    c.set_row_command = uint8_t(v[ARG_set_row_command].u_int);
    c.write_ram_command = uint8_t(v[ARG_write_ram_command].u_int);
    // NO_COMMAND is the inclusive upper limit, so the default, meaning that no command was given,
    // passes the same check as a real one.
    c.brightness_command =
        uint16_t(ox_arg_validate_int_range(v[ARG_brightness_command].u_int, 0, NO_COMMAND, OX_QSTR_brightness_command));
    // The comparison is with the null object, not None: null appears only when the argument was
    // left out, and then brightness is 1.0.
    c.brightness = v[ARG_brightness].u_obj == OX_OBJ_NULL ? 1.0f : ox_obj_get_float(v[ARG_brightness].u_obj);
    c.single_byte_bounds = v[ARG_single_byte_bounds].u_bool;
    c.data_as_commands = v[ARG_data_as_commands].u_bool;
    c.auto_refresh = v[ARG_auto_refresh].u_bool;
    // 0 frames per second would divide by zero; above 1000 a frame lasts
    // less than the millisecond the pacing counts in.
    c.native_frames_per_second = uint16_t(
        ox_arg_validate_int_range(v[ARG_native_frames_per_second].u_int, 1, 1000, OX_QSTR_native_frames_per_second));
    c.backlight_on_high = v[ARG_backlight_on_high].u_bool;
    return c;
}

// Does the argument checks first and claims a display slot only afterwards, so that a bad bus,
// buffer, pin or setting raises while the slots are still untouched. Keep new argument checks
// above the allocation.
ox_obj_t busdisplay_make_new(const ox_obj_type_t *, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_val_t v[ARG_COUNT];
    ox_arg_parse_all_kw_array(n_args, n_kw, args, ARG_COUNT, busdisplay_args, v);
    ox_obj_t bus = v[ARG_display_bus].u_obj;
    // Only the two bus types named here are accepted; any other object raises ValueError.
    if (!ox_obj_is_type(bus, &fourwire_fourwire_type) && !ox_obj_is_type(bus, &i2cdisplaybus_i2cdisplaybus_type)) {
        ox_raise_ValueError(OX_ERROR_TEXT("Unsupported display bus type"));
    }
    ox_buffer_info_t init;
    ox_get_buffer_raise(v[ARG_init_sequence].u_obj, &init, OX_BUFFER_READ);
    // The backlight pin is optional: None skips the pin check and is handed on to the construct
    // call as it is.
    if (v[ARG_backlight_pin].u_obj != ox_const_none) {
        validate_obj_is_free_pin(v[ARG_backlight_pin].u_obj, OX_QSTR_backlight_pin);
    }
    busdisplay_config_t config = config_from(v);
    // Raises instead of returning when no slot can be had, so the address taken on the next line
    // needs no null check.
    primary_display_t *slot = allocate_display_or_raise();
    busdisplay_busdisplay_obj_t *self = &slot->display;
    common_hal_busdisplay_busdisplay_construct(self, bus, static_cast<const uint8_t *>(init.buf), uint32_t(init.len),
                                               v[ARG_backlight_pin].u_obj, &config);
    // Set after construction has returned, since this type is what display_self looks for before
    // it lets a method use the record.
    self->base.type = &busdisplay_busdisplay_type;
    return OX_OBJ_FROM_PTR(self);
}

// The Python object is a pointer into a display slot, so a reference can outlast the display it
// was made for. Comparing the record's type catches that case and raises the deinited error,
// before a caller reads the core or the bus. New methods should take their self through here.
busdisplay_busdisplay_obj_t *display_self(ox_obj_t self_in) {
    auto *self = OX_OBJ_TO_PTR<busdisplay_busdisplay_obj_t>(self_in);
    if (self->base.type != &busdisplay_busdisplay_type) {
        raise_deinited_error();
    }
    return self;
}

// Stays callable with one argument only to raise an AttributeError whose text names root_group as
// the replacement.
ox_obj_t busdisplay_show(ox_obj_t, ox_obj_t) {
    ox_raise_AttributeError(OX_ERROR_TEXT(".show(x) removed. Use .root_group = x"));
}
OX_DEFINE_CONST_FUN_OBJ_2(busdisplay_show_obj, busdisplay_show);

// 1000 / rate in ms, or -1 when there is none.
int32_t frame_ms(ox_obj_t rate, qstr name) {
    // None stands for no rate at all, for the target as well as the minimum.
    if (rate == ox_const_none) {
        return -1;
    }
    ox_int_t fps = ox_obj_get_int(rate);
    // Only the minimum may be zero or negative, meaning no minimum. refresh's default of 0
    // therefore gives -1, while a target of 0 goes on to the range check and raises.
    if (fps <= 0 && name == OX_QSTR_minimum_frames_per_second) {
        return -1;
    }
    // Whole milliseconds, rounded down: 60 gives 16 and 300 gives 3. The upper limit of 1000 keeps
    // the result at 1 or more, so a real rate can't turn into 0.
    return int32_t(1000 / ox_arg_validate_int_range(fps, 1, 1000, name));
}

// Self is the first row of the argument table here, so the whole positional array is parsed and
// self is checked afterwards. Both rates become frame times in milliseconds, with -1 for none, and
// the caller gets the refresh result as a bool.
ox_obj_t busdisplay_refresh(size_t n_args, const ox_obj_t *pos, ox_map_t *kw) {
    enum { ARG_self, ARG_target, ARG_minimum };
    static const ox_arg_t allowed[] = {
        {OX_QSTR_self, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_target_frames_per_second, OX_ARG_KW_ONLY | OX_ARG_OBJ, {.u_rom_obj = ox_const_none}},
        {OX_QSTR_minimum_frames_per_second, OX_ARG_KW_ONLY | OX_ARG_OBJ, {.u_rom_obj = OX_ROM_INT(0)}},
    };
    ox_arg_val_t vals[3];
    ox_arg_parse_all(n_args, pos, kw, 3, allowed, vals);
    busdisplay_busdisplay_obj_t *self = display_self(vals[ARG_self].u_obj);
    int32_t target_ms = frame_ms(vals[ARG_target].u_obj, OX_QSTR_target_frames_per_second);
    int32_t max_ms = frame_ms(vals[ARG_minimum].u_obj, OX_QSTR_minimum_frames_per_second);
    return ox_obj_new_bool(common_hal_busdisplay_busdisplay_refresh(self, target_ms, max_ms));
}
OX_DEFINE_CONST_FUN_OBJ_KW(busdisplay_refresh_obj, 1, busdisplay_refresh);

// Has row y written into the caller's buffer and returns that same buffer object. Row,
// writability, depth and size are all checked first, because the call below gets a bare pointer
// without a length.
ox_obj_t busdisplay_fill_row(ox_obj_t self_in, ox_obj_t y_in, ox_obj_t buffer) {
    busdisplay_busdisplay_obj_t *self = display_self(self_in);
    // The last valid row is height - 1: with a height of 240, row 239 passes and row 240 raises.
    ox_int_t y = ox_arg_validate_int_range(ox_obj_get_int(y_in), 0, ox_int_t(self->core.height) - 1, OX_QSTR_y);
    ox_buffer_info_t info;
    ox_get_buffer_raise(buffer, &info, OX_BUFFER_WRITE);
    // The row is written as 16-bit values, so no other depth fits the pointer type used below.
    if (self->core.colorspace.depth != 16) {
        ox_raise_ValueError(OX_ERROR_TEXT("Display must have a 16 bit colorspace."));
    }
    uint32_t width = self->core.width;
    // Needs room for the width rounded up to an even number of pixels, at 4 bytes per pair. A
    // width of 5 gives (1 + 2) * 4 = 12 bytes, although five pixels fill only 10; a width of 240
    // gives 480.
    if (info.len < ((width % 2) + width / 2) * 4) {
        ox_raise_ValueError(OX_ERROR_TEXT("Buffer too small"));
    }
    common_hal_busdisplay_busdisplay_fill_row(self, uint16_t(y), static_cast<uint16_t *>(info.buf));
    return buffer;
}
OX_DEFINE_CONST_FUN_OBJ_3(busdisplay_fill_row_obj, busdisplay_fill_row);

ox_obj_t get_auto_refresh(ox_obj_t self_in) {
    return ox_obj_new_bool(common_hal_busdisplay_busdisplay_get_auto_refresh(display_self(self_in)));
}
OX_DEFINE_CONST_FUN_OBJ_1(get_auto_refresh_obj, get_auto_refresh);
// Takes the truth value of any object, so 0 and None switch automatic refresh off.
ox_obj_t set_auto_refresh(ox_obj_t self_in, ox_obj_t value) {
    common_hal_busdisplay_busdisplay_set_auto_refresh(display_self(self_in), ox_obj_is_true(value));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(set_auto_refresh_obj, set_auto_refresh);
TV_PROPERTY_GETSET(busdisplay_auto_refresh, &get_auto_refresh_obj, &set_auto_refresh_obj);

// A negative value from the layer below is its signal that this display has no adjustable
// brightness; it becomes a RuntimeError and never reaches the program as a number.
ox_obj_t get_brightness(ox_obj_t self_in) {
    float b = common_hal_busdisplay_busdisplay_get_brightness(display_self(self_in));
    if (b < 0) {
        ox_raise_RuntimeError(OX_ERROR_TEXT("Brightness not adjustable"));
    }
    return ox_obj_new_float(b);
}
OX_DEFINE_CONST_FUN_OBJ_1(get_brightness_obj, get_brightness);
ox_obj_t set_brightness(ox_obj_t self_in, ox_obj_t value) {
    busdisplay_busdisplay_obj_t *self = display_self(self_in);
    float b = ox_obj_get_float(value);
    // Written as a negated range test so that NaN is refused too: it fails both comparisons,
    // whereas testing b < 0 or b > 1 would let it through.
    if (!(b >= 0.0f && b <= 1.0f)) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("%q must be %d-%d"), OX_QSTR_brightness, 0, 1);
    }
    // False means the display couldn't apply the value, reported with the same error that the
    // getter raises.
    if (!common_hal_busdisplay_busdisplay_set_brightness(self, b)) {
        ox_raise_RuntimeError(OX_ERROR_TEXT("Brightness not adjustable"));
    }
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(set_brightness_obj, set_brightness);
TV_PROPERTY_GETSET(busdisplay_brightness, &get_brightness_obj, &set_brightness_obj);

ox_obj_t get_width(ox_obj_t self_in) { return OX_OBJ_NEW_SMALL_INT(display_self(self_in)->core.width); }
OX_DEFINE_CONST_FUN_OBJ_1(get_width_obj, get_width);
TV_PROPERTY_GETTER(busdisplay_width, &get_width_obj);

ox_obj_t get_height(ox_obj_t self_in) { return OX_OBJ_NEW_SMALL_INT(display_self(self_in)->core.height); }
OX_DEFINE_CONST_FUN_OBJ_1(get_height_obj, get_height);
TV_PROPERTY_GETTER(busdisplay_height, &get_height_obj);

ox_obj_t get_rotation(ox_obj_t self_in) { return OX_OBJ_NEW_SMALL_INT(display_self(self_in)->core.rotation); }
OX_DEFINE_CONST_FUN_OBJ_1(get_rotation_obj, get_rotation);
ox_obj_t set_rotation(ox_obj_t self_in, ox_obj_t value) {
    busdisplay_busdisplay_obj_t *self = display_self(self_in);
    // The remainder is taken before narrowing to int, so a large value can't be cut off: 450
    // becomes 90. A negative value keeps its sign.
    common_hal_busdisplay_busdisplay_set_rotation(self, int(ox_obj_get_int(value) % 360));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(set_rotation_obj, set_rotation);
TV_PROPERTY_GETSET(busdisplay_rotation, &get_rotation_obj, &set_rotation_obj);

ox_obj_t get_bus(ox_obj_t self_in) { return display_self(self_in)->bus.bus; }
OX_DEFINE_CONST_FUN_OBJ_1(get_bus_obj, get_bus);
TV_PROPERTY_GETTER(busdisplay_bus, &get_bus_obj);

// An empty display has a null group pointer, which Python sees as None.
ox_obj_t get_root_group(ox_obj_t self_in) {
    displayio_group_t *root = display_self(self_in)->core.current_group;
    return root != nullptr ? OX_OBJ_FROM_PTR(root) : ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(get_root_group_obj, get_root_group);
// Passes a null root for None, which is also what the getter reads back as None. Any other value
// must yield a native group.
ox_obj_t set_root_group(ox_obj_t self_in, ox_obj_t value) {
    busdisplay_busdisplay_obj_t *self = display_self(self_in);
    displayio_group_t *root = nullptr;
    if (value != ox_const_none) {
        // Null here means that the value isn't a group, and the TypeError names the type that was
        // passed.
        root = displayio_group_native(value);
        if (root == nullptr) {
            ox_raise_TypeError_varg(OX_ERROR_TEXT("%q must be of type %q or %q, not %q"), OX_QSTR_root_group,
                                    OX_QSTR_Group, OX_QSTR_NoneType, static_cast<qstr>(ox_obj_get_type(value)->name));
        }
    }
    // False is reported as the group being in use already, so a caller must free a group from its
    // other place before showing it here.
    if (!common_hal_busdisplay_busdisplay_set_root_group(self, root)) {
        ox_raise_ValueError(OX_ERROR_TEXT("Group already used"));
    }
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(set_root_group_obj, set_root_group);
TV_PROPERTY_GETSET(busdisplay_root_group, &get_root_group_obj, &set_root_group_obj);

const ox_rom_map_elem_t busdisplay_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_show), OX_ROM_PTR(&busdisplay_show_obj)},
    {OX_ROM_QSTR(OX_QSTR_refresh), OX_ROM_PTR(&busdisplay_refresh_obj)},
    {OX_ROM_QSTR(OX_QSTR_fill_row), OX_ROM_PTR(&busdisplay_fill_row_obj)},
    {OX_ROM_QSTR(OX_QSTR_auto_refresh), OX_ROM_PTR(&busdisplay_auto_refresh)},
    {OX_ROM_QSTR(OX_QSTR_brightness), OX_ROM_PTR(&busdisplay_brightness)},
    {OX_ROM_QSTR(OX_QSTR_width), OX_ROM_PTR(&busdisplay_width)},
    {OX_ROM_QSTR(OX_QSTR_height), OX_ROM_PTR(&busdisplay_height)},
    {OX_ROM_QSTR(OX_QSTR_rotation), OX_ROM_PTR(&busdisplay_rotation)},
    {OX_ROM_QSTR(OX_QSTR_bus), OX_ROM_PTR(&busdisplay_bus)},
    {OX_ROM_QSTR(OX_QSTR_root_group), OX_ROM_PTR(&busdisplay_root_group)},
};
OX_DEFINE_CONST_DICT(busdisplay_locals_dict, busdisplay_locals_table);

}  // namespace

// The accessor flag is needed because the class table holds property objects; it makes attribute
// access run their getters and setters.
OX_DEFINE_CONST_OBJ_TYPE(busdisplay_busdisplay_type, OX_QSTR_BusDisplay, OX_TYPE_FLAG_SPECIAL_ACCESSORS,
                         ox_slot_make_new(busdisplay_make_new), ox_slot_locals_dict(&busdisplay_locals_dict));

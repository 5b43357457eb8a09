// sdcardio.SDCard(spi, cs, baudrate=8000000): count, readblocks,
// writeblocks, sync, deinit.
#include "py/args.h"
#include "py/builtin.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "shared-bindings/util.h"
#include "shared-module/sdcardio/SDCard.h"

namespace {

// Offers an SD card on an SPI bus as a block device with 512-byte blocks. Each method first checks
// that the card is still open, then validates its arguments, and only then calls the shared
// module. Failures there come back as negative numbers, which raise_for turns into OSError. deinit
// is the exception to the open check, as it also serves as the finaliser. Block numbers and counts
// are in whole blocks, while Python buffers are measured in bytes; checked_blocks converts between
// the two.
constexpr size_t BLOCK = 512;

// Used by each method that touches the card, so a call after deinit raises instead of reaching a
// released bus.
sdcardio_sdcard_obj_t *checked(ox_obj_t self_in) {
    auto *self = OX_OBJ_TO_PTR<sdcardio_sdcard_obj_t>(self_in);
    if (common_hal_sdcardio_sdcard_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

// Zero and positive results pass silently. A negative one is negated, so -5 becomes OSError 5.
void raise_for(int result) {
    if (result < 0) {
        ox_raise_OSError(-result);
    }
}

ox_obj_t sdcardio_sdcard_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    (void)type;
    enum { ARG_spi, ARG_cs, ARG_baudrate };
    static const ox_arg_t allowed[] = {
        {OX_QSTR_spi, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_cs, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_baudrate, OX_ARG_INT, {.u_int = 8000000}},
    };
    ox_arg_val_t vals[3];
    ox_arg_parse_all_kw_array(n_args, n_kw, args, 3, allowed, vals);
    ox_obj_t spi = ox_arg_validate_type(vals[ARG_spi].u_obj, &busio_spi_type, OX_QSTR_spi);
    // Zero and negative rates are refused before the record exists.
    ox_int_t baudrate = ox_arg_validate_int_min(vals[ARG_baudrate].u_int, 1, OX_QSTR_baudrate);
    auto *self = ox_obj_malloc_with_finaliser<sdcardio_sdcard_obj_t>(&sdcardio_SDCard_type);
    // These two fields are set before construct because it can raise. The record already has a
    // finaliser by then, and deinit must find a null bus and no owned chip select rather than
    // leftover memory contents.
    self->bus = nullptr;
    self->own_cs = false;
    common_hal_sdcardio_sdcard_construct(self, OX_OBJ_TO_PTR<busio_spi_obj_t>(spi), vals[ARG_cs].u_obj,
                                         static_cast<int32_t>(baudrate));
    return OX_OBJ_FROM_PTR(self);
}

ox_obj_t sdcardio_sdcard_count(ox_obj_t self_in) {
    // Unsigned, so that a large block count does not come out negative.
    return ox_obj_new_int_from_uint(common_hal_sdcardio_sdcard_get_blockcount(checked(self_in)));
}
OX_DEFINE_CONST_FUN_OBJ_1(sdcardio_sdcard_count_obj, sdcardio_sdcard_count);

ox_obj_t sdcardio_sdcard_sync(ox_obj_t self_in) {
    raise_for(common_hal_sdcardio_sdcard_sync(checked(self_in)));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(sdcardio_sdcard_sync_obj, sdcardio_sdcard_sync);

// Skips the open check, so calling it again, or letting the collector run it after an explicit
// deinit, raises no deinitialised error.
ox_obj_t sdcardio_sdcard_deinit(ox_obj_t self_in) {
    common_hal_sdcardio_sdcard_deinit(OX_OBJ_TO_PTR<sdcardio_sdcard_obj_t>(self_in));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(sdcardio_sdcard_deinit_obj, sdcardio_sdcard_deinit);

// The block number and the buffer's whole blocks; its length must be a
// multiple of 512.
uint32_t checked_blocks(ox_obj_t start_block, const ox_buffer_info_t &info, uint32_t *first) {
    // A 1024-byte buffer passes and gives 2 blocks; a 700-byte one leaves 188 over and raises. An
    // empty buffer passes too and gives a count of 0.
    if (info.len % BLOCK != 0) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("Buffer must be a multiple of %d bytes"), int(BLOCK));
    }
    ox_int_t start = ox_obj_get_int(start_block);
    // Refused before the cast to unsigned, which would turn -1 into block 4294967295.
    if (start < 0) {
        ox_raise_OSError(22);
    }
    *first = static_cast<uint32_t>(start);
    return static_cast<uint32_t>(info.len / BLOCK);
}

ox_obj_t sdcardio_sdcard_readblocks(ox_obj_t self_in, ox_obj_t start_block, ox_obj_t buf) {
    sdcardio_sdcard_obj_t *self = checked(self_in);
    ox_buffer_info_t info;
    // Reading from the card writes into the buffer, so it has to be writable: a bytearray works, a
    // bytes object raises.
    ox_get_buffer_raise(buf, &info, OX_BUFFER_WRITE);
    uint32_t first;
    uint32_t count = checked_blocks(start_block, info, &first);
    // The buffer is filled in place and its length alone decides how many blocks are read: 1024
    // bytes from block 8 covers blocks 8 and 9.
    raise_for(sdcardio_sdcard_readblocks(self, static_cast<uint8_t *>(info.buf), first, count));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_3(sdcardio_sdcard_readblocks_obj, sdcardio_sdcard_readblocks);

ox_obj_t sdcardio_sdcard_writeblocks(ox_obj_t self_in, ox_obj_t start_block, ox_obj_t buf) {
    sdcardio_sdcard_obj_t *self = checked(self_in);
    ox_buffer_info_t info;
    // The card write only reads the buffer, so immutable objects such as bytes are accepted here.
    ox_get_buffer_raise(buf, &info, OX_BUFFER_READ);
    uint32_t first;
    uint32_t count = checked_blocks(start_block, info, &first);
    raise_for(sdcardio_sdcard_writeblocks(self, static_cast<const uint8_t *>(info.buf), first, count));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_3(sdcardio_sdcard_writeblocks_obj, sdcardio_sdcard_writeblocks);

// deinit and __del__ share one function object, which is how the finaliser requested at allocation
// finds its cleanup.
const ox_rom_map_elem_t sdcardio_sdcard_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_count), OX_ROM_PTR(&sdcardio_sdcard_count_obj)},
    {OX_ROM_QSTR(OX_QSTR_readblocks), OX_ROM_PTR(&sdcardio_sdcard_readblocks_obj)},
    {OX_ROM_QSTR(OX_QSTR_writeblocks), OX_ROM_PTR(&sdcardio_sdcard_writeblocks_obj)},
    {OX_ROM_QSTR(OX_QSTR_sync), OX_ROM_PTR(&sdcardio_sdcard_sync_obj)},
    {OX_ROM_QSTR(OX_QSTR_deinit), OX_ROM_PTR(&sdcardio_sdcard_deinit_obj)},
    {OX_ROM_QSTR(OX_QSTR___del__), OX_ROM_PTR(&sdcardio_sdcard_deinit_obj)},
};
OX_DEFINE_CONST_DICT(sdcardio_sdcard_locals_dict, sdcardio_sdcard_locals_table);

// The module exposes just the class; the block methods are reached through its instances.
const ox_rom_map_elem_t sdcardio_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_sdcardio)},
    {OX_ROM_QSTR(OX_QSTR_SDCard), OX_ROM_PTR(&sdcardio_SDCard_type)},
};
OX_DEFINE_CONST_DICT(sdcardio_globals, sdcardio_globals_table);

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(sdcardio_SDCard_type, OX_QSTR_SDCard, OX_TYPE_FLAG_NONE,
                         ox_slot_make_new(sdcardio_sdcard_make_new),
                         ox_slot_locals_dict(&sdcardio_sdcard_locals_dict));

OX_DEFINE_CONST_MODULE(ox_module_sdcardio, sdcardio_globals);

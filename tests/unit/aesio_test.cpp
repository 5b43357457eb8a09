// aesio's key schedule does not outlive its use: a rekey to a shorter key
// leaves no byte of the longer schedule behind, and the finaliser wipes the
// schedule and the chaining value before the collector reuses the block.
#include "py/objstr.h"
#include "shared-bindings/aesio/__init__.h"
#include "shared-module/aesio/aes.h"
#include "vm_fixture.h"

namespace {

class AesioTest : public VmTest {
  protected:
    static bool all_zero(const uint8_t *p, size_t n) {
        for (size_t i = 0; i < n; i++) {
            if (p[i] != 0) {
                return false;
            }
        }
        return true;
    }
    static ox_obj_t new_aes(size_t key_length) {
        static const uint8_t key[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                        17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
        ox_obj_t args[3] = {ox_obj_new_bytes(key, key_length), OX_OBJ_NEW_SMALL_INT(AES_MODE_CBC),
                            ox_obj_new_bytes(key, 16)};
        return ox_call_function_n_kw(OX_OBJ_FROM_PTR(&aesio_aes_type), 3, 0, args);
    }
};

TEST_F(AesioTest, RekeyToAShorterKeyClearsTheLongerSchedule) {
    ox_obj_t aes = OX_OBJ_NULL;
    vm_raised r = vm_catch([&] { aes = new_aes(32); });
    ASSERT_EQ(r.type, nullptr) << r.message;
    auto *self = OX_OBJ_TO_PTR<aesio_aes_obj_t>(aes);
    // 15 round keys of 16 bytes for a 256-bit key, 11 for a 128-bit one.
    ASSERT_FALSE(all_zero(self->ctx.RoundKey + 176, 240 - 176));
    r = vm_catch([&] {
        ox_obj_t method[3];
        ox_load_method(aes, OX_QSTR_rekey, method);
        method[2] = ox_obj_new_bytes(reinterpret_cast<const uint8_t *>("0123456789abcdef"), 16);
        ox_call_method_n_kw(1, 0, method);
    });
    ASSERT_EQ(r.type, nullptr) << r.message;
    EXPECT_TRUE(all_zero(self->ctx.RoundKey + 176, 240 - 176));
    EXPECT_TRUE(all_zero(self->ctx.Iv, 16));
    EXPECT_EQ(self->ctx.Nr, 10);
}

TEST_F(AesioTest, FinaliserWipesTheKeyScheduleAndChainingValue) {
    ox_obj_t aes = OX_OBJ_NULL;
    vm_raised r = vm_catch([&] {
        aes = new_aes(24);
        ox_obj_t method[2];
        ox_load_method(aes, OX_QSTR___del__, method);
        ASSERT_NE(method[0], OX_OBJ_NULL);
        auto *self = OX_OBJ_TO_PTR<aesio_aes_obj_t>(aes);
        ASSERT_FALSE(all_zero(self->ctx.RoundKey, sizeof self->ctx.RoundKey));
        ox_call_method_n_kw(0, 0, method);
    });
    ASSERT_EQ(r.type, nullptr) << r.message;
    const auto *self = OX_OBJ_TO_PTR<aesio_aes_obj_t>(aes);
    EXPECT_TRUE(all_zero(reinterpret_cast<const uint8_t *>(&self->ctx), sizeof self->ctx));
}

}  // namespace

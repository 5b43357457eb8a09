// A fresh interpreter for display tests: Python source builds the scene,
// native calls paint it and collect its dirt.
//
// Scenes are built by Python programs so that the tests go through the same
// constructors and checks a program does; the painting helpers then call
// the native layer directly, as the refresh engine does, and answer plain
// pixel values (RGB888 on the 32-bit colour space) that tests compare with
// pictures they compute themselves.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "py/compile.h"
#include "py/lexer.h"
#include "py/map.h"
#include "py/ox_state.h"
#include "py/parse.h"
#include "shared-module/displayio/Group.h"
#include "tests/unit/vm_fixture.h"

class DisplayioTest : public VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        // The program namespace of the instance: a collector root, unlike
        // this fixture's own members.
        globals = OX_OBJ_FROM_PTR(&OX_STATE_VM(dict_main));
    }

    // Runs src with `globals` as its module namespace.
    vm_raised run(const char *src) {
        ox_obj_t g = globals;
        return vm_catch([&] {
            ox_obj_dict_t *old_globals = OX_STATE_THREAD(dict_globals);
            ox_obj_dict_t *old_locals = OX_STATE_THREAD(dict_locals);
            OX_STATE_THREAD(dict_globals) = OX_OBJ_TO_PTR<ox_obj_dict_t>(g);
            OX_STATE_THREAD(dict_locals) = OX_OBJ_TO_PTR<ox_obj_dict_t>(g);
            qstr file = qstr_from_str("scene.py");
            ox_lexer_t *lex = ox_lexer_new_from_str_len(file, src, std::strlen(src), 0);
            ox_parse_tree_t tree = ox_parse(lex, OX_PARSE_FILE_INPUT);
            ox_call_function_0(ox_compile(&tree, file, false));
            OX_STATE_THREAD(dict_globals) = old_globals;
            OX_STATE_THREAD(dict_locals) = old_locals;
        });
    }

    ox_obj_t global(const char *name) { return ox_obj_dict_get(globals, OX_OBJ_NEW_QSTR(qstr_from_str(name))); }

    displayio_group_t *root_group() {
        displayio_group_t *root = displayio_group_native(global("root"));
        displayio_group_update_transform(root, &null_transform);
        return root;
    }

    // The colour space whose pixels are the RGB888 colours themselves.
    static _displayio_colorspace_t rgb888_space() {
        _displayio_colorspace_t cs = {};
        cs.depth = 32;
        cs.bytes_per_cell = 1;
        return cs;
    }

    // Paints `area` of the tree in one piece on `cs` (depth 32 or 16);
    // untouched pixels stay `background`.
    std::vector<uint32_t> paint(displayio_group_t *root, const _displayio_colorspace_t &cs, displayio_area_t area,
                                uint32_t background = 0xDEAD, bool *complete = nullptr) {
        size_t n = displayio_area_size(&area);
        std::vector<uint32_t> buffer(n, 0), mask(n / 32 + 1, 0);
        bool full = displayio_group_fill_area(root, &cs, &area, mask.data(), buffer.data());
        if (complete != nullptr) {
            *complete = full;
        }
        std::vector<uint32_t> pixels(n);
        for (size_t i = 0; i < n; i++) {
            bool painted = (mask[i / 32] >> (i % 32)) & 1;
            uint32_t v = cs.depth == 32 ? buffer[i] : reinterpret_cast<uint16_t *>(buffer.data())[i];
            pixels[i] = painted ? v : background;
        }
        return pixels;
    }

    // The dirty areas a refresh would see now, as "x1,y1,x2,y2" strings.
    std::vector<std::string> dirty(displayio_group_t *root) {
        std::vector<std::string> out;
        for (displayio_area_t *a = displayio_group_get_refresh_areas(root, nullptr); a != nullptr; a = a->next) {
            out.push_back(std::to_string(a->x1) + "," + std::to_string(a->y1) + "," + std::to_string(a->x2) + "," +
                          std::to_string(a->y2));
        }
        return out;
    }

    ox_obj_t globals = OX_OBJ_NULL;
};

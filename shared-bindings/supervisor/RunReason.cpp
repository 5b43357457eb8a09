// supervisor.RunReason: why the current program run started.
#include "shared-bindings/supervisor/__init__.h"

#include "py/map.h"
#include "py/print.h"

namespace {

// Holds the constant RunReason members, prints them, and turns a reason number into its member.
// The attributes of the type and supervisor_run_reason_obj both point into the run_reasons array,
// so a program can compare a reason with `is`.
void run_reason_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t kind) {
    (void)kind;
    const auto *self = OX_OBJ_TO_PTR<const supervisor_run_reason_obj_t>(self_in);
    ox_printf(print, "%q.%q.%q", OX_QSTR_supervisor, OX_QSTR_RunReason, self->name);
}

// Indexed by the reason's value.
const supervisor_run_reason_obj_t run_reasons[] = {
    {{&supervisor_run_reason_type}, RUN_REASON_STARTUP, OX_QSTR_STARTUP},
    {{&supervisor_run_reason_type}, RUN_REASON_AUTO_RELOAD, OX_QSTR_AUTO_RELOAD},
    {{&supervisor_run_reason_type}, RUN_REASON_SUPERVISOR_RELOAD, OX_QSTR_SUPERVISOR_RELOAD},
    {{&supervisor_run_reason_type}, RUN_REASON_REPL_RELOAD, OX_QSTR_REPL_RELOAD},
};
// Stops the build when a member is missing or surplus, as long as REPL_RELOAD stays the highest
// value. It checks the count only, so the order of the rows has to be kept by hand.
static_assert(sizeof run_reasons / sizeof run_reasons[0] == RUN_REASON_REPL_RELOAD + 1);

const ox_rom_map_elem_t run_reason_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_STARTUP), OX_ROM_PTR(&run_reasons[RUN_REASON_STARTUP])},
    {OX_ROM_QSTR(OX_QSTR_AUTO_RELOAD), OX_ROM_PTR(&run_reasons[RUN_REASON_AUTO_RELOAD])},
    {OX_ROM_QSTR(OX_QSTR_SUPERVISOR_RELOAD), OX_ROM_PTR(&run_reasons[RUN_REASON_SUPERVISOR_RELOAD])},
    {OX_ROM_QSTR(OX_QSTR_REPL_RELOAD), OX_ROM_PTR(&run_reasons[RUN_REASON_REPL_RELOAD])},
};
OX_DEFINE_CONST_DICT(run_reason_locals_dict, run_reason_locals_table);

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(supervisor_run_reason_type, OX_QSTR_RunReason, OX_TYPE_FLAG_NONE,
                         ox_slot_print(run_reason_print), ox_slot_locals_dict(&run_reason_locals_dict));

// The reason must be one of the enum's values, because it indexes the array directly. The cast
// only drops const; callers must not write to the member.
ox_obj_t supervisor_run_reason_obj(supervisor_run_reason_t reason) {
    return const_cast<ox_obj_t>(OX_ROM_PTR(&run_reasons[reason]));
}

#include "shared-module/vectorio/__init__.h"

#include "py/runtime.h"

const vectorio_draw_protocol_t *vectorio_draw_protocol(ox_obj_t obj) {
    if (!ox_obj_is_obj(obj)) {
        return nullptr;
    }
    return static_cast<const vectorio_draw_protocol_t *>(ox_proto_get(OX_QSTR_protocol_draw, obj));
}

void vectorio_event_set_parent(vectorio_event_t *on_dirty, ox_obj_t parent, void (*event)(ox_obj_t)) {
    if (on_dirty->obj != OX_OBJ_NULL) {
        ox_raise_TypeError(OX_ERROR_TEXT("can only have one parent"));
    }
    on_dirty->obj = parent;
    on_dirty->event = event;
}

void vectorio_event_notify(const vectorio_event_t *on_dirty) {
    if (on_dirty->obj != OX_OBJ_NULL) {
        on_dirty->event(on_dirty->obj);
    }
}

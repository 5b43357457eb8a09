// Group composition, transforms, hiding and painting order (last member on
// top). Painting and dirt collection run inside a refresh and never raise.
#include "shared-module/displayio/Group.h"

#include "py/objlist.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-module/displayio/TileGrid.h"

// Keeps a tree of groups and tile grids, giving members their absolute transform and inherited
// visibility, and runs painting and dirt collection over them. Changes to position, scale or
// visibility are pushed down recursively at once, so painting reads ready values. Removing a layer
// records the area it last covered in the group's dirty_area, which counts only while item_removed
// is set. A refresh gathers areas with displayio_group_get_refresh_areas, paints with
// displayio_group_fill_area, then calls displayio_group_finish_refresh, which drops the recorded
// removals.
displayio_group_t *displayio_group_native(ox_obj_t obj) {
    return OX_OBJ_TO_PTR<displayio_group_t>(ox_obj_cast_to_native_base(obj, &displayio_group_type));
}

displayio_tilegrid_t *displayio_tilegrid_native(ox_obj_t obj) {
    return OX_OBJ_TO_PTR<displayio_tilegrid_t>(ox_obj_cast_to_native_base(obj, &displayio_tilegrid_type));
}

namespace {

// A layer's two possible native forms; exactly one is non-null for a
// member.
struct layer_t {
    displayio_group_t *group;
    displayio_tilegrid_t *grid;
};

// Tries both casts, so a subclass instance is resolved to its native part, and an object of
// neither kind yields two nulls, which checked_new_layer rejects.
layer_t layer_of(ox_obj_t obj) { return layer_t{displayio_group_native(obj), displayio_tilegrid_native(obj)}; }

// Members are read as an array; the callers below do not allocate, so the
// list cannot change under them.
size_t members(displayio_group_t *self, ox_obj_t **items) {
    size_t len;
    ox_obj_list_get(self->members, &len, items);
    return len;
}

// Takes the group branch whenever the object is not a tile grid, so the object must have passed
// checked_new_layer before.
void set_member_hidden_by_parent(ox_obj_t member, bool hidden) {
    layer_t layer = layer_of(member);
    if (layer.grid != nullptr) {
        displayio_tilegrid_set_hidden_by_parent(layer.grid, hidden);
    } else {
        displayio_group_set_hidden_by_parent(layer.group, hidden);
    }
}

// Passes on the effective state. Callers invoke it just when that state changes for the members,
// which spares walking the subtree otherwise.
void propagate_hidden(displayio_group_t *self, bool hidden) {
    ox_obj_t *items;
    size_t len = members(self, &items);
    for (size_t i = 0; i < len; i++) {
        set_member_hidden_by_parent(items[i], hidden);
    }
}

void update_member_transform(ox_obj_t member, const displayio_buffer_transform_t *transform) {
    layer_t layer = layer_of(member);
    if (layer.grid != nullptr) {
        displayio_tilegrid_update_transform(layer.grid, transform);
    } else {
        displayio_group_update_transform(layer.group, transform);
    }
}

// Must follow a change to absolute_transform, since members store results derived from it.
// Subgroups repeat this for their own members.
void update_members(displayio_group_t *self) {
    ox_obj_t *items;
    size_t len = members(self, &items);
    for (size_t i = 0; i < len; i++) {
        update_member_transform(items[i], &self->absolute_transform);
    }
}

// Raises before the caller has changed the group, so a refused layer leaves it as it was.
layer_t checked_new_layer(ox_obj_t obj) {
    layer_t layer = layer_of(obj);
    if (layer.group == nullptr && layer.grid == nullptr) {
        ox_raise_ValueError(OX_ERROR_TEXT("Layer must be a Group or TileGrid subclass"));
    }
    // A layer stores one absolute transform and one inherited hidden flag, so it can belong to one
    // parent at a time.
    if ((layer.group != nullptr && layer.group->in_group) || (layer.grid != nullptr && layer.grid->in_group)) {
        ox_raise_ValueError(OX_ERROR_TEXT("Layer already in a group"));
    }
    return layer;
}

void add_layer(displayio_group_t *self, ox_obj_t obj) {
    // Members are hidden if this group is hidden itself or through an ancestor; a layer added to a
    // hidden group must start out hidden too.
    bool hidden = self->hidden || self->hidden_by_parent;
    update_member_transform(obj, &self->absolute_transform);
    set_member_hidden_by_parent(obj, hidden);
}

void remove_layer(displayio_group_t *self, ox_obj_t obj) {
    layer_t layer = layer_of(obj);
    displayio_area_t uncovered;
    bool drawn;
    if (layer.grid != nullptr) {
        // A null parent detaches the layer, so that it can be inserted elsewhere.
        displayio_tilegrid_update_transform(layer.grid, nullptr);
        drawn = displayio_tilegrid_get_previous_area(layer.grid, &uncovered);
    } else {
        displayio_group_update_transform(layer.group, nullptr);
        drawn = displayio_group_get_previous_area(layer.group, &uncovered);
    }
    // A layer that was not painted leaves nothing to repaint, so the pending area stays untouched.
    if (!drawn) {
        return;
    }
    // Several removals may occur between refreshes, so later areas are united with the first.
    // Without a pending removal dirty_area holds a stale value and must be overwritten, not
    // extended.
    if (self->item_removed) {
        displayio_area_union(&self->dirty_area, &uncovered, &self->dirty_area);
    } else {
        displayio_area_copy(&uncovered, &self->dirty_area);
    }
    self->item_removed = true;
}

}  // namespace

void common_hal_displayio_group_construct(displayio_group_t *self, uint32_t scale, int32_t x, int32_t y) {
    self->members = ox_obj_new_list(0, nullptr);
    self->x = int16_t(x);
    self->y = int16_t(y);
    self->scale = uint16_t(scale);
    self->dirty_area = displayio_area_t{0, 0, 0, 0, nullptr};
    self->item_removed = false;
    self->hidden = false;
    self->hidden_by_parent = false;
    self->readonly = false;
    // Comes last because it reads the position, scale and member list set above. The null parent
    // also marks the group as not in a group.
    displayio_group_update_transform(self, nullptr);
}

void displayio_group_check_writable(displayio_group_t *self) {
    if (self->readonly) {
        ox_raise_RuntimeError(OX_ERROR_TEXT("Read-only"));
    }
}

bool common_hal_displayio_group_get_hidden(displayio_group_t *self) { return self->hidden; }

void common_hal_displayio_group_set_hidden(displayio_group_t *self, bool hidden) {
    displayio_group_check_writable(self);
    if (self->hidden == hidden) {
        return;
    }
    self->hidden = hidden;
    // When an ancestor already hides this group, its members are hidden whatever the own flag
    // says, so they need no update.
    if (!self->hidden_by_parent) {
        propagate_hidden(self, hidden);
    }
}

void displayio_group_set_hidden_by_parent(displayio_group_t *self, bool hidden) {
    if (self->hidden_by_parent == hidden) {
        return;
    }
    self->hidden_by_parent = hidden;
    // The mirror case of set_hidden: if the group hides itself, the parent's change makes no
    // difference below. For example, showing the parent leaves the members of a hidden child group
    // hidden.
    if (!self->hidden) {
        propagate_hidden(self, hidden);
    }
}

uint32_t common_hal_displayio_group_get_scale(displayio_group_t *self) { return self->scale; }

void common_hal_displayio_group_set_scale(displayio_group_t *self, uint32_t scale) {
    displayio_group_check_writable(self);
    if (self->scale == scale) {
        return;
    }
    // The factors are rebuilt from the parent's (own factor / own scale),
    // not rescaled by new / old, which would lose precision once saturated.
    displayio_buffer_transform_t *t = &self->absolute_transform;
    // Dividing by the old scale recovers the parent's factor: with dx 4 and scale 2 it is 2, and a
    // new scale of 3 gives 6. This must precede the assignment to self->scale. The origin t->x,
    // t->y is placed in parent units and does not change.
    int32_t parent_dx = t->dx / self->scale, parent_dy = t->dy / self->scale;
    int32_t parent_scale = t->scale / self->scale;
    self->scale = uint16_t(scale);
    t->dx = displayio_transform_mul(parent_dx, int32_t(scale));
    t->dy = displayio_transform_mul(parent_dy, int32_t(scale));
    t->scale = displayio_transform_mul(parent_scale, int32_t(scale));
    update_members(self);
}

int16_t common_hal_displayio_group_get_x(displayio_group_t *self) { return self->x; }

void common_hal_displayio_group_set_x(displayio_group_t *self, int16_t x) {
    displayio_group_check_writable(self);
    if (self->x == x) {
        return;
    }
    displayio_buffer_transform_t *t = &self->absolute_transform;
    int32_t delta = int32_t(x) - self->x;
    // With transposed axes the group's x moves it along the absolute y axis, as in
    // displayio_group_update_transform. The step is the parent's factor, obtained by dividing out
    // the own scale: dx 6 at scale 3 moves 2 per unit.
    if (t->transpose_xy) {
        t->y += t->dy / self->scale * delta;
    } else {
        t->x += t->dx / self->scale * delta;
    }
    self->x = x;
    update_members(self);
}

int16_t common_hal_displayio_group_get_y(displayio_group_t *self) { return self->y; }

void common_hal_displayio_group_set_y(displayio_group_t *self, int16_t y) {
    displayio_group_check_writable(self);
    if (self->y == y) {
        return;
    }
    displayio_buffer_transform_t *t = &self->absolute_transform;
    int32_t delta = int32_t(y) - self->y;
    // The counterpart of set_x: under transposition a change in y moves the absolute x.
    if (t->transpose_xy) {
        t->x += t->dx / self->scale * delta;
    } else {
        t->y += t->dy / self->scale * delta;
    }
    self->y = y;
    update_members(self);
}

void common_hal_displayio_group_insert(displayio_group_t *self, size_t index, ox_obj_t layer) {
    displayio_group_check_writable(self);
    checked_new_layer(layer);
    // The list grows before the layer is attached, so if the insertion raises, the layer is not
    // yet marked as belonging to this group.
    ox_obj_list_insert(self->members, ox_int_t(index), layer);
    add_layer(self, layer);
}

ox_obj_t common_hal_displayio_group_pop(displayio_group_t *self, size_t index) {
    displayio_group_check_writable(self);
    ox_obj_t layer = ox_obj_list_pop(self->members, index);
    // By now the layer is out of the list; its last painted area is recorded for the next refresh.
    remove_layer(self, layer);
    return layer;
}

ox_int_t common_hal_displayio_group_index(displayio_group_t *self, ox_obj_t layer) {
    ox_obj_t *items;
    size_t len = members(self, &items);
    for (size_t i = 0; i < len; i++) {
        // Compares object references, not equality, and gives -1 when the layer is absent.
        if (items[i] == layer) {
            return ox_int_t(i);
        }
    }
    return -1;
}

size_t common_hal_displayio_group_get_len(displayio_group_t *self) {
    ox_obj_t *items;
    return members(self, &items);
}

ox_obj_t common_hal_displayio_group_get(displayio_group_t *self, size_t index) {
    ox_obj_t *items;
    members(self, &items);
    // The index is not checked here; the caller must keep it below the length.
    return items[index];
}

void common_hal_displayio_group_set(displayio_group_t *self, size_t index, ox_obj_t layer) {
    displayio_group_check_writable(self);
    checked_new_layer(layer);
    // The new layer is attached before the old one is detached. Setting a slot to the layer it
    // already holds is refused by the check above, since that layer is in a group.
    add_layer(self, layer);
    ox_obj_t *items;
    members(self, &items);
    ox_obj_t old = items[index];
    items[index] = layer;
    remove_layer(self, old);
}

void displayio_group_update_transform(displayio_group_t *self, const displayio_buffer_transform_t *parent) {
    // Having a parent transform is what marks membership; checked_new_layer relies on this flag.
    self->in_group = parent != nullptr;
    const displayio_buffer_transform_t *p = parent != nullptr ? parent : &null_transform;
    displayio_buffer_transform_t *t = &self->absolute_transform;
    *t = *p;
    // The position is measured in the parent's units, so it is multiplied by the parent's factor,
    // not the own scale: parent x 10 and dx 2 with own x 5 gives 20. The copy above carries over
    // the remaining parent settings, such as transpose_xy.
    t->x = p->x + (p->transpose_xy ? self->y : self->x) * p->dx;
    t->y = p->y + (p->transpose_xy ? self->x : self->y) * p->dy;
    t->dx = displayio_transform_mul(p->dx, self->scale);
    t->dy = displayio_transform_mul(p->dy, self->scale);
    t->scale = displayio_transform_mul(p->scale, self->scale);
    update_members(self);
}

bool displayio_group_fill_area(displayio_group_t *self, const _displayio_colorspace_t *colorspace,
                               const displayio_area_t *area, uint32_t *mask, uint32_t *buffer) {
    if (self->hidden || self->hidden_by_parent) {
        return false;
    }
    ox_obj_t *items;
    size_t len = members(self, &items);
    // Goes from the topmost member down, handing the same mask and buffer along. Once a layer
    // reports the area complete, those beneath it are skipped.
    for (size_t i = len; i-- > 0;) {
        layer_t layer = layer_of(items[i]);
        bool complete = layer.grid != nullptr
                            ? displayio_tilegrid_fill_area(layer.grid, colorspace, area, mask, buffer)
                            : displayio_group_fill_area(layer.group, colorspace, area, mask, buffer);
        if (complete) {
            return true;
        }
    }
    return false;
}

displayio_area_t *displayio_group_get_refresh_areas(displayio_group_t *self, displayio_area_t *tail) {
    if (self->item_removed) {
        // Areas form a linked list built by prepending. The node lies inside the group itself, so
        // the group must stay alive and its dirty_area unmodified until the list has been
        // consumed.
        self->dirty_area.next = tail;
        tail = &self->dirty_area;
    }
    ox_obj_t *items;
    size_t len = members(self, &items);
    for (size_t i = len; i-- > 0;) {
        layer_t layer = layer_of(items[i]);
        if (layer.grid != nullptr) {
            // Grids already rendered as hidden contribute no areas. Groups are entered even when
            // hidden, so a grid that has just become hidden can still report what must be
            // repainted.
            if (!displayio_tilegrid_get_rendered_hidden(layer.grid)) {
                tail = displayio_tilegrid_get_refresh_areas(layer.grid, tail);
            }
        } else {
            tail = displayio_group_get_refresh_areas(layer.group, tail);
        }
    }
    // With nothing to report this is the list head passed in, unchanged.
    return tail;
}

void displayio_group_finish_refresh(displayio_group_t *self) {
    // Ends the validity of dirty_area, so this must run after the collected areas have been
    // painted.
    self->item_removed = false;
    ox_obj_t *items;
    size_t len = members(self, &items);
    for (size_t i = len; i-- > 0;) {
        layer_t layer = layer_of(items[i]);
        if (layer.grid != nullptr) {
            displayio_tilegrid_finish_refresh(layer.grid);
        } else {
            displayio_group_finish_refresh(layer.group);
        }
    }
}

// Unites the last painted areas of the whole subtree. `area` is written just when the result is
// true, so callers must check it before reading.
bool displayio_group_get_previous_area(displayio_group_t *self, displayio_area_t *area) {
    bool any = false;
    displayio_area_t member_area;
    ox_obj_t *items;
    size_t len = members(self, &items);
    for (size_t i = 0; i < len; i++) {
        layer_t layer = layer_of(items[i]);
        bool drawn = layer.grid != nullptr ? displayio_tilegrid_get_previous_area(layer.grid, &member_area)
                                           : displayio_group_get_previous_area(layer.group, &member_area);
        if (!drawn) {
            continue;
        }
        // The first area found is copied, because the caller's `area` may be uninitialised;
        // remove_layer passes it that way.
        if (any) {
            displayio_area_union(area, &member_area, area);
        } else {
            displayio_area_copy(&member_area, area);
        }
        any = true;
    }
    // Includes area left by members removed but not yet refreshed. If this group is itself removed
    // before the refresh, remove_layer thus carries that area up to the parent.
    if (self->item_removed) {
        if (any) {
            displayio_area_union(area, &self->dirty_area, area);
        } else {
            displayio_area_copy(&self->dirty_area, area);
        }
        any = true;
    }
    return any;
}

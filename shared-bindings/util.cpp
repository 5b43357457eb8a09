#include "shared-bindings/util.h"

#include "py/runtime.h"

void raise_deinited_error() {
    ox_raise_ValueError(OX_ERROR_TEXT("Object has been deinitialized and can no longer be used. Create a new object."));
}

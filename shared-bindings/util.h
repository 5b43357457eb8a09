// Helpers every library binding shares.
#pragma once

// Raises ValueError "Object has been deinitialized and can no longer be
// used. Create a new object."
[[noreturn]] void raise_deinited_error();

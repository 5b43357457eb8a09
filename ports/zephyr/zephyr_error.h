// The port's mapping from a negative Zephyr error code to a Python OSError.
#pragma once

// Returns for 0. Any other code is reported on the kernel console by its
// Zephyr name (or as "Zephyr error <code>") and raised as OSError(-err).
void raise_zephyr_error(int err);

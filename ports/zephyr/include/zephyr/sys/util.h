// Bit helpers the kernel and driver interfaces use.
// Invariant: only names the firmware does not define itself; each is guarded.
#pragma once

#ifndef BIT
#define BIT(n) (1UL << (n))
#endif
#ifndef BIT_MASK
#define BIT_MASK(n) (BIT(n) - 1UL)
#endif

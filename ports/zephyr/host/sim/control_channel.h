// The simulator's control channel: a Unix stream socket through which tests read
// what the board did and drive its inputs, one text line per request.
//
// Invariant: every request gets zero or more data lines and then exactly one
// final line, "ok" or "error: <reason>". Requests (one per line):
//   ping                 -> ok
//   time                 -> "<ms>": the board's clock now
//   led                  -> "<ms> <0|1>" for every change of the status LED (P1_09)
//                           since boot, oldest first (1 = lit: driven high)
//   pin P<port>_<nn>     -> "1", "0" or "z": the level the firmware drives now
//   pin P<port>_<nn> set <0|1|z>  -> apply an external level (z: remove it)
//   level, press, release, buttons, wire, unwire, i2c ..., spi ..., devices,
//   device ...           -> the board's hardware (control_hardware.h; the
//                           README's table lists them)
//   reset                -> "ok", then the board's reset button: a warm reset
// Times are milliseconds since boot with three decimals, from the kernel clock.
#pragma once

// Creates the socket at `path` (replacing a stale one) and serves it on its own
// thread. Returns 0 or a negative errno.
[[nodiscard]] int control_channel_start(const char *path);

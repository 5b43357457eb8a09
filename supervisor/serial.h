// The console's serial layer: bytes to and from the USB serial console.
//
// Invariant: until serial_init, output reaches no serial destination and input
// has no source (bytes the host sends wait in the channel). Input comes only
// from the USB serial console, queued by its receive interrupt, which also
// turns the interrupt character into a pending KeyboardInterrupt. serial_write
// and serial_write_substring bypass the boot-output capture.
#pragma once

#include <cstddef>
#include <cstdint>

void serial_early_init();
void serial_init();

bool serial_connected();
uint32_t serial_bytes_available();
// The next received byte, 0xFF when none waits (check the count first).
uint8_t serial_read();

// Answers the count written (the full length when a destination is switched
// off or missing).
size_t serial_write_substring(const char *text, size_t length);
void serial_write(const char *text);

// Each answers the previous setting.
bool serial_console_write_disable(bool disabled);
bool serial_display_write_disable(bool disabled);

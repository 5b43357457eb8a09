// The host side of the simulated UARTs (the USB CDC-ACM serial channels).
//
// Invariants:
// - An attached channel reads its input file descriptor on a receive thread:
//   each byte lands in the device's receive FIFO (the reader waits while the FIFO
//   is full) and raises the receive interrupt. End of input (EOF or a read error)
//   means the host went away: DTR reads 0 from then on, bytes already received
//   stay readable, and output is still written while its descriptor accepts it.
// - A channel that was never attached has DTR 0, receives nothing and drops
//   what the firmware sends.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <zephyr/device.h>

#ifdef __cplusplus
extern "C" {
#endif

// Connects the channel to `in_fd` (or -1: no input, DTR stays 0) and `out_fd`
// (or -1: output is dropped). Call once, before the firmware starts. Returns 0,
// -EINVAL for a device that is not a simulated UART, -EALREADY when attached.
[[nodiscard]] int z_host_uart_attach(const struct device *dev, int in_fd, int out_fd);

// Connects the channel to the master side of a pseudo-terminal (non-blocking,
// already unlocked). DTR follows whether some program holds the other side
// open; a host may leave and come back any number of times. While no host is
// there, output beyond the terminal's buffer is dropped. Returns as
// z_host_uart_attach.
[[nodiscard]] int z_host_uart_attach_pty(const struct device *dev, int master_fd);

// Makes byte `escape` on the channel's input call `on_escape` (on the receive
// thread) instead of reaching the firmware; bytes before it are delivered.
// Call before z_host_uart_attach. Used for the simulator's quit key.
void z_host_uart_set_escape(const struct device *dev, uint8_t escape, void (*on_escape)(void));

// Delivers bytes as if the host had sent them (for tests): blocks while the
// receive FIFO is full. Returns 0 or -EINVAL.
[[nodiscard]] int z_host_uart_receive(const struct device *dev, const uint8_t *data, size_t len);

// Sets the host's DTR line (a host opening or closing the port).
void z_host_uart_set_dtr(const struct device *dev, bool dtr);

#ifdef __cplusplus
}
#endif

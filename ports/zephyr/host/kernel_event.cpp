// Events: a word of bits that threads wait on, under the kernel lock so that a set
// between a waiter's check and its sleep still wakes it.
#include "kernel_internal.h"

using zhost::KernelGuard;

namespace {

// Replaces the bits selected by `mask` with those of `events` and returns the word as it was
// before. Bits of `events` outside the mask are ignored: 0b0110 with events 0b0001 and mask 0b0011
// becomes 0b0101.
uint32_t update(struct k_event *event, uint32_t events, uint32_t mask) {
    KernelGuard guard;
    const uint32_t previous = event->events;
    event->events = (previous & ~mask) | (events & mask);
    zhost::kernel_notify();
    return previous;
}

uint32_t wait(struct k_event *event, uint32_t events, bool reset, k_timeout_t timeout, bool all) {
    // The reset takes and drops the kernel lock before block_until takes it again, because that
    // mutex is not recursive. Bits posted between the two steps survive and count as a match.
    if (reset) {
        update(event, 0, UINT32_MAX);
    }
    uint32_t matched = 0;
    (void)zhost::block_until(timeout, -EAGAIN, [&] {
        matched = event->events & events;
        return all ? matched == events : matched != 0;
    });
    // After a time-out `matched` may hold only some of the wanted bits, which must not look like
    // success. A successful wait leaves the bits set in the event.
    if (all && matched != events) {
        return 0;
    }
    return matched;
}

}  // namespace

void k_event_init(struct k_event *event) {
    KernelGuard guard;
    event->events = 0;
}

uint32_t k_event_post(struct k_event *event, uint32_t events) {
    return update(event, events, events);
}

uint32_t k_event_set(struct k_event *event, uint32_t events) {
    return update(event, events, UINT32_MAX);
}

uint32_t k_event_set_masked(struct k_event *event, uint32_t events, uint32_t mask) {
    return update(event, events, mask);
}

uint32_t k_event_clear(struct k_event *event, uint32_t events) {
    return update(event, 0, events);
}

uint32_t k_event_wait(struct k_event *event, uint32_t events, bool reset, k_timeout_t timeout) {
    return wait(event, events, reset, timeout, false);
}

uint32_t k_event_wait_all(struct k_event *event, uint32_t events, bool reset, k_timeout_t timeout) {
    return wait(event, events, reset, timeout, true);
}

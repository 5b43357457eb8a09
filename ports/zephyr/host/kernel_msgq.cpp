// Message queues: fixed-size messages in a ring buffer the caller supplies.
#include <string.h>

#include "kernel_internal.h"

using zhost::KernelGuard;

namespace {

// Advances a ring pointer by one message. The caller holds the kernel lock.
char *next_slot(const struct k_msgq *msgq, char *slot) {
    // The equality test is enough because slots lie at whole multiples of msg_size. With 4-byte
    // messages and room for 3, offset 8 advances to 12, the end, and wraps to 0.
    slot += msgq->msg_size;
    return slot == msgq->buffer_end ? msgq->buffer_start : slot;
}

}  // namespace

// The queue keeps pointers into `buffer`, so it must hold msg_size * max_msgs bytes and outlive
// the queue's use.
void k_msgq_init(struct k_msgq *msgq, char *buffer, size_t msg_size, uint32_t max_msgs) {
    KernelGuard guard;
    msgq->msg_size = msg_size;
    msgq->max_msgs = max_msgs;
    msgq->buffer_start = buffer;
    msgq->buffer_end = buffer + msg_size * max_msgs;
    msgq->read_ptr = buffer;
    msgq->write_ptr = buffer;
    msgq->used_msgs = 0;
}

int k_msgq_put(struct k_msgq *msgq, const void *data, k_timeout_t timeout) {
    return zhost::block_until(timeout, -ENOMSG, [&] {
        // The read and write pointers are equal both when the ring is empty and when it is full,
        // so used_msgs alone tells the two apart.
        if (msgq->used_msgs >= msgq->max_msgs) {
            return false;
        }
        memcpy(msgq->write_ptr, data, msgq->msg_size);
        msgq->write_ptr = next_slot(msgq, msgq->write_ptr);
        ++msgq->used_msgs;
        // Wakes getters blocked on an empty queue. The condition is shared by the kernel objects,
        // so each woken thread runs its own check again.
        zhost::kernel_notify();
        return true;
    });
}

// An empty queue gives -ENOMSG with K_NO_WAIT, but -EAGAIN once a real time-out has passed.
int k_msgq_get(struct k_msgq *msgq, void *data, k_timeout_t timeout) {
    return zhost::block_until(timeout, -ENOMSG, [&] {
        if (msgq->used_msgs == 0) {
            return false;
        }
        memcpy(data, msgq->read_ptr, msgq->msg_size);
        msgq->read_ptr = next_slot(msgq, msgq->read_ptr);
        --msgq->used_msgs;
        zhost::kernel_notify();
        return true;
    });
}

int k_msgq_peek(struct k_msgq *msgq, void *data) {
    KernelGuard guard;
    if (msgq->used_msgs == 0) {
        return -ENOMSG;
    }
    // The read pointer and count stay as they are, so the next get can return this same message.
    memcpy(data, msgq->read_ptr, msgq->msg_size);
    return 0;
}

void k_msgq_purge(struct k_msgq *msgq) {
    KernelGuard guard;
    // Catching up with the write pointer drops the messages without touching their bytes; the
    // notify then lets blocked putters use the freed room.
    msgq->read_ptr = msgq->write_ptr;
    msgq->used_msgs = 0;
    zhost::kernel_notify();
}

uint32_t k_msgq_num_used_get(struct k_msgq *msgq) {
    KernelGuard guard;
    return msgq->used_msgs;
}

uint32_t k_msgq_num_free_get(struct k_msgq *msgq) {
    KernelGuard guard;
    return msgq->max_msgs - msgq->used_msgs;
}

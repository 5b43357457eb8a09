// The copy thread behind terminal_share.h: it polls the console's pipe and
// the kernel's pipe, writes console bytes straight through and holds complete
// kernel lines until the console is at the start of a line.
#include "terminal_share.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>

namespace {

struct share_state {
    int console_in = -1;
    int kernel_in = -1;
    bool at_line_start = true;  // the console's last byte ended a line
    std::string kernel_partial;  // the kernel line being received
    std::string kernel_pending;  // complete kernel lines, CR LF ended
};

share_state share;
// Set while the copy thread holds bytes it has read but not yet written.
std::atomic<bool> copying{false};

void write_all(int fd, const char *data, size_t len) {
    while (len > 0) {
        const ssize_t put = write(fd, data, len);
        if (put > 0) {
            data += put;
            len -= size_t(put);
        } else if (!(put < 0 && errno == EINTR)) {
            return;
        }
    }
}

void flush_kernel_lines() {
    if (share.at_line_start && !share.kernel_pending.empty()) {
        write_all(STDERR_FILENO, share.kernel_pending.data(), share.kernel_pending.size());
        share.kernel_pending.clear();
    }
}

// Console bytes go out as they come; held kernel lines follow the last line
// end among them.
void take_console(const char *data, size_t len) {
    size_t end = len;
    while (end > 0 && data[end - 1] != '\n') {
        end--;
    }
    if (end > 0) {
        write_all(STDOUT_FILENO, data, end);
        share.at_line_start = true;
        flush_kernel_lines();
    }
    if (end < len) {
        write_all(STDOUT_FILENO, data + end, len - end);
        share.at_line_start = false;
    }
}

void take_kernel(const char *data, size_t len) {
    for (size_t i = 0; i < len; i++) {
        if (data[i] != '\n') {
            share.kernel_partial.push_back(data[i]);
            continue;
        }
        if (!share.kernel_partial.empty() && share.kernel_partial.back() == '\r') {
            share.kernel_partial.pop_back();
        }
        share.kernel_pending += share.kernel_partial;
        share.kernel_pending += "\r\n";
        share.kernel_partial.clear();
    }
    flush_kernel_lines();
}

// Reads what one descriptor has; false once it has ended.
bool pass_on(int fd, void (*take)(const char *, size_t)) {
    char buf[4096];
    const ssize_t got = read(fd, buf, sizeof buf);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
        return true;
    }
    if (got <= 0) {
        return false;
    }
    take(buf, size_t(got));
    return true;
}

void *copy_thread(void *) {
    struct pollfd fds[2] = {{share.console_in, POLLIN, 0}, {share.kernel_in, POLLIN, 0}};
    for (;;) {
        copying = false;
        if (poll(fds, 2, -1) < 0) {
            continue;
        }
        copying = true;
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP)) != 0 &&
                !pass_on(fds[i].fd, i == 0 ? take_console : take_kernel)) {
                fds[i].fd = -1;
            }
        }
    }
    return nullptr;
}

int unread_bytes(int fd) {
    int count = 0;
    return fd >= 0 && ioctl(fd, FIONREAD, &count) == 0 ? count : 0;
}

}  // namespace

int terminal_share_start(FILE **kernel_stream) {
    int console_pipe[2];
    int kernel_pipe[2];
    if (pipe2(console_pipe, O_CLOEXEC) != 0) {
        return -1;
    }
    if (pipe2(kernel_pipe, O_CLOEXEC) != 0) {
        close(console_pipe[0]);
        close(console_pipe[1]);
        return -1;
    }
    FILE *stream = fdopen(kernel_pipe[1], "w");
    share.console_in = console_pipe[0];
    share.kernel_in = kernel_pipe[0];
    pthread_t thread;
    if (stream == nullptr || pthread_create(&thread, nullptr, copy_thread, nullptr) != 0) {
        for (int fd : {console_pipe[0], console_pipe[1], kernel_pipe[0]}) {
            close(fd);
        }
        if (stream != nullptr) {
            fclose(stream);
        } else {
            close(kernel_pipe[1]);
        }
        return -1;
    }
    pthread_detach(thread);
    atexit(terminal_share_drain);
    setvbuf(stream, nullptr, _IOLBF, 0);
    *kernel_stream = stream;
    return console_pipe[1];
}

void terminal_share_drain() {
    if (share.console_in < 0) {
        return;
    }
    for (int waited_ms = 0; waited_ms < 500; waited_ms++) {
        if (unread_bytes(share.console_in) == 0 && unread_bytes(share.kernel_in) == 0 && !copying) {
            return;
        }
        const struct timespec pause = {0, 1000000L};
        nanosleep(&pause, nullptr);
    }
}

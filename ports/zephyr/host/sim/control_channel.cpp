// The control channel's server: one thread accepting, one thread per client.
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <host/board_pins.h>
#include <host/gpio_backend.h>
#include <zephyr/kernel.h>
#include <zephyr/sys/reboot.h>

#include "control_channel.h"
#include "control_hardware.h"
#include "display_output.h"
#include "ports/zephyr/boards/orvane_kestle_nrf52840_devev/board_config.h"

namespace {

// Works in whole microseconds and cuts off anything smaller, without rounding. The padded
// remainder keeps its zeros: 5042 us gives 5 and 42, printed as "5.042".
std::string format_ms(int64_t ticks) {
    const int64_t us = k_ticks_to_us_floor64(ticks);
    char text[32];
    snprintf(text, sizeof text, "%lld.%03lld", (long long)(us / 1000), (long long)(us % 1000));
    return text;
}

// "P1_09" or "LED" -> port 1, pin 9.
bool parse_pin(const std::string &name, uint8_t *port, uint8_t *pin) {
    return zhost::board_pin_lookup(name, port, pin);
}

// A run of spaces and tabs counts as one separator, so no word is ever empty. A blank line gives
// an empty vector, which answer() must test before it reads words[0].
std::vector<std::string> split(const std::string &line) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < line.size()) {
        const size_t start = line.find_first_not_of(" \t", at);
        if (start == std::string::npos) {
            break;
        }
        const size_t end = line.find_first_of(" \t", start);
        words.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
        // Setting `at` to the line's size after the last word is what ends the loop.
        at = end == std::string::npos ? line.size() : end;
    }
    return words;
}

std::string led_record() {
    std::vector<z_host_pin_change> changes(Z_HOST_GPIO_HISTORY_SIZE);
    const size_t count = z_host_gpio_history(TAVRIX_STATUS_LED_PORT, TAVRIX_STATUS_LED_PIN, changes.data(), changes.size());
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        // Any level other than 1 is printed as 0.
        out += format_ms(changes[i].ticks) + (changes[i].level == 1 ? " 1\n" : " 0\n");
    }
    return out + "ok\n";
}

// Two words read the pin, four words set it. The size test comes first because words[1] may not
// exist.
std::string pin_request(const std::vector<std::string> &words) {
    uint8_t port, pin;
    if (words.size() < 2 || !parse_pin(words[1], &port, &pin)) {
        return "error: expected a pin name like P1_09 or D13\n";
    }
    if (words.size() == 2) {
        const int level = z_host_gpio_driven_level(port, pin);
        // A negative level means that the firmware does not drive the pin, hence "z".
        return std::string(level < 0 ? "z" : (level ? "1" : "0")) + "\nok\n";
    }
    if (words.size() == 4 && words[2] == "set" && (words[3] == "0" || words[3] == "1" || words[3] == "z")) {
        // The test above let only "0", "1" or "z" through, so the subtraction gives 0 or 1; -1
        // takes the external level away.
        const int level = words[3] == "z" ? -1 : words[3][0] - '0';
        return z_host_gpio_set_external(port, pin, level) == 0 ? "ok\n" : "error: cannot set pin\n";
    }
    return "error: usage: pin <pin> [set 0|1|z]\n";
}

// Tries its own verbs first, then the display's, then the hardware's. An empty string from either
// of those two means that the verb is not theirs, so a handler that recognises a request has to
// return some text.
std::string answer(const std::string &line) {
    const std::vector<std::string> words = split(line);
    if (words.empty()) {
        return "error: empty request\n";
    }
    if (words[0] == "ping" && words.size() == 1) {
        return "ok\n";
    }
    if (words[0] == "time" && words.size() == 1) {
        return format_ms(k_uptime_ticks()) + "\nok\n";
    }
    if (words[0] == "led" && words.size() == 1) {
        return led_record();
    }
    if (words[0] == "pin") {
        return pin_request(words);
    }
    const std::string display = control_display_request(words);
    if (!display.empty()) {
        return display;
    }
    const std::string hardware = control_hardware_request(words);
    if (!hardware.empty()) {
        return hardware;
    }
    return "error: unknown request '" + words[0] + "'\n";
}

// A stream socket may take only part of the text, so this loops until all is sent. MSG_NOSIGNAL
// makes a departed client an error return here instead of a SIGPIPE that would end the simulator.
bool send_all(int fd, const std::string &text) {
    size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t put = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        sent += (size_t)put;
    }
    return true;
}

// Owns the descriptor, which arrives by value inside the pointer. `pending` carries an unfinished
// line over to the next read: "pi" followed by "ng\nti" answers ping and keeps "ti".
void *client_thread(void *arg) {
    const int fd = (int)(intptr_t)arg;
    std::string pending;
    char buffer[512];
    for (;;) {
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        pending.append(buffer, (size_t)got);
        size_t newline;
        bool open = true;
        // One read can bring several requests; they are answered in the order they came, until a
        // send fails.
        while (open && (newline = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, newline);
            pending.erase(0, newline + 1);
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            if (line == "reset") {
                // The answer goes out first: the reset ends this process image.
                (void)send_all(fd, "ok\n");
                // Does not return: it either replaces the process image or exits.
                sys_reboot(SYS_REBOOT_WARM);
            }
            open = send_all(fd, answer(line));
        }
        if (!open) {
            break;
        }
    }
    close(fd);
    return nullptr;
}

void *accept_thread(void *arg) {
    const int listener = (int)(intptr_t)arg;
    for (;;) {
        // Close-on-exec matters because a warm reset re-executes the process: otherwise the
        // connection would stay open in the new image with no thread to serve it.
        const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            // An interrupted call or a client that gave up while queued concerns that one attempt
            // only; other errors end the thread.
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return nullptr;
        }
        pthread_t thread;
        if (pthread_create(&thread, nullptr, client_thread, (void *)(intptr_t)client) != 0) {
            // No client thread took over the descriptor, so it has to be closed here.
            close(client);
            continue;
        }
        pthread_detach(thread);
    }
}

}  // namespace

int control_channel_start(const char *path) {
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // Refusing equality as well leaves room for the terminating zero, which the strcpy below
    // needs.
    if (strlen(path) >= sizeof address.sun_path) {
        return -ENAMETOOLONG;
    }
    strcpy(address.sun_path, path);
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        return -errno;
    }
    // bind() fails on a path that already exists, and a socket file outlives the process image
    // that made it. A missing file is fine, so the result is ignored.
    unlink(path);
    // Listening starts before the thread does, so clients can connect as soon as this function has
    // returned 0.
    if (bind(listener, (const struct sockaddr *)&address, sizeof address) != 0 || listen(listener, 8) != 0) {
        // Saved first, since close() may change errno.
        const int error = -errno;
        close(listener);
        return error;
    }
    pthread_t thread;
    if (pthread_create(&thread, nullptr, accept_thread, (void *)(intptr_t)listener) != 0) {
        close(listener);
        return -EAGAIN;
    }
    pthread_detach(thread);
    return 0;
}

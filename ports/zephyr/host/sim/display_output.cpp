// The --display-png writer thread and the control channel's display
// requests.
#include "display_output.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <host/display_panels.h>
#include "ports/zephyr/host/kernel_internal.h"

namespace {

// Never destroyed: the writer thread may still wait on them while the
// process exits.
struct png_writer_t {
    std::mutex lock;
    std::condition_variable wake;
    // Moved later by each transfer from the chosen panel, so it marks the end of the quiet time
    // after the latest one.
    std::chrono::steady_clock::time_point due;
    bool pending = false;
    std::string path;
    zhost::DisplayPanelDevice *panel = nullptr;
};
png_writer_t *writer = nullptr;

// Hears transfers from panels other than the chosen one too, and drops those. It takes the same
// lock that is held while a picture is written, so a transfer arriving then waits for the write to
// finish.
void on_transfer(zhost::DisplayPanelDevice *panel) {
    std::lock_guard<std::mutex> guard(writer->lock);
    if (panel != writer->panel) {
        return;
    }
    writer->pending = true;
    // With a quiet time of 15 ms, transfers at 0, 10 and 20 ms move the deadline to 15, 25 and 35
    // ms, and one picture is written at 35.
    writer->due = std::chrono::steady_clock::now() + std::chrono::milliseconds(DISPLAY_PNG_QUIET_MS);
    writer->wake.notify_one();
}

// The caller holds writer->lock, so one picture is written at a time.
void write_picture() {
    if (!zhost::display_png_write(writer->path, writer->panel->width(), writer->panel->height(),
                                  writer->panel->picture())) {
        fprintf(stderr, "tavrix-sim: cannot write %s\n", writer->path.c_str());
    }
}

void *png_thread(void *) {
    std::unique_lock<std::mutex> guard(writer->lock);
    // Gives the file a first picture before any transfer has come in.
    write_picture();
    for (;;) {
        writer->wake.wait(guard, [] { return writer->pending; });
        // The wait lets go of the lock, so a transfer can move the deadline meanwhile, and a
        // notify can end the wait early. Reading the deadline again covers both.
        while (std::chrono::steady_clock::now() < writer->due) {
            writer->wake.wait_until(guard, writer->due);
        }
        writer->pending = false;
        write_picture();
    }
    return nullptr;
}

// Ignores the pending flag: a change whose quiet time has not run out yet would otherwise be lost
// with the thread.
void write_at_exit() {
    std::lock_guard<std::mutex> guard(writer->lock);
    write_picture();
}

const char BASE64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Turns three bytes into four characters and pads a short last group. The single byte 0x4D gives v
// = 0x4D0000, whose top six-bit groups are 19 and 16, so the result is "TQ==".
std::string base64(const std::string &bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size()) {
            // Without the uint8_t step, a byte of 0x80 or more would sign-extend where char is
            // signed and spoil the first byte's bits.
            v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        }
        if (i + 2 < bytes.size()) {
            v |= uint8_t(bytes[i + 2]);
        }
        out += BASE64[(v >> 18) & 63];
        out += BASE64[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? BASE64[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? BASE64[v & 63] : '=';
    }
    return out;
}

zhost::DisplayPanelDevice *named_panel(const std::vector<std::string> &words) {
    if (words.size() >= 3) {
        return zhost::display_panel(words[2]);
    }
    std::vector<zhost::DisplayPanelDevice *> panels = zhost::display_panels();
    return panels.empty() ? nullptr : panels.front();
}

}  // namespace

void display_output_start_png(const char *path) {
    std::vector<zhost::DisplayPanelDevice *> panels = zhost::display_panels();
    if (panels.empty()) {
        fprintf(stderr, "tavrix-sim: --display-png needs a panel in the board wiring file (--board)\n");
        exit(2);
    }
    // Must be filled in before the listener is set and the thread starts, since both use it
    // without a null check.
    writer = new png_writer_t;
    writer->path = path;
    writer->panel = panels.front();
    zhost::display_panels_set_listener(on_transfer);
    zhost::start_host_thread(png_thread, nullptr);
    // A program that ends right after drawing still leaves its picture.
    atexit(write_at_exit);
}

std::string control_display_request(const std::vector<std::string> &words) {
    if (words[0] != "display") {
        return "";
    }
    if (words.size() == 1) {
        std::string out;
        for (zhost::DisplayPanelDevice *p : zhost::display_panels()) {
            out += p->name() + " " + std::to_string(p->width()) + " " + std::to_string(p->height()) + "\n";
        }
        return out + "ok\n";
    }
    if (words.size() > 3) {
        return "error: usage: display [png|log|clear|bytes [NAME]]\n";
    }
    // Looked up before the subcommand is checked, so on a board without panels even a misspelt
    // subcommand answers "no such display panel".
    zhost::DisplayPanelDevice *panel = named_panel(words);
    if (panel == nullptr) {
        return "error: no such display panel\n";
    }
    const std::string &what = words[1];
    if (what == "png") {
        return base64(zhost::display_png_bytes(panel->width(), panel->height(), panel->picture())) + "\nok\n";
    }
    if (what == "log") {
        std::string out;
        for (const std::string &line : panel->log()) {
            out += line + "\n";
        }
        return out + "ok\n";
    }
    if (what == "clear") {
        panel->clear_log();
        return "ok\n";
    }
    if (what == "bytes") {
        return std::to_string(panel->bytes_received()) + "\nok\n";
    }
    return "error: usage: display [png|log|clear|bytes [NAME]]\n";
}

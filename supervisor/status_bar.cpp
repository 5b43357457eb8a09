// The status bar. This build has no display terminal, so the title goes to the
// serial console only; the display switch is kept for when one exists.
#include "supervisor/status_bar.h"

#include "supervisor/background_callback.h"
#include "supervisor/execution_status.h"
#include "supervisor/serial.h"
#include "supervisor/version.h"

namespace {

struct status_bar_state_t {
    bool console;
    bool display;
    bool updated;
};

status_bar_state_t status_bar = {true, true, false};
bool _suspended = false;
bool _forced_dirty = false;

void status_bar_background(void *) {
    if (!_suspended && _forced_dirty) {
        supervisor_status_bar_update();
    }
}

// Filled from the start, so that a request before supervisor_status_bar_init
// never queues a record without a function.
background_callback_t status_bar_background_cb = {status_bar_background, nullptr, nullptr, nullptr};

void write_title() {
    serial_write("\x1b]0;");
    serial_write("\xF0\x9F\x90\x8D");  // U+1F40D
    supervisor_execution_status();
    serial_write(" | ");
    serial_write(TAVRIX_VERSION);
    serial_write("\x1b\\");
}

}  // namespace

void supervisor_status_bar_init() {
    status_bar_background_cb.fun = status_bar_background;
    status_bar_background_cb.data = nullptr;
    status_bar = {true, true, false};
}

void supervisor_status_bar_update() {
    if (_suspended) {
        supervisor_status_bar_request_update(true);
        return;
    }
    _forced_dirty = false;
    status_bar.updated = true;
    bool leave_out_console = !status_bar.console || !serial_connected();
    bool leave_out_display = !status_bar.display;
    bool console_was = false;
    bool display_was = false;
    if (leave_out_console) {
        console_was = serial_console_write_disable(true);
    }
    if (leave_out_display) {
        display_was = serial_display_write_disable(true);
    }
    write_title();
    if (leave_out_console) {
        serial_console_write_disable(console_was);
    }
    if (leave_out_display) {
        serial_display_write_disable(display_was);
    }
}

void supervisor_status_bar_request_update(bool force_dirty) {
    if (force_dirty) {
        _forced_dirty = true;
    }
    background_callback_add_core(&status_bar_background_cb);
}

void supervisor_status_bar_suspend() { _suspended = true; }

void supervisor_status_bar_resume() {
    _suspended = false;
    background_callback_add_core(&status_bar_background_cb);
}

void supervisor_status_bar_clear() {
    if (!_suspended) {
        serial_write("\x1b]0;\x1b\\");
    }
}

bool supervisor_status_bar_get_console() { return status_bar.console; }

bool supervisor_status_bar_get_display() { return status_bar.display; }

bool supervisor_status_bar_updated() { return status_bar.updated; }

void shared_module_supervisor_status_bar_set_console(bool enabled) {
    if (enabled == status_bar.console) {
        return;
    }
    if (status_bar.updated) {
        supervisor_status_bar_clear();
    }
    status_bar.console = enabled;
    supervisor_status_bar_update();
}

// There is no display terminal in this build, so there is no status-bar row
// to blank.
void shared_module_supervisor_status_bar_set_display(bool enabled) {
    if (enabled == status_bar.display) {
        return;
    }
    status_bar.display = enabled;
    supervisor_status_bar_update();
}

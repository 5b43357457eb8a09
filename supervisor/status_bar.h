// The status bar: a one-line title with the run state and the firmware
// version, sent as a terminal title sequence.
//
// Invariant: updates asked for while suspended are not lost: they run after
// the resume. The bar is redrawn at most once per pass of the background
// callbacks (its record is queued once).
#pragma once

void supervisor_status_bar_init();
void supervisor_status_bar_update();
void supervisor_status_bar_request_update(bool force_dirty);
void supervisor_status_bar_suspend();
void supervisor_status_bar_resume();
// Sends an empty title (unless suspended).
void supervisor_status_bar_clear();
// Whether each destination gets the title, and whether it was ever written.
bool supervisor_status_bar_get_console();
bool supervisor_status_bar_get_display();
bool supervisor_status_bar_updated();
// supervisor.status_bar.console / .display: an unchanged value does nothing;
// otherwise a title already written is cleared from that destination, the
// value is stored and the bar is written again.
void shared_module_supervisor_status_bar_set_console(bool enabled);
void shared_module_supervisor_status_bar_set_display(bool enabled);

// Background callbacks: work that any context queues for the interpreter's
// thread, run there between bytecodes and while the supervisor waits.
//
// Invariant: background_callback_run_all is called only on the interpreter's
// thread and never recurses (a call made while a run is in progress returns
// at once).
#pragma once

void background_callback_run_all();

// The short run state the status bar shows.
//
// Invariant: the executing name is set only while a file (or the prompt,
// "REPL") runs and cleared when it ends; supervisor_exec_result is the result
// of the last program run, cleared before each file runs, and its exception is
// cleared when the instance that owns it is torn down.
#pragma once

#include "shared/runtime/pyexec.h"

extern pyexec_result_t supervisor_exec_result;

void supervisor_set_executing_file(const char *name);
const char *supervisor_executing_file();

// Writes the state with serial_write: the executing name; else, after an
// uncaught exception with a known line, "<line>@<file> <exception type>";
// else "Done".
void supervisor_execution_status();

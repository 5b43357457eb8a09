// Whether an interpreter instance exists.
//
// Invariant: true from the end of an instance's start-up to the start of its
// teardown, and only then; the collected heap exists at least that long.
#pragma once

bool vm_is_running();
void vm_set_running(bool running);

// The drive's timed flush: written blocks reach flash about 1000 supervisor
// ticks after the first write that follows a flush.
//
// Invariant: the timed flush is armed (and holds one use of the supervisor
// tick) whenever written blocks may wait in the cache: from the first block
// write after the start of a flush until the start of the next one that
// succeeds. A write into another erase page, which writes the old page back
// on the way, keeps it armed for the new page's blocks; a flush that failed
// leaves it armed, so it is tried again.
#pragma once

// Called for every block write, from any thread.
void flash_timed_flush_arm();
bool flash_timed_flush_armed();
// At the start of a flush: releases the tick use the arming took.
void flash_timed_flush_disarm();
// Called on every supervisor tick (timer context): counts down and, at the
// end of the interval, requests a flush.
void flash_timed_flush_tick();
// Called by the supervisor's background task: performs a requested flush.
void flash_timed_flush_background();
// Starts the interval again (an explicit flush is about to happen).
void flash_timed_flush_restart();

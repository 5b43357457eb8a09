// The run reason. Written from the USB thread too (an auto-reload trigger), so
// it is an atomic byte.
#include "supervisor/run_reason.h"

#include <atomic>

namespace {

std::atomic<supervisor_run_reason_t> run_reason = RUN_REASON_STARTUP;

}  // namespace

void supervisor_set_run_reason(supervisor_run_reason_t reason) { run_reason = reason; }

supervisor_run_reason_t supervisor_get_run_reason() { return run_reason; }

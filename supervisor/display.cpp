// Display hooks in a build without displays: nothing to set up, reset or
// refresh.
#include "supervisor/display.h"

void common_hal_displayio_auto_primary_display() {}

void reset_displays() {}

uint32_t maybe_refresh_epaperdisplay() { return 0; }

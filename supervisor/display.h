// The display hooks the supervisor calls around runs.
//
// Invariant: this build has no display support: there is never a primary
// display, nothing to reset and no e-paper refresh outstanding.
#pragma once

#include <cstdint>

void common_hal_displayio_auto_primary_display();
void reset_displays();
// Milliseconds until the e-paper refresh wants to be called again; 0 when
// nothing is outstanding.
uint32_t maybe_refresh_epaperdisplay();

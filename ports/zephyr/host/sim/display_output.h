// What the simulator shows of its display panels: a PNG file kept up to
// date (--display-png), and the control channel's "display" requests.
//
// Invariant: the file always holds a whole picture (written beside it, then
// renamed over it). It is rewritten once the panel has received no transfer
// for DISPLAY_PNG_QUIET_MS, so a refresh (many transfers back to back) gives
// one file, written after its last piece.
#pragma once

#include <string>
#include <vector>

inline constexpr int DISPLAY_PNG_QUIET_MS = 15;

// Starts the writer for the first panel of the wiring file; exits with a
// message when there is none.
void display_output_start_png(const char *path);
// "display" requests; "" for requests that are not.
//   display                 -> "<name> <width> <height>" per panel
//   display png [NAME]      -> one line: the panel's picture as base64 PNG
//   display log [NAME]      -> the panel's command log, one entry per line
//   display clear [NAME]    -> empties the log and the byte count
//   display bytes [NAME]    -> bytes received since the last clear
std::string control_display_request(const std::vector<std::string> &words);

// The firmware's version and build date, and the banner that shows them.
//
// Invariant: the banner is "Tavrix <version> on <build date>; <board name>
// with <chip name>", the same text for the console, boot_out.txt and the
// prompt; the build date is the date the banner's file was compiled, as
// YYYY-MM-DD.
#pragma once

inline constexpr int TAVRIX_VERSION_MAJOR = 0;
inline constexpr int TAVRIX_VERSION_MINOR = 1;
inline constexpr int TAVRIX_VERSION_MICRO = 0;
inline constexpr char TAVRIX_VERSION_PRERELEASE[] = "";
inline constexpr char TAVRIX_VERSION[] = "0.1.0";

const char *tavrix_build_date();
const char *tavrix_banner();

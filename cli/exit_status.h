#pragma once

// The program's exit statuses, shared by main and the command line's modes.
// A stop signal ends a run with 128 + its number.

namespace cli {

inline constexpr int EXIT_DONE = 0;
inline constexpr int EXIT_PORT_FAILURE = 1;
inline constexpr int EXIT_BAD_INPUT = 2;

}  // namespace cli

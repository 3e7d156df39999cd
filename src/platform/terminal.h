// What the command line needs to know about its terminal.
#pragma once

namespace brevault::platform {

enum class StandardStream { kInput, kOutput, kError };

// True when the stream is attached to a terminal (a person may be watching or typing).
bool IsTerminal(StandardStream stream);
// The terminal's width in columns, or `fallback` when it cannot be told.
int TerminalColumns(StandardStream stream, int fallback);

}  // namespace brevault::platform

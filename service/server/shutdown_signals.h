#pragma once

#include <functional>

// Calls onStop on the first SIGTERM or SIGINT, so that answers in flight are
// sent and the database closed (its write-ahead log folded in) instead of
// the process dying mid-way; a second signal ends the event loop at once.
bool stopOnTerminationSignals(std::function<void()> onStop);

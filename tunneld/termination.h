#pragma once

#include <functional>

// Calls onSignal from the event loop when SIGTERM or SIGINT arrives (once).
bool onTerminationSignal(std::function<void()> onSignal);

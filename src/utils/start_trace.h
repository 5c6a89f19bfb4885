#pragma once

// Where start-up spends its time: with LUMAVEIL_TRACE_START set (a
// development override, gone from a build without them) each step prints
// "start step: <name> <ms>" on the console, the milliseconds counted from
// the first step. The benchmarks read these lines; nothing else does.
namespace starttrace {

void step(const char *name);

} // namespace starttrace

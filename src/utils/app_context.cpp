/*
 * Keeps one global set of pointers that install() swaps by value.
 */
#include "utils/app_context.h"

#include <utility>

namespace {
AppContext g_context;
}

AppContext &AppContext::get() { return g_context; }

AppContext AppContext::install(const AppContext &context) { return std::exchange(g_context, context); }

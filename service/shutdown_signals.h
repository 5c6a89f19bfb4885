#pragma once

// Makes SIGTERM and SIGINT end the event loop, so that the database is closed
// (and its write-ahead log folded in) instead of the process dying mid-way.
bool quitOnTerminationSignals();

#pragma once

// A second thread for work that gains from a core of its own, where there is
// one: every build starts threads but WebAssembly built without them.

#include <functional>
#include <thread>

// Whether this build has threads and the process may run on a second core.
bool second_core();
// Starts `work` on a thread of its own; a thread that is not joinable (and
// `work` not run) where this build has no threads or the system gives none.
std::thread start_thread(std::function<void()> work);

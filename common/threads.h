#pragma once

// A second thread for work that gains from a core of its own, where there is
// one: every build starts threads but WebAssembly built without them.

#include <functional>
#include <thread>

// Whether this build has threads and the process may run on a second core.
bool second_core();
// Starts `work` on a thread of its own where second_core(); a thread that is
// not joinable (and `work` not run) where not, or when the system has no
// thread to give.
std::thread thread_on_second_core(std::function<void()> work);

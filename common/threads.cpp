#include "common/threads.h"

#include <system_error>

#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
bool second_core() { return false; }

std::thread thread_on_second_core(std::function<void()>) { return {}; }
#else
bool second_core() { return std::thread::hardware_concurrency() > 1; }

std::thread thread_on_second_core(std::function<void()> work)
{
    if (!second_core())
        return {};
    try {
        return std::thread(std::move(work));
    } catch (const std::system_error&) {
        return {};
    }
}
#endif

#include "common/threads.h"

#include <cstdint>
#include <system_error>

#if defined(__linux__)
#include <sched.h>
#elif defined(_WIN32)
#include <bit>
#include <windows.h>
#endif

#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
bool second_core() { return false; }

std::thread start_thread(std::function<void()>) { return {}; }
#else
// The cores this process may run on, which a container or `taskset` can make
// fewer than the machine's.
bool second_core()
{
#if defined(__linux__)
    cpu_set_t cores;
    if (sched_getaffinity(0, sizeof cores, &cores) == 0)
        return CPU_COUNT(&cores) > 1;
#elif defined(_WIN32)
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
        return std::popcount(static_cast<std::uint64_t>(process)) > 1;
#endif
    return std::thread::hardware_concurrency() > 1;
}

std::thread start_thread(std::function<void()> work)
{
    try {
        return std::thread(std::move(work));
    } catch (const std::system_error&) {
        return {};
    }
}
#endif

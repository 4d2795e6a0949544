/*
 * Answers whether the processor has the instructions that the faster code paths need, testing
 * cpuid feature bits on x86-64 and giving a constant false elsewhere.
 */
#include "formats/cpu.h"

#if defined(__x86_64__) || defined(_M_X64)
#ifdef _MSC_VER
#include <intrin.h>
#else
#include <cpuid.h>
#endif

namespace {

struct CpuidRegisters {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
};

// What cpuid says of a leaf (and subleaf); all zeros for a leaf beyond the
// processor's last.
CpuidRegisters cpuid(unsigned leaf, unsigned subleaf)
{
    CpuidRegisters r;
#ifdef _MSC_VER
    int info[4];
    __cpuid(info, 0);
    // __get_cpuid_count makes this range check itself, but __cpuidex does not, and a leaf beyond
    // the last can return another leaf's data, which would pass for feature bits.
    if (static_cast<unsigned>(info[0]) < leaf)
        return r;
    __cpuidex(info, static_cast<int>(leaf), static_cast<int>(subleaf));
    r.eax = static_cast<unsigned>(info[0]);
    r.ebx = static_cast<unsigned>(info[1]);
    r.ecx = static_cast<unsigned>(info[2]);
    r.edx = static_cast<unsigned>(info[3]);
#else
    if (!__get_cpuid_count(leaf, subleaf, &r.eax, &r.ebx, &r.ecx, &r.edx))
        return {};
#endif
    return r;
}

constexpr unsigned leaf1_ecx_pclmulqdq = 1u << 1, leaf1_ecx_ssse3 = 1u << 9, leaf1_ecx_sse41 = 1u << 19;
constexpr unsigned leaf7_ebx_sha = 1u << 29;

bool has_all(unsigned bits, unsigned wanted) { return (bits & wanted) == wanted; }

} // namespace

bool cpu_has_clmul()
{
    static const bool has = has_all(cpuid(1, 0).ecx, leaf1_ecx_pclmulqdq | leaf1_ecx_sse41);
    return has;
}

bool cpu_has_sha()
{
    // The bits stand in two leaves; without leaf 7 its registers come back as zeros and the answer
    // is false. The static keeps the result, so cpuid runs at the first call only.
    static const bool has =
        has_all(cpuid(1, 0).ecx, leaf1_ecx_ssse3 | leaf1_ecx_sse41) && has_all(cpuid(7, 0).ebx, leaf7_ebx_sha);
    return has;
}
#else
bool cpu_has_clmul() { return false; }

bool cpu_has_sha() { return false; }
#endif

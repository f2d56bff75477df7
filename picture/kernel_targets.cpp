// SPDX-FileCopyrightText: 2026 The Velmora developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The run-time half of the vector library's dynamic dispatch: which of the
// instruction sets the pixel kernel was compiled for this processor runs,
// and the cell that remembers the choice. The library's headers declare these
// functions and its shared library defines them, but loading that library
// also runs its own start-up work (it measures its timer's resolution), which
// costs every process several milliseconds: far more than a small conversion
// takes. Nothing else of the library is used, so the program defines the
// four functions itself and links no part of it.
//
// A target is reported only when the processor has every extension the
// library compiles that target with (its HWY_TARGET_STR) and the system saves
// the registers it uses; any other target is left out, which is always safe,
// since the kernel is also compiled for the baseline every processor runs.
#include <hwy/targets.h>

#include <atomic>
#include <cstdint>

#if HWY_ARCH_X86 && HWY_HAVE_RUNTIME_DISPATCH
#if HWY_COMPILER_MSVC
#include <intrin.h>
#else
#include <cpuid.h>
#endif
#elif HWY_ARCH_ARM_A64 && HWY_HAVE_RUNTIME_DISPATCH
#include <sys/auxv.h>
#endif

namespace hwy {

namespace {

#if HWY_ARCH_X86 && HWY_HAVE_RUNTIME_DISPATCH

struct CpuidRegisters {
    std::uint32_t a = 0, b = 0, c = 0, d = 0;
};

CpuidRegisters cpuid(std::uint32_t leaf, std::uint32_t subleaf)
{
    CpuidRegisters r;
#if HWY_COMPILER_MSVC
    int regs[4];
    __cpuidex(regs, static_cast<int>(leaf), static_cast<int>(subleaf));
    r.a = static_cast<std::uint32_t>(regs[0]);
    r.b = static_cast<std::uint32_t>(regs[1]);
    r.c = static_cast<std::uint32_t>(regs[2]);
    r.d = static_cast<std::uint32_t>(regs[3]);
#else
    __cpuid_count(leaf, subleaf, r.a, r.b, r.c, r.d);
#endif
    return r;
}

// The register state the system saves on a task switch (XCR0).
std::uint32_t savedState()
{
#if HWY_COMPILER_MSVC
    return static_cast<std::uint32_t>(_xgetbv(0));
#else
    std::uint32_t low, high;
    // xgetbv, spelt as bytes so that no compiler option is needed for it.
    asm volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(low), "=d"(high) : "c"(0));
    return low;
#endif
}

constexpr bool has(std::uint32_t reg, int bit)
{
    return (reg >> bit) & 1u;
}

std::int64_t detectTargets()
{
    const std::uint32_t maxLeaf = cpuid(0, 0).a;
    const CpuidRegisters l1 = cpuid(1, 0);
    const CpuidRegisters l7 = maxLeaf >= 7 ? cpuid(7, 0) : CpuidRegisters{};
    const CpuidRegisters ext
        = cpuid(0x80000000u, 0).a >= 0x80000001u ? cpuid(0x80000001u, 0) : CpuidRegisters{};

    const bool ssse3 = has(l1.d, 26) && has(l1.c, 0) && has(l1.c, 9); // SSE2, SSE3, SSSE3
    // SSE4.1, SSE4.2, PCLMULQDQ, AES
    const bool sse4 = ssse3 && has(l1.c, 19) && has(l1.c, 20) && has(l1.c, 1) && has(l1.c, 25);
    // AVX, AVX2, BMI1, BMI2, FMA, F16C, LZCNT
    bool avx2 = sse4 && has(l1.c, 28) && has(l7.b, 5) && has(l7.b, 3) && has(l7.b, 8) && has(l1.c, 12)
        && has(l1.c, 29) && has(ext.c, 5);
    // AVX-512 F, VL, DQ, BW
    bool avx3 = avx2 && has(l7.b, 16) && has(l7.b, 31) && has(l7.b, 17) && has(l7.b, 30);
    // The 256- and 512-bit registers are usable only when the system saves
    // them (OSXSAVE, then XMM and YMM state; opmask and both halves of ZMM).
    const std::uint32_t state = has(l1.c, 27) ? savedState() : 0;
    if (!has(state, 1) || !has(state, 2))
        avx2 = avx3 = false;
    if (!has(state, 5) || !has(state, 6) || !has(state, 7))
        avx3 = false;

    std::int64_t targets = 0;
    if (ssse3)
        targets |= HWY_SSSE3;
    if (sse4)
        targets |= HWY_SSE4;
    if (avx2)
        targets |= HWY_AVX2;
    if (avx3)
        targets |= HWY_AVX3;
    return targets;
}

#elif HWY_ARCH_ARM_A64 && HWY_HAVE_RUNTIME_DISPATCH

std::int64_t detectTargets()
{
    // The kernel's NEON code is compiled with the cryptography extension,
    // its SVE2 code with SVE2's AES instructions. The fixed-width SVE
    // variants need the vector length checked as well, and are left out.
    constexpr unsigned long aes = 1ul << 3; // HWCAP_AES
    constexpr unsigned long sve = 1ul << 22; // HWCAP_SVE
    constexpr unsigned long sve2 = 1ul << 1; // HWCAP2_SVE2
    constexpr unsigned long sve2Aes = 1ul << 2; // HWCAP2_SVEAES
    const unsigned long caps = getauxval(AT_HWCAP), caps2 = getauxval(AT_HWCAP2);
    std::int64_t targets = 0;
    if (caps & aes)
        targets |= HWY_NEON;
    if (caps & sve)
        targets |= HWY_SVE;
    if ((caps2 & sve2) && (caps2 & sve2Aes))
        targets |= HWY_SVE2;
    return targets;
}

#else

// Without run-time detection only what the compiler was told to assume.
std::int64_t detectTargets()
{
    return HWY_ENABLED_BASELINE;
}

#endif

std::int64_t detectedTargets()
{
    // The portable fallbacks run everywhere.
    static const std::int64_t targets = detectTargets() | HWY_ENABLED_BASELINE | HWY_SCALAR | HWY_EMU128;
    return targets;
}

std::atomic<std::int64_t> targetsForTest{0};
std::atomic<std::int64_t> disabledTargets{0};
ChosenTarget chosenTarget;

} // namespace

std::int64_t SupportedTargets()
{
    const std::int64_t forTest = targetsForTest.load();
    const std::int64_t targets = (forTest != 0 ? forTest : detectedTargets()) & ~disabledTargets.load();
    return targets != 0 ? targets : HWY_STATIC_TARGET;
}

void DisableTargets(std::int64_t disabled)
{
    disabledTargets.store(disabled);
    chosenTarget.DeInit();
}

void SetSupportedTargetsForTest(std::int64_t targets)
{
    targetsForTest.store(targets);
    chosenTarget.DeInit();
}

ChosenTarget &GetChosenTarget()
{
    return chosenTarget;
}

} // namespace hwy

#pragma once

// The one way a kernel is built for every instruction set and picked for the
// running processor. A kernel is a class with a static member template
// run<V>(args...), always inlined, written once for vectors V of any width;
// in_build<Kernel>(args...) calls the copy of it built for kernel_build(),
// with V as wide as that build's registers. Every lane gets the same
// operations in every build, so every build gives the same bits.
//
// Arguments cross into the builds as pointers, counts and ops (plain structs
// of doubles), never as vectors, whose passing differs between the
// instruction sets.

#include <type_traits>

#include "simulator/kernels/gate_ops.h"

namespace tessel::gate_ops {

// The index vector (for shuffles and lane masks) as wide as V.
template <class V>
using index_of = std::conditional_t<std::is_same_v<V, lanes8>, index8,
                                    std::conditional_t<std::is_same_v<V, lanes4>, index4, index2>>;

// Doubles per vector V.
template <class V>
inline constexpr uint64_t doubles_in = sizeof(V) / sizeof(double);

// An argument as the builds take it: ops by reference, the rest by value.
template <class T>
using passed = std::conditional_t<std::is_class_v<T>, const T&, T>;

template <class Kernel, class... Args>
__attribute__((target("avx512f"))) void in_avx512(passed<Args>... args) {
    Kernel::template run<lanes8>(args...);
}
template <class Kernel, class... Args>
__attribute__((target("avx"))) void in_avx(passed<Args>... args) {
    Kernel::template run<lanes4>(args...);
}
template <class Kernel, class... Args>
void in_baseline(passed<Args>... args) {
    Kernel::template run<lanes2>(args...);
}

template <class Kernel, class... Args>
void in_build(const Args&... args) {
    switch (kernel_build().load(std::memory_order_relaxed)) {
        case KernelBuild::avx512: return in_avx512<Kernel, Args...>(args...);
        case KernelBuild::avx: return in_avx<Kernel, Args...>(args...);
        case KernelBuild::baseline: break;
    }
    in_baseline<Kernel, Args...>(args...);
}

}  // namespace tessel::gate_ops

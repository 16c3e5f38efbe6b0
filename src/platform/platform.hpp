#pragma once
// The one seam for processor- and compiler-specific code. Everything that uses an instruction set
// extension or a compiler's extended integer type asks here, and has a portable path that gives
// the same bits. Building with -DISORATES_PORTABLE=ON (CMake option of the same name) switches
// every such trick off, so that the portable paths can be built and tested on any machine.

// AVX-512 kernels, compiled with a per-function target attribute and chosen at run time only when
// the processor has the unit.
#if !defined(ISORATES_PORTABLE) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ISORATES_HAVE_AVX512 1
#else
#define ISORATES_HAVE_AVX512 0
#endif

// The compiler's unsigned 128-bit integer for exact 64 x 64-bit products.
#if !defined(ISORATES_PORTABLE) && defined(__SIZEOF_INT128__)
#define ISORATES_HAVE_INT128 1
#else
#define ISORATES_HAVE_INT128 0
#endif

// Loops whose lanes are independent, compiled once per vector width and chosen at load time.
// Each lane does the same operations in the same order at any width (no fused multiply-add is
// formed), so every clone gives the same bits as the plain loop.
#if ISORATES_HAVE_AVX512
#define ISORATES_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define ISORATES_VECTOR_CLONES
#endif

// A hint that the cache line at `address` is about to be written: the output loop appends one
// record to each of a thousand table buffers in turn, and asks for the buffers a few tables ahead.
// A hint only: without the builtin nothing is done.
#if !defined(ISORATES_PORTABLE) && (defined(__GNUC__) || defined(__clang__))
#define ISORATES_PREFETCH_FOR_WRITE(address) __builtin_prefetch((address), 1)
#else
#define ISORATES_PREFETCH_FOR_WRITE(address) ((void)(address))
#endif

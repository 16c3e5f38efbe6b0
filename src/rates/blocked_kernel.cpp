// The portable blocked kernel of the all-paths solver's trailing updates (C += A B, or A^T B),
// for builds and machines without a BLAS: cache-sized blocks, vector clones where the processor
// has them (platform/platform.hpp).
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/platform.hpp"
#include "rates/all_paths.hpp"

namespace isorates {

// --- The portable blocked kernel ---------------------------------------------------------------

namespace {

// C += A B on blocks of B kept in cache, packed into strips of `nr` columns, and strips of `mr`
// rows of A, each pair summed in mr x nr accumulators held in vector registers of `lanes` doubles.
constexpr int kernel_depth = 256;   // rows of B per block (the length of each dot product)
// Blocks of B are 256 x 1024 at most; wider and deeper products go through several blocks, so each
// entry of C gets one addition per block of 256 in k (for k = 600: three additions, of sums over
// 256, 256 and 88 terms).
constexpr int kernel_width = 1024;  // columns of B per block
constexpr int kernel_rows = 6;      // rows of A per strip

template <typename vector, int lanes, int vectors>
__attribute__((always_inline)) inline void multiply_add_blocks(bool a_transposed, int m, int n, int k, const double* a,
                                                               std::size_t lda, const double* b, std::size_t ldb,
                                                               double* c, std::size_t ldc, double* packed_b,
                                                               double* packed_a) {
    // Each strip is nr = lanes x vectors columns wide: 16 on the AVX-512 path, 8 on AVX2, 4 on the
    // generic one, with 6 x `vectors` accumulators.
    constexpr int mr = kernel_rows, nr = lanes * vectors;
    for (int p0 = 0; p0 < k; p0 += kernel_depth) {
        const int depth = std::min(kernel_depth, k - p0);
        for (int j0 = 0; j0 < n; j0 += kernel_width) {
            const int width = std::min(kernel_width, n - j0);
            // Rounded up, so the last strip may be partly empty: width 6 with nr 4 gives 2 strips,
            // the second holding 2 real columns.
            const int strips = (width + nr - 1) / nr;
            for (int s = 0; s < strips; ++s) {
                double* strip = packed_b + static_cast<std::size_t>(s) * depth * nr;
                const int first = j0 + s * nr, count = std::min(nr, n - first);
                for (int p = 0; p < depth; ++p) {
                    const double* from = b + static_cast<std::size_t>(p0 + p) * ldb + first;
                    // Columns past n are packed as zeros, so every strip is summed at full width;
                    // those sums are never written back.
                    for (int v = 0; v < nr; ++v) strip[p * nr + v] = v < count ? from[v] : 0.0;
                }
            }
            // A strip of up to 6 rows of op(A) is packed once and then multiplied against every
            // strip of the B block.
            for (int i0 = 0; i0 < m; i0 += mr) {
                const int rows = std::min(mr, m - i0);
                for (int p = 0; p < depth; ++p)
                    for (int r = 0; r < mr; ++r)
                        packed_a[p * mr + r] = r >= rows      ? 0.0
                                               : a_transposed ? a[static_cast<std::size_t>(p0 + p) * lda + i0 + r]
                                                              : a[static_cast<std::size_t>(i0 + r) * lda + p0 + p];
                for (int s = 0; s < strips; ++s) {
                    const double* strip = packed_b + static_cast<std::size_t>(s) * depth * nr;
                    // The accumulators start at zero for each pair of strips and hold the whole
                    // depth of the block before anything is added to C.
                    vector sum[mr][vectors] = {};
                    for (int p = 0; p < depth; ++p) {
                        vector from_b[vectors];
                        // Copying the bytes into the vector values means the packed strip needs no
                        // vector alignment.
                        std::memcpy(from_b, strip + p * nr, sizeof from_b);
                        for (int r = 0; r < mr; ++r) {
                            const double from_a = packed_a[p * mr + r];
                            // Each packed value of A multiplies one row of the B strip, lane by
                            // lane.
                            for (int v = 0; v < vectors; ++v) sum[r][v] = sum[r][v] + from_a * from_b[v];
                        }
                    }
                    const int first = j0 + s * nr, count = std::min(nr, n - first);
                    // Only the real rows and the `count` real columns are added into C; padded
                    // rows and columns are dropped.
                    for (int r = 0; r < rows; ++r) {
                        double row_sum[nr];
                        std::memcpy(row_sum, sum[r], sizeof row_sum);
                        double* to = c + static_cast<std::size_t>(i0 + r) * ldc + first;
                        for (int v = 0; v < count; ++v) to[v] = to[v] + row_sum[v];
                    }
                }
            }
        }
    }
}

typedef double doubles8 __attribute__((vector_size(64)));
typedef double doubles4 __attribute__((vector_size(32)));
typedef double doubles2 __attribute__((vector_size(16)));

#if ISORATES_HAVE_AVX512 && !defined(__clang__)
// Built only with ISORATES_HAVE_AVX512 and a non-clang compiler. The target attribute lets the
// inlined body use registers of 8 doubles.
__attribute__((target("avx512f"))) void multiply_add_avx512(bool a_transposed, int m, int n, int k, const double* a,
                                                            std::size_t lda, const double* b, std::size_t ldb,
                                                            double* c, std::size_t ldc, double* packed_b,
                                                            double* packed_a) {
    multiply_add_blocks<doubles8, 8, 2>(a_transposed, m, n, k, a, lda, b, ldb, c, ldc, packed_b, packed_a);
}

__attribute__((target("avx2"))) void multiply_add_avx2(bool a_transposed, int m, int n, int k, const double* a,
                                                       std::size_t lda, const double* b, std::size_t ldb, double* c,
                                                       std::size_t ldc, double* packed_b, double* packed_a) {
    multiply_add_blocks<doubles4, 4, 2>(a_transposed, m, n, k, a, lda, b, ldb, c, ldc, packed_b, packed_a);
}
#endif

// Pairs of doubles in two vectors per row; this is the path whenever neither of the wider clones
// applies.
void multiply_add_generic(bool a_transposed, int m, int n, int k, const double* a, std::size_t lda, const double* b,
                          std::size_t ldb, double* c, std::size_t ldc, double* packed_b, double* packed_a) {
    multiply_add_blocks<doubles2, 2, 2>(a_transposed, m, n, k, a, lda, b, ldb, c, ldc, packed_b, packed_a);
}

}  // namespace

void portable_multiply_add(bool a_transposed, int m, int n, int k, const double* a, std::size_t lda, const double* b,
                           std::size_t ldb, double* c, std::size_t ldc) {
    // Fresh packing buffers on every call, allocated inside the other overload.
    std::vector<double> packed_a, packed_b;
    portable_multiply_add(a_transposed, m, n, k, a, lda, b, ldb, c, ldc, packed_a, packed_b);
}

void portable_multiply_add(bool a_transposed, int m, int n, int k, const double* a, std::size_t lda, const double* b,
                           std::size_t ldb, double* c, std::size_t ldc, std::vector<double>& packed_a,
                           std::vector<double>& packed_b) {
    // An empty product leaves C and both buffers untouched.
    if (m <= 0 || n <= 0 || k <= 0) return;
    // The extra 16 columns cover the last strip's padding at the widest nr: 1024 columns always
    // round up to fewer than 1040.
    packed_b.resize(static_cast<std::size_t>(kernel_depth) * (kernel_width + 16));
    packed_a.resize(static_cast<std::size_t>(kernel_depth) * kernel_rows);
#if ISORATES_HAVE_AVX512 && !defined(__clang__)
    // Both CPU checks run once, on the first call, and are kept for every later call; AVX-512 is
    // tried before AVX2.
    static const bool avx512 = __builtin_cpu_supports("avx512f"), avx2 = __builtin_cpu_supports("avx2");
    if (avx512) {
        multiply_add_avx512(a_transposed, m, n, k, a, lda, b, ldb, c, ldc, packed_b.data(), packed_a.data());
        return;
    }
    if (avx2) {
        multiply_add_avx2(a_transposed, m, n, k, a, lda, b, ldb, c, ldc, packed_b.data(), packed_a.data());
        return;
    }
#endif
    multiply_add_generic(a_transposed, m, n, k, a, lda, b, ldb, c, ldc, packed_b.data(), packed_a.data());
}

}  // namespace isorates

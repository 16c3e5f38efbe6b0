#include "rates/all_paths.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <mutex>

#include "platform/platform.hpp"
#include "rates/effective_rates.hpp"
#include "rates/rate_plan.hpp"

#if defined(ISORATES_BLAS_PATH)
#include <dlfcn.h>
#endif

namespace isorates {

void absorbing_chain::reset(int transient_states, int source_states, int column_count, bool zeroed) {
    transient = transient_states;
    sources = source_states;
    columns = column_count;
    // Whole cache lines per row, and no stride of a multiple of 4 KB, whose rows would all fall
    // into the same cache sets when a panel of them is read.
    stride = (static_cast<std::size_t>(columns) + 7) / 8 * 8;
    if (stride % 512 == 0) stride += 8;
    const std::size_t size = static_cast<std::size_t>(transient + sources) * stride;
    if (zeroed)
        rates.assign(size, 0.0);
    else
        rates.resize(size);
    balanced = false;
    source_weight.assign(static_cast<std::size_t>(sources), 1.0);
}

// --- The BLAS ----------------------------------------------------------------------------------

namespace {

// The Fortran interface every BLAS has (LP64 integers), with the hidden lengths of the character
// arguments that gfortran-built libraries expect.
using dgemm_function = void (*)(const char* transa, const char* transb, const int* m, const int* n, const int* k,
                                const double* alpha, const double* a, const int* lda, const double* b, const int* ldb,
                                const double* beta, double* c, const int* ldc, std::size_t transa_length,
                                std::size_t transb_length);
using dtrsm_function = void (*)(const char* side, const char* uplo, const char* transa, const char* diag, const int* m,
                                const int* n, const double* alpha, const double* a, const int* lda, double* b,
                                const int* ldb, std::size_t side_length, std::size_t uplo_length,
                                std::size_t transa_length, std::size_t diag_length);

using dsyrk_function = void (*)(const char* uplo, const char* trans, const int* n, const int* k, const double* alpha,
                                const double* a, const int* lda, const double* beta, double* c, const int* ldc,
                                std::size_t uplo_length, std::size_t trans_length);

struct blas_functions {
    dgemm_function dgemm = nullptr;
    dtrsm_function dtrsm = nullptr;
    dsyrk_function dsyrk = nullptr;
};

// A sequential OpenBLAS shares its work buffers between callers unless it was built with locking,
// which cannot be asked: two temperature workers calling it at once then corrupt each other's
// products, now and then (seen as rates wrong by tens of orders of magnitude at a few
// temperatures). Such a library is called by one thread at a time, which costs the parallel
// speed; the threaded build (held to one thread per caller) and BLIS lock for themselves and are
// the ones to install. The library is one per process, and so is its lock.
struct serialised_blas {
    static std::mutex& lock() {
        static std::mutex mutex;
        return mutex;
    }
    static inline dgemm_function dgemm = nullptr;
    static inline dtrsm_function dtrsm = nullptr;
    static inline dsyrk_function dsyrk = nullptr;
    static void call_dgemm(const char* ta, const char* tb, const int* m, const int* n, const int* k, const double* alpha,
                           const double* a, const int* lda, const double* b, const int* ldb, const double* beta,
                           double* c, const int* ldc, std::size_t la, std::size_t lb) {
        std::lock_guard<std::mutex> guard(lock());
        dgemm(ta, tb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc, la, lb);
    }
    static void call_dtrsm(const char* side, const char* uplo, const char* ta, const char* diag, const int* m,
                           const int* n, const double* alpha, const double* a, const int* lda, double* b,
                           const int* ldb, std::size_t l1, std::size_t l2, std::size_t l3, std::size_t l4) {
        std::lock_guard<std::mutex> guard(lock());
        dtrsm(side, uplo, ta, diag, m, n, alpha, a, lda, b, ldb, l1, l2, l3, l4);
    }
    static void call_dsyrk(const char* uplo, const char* trans, const int* n, const int* k, const double* alpha,
                           const double* a, const int* lda, const double* beta, double* c, const int* ldc,
                           std::size_t l1, std::size_t l2) {
        std::lock_guard<std::mutex> guard(lock());
        dsyrk(uplo, trans, n, k, alpha, a, lda, beta, c, ldc, l1, l2);
    }
};

// The BLAS found when the program was built, loaded on first use (only runs with --all-paths
// need it), or nothing: then the portable kernel does the work. The temperature loop runs one
// worker per core already; a threaded BLAS would put more threads on the same cores, so it is held
// to one thread per caller.
const blas_functions& blas() {
    static const blas_functions functions = [] {
        blas_functions loaded;
#if defined(ISORATES_BLAS_PATH)
        void* library = nullptr;
        if (ISORATES_BLAS_SONAME[0] != '\0') library = dlopen(ISORATES_BLAS_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) library = dlopen(ISORATES_BLAS_PATH, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return loaded;
        const auto dgemm = reinterpret_cast<dgemm_function>(dlsym(library, "dgemm_"));
        const auto dtrsm = reinterpret_cast<dtrsm_function>(dlsym(library, "dtrsm_"));
        const auto dsyrk = reinterpret_cast<dsyrk_function>(dlsym(library, "dsyrk_"));
        if (dgemm == nullptr || dtrsm == nullptr || dsyrk == nullptr) return loaded;
        if (const auto set = reinterpret_cast<void (*)(int)>(dlsym(library, "openblas_set_num_threads"))) set(1);
        if (const auto set = reinterpret_cast<void (*)(long)>(dlsym(library, "bli_thread_set_num_threads"))) set(1);
        loaded.dgemm = dgemm;
        loaded.dtrsm = dtrsm;
        loaded.dsyrk = dsyrk;
        // openblas_get_parallel: 0 for a sequential build.
        const auto parallel = reinterpret_cast<int (*)()>(dlsym(library, "openblas_get_parallel"));
        if (parallel != nullptr && parallel() == 0) {
            serialised_blas::dgemm = dgemm;
            serialised_blas::dtrsm = dtrsm;
            serialised_blas::dsyrk = dsyrk;
            loaded.dgemm = &serialised_blas::call_dgemm;
            loaded.dtrsm = &serialised_blas::call_dtrsm;
            loaded.dsyrk = &serialised_blas::call_dsyrk;
        }
#endif
        return loaded;
    }();
    return functions;
}

}  // namespace

bool chain_kernel_built_with_library() {
#if defined(ISORATES_BLAS_PATH)
    return true;
#else
    return false;
#endif
}

bool chain_kernel_has_library() { return blas().dgemm != nullptr; }

// --- The portable blocked kernel ---------------------------------------------------------------

namespace {

// C += A B on blocks of B kept in cache, packed into strips of `nr` columns, and strips of `mr`
// rows of A, each pair summed in mr x nr accumulators held in vector registers of `lanes` doubles.
constexpr int kernel_depth = 256;   // rows of B per block (the length of each dot product)
constexpr int kernel_width = 1024;  // columns of B per block
constexpr int kernel_rows = 6;      // rows of A per strip

template <typename vector, int lanes, int vectors>
__attribute__((always_inline)) inline void multiply_add_blocks(bool a_transposed, int m, int n, int k, const double* a,
                                                               std::size_t lda, const double* b, std::size_t ldb,
                                                               double* c, std::size_t ldc, double* packed_b,
                                                               double* packed_a) {
    constexpr int mr = kernel_rows, nr = lanes * vectors;
    for (int p0 = 0; p0 < k; p0 += kernel_depth) {
        const int depth = std::min(kernel_depth, k - p0);
        for (int j0 = 0; j0 < n; j0 += kernel_width) {
            const int width = std::min(kernel_width, n - j0);
            const int strips = (width + nr - 1) / nr;
            for (int s = 0; s < strips; ++s) {
                double* strip = packed_b + static_cast<std::size_t>(s) * depth * nr;
                const int first = j0 + s * nr, count = std::min(nr, n - first);
                for (int p = 0; p < depth; ++p) {
                    const double* from = b + static_cast<std::size_t>(p0 + p) * ldb + first;
                    for (int v = 0; v < nr; ++v) strip[p * nr + v] = v < count ? from[v] : 0.0;
                }
            }
            for (int i0 = 0; i0 < m; i0 += mr) {
                const int rows = std::min(mr, m - i0);
                for (int p = 0; p < depth; ++p)
                    for (int r = 0; r < mr; ++r)
                        packed_a[p * mr + r] =
                            r >= rows      ? 0.0
                            : a_transposed ? a[static_cast<std::size_t>(p0 + p) * lda + i0 + r]
                                           : a[static_cast<std::size_t>(i0 + r) * lda + p0 + p];
                for (int s = 0; s < strips; ++s) {
                    const double* strip = packed_b + static_cast<std::size_t>(s) * depth * nr;
                    vector sum[mr][vectors] = {};
                    for (int p = 0; p < depth; ++p) {
                        vector from_b[vectors];
                        std::memcpy(from_b, strip + p * nr, sizeof from_b);
                        for (int r = 0; r < mr; ++r) {
                            const double from_a = packed_a[p * mr + r];
                            for (int v = 0; v < vectors; ++v) sum[r][v] = sum[r][v] + from_a * from_b[v];
                        }
                    }
                    const int first = j0 + s * nr, count = std::min(nr, n - first);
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

void multiply_add_generic(bool a_transposed, int m, int n, int k, const double* a, std::size_t lda, const double* b,
                          std::size_t ldb, double* c, std::size_t ldc, double* packed_b, double* packed_a) {
    multiply_add_blocks<doubles2, 2, 2>(a_transposed, m, n, k, a, lda, b, ldb, c, ldc, packed_b, packed_a);
}

}  // namespace

void portable_multiply_add(bool a_transposed, int m, int n, int k, const double* a, std::size_t lda, const double* b,
                           std::size_t ldb, double* c, std::size_t ldc) {
    if (m <= 0 || n <= 0 || k <= 0) return;
    thread_local std::vector<double> packed_b, packed_a;
    packed_b.resize(static_cast<std::size_t>(kernel_depth) * (kernel_width + 16));
    packed_a.resize(static_cast<std::size_t>(kernel_depth) * kernel_rows);
#if ISORATES_HAVE_AVX512 && !defined(__clang__)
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

// --- The blocked state reduction ---------------------------------------------------------------

namespace {

// The row operations of the states removed one by one, in vector registers where the processor
// has wide ones. A sum of non-negative terms in eight interleaved partial sums is as exact as in
// one (each partial sum only grows), and a row is divided by multiplying with the reciprocal of
// its outflow (one more rounding, never a cancellation).
ISORATES_VECTOR_CLONES double sum_of(const double* __restrict x, int count) {
    double part[8] = {};
    int t = 0;
    for (; t + 8 <= count; t += 8)
        for (int v = 0; v < 8; ++v) part[v] = part[v] + x[t + v];
    double sum = 0;
    for (; t < count; ++t) sum = sum + x[t];
    for (int v = 0; v < 8; ++v) sum = sum + part[v];
    return sum;
}

ISORATES_VECTOR_CLONES void scale_row(double* __restrict x, int count,
                                                                              double factor) {
    for (int t = 0; t < count; ++t) x[t] = x[t] * factor;
}

ISORATES_VECTOR_CLONES void add_multiple(double* __restrict y,
                                                                                 const double* __restrict x, int count,
                                                                                 double factor) {
    for (int t = 0; t < count; ++t) y[t] = y[t] + factor * x[t];
}

// The outflow of a row (its sum) and the row turned into probabilities; a row without any way
// out sends everything to the collecting column.
void normalise_row(double* row, int count, double* lost) {
    const double out = sum_of(row, count);
    if (out != 0)
        scale_row(row, count, 1.0 / out);
    else
        *lost = 1;
}

// Transient states removed together: their effect on the later rows is one product of depth
// panel_rows. Within a panel the states are split in halves down to leaf_rows, which are removed
// one by one.
constexpr int panel_rows = 64;
constexpr int leaf_rows = 8;

// What both reductions share: the chain, whether the library does the products, and the halving
// of a panel down to leaves. `Reduction` removes a leaf state by state (remove_one_by_one) and
// brings later rows up to date with removed states (fold_panel).
template <typename Reduction>
class panel_reduction {
protected:
    panel_reduction(absorbing_chain& chain, chain_kernel kernel)
        : chain_(chain), library_(kernel == chain_kernel::library && chain_kernel_has_library()) {}

    // Removes the states k0 .. k1 - 1, whose rows hold every path through the states before k0,
    // and brings their rows up to date with each other; the rows after them are left alone.
    void remove_panel(int k0, int k1) {
        Reduction& self = static_cast<Reduction&>(*this);
        if (k1 - k0 <= leaf_rows) {
            self.remove_one_by_one(k0, k1);
            return;
        }
        const int mid = k0 + ((k1 - k0) / 2 + leaf_rows - 1) / leaf_rows * leaf_rows;
        remove_panel(k0, mid);
        self.fold_panel(k0, mid, mid, k1);
        remove_panel(mid, k1);
    }

    absorbing_chain& chain_;
    const bool library_;
};

class state_reduction : public panel_reduction<state_reduction> {
    friend class panel_reduction<state_reduction>;

public:
    state_reduction(absorbing_chain& chain, chain_kernel kernel) : panel_reduction(chain, kernel) {}

    void run() {
        const int transient = chain_.transient, end = chain_.transient + chain_.sources;
        for (int k0 = 0; k0 < transient; k0 += panel_rows) {
            const int k1 = std::min(transient, k0 + panel_rows);
            remove_panel(k0, k1);
            // Only the rows that enter the panel at all take its paths. Short-lived levels are in
            // descending energy, so at low temperature, where the excitation across a wide gap is
            // exactly 0, the levels far below the panel and the long-lived levels low in the scheme
            // are passed over.
            int last = transient;
            while (last > k1 && enters_nothing(last - 1, k0, k1)) --last;
            int first_source = transient, last_source = end;
            while (first_source < last_source && enters_nothing(first_source, k0, k1)) ++first_source;
            while (last_source > first_source && enters_nothing(last_source - 1, k0, k1)) --last_source;
            if (last == transient && first_source == transient) {
                fold_panel(k0, k1, k1, last_source);
            } else {
                fold_panel(k0, k1, k1, last);
                fold_panel(k0, k1, first_source, last_source);
            }
        }
    }

private:
    // The panel's factors among its own states, negated (BLAS); kept from one temperature to the next.
    static inline thread_local std::vector<double> triangle_;

    bool enters_nothing(int r, int k0, int k1) const {
        const double* row = chain_.row(r);
        for (int t = k0; t < k1; ++t)
            if (row[t] != 0) return false;
        return true;
    }

    // State i becomes the probabilities of its next step: each rate over the sum of its rates to
    // the states that remain (the later transient states and every absorbing state). The rows of
    // the later states of the same leaf then take the paths through i.
    void remove_one_by_one(int k0, int k1) {
        const int columns = chain_.columns, lost = columns - 1;
        for (int i = k0; i < k1; ++i) {
            double* pivot = chain_.row(i);
            normalise_row(pivot + i + 1, columns - i - 1, pivot + lost);
            for (int j = i + 1; j < k1; ++j) {
                double* row = chain_.row(j);
                const double into = row[i];
                if (into != 0) add_multiple(row + i + 1, pivot + i + 1, columns - i - 1, into);
            }
        }
    }

    // Folds the paths through the removed states p0 .. p1 - 1 into rows r0 .. r1 - 1 (which hold
    // every path through the states before p0). The rate y(r, j) of row r into state j of the panel
    // grows by the paths through the earlier states of the panel, y(r, j) = x(r, j) + sum over
    // i < j of y(r, i) P(i, j), a forward substitution with the unit upper triangle I - P; then
    // every later column c takes sum over j of y(r, j) P(j, c).
    void fold_panel(int p0, int p1, int r0, int r1) {
        const int depth = p1 - p0, count = r1 - r0, width = chain_.columns - p1;
        if (depth <= 0 || count <= 0) return;
        const std::size_t stride = chain_.stride;
        if (library_) {
            // Row-major blocks are the transposed column-major ones: the triangle's upper part is
            // a column-major lower triangle, and C += Y P is computed as C^T += P^T Y^T.
            triangle_.resize(static_cast<std::size_t>(depth) * depth);
            for (int i = 0; i < depth; ++i) {
                const double* factors = chain_.row(p0 + i) + p0;
                for (int j = i + 1; j < depth; ++j) triangle_[static_cast<std::size_t>(i) * depth + j] = -factors[j];
            }
            const int ld = static_cast<int>(stride);
            const double one = 1.0;
            blas().dtrsm("L", "L", "N", "U", &depth, &count, &one, triangle_.data(), &depth, chain_.row(r0) + p0, &ld, 1,
                         1, 1, 1);
            if (width > 0)
                blas().dgemm("N", "N", &width, &count, &depth, &one, chain_.row(p0) + p1, &ld, chain_.row(r0) + p0, &ld, &one,
                       chain_.row(r0) + p1, &ld, 1, 1);
            return;
        }
        for (int r = r0; r < r1; ++r) {
            double* y = chain_.row(r) + p0;
            for (int i = 0; i < depth; ++i) {
                const double into = y[i];
                if (into == 0) continue;
                const double* factors = chain_.row(p0 + i) + p0;
                for (int j = i + 1; j < depth; ++j) y[j] = y[j] + into * factors[j];
            }
        }
        portable_multiply_add(false, count, width, depth, chain_.row(r0) + p0, stride, chain_.row(p0) + p1, stride,
                              chain_.row(r0) + p1, stride);
    }
};

// The same removals on a balanced chain. Detailed balance holds for the chain that remains after
// any removal, so the flow of row r into panel state i when i is removed is the flow of i into r,
// v(i, r); the paths through i add v(i, r) v(i, t) / out(i) to entry (r, t). Each removed row is
// therefore divided by the square root of its outflow, z(i, .) = v(i, .) / sqrt(out(i)), and the
// paths through a panel are the sum of z(i, r) z(i, t) over its states: a symmetric product Z^T Z
// (dsyrk) among the later transient states, of which only the part on and after the diagonal is
// ever read (a state is removed reading its flows to the states after it), and Z^T Z' (dgemm)
// into the absorbing columns. Square roots and products of non-negative numbers: nothing is
// subtracted here either.
class balanced_reduction : public panel_reduction<balanced_reduction> {
    friend class panel_reduction<balanced_reduction>;

public:
    balanced_reduction(absorbing_chain& chain, chain_kernel kernel) : panel_reduction(chain, kernel) {}

    void run() {
        const int transient = chain_.transient;
        for (int k0 = 0; k0 < transient; k0 += panel_rows) {
            const int k1 = std::min(transient, k0 + panel_rows);
            remove_panel(k0, k1);
            fold_panel(k0, k1, k1, transient);
            // The source rows need only their absorbing columns; their flows into the panel are
            // the panel's flows into their own columns.
            fold_rectangle(k0, k1, transient, transient + chain_.sources, transient, chain_.columns);
        }
    }

private:
    // The symmetric product of symmetric_rows rows and more is one dsyrk; smaller ones (where the
    // BLAS does better with plain products) and every one without a BLAS are formed in row blocks
    // of trailing_rows, each after its own columns in one piece and among its own columns in
    // halves down to diagonal_rows.
    static constexpr int symmetric_rows = 256;
    static constexpr int trailing_rows = 128;
    static constexpr int diagonal_rows = 32;

    void remove_one_by_one(int k0, int k1) {
        const int columns = chain_.columns;
        for (int i = k0; i < k1; ++i) {
            double* pivot = chain_.row(i) + i + 1;
            const int count = columns - i - 1;
            // A state without any way out has no way in either: its row stays 0.
            const double out = sum_of(pivot, count);
            if (out != 0) scale_row(pivot, count, 1.0 / std::sqrt(out));
            for (int j = i + 1; j < k1; ++j) {
                const double into = pivot[j - i - 1];
                if (into != 0) add_multiple(chain_.row(j) + j + 1, pivot + (j - i), columns - j - 1, into);
            }
        }
    }

    // Rows r0 .. r1 - 1 (transient) take the paths through the removed states p0 .. p1 - 1: among
    // their own columns on and after the diagonal, and in every column after theirs.
    void fold_panel(int p0, int p1, int r0, int r1) {
        const int depth = p1 - p0, count = r1 - r0;
        if (depth <= 0 || count <= 0) return;
        fold_rectangle(p0, p1, r0, r1, r1, chain_.columns);
        if (library_ && count >= symmetric_rows) {
            // Row-major blocks are transposed column-major ones: the row-major upper triangle
            // of C is the column-major lower one, and Z^T Z is A A^T for A = Z^T (column-major).
            const int ld = static_cast<int>(chain_.stride);
            const double one = 1.0;
            blas().dsyrk("L", "N", &count, &depth, &one, chain_.row(p0) + r0, &ld, &one, chain_.row(r0) + r0, &ld, 1, 1);
            return;
        }
        for (int b0 = r0; b0 < r1; b0 += trailing_rows) {
            const int b1 = std::min(r1, b0 + trailing_rows);
            fold_rectangle(p0, p1, b0, b1, b1, r1);
            fold_diagonal(p0, p1, b0, b1);
        }
    }

    void fold_diagonal(int p0, int p1, int r0, int r1) {
        if (r1 - r0 <= diagonal_rows) {
            fold_rectangle(p0, p1, r0, r1, r0, r1);
            return;
        }
        const int mid = r0 + (r1 - r0) / 2;
        fold_diagonal(p0, p1, r0, mid);
        fold_rectangle(p0, p1, r0, mid, mid, r1);
        fold_diagonal(p0, p1, mid, r1);
    }

    // Rows r0 .. r1 - 1 take sum over i of z(i, r) z(i, c) in columns c0 .. c1 - 1 (row r's own
    // flow is in column r of the removed rows: a source row's in its long-lived column).
    void fold_rectangle(int p0, int p1, int r0, int r1, int c0, int c1) {
        const int depth = p1 - p0, count = r1 - r0, width = c1 - c0;
        if (depth <= 0 || count <= 0 || width <= 0) return;
        const std::size_t stride = chain_.stride;
        if (library_) {
            // C^T += Z_c^T Z_r in column-major terms.
            const int ld = static_cast<int>(stride);
            const double one = 1.0;
            blas().dgemm("N", "T", &width, &count, &depth, &one, chain_.row(p0) + c0, &ld, chain_.row(p0) + r0, &ld,
                         &one, chain_.row(r0) + c0, &ld, 1, 1);
            return;
        }
        portable_multiply_add(true, count, width, depth, chain_.row(p0) + r0, stride, chain_.row(p0) + c0, stride,
                              chain_.row(r0) + c0, stride);
    }
};

}  // namespace

void reduce_transient_states(absorbing_chain& chain, chain_kernel kernel) {
    if (chain.transient <= 0) return;
    if (chain.balanced)
        balanced_reduction(chain, kernel).run();
    else
        state_reduction(chain, kernel).run();
}

// --- The chain of a level scheme ---------------------------------------------------------------

namespace {

// What the two ways of filling the chain share: the column of every level (short-lived levels
// first, highest first, the order of their removal; then the long-lived ones and the channels),
// and the sizes. A level in neither class (its decay constant is not a number) has no column and
// is no step of any path.
struct chain_layout {
    const std::vector<int>& long_lived;
    const std::vector<int>& short_lived;
    int long_count, short_count, channels, first_channel, columns;
    std::vector<int>& column;  // per level 1..n; -1: no column
};

chain_layout lay_out_chain(const decay_network& state, const level_classes& classes) {
    const int n = state.number_levels, channels = state.number_reaction_types;
    const int long_count = static_cast<int>(classes.long_lived.size());
    const int short_count = static_cast<int>(classes.short_lived.size());
    thread_local std::vector<int> column;
    column.assign(static_cast<std::size_t>(n) + 1, -1);
    for (int a = 0; a < short_count; ++a) column[classes.short_lived[short_count - 1 - a]] = a;
    for (int b = 0; b < long_count; ++b) column[classes.long_lived[b]] = short_count + b;
    const int first_channel = short_count + long_count;
    return {classes.long_lived, classes.short_lived, long_count, short_count, channels,
            first_channel, first_channel + channels + 1, column};
}

// Boltzmann weights w(l) = g(l) exp(-(E(l) - E_mid) / kT) relative to the middle of the levels'
// energies, when all of them stay within exp(+-300) of 1 (about 1e+-130): a flow then keeps the
// digits of its rate, and a product of two flows over a third stays far inside the range of a
// double. Every flow, every sum of a row's flows and every sum of paths must also stay finite, so
// the largest weight times the largest rate, times the number of columns squared, must stay below
// the largest double. False (no balanced form) otherwise.
bool balanced_weights(const decay_network& state, const chain_layout& layout, double largest_rate, double kt,
                      std::vector<double>& weight) {
    const int n = state.number_levels;
    if (!(kt > 0) || layout.short_count <= 0) return false;
    double lowest = 0, highest = 0;
    bool first = true;
    for (int l = 1; l <= n; ++l)
        if (layout.column[l] >= 0) {
            const double e = state.e_level(l);
            lowest = first ? e : std::min(lowest, e);
            highest = first ? e : std::max(highest, e);
            first = false;
        }
    if (!((highest - lowest) / kt <= 600)) return false;
    const double middle = 0.5 * (lowest + highest);
    weight.assign(static_cast<std::size_t>(n) + 1, 0.0);
    double largest_weight = 0;
    for (int l = 1; l <= n; ++l)
        if (layout.column[l] >= 0) {
            const double w = state.g_level(l) * std::exp(-(state.e_level(l) - middle) / kt);
            weight[static_cast<std::size_t>(l)] = w;
            if (!(w > 0 && w < 1e300)) return false;
            largest_weight = std::max(largest_weight, w);
        }
    const double columns = layout.columns;
    return largest_weight * largest_rate < 1e300 / (columns * columns);
}

}  // namespace

// The gamma rates of the balanced chain in its own layout, the same at every temperature: each
// flow is the Boltzmann weight of the higher of its two levels times one of them, so that a
// temperature only scales rows. Transient row a holds its rates down to the transient states after
// it (all of them lower levels) in down[down_start[a] ...]; every row (transient, then source)
// holds in to_long its gamma rate to or from each long-lived level, from the higher of the two
// down (0 where there is none, and onto the level itself), and in long_below how many of the
// long-lived levels lie below its own: those flows take the row's weight, the others the weight of
// the long-lived level.
struct balanced_chain_plan {
    int short_count = 0, long_count = 0;
    std::vector<std::size_t> down_start;
    std::vector<double> down;
    std::vector<double> to_long;
    std::vector<int> long_below;
    double largest_rate = 0;  // of every gamma rate and channel rate above (infinity if one is not a number)
};

std::shared_ptr<const balanced_chain_plan> make_balanced_chain_plan(const decay_network& state,
                                                                    const level_classes& classes) {
    auto plan = std::make_shared<balanced_chain_plan>();
    const auto& long_lived = classes.long_lived;
    const auto& short_lived = classes.short_lived;
    const int long_count = static_cast<int>(long_lived.size()), short_count = static_cast<int>(short_lived.size());
    plan->short_count = short_count;
    plan->long_count = long_count;
    // Transient state a is short-lived level short_lived[short_count - 1 - a]: highest first.
    auto level_of = [&](int a) { return short_lived[static_cast<std::size_t>(short_count - 1 - a)]; };
    plan->down_start.assign(static_cast<std::size_t>(short_count) + 1, 0);
    std::size_t at = 0;
    for (int a = 0; a < short_count; ++a) {
        plan->down_start[static_cast<std::size_t>(a)] = at;
        at += static_cast<std::size_t>(short_count - 1 - a);
    }
    plan->down_start[static_cast<std::size_t>(short_count)] = at;
    plan->down.resize(at);
    for (int a = 0; a < short_count; ++a) {
        const double* rate_down = state.lambda_transition.row(level_of(a));
        double* out = plan->down.data() + plan->down_start[static_cast<std::size_t>(a)];
        for (int t = a + 1; t < short_count; ++t) out[t - a - 1] = rate_down[level_of(t)];
    }
    const int rows = short_count + long_count;
    plan->to_long.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(long_count), 0.0);
    plan->long_below.assign(static_cast<std::size_t>(rows), 0);
    for (int r = 0; r < rows; ++r) {
        const int k = r < short_count ? level_of(r) : long_lived[static_cast<std::size_t>(r - short_count)];
        double* out = plan->to_long.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(long_count);
        int below = 0;
        for (int b = 0; b < long_count; ++b) {
            const int l = long_lived[static_cast<std::size_t>(b)];
            if (l < k) ++below;
            if (l == k) continue;
            const double d = state.lambda_transition(std::max(k, l), std::min(k, l));
            out[b] = d > 0 ? d : 0.0;
        }
        plan->long_below[static_cast<std::size_t>(r)] = below;
    }
    // Rates are not negative; a rate that is not a number rules the balanced form out.
    double largest = 0;
    auto take = [&largest](double rate) { largest = rate <= largest ? largest : (rate > largest ? rate : std::numeric_limits<double>::infinity()); };
    for (double d : plan->down) take(d);
    for (double d : plan->to_long) take(d);
    const int channels = state.number_reaction_types;
    for (int r = 0; r < rows; ++r) {
        const int k = r < short_count ? level_of(r) : long_lived[static_cast<std::size_t>(r - short_count)];
        for (int c = 1; c <= channels; ++c) take(state.lambda_decay(k, c));
    }
    plan->largest_rate = largest;
    return plan;
}

namespace {

// row[t] = w x rate[t]: one row of flows from its gamma rates and the weight of its own level.
ISORATES_VECTOR_CLONES void weighted(double* __restrict row, const double* __restrict rate, int count, double w) {
    for (int t = 0; t < count; ++t) row[t] = w * rate[t];
}

// The balanced chain: flows instead of rates. The flow between levels k < l is w(l) times the
// gamma rate from l down to k, the same both ways (the excitation rate from k is that over w(k));
// a channel's flow is w(k) times its rate. Only the entries after the diagonal of a transient row
// are filled: the reduction reads no other.
void fill_balanced_chain(const decay_network& state, const chain_layout& layout, const balanced_chain_plan& plan,
                         const std::vector<double>& weight, absorbing_chain& chain) {
    const int short_count = layout.short_count, long_count = layout.long_count, channels = layout.channels;
    const int first_channel = layout.first_channel, columns = layout.columns;
    chain.reset(short_count, long_count, columns, false);
    chain.balanced = true;
    thread_local std::vector<double> long_weight;
    long_weight.resize(static_cast<std::size_t>(long_count));
    for (int b = 0; b < long_count; ++b)
        long_weight[static_cast<std::size_t>(b)] = weight[static_cast<std::size_t>(layout.long_lived[static_cast<std::size_t>(b)])];
    // The absorbing columns of row r (level k): flows to and from the long-lived levels, the
    // channels, and nothing yet in the last column.
    auto fill_absorbing = [&](int r, int k, double* row) {
        const double w = weight[static_cast<std::size_t>(k)];
        const double* rate = plan.to_long.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(long_count);
        const int below = plan.long_below[static_cast<std::size_t>(r)];
        double* to_long = row + short_count;
        for (int b = 0; b < below; ++b) to_long[b] = w * rate[b];
        for (int b = below; b < long_count; ++b) to_long[b] = long_weight[static_cast<std::size_t>(b)] * rate[b];
        const double* decay = state.lambda_decay.row(k);
        for (int c = 1; c <= channels; ++c) row[first_channel + c - 1] = w * decay[c];
        row[columns - 1] = 0;
    };
    for (int a = 0; a < short_count; ++a) {
        const int k = layout.short_lived[static_cast<std::size_t>(short_count - 1 - a)];
        double* row = chain.row(a);
        row[a] = 0;
        weighted(row + a + 1, plan.down.data() + plan.down_start[static_cast<std::size_t>(a)], short_count - 1 - a,
                 weight[static_cast<std::size_t>(k)]);
        fill_absorbing(a, k, row);
    }
    for (int b = 0; b < long_count; ++b) {
        const int k = layout.long_lived[static_cast<std::size_t>(b)];
        fill_absorbing(short_count + b, k, chain.row(short_count + b));
        chain.source_weight[static_cast<std::size_t>(b)] = weight[static_cast<std::size_t>(k)];
    }
}

// The chain of rates: every way out of level k, gamma transitions down (a transition onto the
// level itself changes nothing), thermal excitation up, and the decay channels. The excitation
// rates are formed here as the thermal excitation rates are, (g(l) d) / g(k) exp((E(k) - E(l)) / kT)
// for a gamma rate d from l down to k, to the same bits, so that the temperature loop need not
// keep every row of its excitation table; an exponential below -746 is 0 and is not evaluated.
void fill_rate_chain(const decay_network& state, const chain_layout& layout, double kt, absorbing_chain& chain) {
    const int n = state.number_levels;
    chain.reset(layout.short_count, layout.long_count, layout.columns);
    auto fill_row = [&](int k, double* row) {
        const double* down = state.lambda_transition.row(k);
        for (int l = 1; l < k; ++l)
            if (layout.column[l] >= 0) row[layout.column[l]] = down[l];
        const double energy = state.e_level(k), g = state.g_level(k);
        for (int l = k + 1; l <= n; ++l) {
            if (layout.column[l] < 0) continue;
            const double d = state.lambda_transition(l, k);
            double up = 0.0;
            if (d > 0) {
                up = (state.g_level(l) * d) / g;
                const double x = (energy - state.e_level(l)) / kt;
                up = up * (x < -746 ? 0.0 : std::exp(x));
            }
            row[layout.column[l]] = up;
        }
        const double* decay = state.lambda_decay.row(k);
        for (int r = 1; r <= layout.channels; ++r) row[layout.first_channel + r - 1] = decay[r];
    };
    for (int a = 0; a < layout.short_count; ++a)
        fill_row(layout.short_lived[layout.short_count - 1 - a], chain.row(a));
    for (int b = 0; b < layout.long_count; ++b) fill_row(layout.long_lived[b], chain.row(layout.short_count + b));
}

}  // namespace

void fill_absorbing_chain(const decay_network& state, const level_classes& classes, const rates_at_kt& rates,
                          absorbing_chain& chain, chain_form form) {
    const chain_layout layout = lay_out_chain(state, classes);
    thread_local std::vector<double> weight;
    if (form == chain_form::automatic) {
        // The plan of the run when these are its classes; a plan of its own otherwise (tests).
        const rate_plan* run_plan = rates.plan.get();
        std::shared_ptr<const balanced_chain_plan> own;
        const balanced_chain_plan* plan = nullptr;
        if (run_plan != nullptr && run_plan->revision == state.revision.value() && run_plan->balanced_chain && &classes == &run_plan->classes) {
            plan = run_plan->balanced_chain.get();
        } else {
            own = make_balanced_chain_plan(state, classes);
            plan = own.get();
        }
        if (balanced_weights(state, layout, plan->largest_rate, rates.kt, weight)) {
            fill_balanced_chain(state, layout, *plan, weight, chain);
            return;
        }
    }
    fill_rate_chain(state, layout, rates.kt, chain);
}

void compute_all_paths_rates(const decay_network& state, const level_classes& classes, rates_at_kt& rates) {
    const int n = state.number_levels, channels = state.number_reaction_types;
    all_paths_rates& out = rates.all_paths;
    if (out.lambda_transition_effective.rows() != n || out.lambda_transition_effective.cols() != n)
        out.lambda_transition_effective = table2d<double>(1, n, 1, n, 0.0);
    if (out.lambda_decay_effective.rows() != n || out.lambda_decay_effective.cols() != channels)
        out.lambda_decay_effective = table2d<double>(1, n, 1, channels, 0.0);
    // Only the rows of long-lived levels are ever written (the tables start zeroed): clearing
    // just those spares the memory of a level x level table per temperature in flight.
    for (int i : classes.long_lived) {
        std::fill_n(out.lambda_transition_effective.row(i) + 1, n, 0.0);
        if (channels > 0) std::fill_n(out.lambda_decay_effective.row(i) + 1, channels, 0.0);
    }

    const auto& long_lived = classes.long_lived;
    const int long_count = static_cast<int>(long_lived.size());
    if (long_count > 0) {
        // One working matrix per thread, kept from one temperature to the next.
        thread_local absorbing_chain chain;
        fill_absorbing_chain(state, classes, rates, chain);
        reduce_transient_states(chain);
        const int short_count = chain.transient, first_channel = short_count + long_count;
        for (int b = 0; b < long_count; ++b) {
            const int i = long_lived[b];
            double* transition_out = out.lambda_transition_effective.row(i);
            for (int c = 0; c < long_count; ++c)
                if (c != b) transition_out[long_lived[c]] = chain.source_rate(b, short_count + c);
            double* decay_out = out.lambda_decay_effective.row(i);
            for (int r = 1; r <= channels; ++r) decay_out[r] = chain.source_rate(b, first_channel + r - 1);
        }
    }
    // The console lines belong to the specified rates; these rates only fill their own tables.
    out.nucleus = nucleus_decay_rates(state, classes, out.lambda_transition_effective, out.lambda_decay_effective).rates;
}

}  // namespace isorates

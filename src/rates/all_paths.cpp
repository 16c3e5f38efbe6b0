#include "rates/all_paths.hpp"

#include <algorithm>
#include <cstddef>
#include <mutex>

#include "rates/effective_rates.hpp"

#if defined(ISORATES_HAVE_BLAS)
// The Fortran interface every BLAS has (LP64 integers), with the hidden lengths of the character
// arguments that gfortran-built libraries expect.
extern "C" {
void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* b, const int* ldb, const double* beta, double* c,
            const int* ldc, std::size_t transa_length, std::size_t transb_length);
void dtrsm_(const char* side, const char* uplo, const char* transa, const char* diag, const int* m, const int* n,
            const double* alpha, const double* a, const int* lda, double* b, const int* ldb, std::size_t side_length,
            std::size_t uplo_length, std::size_t transa_length, std::size_t diag_length);
#if defined(ISORATES_BLAS_SET_THREADS)
void openblas_set_num_threads(int threads);
#endif
}
#endif

namespace isorates {

void absorbing_chain::reset(int transient_states, int source_states, int column_count) {
    transient = transient_states;
    sources = source_states;
    columns = column_count;
    // Whole cache lines per row, and no stride of a multiple of 4 KB, whose rows would all fall
    // into the same cache sets when a panel of them is read.
    stride = (static_cast<std::size_t>(columns) + 7) / 8 * 8;
    if (stride % 512 == 0) stride += 8;
    rates.assign(static_cast<std::size_t>(transient + sources) * stride, 0.0);
}

bool chain_kernel_has_library() {
#if defined(ISORATES_HAVE_BLAS)
    return true;
#else
    return false;
#endif
}

// --- The portable blocked kernel ---------------------------------------------------------------

namespace {

// C += A B on blocks of B kept in cache, packed into strips of `nr` columns, and strips of `mr`
// rows of A, each pair summed in mr x nr accumulators.
constexpr int kernel_depth = 256;   // rows of B per block (the length of each dot product)
constexpr int kernel_width = 1024;  // columns of B per block

template <int mr, int nr>
__attribute__((always_inline)) inline void multiply_add_blocks(int m, int n, int k, const double* a, std::size_t lda,
                                                               const double* b, std::size_t ldb, double* c,
                                                               std::size_t ldc, double* packed_b, double* packed_a) {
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
                        packed_a[p * mr + r] = r < rows ? a[static_cast<std::size_t>(i0 + r) * lda + p0 + p] : 0.0;
                for (int s = 0; s < strips; ++s) {
                    const double* strip = packed_b + static_cast<std::size_t>(s) * depth * nr;
                    double sum[mr][nr] = {};
                    for (int p = 0; p < depth; ++p)
                        for (int r = 0; r < mr; ++r)
                            for (int v = 0; v < nr; ++v) sum[r][v] = sum[r][v] + packed_a[p * mr + r] * strip[p * nr + v];
                    const int first = j0 + s * nr, count = std::min(nr, n - first);
                    for (int r = 0; r < rows; ++r) {
                        double* to = c + static_cast<std::size_t>(i0 + r) * ldc + first;
                        for (int v = 0; v < count; ++v) to[v] = to[v] + sum[r][v];
                    }
                }
            }
        }
    }
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target("avx512f"))) void multiply_add_avx512(int m, int n, int k, const double* a, std::size_t lda,
                                                            const double* b, std::size_t ldb, double* c,
                                                            std::size_t ldc, double* packed_b, double* packed_a) {
    multiply_add_blocks<4, 16>(m, n, k, a, lda, b, ldb, c, ldc, packed_b, packed_a);
}
#endif

void multiply_add_generic(int m, int n, int k, const double* a, std::size_t lda, const double* b, std::size_t ldb,
                          double* c, std::size_t ldc, double* packed_b, double* packed_a) {
    multiply_add_blocks<4, 4>(m, n, k, a, lda, b, ldb, c, ldc, packed_b, packed_a);
}

}  // namespace

void portable_multiply_add(int m, int n, int k, const double* a, std::size_t lda, const double* b, std::size_t ldb,
                           double* c, std::size_t ldc) {
    if (m <= 0 || n <= 0 || k <= 0) return;
    thread_local std::vector<double> packed_b, packed_a;
    packed_b.resize(static_cast<std::size_t>(kernel_depth) * (kernel_width + 16));
    packed_a.resize(static_cast<std::size_t>(kernel_depth) * 4);
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
    static const bool avx512 = __builtin_cpu_supports("avx512f");
    if (avx512) {
        multiply_add_avx512(m, n, k, a, lda, b, ldb, c, ldc, packed_b.data(), packed_a.data());
        return;
    }
#endif
    multiply_add_generic(m, n, k, a, lda, b, ldb, c, ldc, packed_b.data(), packed_a.data());
}

// --- The blocked state reduction ---------------------------------------------------------------

namespace {

// Transient states removed together: their effect on the later rows is one product of depth
// panel_rows. Within a panel the states are split in halves down to leaf_rows, which are removed
// one by one.
constexpr int panel_rows = 128;
constexpr int leaf_rows = 8;

class state_reduction {
public:
    state_reduction(absorbing_chain& chain, chain_kernel kernel)
        : chain_(chain), library_(kernel == chain_kernel::library && chain_kernel_has_library()) {}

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
    absorbing_chain& chain_;
    const bool library_;
    std::vector<double> triangle_;  // the panel's factors among its own states, negated (BLAS)

    bool enters_nothing(int r, int k0, int k1) const {
        const double* row = chain_.row(r);
        for (int t = k0; t < k1; ++t)
            if (row[t] != 0) return false;
        return true;
    }

    // Removes the states k0 .. k1 - 1, whose rows hold every path through the states before k0,
    // and brings their rows up to date with each other; the rows after them are left alone.
    void remove_panel(int k0, int k1) {
        if (k1 - k0 <= leaf_rows) {
            remove_one_by_one(k0, k1);
            return;
        }
        const int mid = k0 + ((k1 - k0) / 2 + leaf_rows - 1) / leaf_rows * leaf_rows;
        remove_panel(k0, mid);
        fold_panel(k0, mid, mid, k1);
        remove_panel(mid, k1);
    }

    // State i becomes the probabilities of its next step: each rate over the sum of its rates to
    // the states that remain (the later transient states and every absorbing state). The rows of
    // the later states of the same leaf then take the paths through i.
    void remove_one_by_one(int k0, int k1) {
        const int columns = chain_.columns, lost = columns - 1;
        for (int i = k0; i < k1; ++i) {
            double* pivot = chain_.row(i);
            double out = 0;
            for (int t = i + 1; t < columns; ++t) out = out + pivot[t];
            if (out != 0) {
                for (int t = i + 1; t < columns; ++t) pivot[t] = pivot[t] / out;
            } else {
                pivot[lost] = 1;  // no way out: what enters i stays there
            }
            for (int j = i + 1; j < k1; ++j) {
                double* row = chain_.row(j);
                const double into = row[i];
                if (into == 0) continue;
                for (int t = i + 1; t < columns; ++t) row[t] = row[t] + into * pivot[t];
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
#if defined(ISORATES_HAVE_BLAS)
        if (library_) {
            // Row-major blocks are the transposed column-major ones: the triangle's upper part is
            // a column-major lower triangle, and C += Y P is computed as C^T += P^T Y^T.
            triangle_.assign(static_cast<std::size_t>(depth) * depth, 0.0);
            for (int i = 0; i < depth; ++i) {
                const double* factors = chain_.row(p0 + i) + p0;
                for (int j = i + 1; j < depth; ++j) triangle_[static_cast<std::size_t>(i) * depth + j] = -factors[j];
            }
            const int ld = static_cast<int>(stride);
            const double one = 1.0;
            dtrsm_("L", "L", "N", "U", &depth, &count, &one, triangle_.data(), &depth, chain_.row(r0) + p0, &ld, 1, 1,
                   1, 1);
            if (width > 0)
                dgemm_("N", "N", &width, &count, &depth, &one, chain_.row(p0) + p1, &ld, chain_.row(r0) + p0, &ld, &one,
                       chain_.row(r0) + p1, &ld, 1, 1);
            return;
        }
#endif
        for (int r = r0; r < r1; ++r) {
            double* y = chain_.row(r) + p0;
            for (int i = 0; i < depth; ++i) {
                const double into = y[i];
                if (into == 0) continue;
                const double* factors = chain_.row(p0 + i) + p0;
                for (int j = i + 1; j < depth; ++j) y[j] = y[j] + into * factors[j];
            }
        }
        portable_multiply_add(count, width, depth, chain_.row(r0) + p0, stride, chain_.row(p0) + p1, stride,
                              chain_.row(r0) + p1, stride);
    }
};

// The temperature loop runs one worker per core already; a threaded BLAS would put more threads
// on the same cores, so it is held to one.
void limit_library_threads() {
#if defined(ISORATES_HAVE_BLAS) && defined(ISORATES_BLAS_SET_THREADS)
    static std::once_flag once;
    std::call_once(once, [] { openblas_set_num_threads(1); });
#endif
}

}  // namespace

void reduce_transient_states(absorbing_chain& chain, chain_kernel kernel) {
    if (chain.transient <= 0) return;
    if (kernel == chain_kernel::library) limit_library_threads();
    state_reduction(chain, kernel).run();
}

// --- The chain of a level scheme ---------------------------------------------------------------

void fill_absorbing_chain(const model_state& state, const level_classes& classes, const rates_at_kt& rates,
                          absorbing_chain& chain) {
    const int n = state.number_levels, channels = state.number_reaction_types;
    const auto& long_lived = classes.long_lived;
    const auto& short_lived = classes.short_lived;
    const int long_count = static_cast<int>(long_lived.size());
    const int short_count = static_cast<int>(short_lived.size());
    // Column of every level: short-lived levels first (transient, highest first, the order of their
    // removal), then the long-lived ones and the channels (absorbing). A level in neither class
    // (its decay constant is not a number) is no step of any path.
    thread_local std::vector<int> column;
    column.assign(static_cast<std::size_t>(n) + 1, -1);
    for (int a = 0; a < short_count; ++a) column[short_lived[short_count - 1 - a]] = a;
    for (int b = 0; b < long_count; ++b) column[long_lived[b]] = short_count + b;
    const int first_channel = short_count + long_count;
    chain.reset(short_count, long_count, first_channel + channels + 1);

    // Every way out of level k: gamma transitions down (a transition onto the level itself
    // changes nothing), thermal excitation up, and the decay channels.
    auto fill_row = [&](int k, double* row) {
        const double* down = state.lambda_transition.row(k);
        const double* up = rates.lambda_kt.row(k);
        for (int l = 1; l < k; ++l)
            if (column[l] >= 0) row[column[l]] = down[l];
        for (int l = k + 1; l <= n; ++l)
            if (column[l] >= 0) row[column[l]] = up[l];
        const double* decay = state.lambda_decay.row(k);
        for (int r = 1; r <= channels; ++r) row[first_channel + r - 1] = decay[r];
    };
    for (int a = 0; a < short_count; ++a) fill_row(short_lived[short_count - 1 - a], chain.row(a));
    for (int b = 0; b < long_count; ++b) fill_row(long_lived[b], chain.row(short_count + b));
}

void compute_all_paths_rates(const model_state& state, const level_classes& classes, rates_at_kt& rates) {
    const int n = state.number_levels, channels = state.number_reaction_types;
    all_paths_rates& out = rates.all_paths;
    if (out.lambda_transition_effective.rows() != n || out.lambda_transition_effective.cols() != n)
        out.lambda_transition_effective = table2d<double>(1, n, 1, n, 0.0);
    if (out.lambda_decay_effective.rows() != n || out.lambda_decay_effective.cols() != channels)
        out.lambda_decay_effective = table2d<double>(1, n, 1, channels, 0.0);
    out.lambda_transition_effective.fill(0.0);
    out.lambda_decay_effective.fill(0.0);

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
            const double* row = chain.row(short_count + b);
            double* transition_out = out.lambda_transition_effective.row(i);
            for (int c = 0; c < long_count; ++c)
                if (c != b) transition_out[long_lived[c]] = row[short_count + c];
            double* decay_out = out.lambda_decay_effective.row(i);
            for (int r = 1; r <= channels; ++r) decay_out[r] = row[first_channel + r - 1];
        }
    }
    // The console lines belong to the specified rates; these rates only fill their own tables.
    bool no_solution_to_dgl = false, no_long_lived_level = false;
    nucleus_decay_rates(state, classes, out.lambda_transition_effective, out.lambda_decay_effective,
                        out.effective_decay_rate, no_solution_to_dgl, no_long_lived_level);
}

}  // namespace isorates

// The reduction of an absorbing chain's transient states, in panels: by the BLAS where one is
// loaded (platform/blas.hpp), else by the portable blocked kernel.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/blas.hpp"
#include "platform/platform.hpp"
#include "rates/all_paths.hpp"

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

bool chain_kernel_built_with_library() { return blas_built_in(); }

bool chain_kernel_has_library() { return blas().dgemm != nullptr; }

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

ISORATES_VECTOR_CLONES void scale_row(double* __restrict x, int count, double factor) {
    for (int t = 0; t < count; ++t) x[t] = x[t] * factor;
}

ISORATES_VECTOR_CLONES void add_multiple(double* __restrict y, const double* __restrict x, int count, double factor) {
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
            chain_.scratch.triangle.resize(static_cast<std::size_t>(depth) * depth);
            for (int i = 0; i < depth; ++i) {
                const double* factors = chain_.row(p0 + i) + p0;
                for (int j = i + 1; j < depth; ++j)
                    chain_.scratch.triangle[static_cast<std::size_t>(i) * depth + j] = -factors[j];
            }
            const int ld = static_cast<int>(stride);
            const double one = 1.0;
            blas().dtrsm("L", "L", "N", "U", &depth, &count, &one, chain_.scratch.triangle.data(), &depth,
                         chain_.row(r0) + p0, &ld, 1, 1, 1, 1);
            if (width > 0)
                blas().dgemm("N", "N", &width, &count, &depth, &one, chain_.row(p0) + p1, &ld, chain_.row(r0) + p0, &ld,
                             &one, chain_.row(r0) + p1, &ld, 1, 1);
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
                              chain_.row(r0) + p1, stride, chain_.scratch.packed_a, chain_.scratch.packed_b);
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
            blas().dsyrk("L", "N", &count, &depth, &one, chain_.row(p0) + r0, &ld, &one, chain_.row(r0) + r0, &ld, 1,
                         1);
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
                              chain_.row(r0) + c0, stride, chain_.scratch.packed_a, chain_.scratch.packed_b);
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

}  // namespace isorates

#pragma once
// Effective rates over all paths through the short-lived levels (the absorbing-chain picture):
// at one temperature the long-lived levels and the decay channels absorb, while a nucleus in a
// short-lived level moves on by every way it has out: gamma transitions down, thermal excitation
// up to any higher level, and its own decay channels. Any number of excitations and cascades is
// followed, so the effective rates between long-lived levels obey detailed balance exactly.
#include <cstddef>
#include <memory>
#include <vector>

#include "rates/rates_at_kt.hpp"

namespace isorates {

// The part of the chain that is the same at every temperature (the gamma rates in the layout of
// the balanced chain), made once per network with its rate plan.
struct balanced_chain_plan;
std::shared_ptr<const balanced_chain_plan> make_balanced_chain_plan(const decay_network& state,
                                                                    const level_classes& classes);

// Fills rates.all_paths for rates.kt from the completed network in `state` (sizing its tables
// when needed), reducing the absorbing chain in `chain` (working memory: its former contents are
// not read).
struct absorbing_chain;
void compute_all_paths_rates(const decay_network& state, const level_classes& classes, rates_at_kt& rates,
                             absorbing_chain& chain);

// The rate matrix of the absorbing chain of one temperature, row-major with `stride` entries per
// row. Rows: the transient states 0 .. transient - 1 (the short-lived levels, highest first), then
// the source states (the long-lived levels, ascending), which are never removed. Columns: the
// transient states, then the absorbing ones: first the long-lived levels (column transient + s is
// the state of source row transient + s), then the decay channels and, last, the column that
// collects what ends in a short-lived level with no way out at all (zero before the reduction).
// Entry (r, c) is the rate from state r into state c; diagonal entries are ignored.
//
// A balanced chain holds flows instead of rates: entry (r, c) is w(r) times the rate, with w the
// Boltzmann weight g exp(-E / kT) of state r relative to the middle of the scheme, so that by
// detailed balance the flows between two levels are the same both ways. The reduction then reads
// the rate of a row into a transient state from that state's own row, and fills in only the
// entries after the diagonal of the transient rows and the absorbing columns of the source rows.
struct absorbing_chain {
    int transient = 0, sources = 0, columns = 0;
    std::size_t stride = 0;
    std::vector<double> rates;
    bool balanced = false;
    std::vector<double> source_weight;  // w of each source row (1 unless balanced)

    // The working memory that goes with the matrix, kept from one temperature to the next (no
    // entry is read before it is written): the column of every level (1..n; -1: none), the
    // Boltzmann weights of the levels and of the long-lived ones, the negated factors of a panel
    // among its own states (for the triangular solve) and the packed blocks of the portable product.
    struct working_memory {
        std::vector<int> column;
        std::vector<double> weight, long_weight, triangle;
        std::vector<double> packed_a, packed_b;
    } scratch;

    double* row(int r) { return rates.data() + static_cast<std::size_t>(r) * stride; }
    const double* row(int r) const { return rates.data() + static_cast<std::size_t>(r) * stride; }
    // The rate of source s into column c over every path, after the reduction.
    double source_rate(int s, int c) const {
        return row(transient + s)[c] / source_weight[static_cast<std::size_t>(s)];
    }
    // Sizes the matrix and sets every entry to zero (to the last value of each entry when not
    // `zeroed`: for a balanced chain, whose filling writes every entry the reduction reads).
    void reset(int transient_states, int source_states, int column_count, bool zeroed = true);
};

// How fill_absorbing_chain lays out the chain: balanced where the Boltzmann weights of all levels
// lie within a factor exp(300) of each other's middle (kT above 1/600 of the scheme's energy span)
// and no flow or sum of flows can overflow, rates otherwise; or always rates.
enum class chain_form { automatic, rates };

// The chain of rates.kt: sizes and fills `chain` from the network in `state` and the level classes.
void fill_absorbing_chain(const decay_network& state, const level_classes& classes, const rates_at_kt& rates,
                          absorbing_chain& chain, chain_form form = chain_form::automatic);

// Where the trailing updates of the reduction run: the BLAS the program was built with (the
// portable kernel when it was built without one), or the portable blocked kernel of this file.
enum class chain_kernel { library, portable };

// True when the program was built to load a BLAS for chain_kernel::library, and when that BLAS
// has been loaded (on the first call); otherwise chain_kernel::library is the portable kernel.
bool chain_kernel_built_with_library();
bool chain_kernel_has_library();

// Removes the transient states of `chain` in index order by state reduction (Grassmann, Taksar
// and Heyman), folding the paths through each into the states that remain. On return the
// absorbing columns of each source row hold its rate (flow, when balanced) into each absorbing
// state over every path (the direct rate plus the rate into the transient states times the
// probability of ending there); the transient rows and columns are left in a working state.
// Rates must not be negative.
//
// Each state is removed with its outflow taken as the sum of its rates to the states that remain,
// never as one minus what returns: nothing is subtracted, so probabilities as small as the range
// of a double allows survive. The removals are blocked: a panel of states is removed among its own
// rows, and its effect on every later row is one matrix product with non-negative factors (a BLAS
// dgemm), after a triangular solve (dtrsm) for the rates into the panel's later states along paths
// through its earlier ones; a triangular solve with the negated factors of a unit triangle adds
// the same non-negative terms as the plain recurrence. A balanced chain needs no triangular solve
// (the rate into a panel state along every path is that state's own flow back) and only the part
// of the product on and after the diagonal: half the work. A transient state with no way out at
// all sends what enters it to the last column.
void reduce_transient_states(absorbing_chain& chain, chain_kernel kernel = chain_kernel::library);

// C += op(A) B for row-major op(A) (m x k), B (k x n), C (m x n) with the given strides, op(A) = A
// or, when `a_transposed`, A stored as k x m; in the portable blocked kernel (every product and
// sum as written, no fused multiply-add), packing its blocks into `packed_a` and `packed_b`.
void portable_multiply_add(bool a_transposed, int m, int n, int k, const double* a, std::size_t lda, const double* b,
                           std::size_t ldb, double* c, std::size_t ldc, std::vector<double>& packed_a,
                           std::vector<double>& packed_b);
// The same with packing blocks of its own (a single product: a test, a comparison).
void portable_multiply_add(bool a_transposed, int m, int n, int k, const double* a, std::size_t lda, const double* b,
                           std::size_t ldb, double* c, std::size_t ldc);

}  // namespace isorates

#pragma once
// The working memory of the rate calculation, one per worker: every scratch buffer the kernels
// fill and read within one temperature, kept from one temperature to the next so that a loop
// over temperatures allocates nothing after its first. Nothing in it carries over in meaning:
// every entry is written before it is read, so a workspace can serve any network, in any order,
// and the rates never depend on what it held before. It is not shared between threads at once.
#include <vector>

#include "rates/all_paths.hpp"

namespace isorates {

// The path sums of the two-step rates over the short-lived levels (rates/effective_rates.cpp).
struct path_sum_space {
    std::vector<char> needed;  // per short-lived level a: some long-lived level excites it
    std::vector<double> onward, bracket, via;
};

struct rate_workspace {
    // Thermal excitation: the arguments and Boltzmann factors of one row, and the row of a level
    // whose excitation rates are summed but not stored.
    std::vector<double> argument_row, unstored_row;
    path_sum_space path_sums;
    // The absorbing chain of the all-paths rates, with its own layout and reduction memory.
    absorbing_chain chain;
};

}  // namespace isorates

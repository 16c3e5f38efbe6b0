#pragma once
// The state reduction of an absorbing chain written as plainly as it is stated: the transient
// states are removed one at a time, the last one first (the production solver goes the other
// way), each with its outflow summed over the states that remain, and every row that enters it
// takes the paths through it at once. What enters a state with no way out at all is kept in a
// separate tally, so the chain's last (collecting) column is an ordinary absorbing column here.
// It is the yardstick of the blocked solver in src/rates/all_paths.cpp.
#include <cstddef>
#include <vector>

#include "rates/all_paths.hpp"

namespace isorates::reference {

inline void reduce_transient_states(absorbing_chain& chain) {
    const int transient = chain.transient, rows = chain.transient + chain.sources, columns = chain.columns;
    std::vector<double> lost(static_cast<std::size_t>(rows), 0.0);
    for (int n = transient - 1; n >= 0; --n) {
        double* pivot = chain.row(n);
        double out = lost[n];
        for (int t = 0; t < n; ++t) out = out + pivot[t];
        for (int t = transient; t < columns; ++t) out = out + pivot[t];
        double lost_share = 1.0;
        if (out != 0) {
            lost_share = lost[n] / out;
            for (int t = 0; t < n; ++t) pivot[t] = pivot[t] / out;
            for (int t = transient; t < columns; ++t) pivot[t] = pivot[t] / out;
        }
        for (int r = 0; r < rows; ++r) {
            if (r >= n && r < transient) continue;
            double* row = chain.row(r);
            const double into = row[n];
            if (into == 0) continue;
            for (int t = 0; t < n; ++t) row[t] = row[t] + into * pivot[t];
            for (int t = transient; t < columns; ++t) row[t] = row[t] + into * pivot[t];
            lost[r] = lost[r] + into * lost_share;
        }
    }
}

}  // namespace isorates::reference

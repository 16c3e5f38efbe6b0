#pragma once
// The exponential of a whole row of arguments at vector speed, each result the very double that
// std::exp gives for it.
namespace isorates {

// out[t] = std::exp(x[t]) for t = 0..count-1, bit for bit (out and x may be the same array).
void exp_row(double* out, const double* x, int count);

// Which way exp_row works on this processor: "vector" or "scalar".
const char* exp_row_kind();

}  // namespace isorates

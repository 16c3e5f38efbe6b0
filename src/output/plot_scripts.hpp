#pragma once
#include <cstdint>
#include <string>

#include "state/model_state.hpp"

namespace isorates {

// Writes the GLE scripts: the two effective transition rates between the first two long-lived
// levels, and the effective beta-decay rates of the first long-lived level, against kT.
void write_plot_scripts(model_state& state);

// 10 to the power e in single precision by repeated squaring.
float power_of_ten(std::int32_t e);
// The decade exponents of the decay plot's y axis for a range of rates.
std::int32_t lower_exponent(double min_beta);
std::int32_t upper_exponent(double max_beta);
// The kT axis ends 10 keV beyond the highest valid temperature, at least at 30, at most at 100.
float axis_maximum(double max_kt);
// The four-character GLE dataset name of channel r: " d3 ", " d12", " d100".
std::string dataset_label(std::int32_t channel);

}  // namespace isorates

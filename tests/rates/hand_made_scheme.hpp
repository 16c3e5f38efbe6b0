#pragma once
// Test fixture: a decay network laid out by hand, without reading a level scheme. Every table the
// rate calculation and the rate tables read is created at its final size and filled with zeros;
// the test then sets the energies, weights, decay constants, branchings and partial rates it
// needs. Branchings (`transition`, `decay`) and partial rates (`lambda_transition`,
// `lambda_decay`) are independent fields here, so a test can set one without the other.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>

#include "rates/rates_at_kt.hpp"
#include "state/model_state.hpp"

namespace isorates::test {

inline model_state hand_made_state(int levels, int channels, double lambda_cut = 1.0) {
    model_state s;
    s.number_levels = levels;
    s.number_reaction_types = channels;
    s.lambda_cut = lambda_cut;
    s.time_cut = ln2 / lambda_cut;
    s.z = 13;
    s.n = 13;
    s.a = 26;
    s.element_names[0] = "NN";
    s.element_names[12] = "Mg";
    s.element_names[13] = "Al";
    s.element_names[14] = "Si";
    s.element_names[11] = "Na";
    s.z_product = table1d<std::int32_t>(1, channels, 0);
    s.n_product = table1d<std::int32_t>(1, channels, 0);
    s.e_product = table1d<double>(1, channels, 0.0);
    s.e_level = table1d<double>(1, levels, 0.0);
    s.j_level = table1d<double>(1, levels, 0.0);
    s.p_level = table1d<double>(1, levels, 1.0);
    s.g_level = table1d<double>(1, levels, 1.0);
    s.lambda = table1d<double>(1, levels, 0.0);
    s.transition = table2d<double>(1, levels, 1, levels, 0.0);
    s.lambda_transition_wk = table2d<double>(1, levels, 1, levels, 0.0);
    s.decay = table2d<double>(1, levels, 1, channels, 0.0);
    s.lambda_transition = table2d<double>(1, levels, 1, levels, 0.0);
    s.lambda_decay = table2d<double>(1, levels, 1, channels, 0.0);
    s.summary.max_kt = 0;
    s.summary.min_beta = 1e15;
    s.summary.max_beta = 1e-20;
    return s;
}

// One level: energy (keV), statistical weight 2J + 1, total decay constant (1/s).
inline void set_level(model_state& s, int i, double energy, double weight, double lambda) {
    s.e_level(i) = energy;
    s.g_level(i) = weight;
    s.j_level(i) = (weight - 1) / 2;
    s.lambda(i) = lambda;
}

// The long-lived count as the network set-up makes it (decay constant at or below the cut).
inline void count_isomers(model_state& s) {
    s.number_isomers = 0;
    s.number_intermediate = 0;
    for (int i = 1; i <= s.number_levels; ++i)
        (s.lambda(i) <= s.lambda_cut ? s.number_isomers : s.number_intermediate)++;
}

// The rates of temperature kt, computed as the temperature loop computes them.
inline rates_at_kt rates_at(const model_state& s, double kt) {
    rates_at_kt rates;
    size_rates(s, rates, s.all_paths);
    rates.kt = kt;
    compute_rates(s, rates);
    return rates;
}

// The nucleus' rates as elements 1..5 (two-state bound, equilibrium, effective, slow, fast), for
// checks that treat them alike.
inline std::array<double, 6> elements(const nucleus_rates& r) {
    return {0.0, r.two_state_bound, r.equilibrium, r.effective, r.slow, r.fast};
}

// Same bits (so that two NaNs, or +0 and -0, are told apart exactly as the files would).
inline bool same_bits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

// What `action` writes to standard output through the model state's console.
inline std::string console_of(model_state& s, const std::function<void()>& action) {
    s.io.flush_console();
    testing::internal::CaptureStdout();
    try {
        action();
        s.io.flush_console();
    } catch (...) {
        testing::internal::GetCapturedStdout();
        throw;
    }
    return testing::internal::GetCapturedStdout();
}

}  // namespace isorates::test

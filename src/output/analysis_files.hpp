#pragma once
// What a run is asked about the trust of its rates, beside the rates themselves: the links with
// their provenance (--links), the sensitivities (--sensitivity[=KT,...]) and the Monte Carlo
// uncertainty (--uncertainty=N --seed=S). Checked before anything is read or written.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "state/model_state.hpp"

namespace isorates {

struct analysis_request {
    bool links = false;                  // <AAA><Sym>_links.csv
    std::vector<double> sensitivity_kt;  // <AAA><Sym>_sensitivity.csv at these kT (keV); empty: none
    int samples = 0;                     // Monte Carlo networks; 0: none
    std::uint64_t seed = 1;              // key of the counter-based generator
    // Set by a caller that can be interrupted (the Python module on Ctrl-C): the Monte Carlo ends
    // at its next sample with run_failed. Null: never.
    const std::atomic<bool>* cancel = nullptr;
    bool any() const { return links || !sensitivity_kt.empty() || samples > 0; }
};

// The temperatures of the sensitivities kT = 10, 30 and 86 keV (about 1.2e8, 3.5e8 and 1e9 K).
std::vector<double> default_sensitivity_temperatures();

// Each returns the reason the value cannot be taken (empty when it can), phrased for "isorates: "
// to precede it.
// A list of temperatures 0 < kT <= 1000 keV separated by commas; empty text: the defaults.
std::string parse_sensitivity_temperatures(const std::string& text, std::vector<double>& kt);
// A whole number of samples 1..max_samples.
std::string parse_sample_count(const std::string& text, int& samples);
// A whole number 0..2^64 - 1.
std::string parse_seed(const std::string& text, std::uint64_t& seed);

// The name of the sensitivities' file: <AAA><Sym>_sensitivity.csv (output prefix not included).
std::string sensitivity_file_name(const decay_network& state);

// Writes the files the request asks for, beside the run's tables (after the temperature loop).
void write_analysis(model_state& state, const analysis_request& request);

}  // namespace isorates

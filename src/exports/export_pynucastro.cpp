// pynucastro tabulated weak rates (TabularWeakRate): per beta-minus or electron-capture product of
// the nucleus, one file named <A><sym>-<A><sym>_betadecay.dat or ..._electroncapture.dat, whose
// first line is "!<reactant> -> <product>, ..."; further lines starting with "!" are skipped. Rows
// hold 8 columns: log10(rho Ye), log10(T / K), mu, dQ, Vs (erg), log10(rate / (1/s)),
// log10(neutrino loss), log10(gamma energy) (erg/s); rho Ye varies slowest. pynucastro
// interpolates bilinearly in (log rho Ye, log T) and refuses to extrapolate, so the rates, which
// do not depend on density here, stand in two rows of rho Ye (10 and 1e11 g/cm3).
//
// The rate is the nucleus' effective decay rate into that product (split_nucleus_rate): pynucastro
// has no species for isomers, so only the thermalised nucleus applies.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include "exports/export_sampler.hpp"
#include "exports/exports.hpp"
#include "state/wrapping.hpp"

namespace isorates {

namespace {

constexpr double log_floor = -100.0;  // log10 of a rate, neutrino loss or gamma energy of zero

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// log10 T = 7.00 .. 10.00 in steps of 0.05: kT = 0.86 .. 862 keV, the range of pynucastro's
// tabulated weak rates.
std::vector<std::string> default_log_t() {
    std::vector<std::string> grid;
    for (int k = 0; k <= 60; ++k) grid.push_back(fixed(7.0 + 0.05 * k, 2));
    return grid;
}

}  // namespace

std::vector<export_file> pynucastro_files(const model_state& state, export_sampler& sampler,
                                          const std::vector<double>& grid_t9) {
    // log10 T as written; every rate is computed at exactly the temperature of its text.
    std::vector<std::string> log_t;
    if (grid_t9.empty()) {
        log_t = default_log_t();
    } else {
        for (double t9 : grid_t9) {
            std::string text = fixed(std::log10(t9 * 1e9), 6);
            if (log_t.empty() || text != log_t.back()) log_t.push_back(text);
        }
    }
    // Beta-minus and electron-capture products, each with the channels that lead to it.
    std::map<std::pair<int, int>, std::vector<int>> products;  // (Z, A) -> channels 0..R-1
    for (int r = 1; r <= state.number_reaction_types; ++r) {
        // The product's mass as the decay tables name it: wrapping sums, for Z and N changes the
        // scheme allows however absurd.
        const std::int32_t zp = state.z_product(r), ap = wrapping_add(zp, state.n_product(r));
        if (ap == state.a && (zp == wrapping_add(state.z, 1) || zp == wrapping_sub(state.z, 1)))
            products[{zp, ap}].push_back(r - 1);
    }
    std::vector<export_file> files;
    if (products.empty()) return files;

    std::vector<double> kts;
    for (const std::string& text : log_t)
        kts.push_back(std::pow(10.0, std::strtod(text.c_str(), nullptr)) * kt_per_kelvin);
    const std::vector<export_point> points = sampler.at_each(kts);
    const std::string reactant = std::to_string(state.a) + lower_symbol(state, state.z);
    for (const auto& [product, channels] : products) {
        const bool beta_minus = product.first == wrapping_add(state.z, 1);
        const std::string name = std::to_string(product.second) + lower_symbol(state, product.first);
        std::string text = "!" + reactant + " -> " + name + (beta_minus ? ", beta-decay" : ", e- capture") +
                           " (isorates effective rate of the thermalised nucleus)\n";
        for (const std::string& line : provenance_lines(state)) text += "!" + line + "\n";
        text += "!rate: the nucleus' effective decay rate into " + name + " (" + std::to_string(channels.size()) +
                " channel" + (channels.size() == 1 ? "" : "s") +
                "); independent of density, so both rho Ye rows are the same\n";
        for (const std::string& line : flag_lines(state, kts, "log10(T)", log_t_of)) text += "!" + line + "\n";
        text += "!Log(rhoY)     Log(T)   mu   dQ   Vs     Log(rate)  Log(nu-loss)  Log(gamma-energy)\n";
        text += "!Log(g/cm^3)   Log(K)   erg  erg  erg    Log(1/s)   Log(erg/s)    Log(erg/s)\n";
        for (const char* rho : {"1.00", "11.00"}) {
            for (std::size_t t = 0; t < log_t.size(); ++t) {
                double rate = 0;
                for (int c : channels) rate += points[t].chosen.nucleus_channel[static_cast<std::size_t>(c)];
                const double log_rate = rate > 0 && std::isfinite(rate) ? std::log10(rate) : log_floor;
                std::string row = std::string(rho) + "  " + log_t[t] + "  0.0  0.0  0.0  " +
                                  fixed(std::max(log_rate, log_floor), 8) + "  " + fixed(log_floor, 1) + "  " +
                                  fixed(log_floor, 1) + "\n";
                text += row;
            }
        }
        files.push_back(
            {reactant + "-" + name + (beta_minus ? "_betadecay.dat" : "_electroncapture.dat"), std::move(text)});
    }
    return files;
}

}  // namespace isorates

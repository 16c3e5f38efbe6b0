// pynucastro tabulated weak rates (pyna.rates.TabularWeakRate in pynucastro 3, TabularRate in 2.x):
// per beta-minus or electron-capture product of the nucleus, one file named
// <A><sym>-<A><sym>_betadecay.dat or ..._electroncapture.dat, whose first line is
// "!<reactant> -> <product>, ..."; further lines starting with "!" are skipped. Rows hold 8
// columns: log10(rho Ye), log10(T / K), mu, dQ, Vs (erg), log10(rate / (1/s)), log10(neutrino
// loss), log10(gamma energy) (erg/s); rho Ye varies slowest. pynucastro interpolates log10 of the
// rate bilinearly in (log10 rho Ye, log10 T) and refuses to extrapolate (ValueError), so the rates,
// which do not depend on density here, stand in two rows of rho Ye, 1 and 1e14 g/cm3, that cover
// what a network asks.
//
// The default grid runs over log10 T = 7..10 (the range of pynucastro's tabulated weak rates),
// starts from steps of 0.05 and halves every interval where pynucastro's interpolation misses the
// rate computed at the midpoint by more than half a percent (rates below 1e-30 /s excepted); both
// density rows share it.
//
// The rate is the nucleus' effective decay rate into that product (split_nucleus_rate): pynucastro
// has no species for isomers, so only the thermalised nucleus applies.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include <fmt/format.h>

#include "exports/export_grid.hpp"
#include "exports/export_sampler.hpp"
#include "exports/exports.hpp"
#include "platform/wrapping.hpp"

namespace isorates {

namespace {

constexpr double log_floor = -100.0;  // log10 of a rate, neutrino loss or gamma energy of zero

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// log10 of a rate as the file holds it.
double written_log(double rate) {
    return rate > 0 && std::isfinite(rate) ? std::max(std::log10(rate), log_floor) : log_floor;
}

// The nucleus' rate into each product: the sum over the channels that lead to it.
using product_channels = std::map<std::pair<int, int>, std::vector<int>>;
void product_rates(const product_channels& products, const export_point& point, std::vector<double>& out) {
    out.clear();
    for (const auto& entry : products) {
        double rate = 0;
        for (int c : entry.second) rate += point.chosen.nucleus_channel[static_cast<std::size_t>(c)];
        out.push_back(rate);
    }
}

}  // namespace

std::vector<export_file> pynucastro_files(const decay_network& state, export_sampler& sampler,
                                          const std::vector<double>& grid_t9) {
    // Beta-minus and electron-capture products, each with the channels that lead to it.
    product_channels products;  // (Z, A) -> channels 0..R-1
    for (int r = 1; r <= state.number_reaction_types; ++r) {
        // The product's mass as the decay tables name it: wrapping sums, for Z and N changes the
        // scheme allows however absurd.
        const std::int32_t zp = state.z_product(r), ap = wrapping_add(zp, state.n_product(r));
        if (ap == state.a && (zp == wrapping_add(state.z, 1) || zp == wrapping_sub(state.z, 1)))
            products[{zp, ap}].push_back(r - 1);
    }
    std::vector<export_file> files;
    if (products.empty()) return files;

    // log10 T as written (6 decimals); every rate is computed at exactly the temperature of its text.
    grid_rule rule;
    rule.write = [](double log_t) { return fixed(log_t, 6); };
    rule.kt_of = [](double log_t) { return std::pow(10.0, log_t) * kt_per_kelvin; };
    rule.between = [](double x0, double v0, double x1, double v1, double x) {
        const double l0 = written_log(v0), l1 = written_log(v1);
        return std::pow(10.0, l0 + (l1 - l0) * ((x - x0) / (x1 - x0)));
    };
    rule.rates = [&products](const export_point& point, std::vector<double>& out) {
        product_rates(products, point, out);
    };
    rule.floor = 1e-30;
    std::vector<grid_row> rows;
    if (grid_t9.empty()) {
        std::vector<double> start;
        for (int k = 0; k <= 60; ++k) start.push_back(7.0 + 0.05 * k);
        rows = refined_grid(sampler, start, rule);
    } else {
        std::vector<double> log_t;
        for (double t9 : grid_t9) {
            const double x = std::strtod(fixed(std::log10(t9 * 1e9), 6).c_str(), nullptr);
            if (log_t.empty() || x != log_t.back()) log_t.push_back(x);
        }
        rows = rows_at(sampler, log_t, rule);
    }
    std::vector<double> kts;
    for (const grid_row& row : rows) kts.push_back(row.point.kt);
    std::vector<double> rates;
    const std::string reactant = std::to_string(state.a) + lower_symbol(state, state.z);
    std::size_t product_index = 0;
    for (const auto& [product, channels] : products) {
        const bool beta_minus = product.first == wrapping_add(state.z, 1);
        const std::string name = std::to_string(product.second) + lower_symbol(state, product.first);
        std::string text = fmt::format("!{} -> {}, {} (isorates effective rate of the thermalised nucleus)\n", reactant,
                                       name, beta_minus ? "beta-decay" : "e- capture");
        for (const std::string& line : provenance_lines(state, sampler.source())) text += fmt::format("!{}\n", line);
        text += fmt::format(
            "!rate: the nucleus' effective decay rate into {} ({} channel{}); independent of density, so both rho Ye "
            "rows are the same\n",
            name, channels.size(), channels.size() == 1 ? "" : "s");
        text += grid_t9.empty()
                    ? "!grid: log10 T = 7..10, refined until bilinear interpolation stays within 0.5 % of the "
                      "rate computed at every midpoint (rates below 1e-30 /s excepted)\n"
                    : "!grid: the T9 of --export-grid\n";
        for (const std::string& line : flag_lines(sampler.source(), kts, "log10(T)", log_t_of))
            text += fmt::format("!{}\n", line);
        text += "!Log(rhoY)     Log(T)   mu   dQ   Vs     Log(rate)  Log(nu-loss)  Log(gamma-energy)\n";
        text += "!Log(g/cm^3)   Log(K)   erg  erg  erg    Log(1/s)   Log(erg/s)    Log(erg/s)\n";
        for (const char* rho : {"0.00", "14.00"}) {
            for (const grid_row& row : rows) {
                product_rates(products, row.point, rates);
                text += std::string(rho) + "  " + row.text + "  0.0  0.0  0.0  " +
                        fixed(written_log(rates[product_index]), 8) + "  " + fixed(log_floor, 1) + "  " +
                        fixed(log_floor, 1) + "\n";
            }
        }
        ++product_index;
        files.push_back(
            {reactant + "-" + name + (beta_minus ? "_betadecay.dat" : "_electroncapture.dat"), std::move(text)});
    }
    return files;
}

}  // namespace isorates

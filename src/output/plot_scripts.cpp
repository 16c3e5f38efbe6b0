/*
 * Writes two GLE graph scripts: one plotting the two effective internal-transition rates of the
 * level pair that first_pair returns, the other the effective beta-decay rates of the first level
 * having a beta table, both against kT. Each starts from the same page head, closes with "end
 * graph", and refers to rate tables by the names registered in state.tables, so the tables must be
 * registered before these scripts are written. The decay plot's y axis spans whole decades around
 * the recorded minimum and maximum beta rates; both x axes end at one kT derived from the highest
 * valid temperature.
 */
#include "output/plot_scripts.hpp"

#include <cmath>

#include "output/file_names.hpp"
#include "platform/wrapping.hpp"

namespace isorates {

namespace {

// Natural logarithm of 10, so log(rate) / ln10 gives the decimal logarithm.
constexpr double ln10 = 2.302585092994046;
constexpr std::int32_t exponent_limit = 38;  // single precision reaches 10^38

void write_common_head(model_state& state, int unit) {
    state.io.write(unit, record().text("size 20 12"));
    state.io.write(unit, record().text("amove 3 2"));
    state.io.write(unit, record().text("begin graph"));
    state.io.write(unit, record().text("  nobox"));
    state.io.write(unit, record().text("  fullsize"));
    state.io.write(unit, record().text("  size 14 8."));
}

// Decimal logarithm truncated toward zero: 3.2e-5 gives about -4.49, hence -4; 250 gives about
// 2.39, hence 2. Callers pass only positive rates; an infinite one is capped by the clamp below.
std::int32_t decade(double rate) {
    double q = std::log(rate) / ln10;
    // Only the clamped result matters; keep the conversion to integer defined.
    if (q > 1000) q = 1000;
    if (q < -1000) q = -1000;
    return static_cast<std::int32_t>(q);
}

// Keeps the exponent within ±38 so power_of_ten stays inside the float range, whose largest value
// is about 3.4e38.
std::int32_t clamp_exponent(std::int32_t e) {
    return e < -exponent_limit ? -exponent_limit : (e > exponent_limit ? exponent_limit : e);
}

// A channel counts as beta when proton and neutron numbers change by one in opposite directions:
// for beta-minus, Z - Z' = -1 and N - N' = 1, whose product is -1.
bool is_beta_channel(const model_state& state, int r) {
    return wrapping_mul(wrapping_sub(state.z, state.z_product(r)), wrapping_sub(state.n, state.n_product(r))) == -1;
}

void write_transition_plot(model_state& state, float axis) {
    const int unit = state.files.transition_plot;
    const std::string symbol = element_symbol(state, state.z);
    write_common_head(state, unit);
    state.io.write(unit, record()
                             .text("   title \"^{")
                             .integer(state.a)
                             .text("}")
                             .text(symbol)
                             .text(" - internal transitions\" hei 0.7"));
    state.io.write(unit, record().text("   ytitle \"\\lambda_{IT} (1/s)\" hei 0.6"));
    state.io.write(unit, record().text("   xtitle \"kT (keV)\" hei 0.6"));
    state.io.write(unit, record().text("   xaxis min 1 max").single(axis));
    state.io.write(unit, record().text("   yaxis min 1e-20 max 1e10 log"));
    state.io.write(unit, record().text("   x2axis off"));
    state.io.write(unit, record().text("   y2axis off"));
    state.io.write(unit, record().text("   xlabels hei 0.6"));
    state.io.write(unit, record().text("   ylabels hei 0.6"));
    state.io.write(unit, record().text("   key pos tl hei 0.6"));

    const auto [found_i, found_j] = state.tables.first_pair();
    // A first level of 0 means no pair was found; the graph is then closed with axes only.
    if (found_i != 0) {
        const std::string full_symbol = element_symbol_field(state, state.z);
        // d4 reads the table from found_i to found_j and d6 the reverse one; the keys below label
        // d6 "Iso → GS" and d4 "GS → Iso". "ignore 1" skips the header line each table starts
        // with.
        state.io.write(unit, record()
                                 .text("   data ")
                                 .text(state.tables.find(table_kind::transition, found_i, found_j)->name)
                                 .text(" d4=c1,c2 ignore 1"));
        state.io.write(unit, record()
                                 .text("   data ")
                                 .text(state.tables.find(table_kind::transition, found_j, found_i)->name)
                                 .text(" d6=c1,c2 ignore 1"));
        state.io.write(unit, record()
                                 .text("   d6 line lstyle 1 lwidth 0.1 color firebrick key \"^{")
                                 .integer(state.a)
                                 .text("}")
                                 .text(full_symbol)
                                 .text(", IT: Iso \\rightarrow GS\""));
        state.io.write(unit, record()
                                 .text("   d4 line lstyle 4 lwidth 0.1 color black key     \"^{")
                                 .integer(state.a)
                                 .text("}")
                                 .text(full_symbol)
                                 .text(", IT: GS \\rightarrow Iso\""));
    }
    state.io.write(unit, record().text("end graph"));
}

void write_decay_plot(model_state& state, float axis) {
    const int unit = state.files.decay_plot;
    const std::string symbol = element_symbol(state, state.z);
    write_common_head(state, unit);
    state.io.write(
        unit,
        record().text("   title \"^{").integer(state.a).text("}").text(symbol).text(" - \\beta - decays\"  hei 0.7"));
    state.io.write(unit, record().text("   ytitle \"\\lambda_{\\beta} (1/s)\"  hei 0.6"));
    state.io.write(unit, record().text("   xtitle \"kT (keV)\"  hei 0.6"));
    state.io.write(unit, record().text("   xaxis min 1 max").single(axis));
    // Example: min_beta 3.2e-5 gives decade -4, minus one, so the axis starts at 1e-5; max_beta
    // 250 gives decade 2, plus one, so it ends at 1e3.
    const float lower = power_of_ten(lower_exponent(state.summary.min_beta));
    const float upper = power_of_ten(upper_exponent(state.summary.max_beta));
    state.io.write(unit, record().text("   yaxis min").single(lower).text(" max").single(upper).text(" log"));
    state.io.write(unit, record().text("   xlabels hei 0.6"));
    state.io.write(unit, record().text("   ylabels hei 0.6"));
    state.io.write(unit, record().text("   x2axis off"));
    state.io.write(unit, record().text("   y2axis off"));
    state.io.write(unit, record().text("   key pos tl hei 0.6"));

    const int n = state.number_levels, channels = state.number_reaction_types;
    int plotted = 0;
    // Finds the first level with a decay table on any beta channel; the outer condition stops at
    // that level, the break only leaves the channel loop.
    for (int i = 1; i <= n && plotted == 0; ++i)
        for (int r = 1; r <= channels; ++r)
            if (state.tables.find(table_kind::decay, i, r) != nullptr && is_beta_channel(state, r)) {
                plotted = i;
                break;
            }
    if (plotted != 0) {
        // One dataset per beta channel of the chosen level, its line style numbered by the
        // channel.
        for (int r = 1; r <= channels; ++r) {
            const rate_table* table = state.tables.find(table_kind::decay, plotted, r);
            if (table == nullptr || !is_beta_channel(state, r)) continue;
            const std::string label = dataset_label(r);
            state.io.write(unit, record().text("   data ").text(table->name).text(label).text("=c1,c2 ignore 1"));
            state.io.write(unit, record()
                                     .text(label)
                                     .text(" line lstyle")
                                     .integer(r)
                                     .text(" lwidth 0.1 color black key     \"^{")
                                     .integer(state.a)
                                     .text("}")
                                     .text(symbol)
                                     .text(" \\rightarrow ^{")
                                     .integer(state.a)
                                     .text("}")
                                     .text(element_symbol(state, state.z_product(r)))
                                     .text("\""));
        }
    }
    state.io.write(unit, record().text("end graph"));
}

}  // namespace

float power_of_ten(std::int32_t e) {
    // |e| is taken in 64 bits so negating the most negative int32 cannot overflow.
    std::uint32_t m = static_cast<std::uint32_t>(e < 0 ? -static_cast<std::int64_t>(e) : e);
    float y = (m & 1u) ? 10.0f : 1.0f;
    float x = 10.0f;
    // x holds 10^(2^k) and is multiplied into y for each set bit of m. For e = 5 (binary 101): y
    // starts at 10, x becomes 100 (bit clear), then 10^4, which is multiplied in, giving 10^5. A
    // negative e returns the reciprocal.
    while ((m >> 1) != 0) {
        m >>= 1;
        x = x * x;
        if (m & 1u) y = y * x;
    }
    return e >= 0 ? y : 1.0f / y;
}

std::int32_t lower_exponent(double min_beta) {
    // !(min_beta > 0) also catches zero and NaN; the fallback axis then runs from 1e-20 to 1e-19.
    if (!(min_beta > 0)) return -20;
    return clamp_exponent(decade(min_beta) - 1);
}

std::int32_t upper_exponent(double max_beta) {
    if (!(max_beta > 0)) return -19;
    return clamp_exponent(decade(max_beta) + 1);
}

// Examples: max_kt 15 gives 25, raised to 30; 60 gives 70; 150 gives 160, capped at 100.
float axis_maximum(double max_kt) {
    const float end = static_cast<float>(max_kt) + 10.0f;
    const float capped = end > 100.0f ? 100.0f : end;
    return capped < 30.0f ? 30.0f : capped;
}

std::string dataset_label(std::int32_t channel) {
    // One digit is followed by a blank; from 10 on the number fills the rest without padding.
    if (channel >= 0 && channel <= 9) return " d" + std::to_string(channel) + " ";
    return " d" + std::to_string(channel);
}

void write_plot_scripts(model_state& state) {
    // Both scripts share one kT axis end taken from summary.max_kt, which write_rate_rows raises
    // for each valid temperature, so it reflects the temperatures written before this call.
    const float axis = axis_maximum(state.summary.max_kt);
    write_transition_plot(state, axis);
    write_decay_plot(state, axis);
}

}  // namespace isorates

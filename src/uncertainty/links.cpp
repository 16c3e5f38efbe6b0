/*
 * Lists the links of a decay network and renders them as CSV. network_links walks every downward
 * gamma pair, then every decay channel with a positive rate, reading rates from lambda_transition
 * and lambda_decay. It tags each link with its provenance. links_csv turns the list into text,
 * naming each link through link_key_cells so that its rows join the sensitivity rows. Gamma and
 * decay rows leave different cells empty.
 */
#include "uncertainty/links.hpp"

#include "network/level_names.hpp"
#include "network/nuclide_names.hpp"
#include "physics/estimate_policy.hpp"
#include "physics/weisskopf.hpp"
#include "textio/printf_text.hpp"
#include "textio/round_trip.hpp"

namespace isorates {

std::vector<network_link> network_links(const decay_network& state, bool with_zero) {
    std::vector<network_link> links;
    const int n = state.number_levels, channels = state.number_reaction_types;
    // The provenance table is used only when it has one row per level and the network is not
    // empty; otherwise every gamma falls back to zero provenance.
    const bool have_provenance = state.gamma_provenance.rows() == n && n > 0;
    // Levels are numbered from 1, and level 1 has no lower level, so gammas start at level 2.
    for (int i = 2; i <= n; ++i) {
        for (int j = i - 1; j >= 1; --j) {
            const double rate = state.lambda_transition(i, j);
            // `!(rate > 0)` also skips NaN and negative rates.
            if (!with_zero && !(rate > 0)) continue;
            network_link link;
            link.from = i;
            link.to = j;
            link.energy_kev = state.e_level(i) - state.e_level(j);
            const lowest_multipole_of_pair multipole = lowest_multipole(state, i, j, true);
            link.multipolarity = multipole.order;
            link.electric = multipole.electric;
            link.rate = rate;
            link.provenance = have_provenance ? state.gamma_provenance(i, j) : link_provenance::zero;
            // A pair without a positive rate is marked zero, whatever the provenance table says.
            if (!(rate > 0)) link.provenance = link_provenance::zero;
            links.push_back(link);
        }
    }
    for (int i = 1; i <= n; ++i) {
        // half_life_given is indexed by level number. A level beyond its size counts as not given,
        // so its decays are marked half_life_estimated.
        const bool given = static_cast<std::size_t>(i) < state.half_life_given.size() &&
                           state.half_life_given[static_cast<std::size_t>(i)];
        for (int r = 1; r <= channels; ++r) {
            const double rate = state.lambda_decay(i, r);
            // Unlike gammas, decay channels without a positive rate are always omitted, even with
            // `with_zero`.
            if (!(rate > 0)) continue;
            network_link link;
            link.from = i;
            link.channel = r;
            link.rate = rate;
            link.provenance = given ? link_provenance::measured : link_provenance::half_life_estimated;
            links.push_back(link);
        }
    }
    return links;
}

std::string multipolarity_label(const network_link& link) {
    if (!link.is_gamma()) return printf_text("channel %d", link.channel);
    if (!(link.multipolarity > 0)) return "none";
    // %g drops the trailing zeros of the order, so an electric order of 2.0 prints as "E2".
    return printf_text("%c%g", link.electric ? 'E' : 'M', link.multipolarity);
}

std::string link_target_text(const decay_network& state, const network_link& link,
                             const std::vector<std::string>& products) {
    if (link.is_gamma()) return std::to_string(scheme_level_id(state, link.to));
    const auto c = static_cast<std::size_t>(link.channel);
    // Channel r maps to products[r - 1]. A channel outside the product list falls back to "channel
    // r".
    return link.channel >= 1 && c <= products.size() ? products[c - 1] : "channel " + std::to_string(link.channel);
}

std::string link_key_cells(const decay_network& state, const network_link& link,
                           const std::vector<std::string>& products) {
    std::string cells = link.is_gamma() ? "gamma," : "decay,";
    cells += std::to_string(scheme_level_id(state, link.from)) + "," + level_energy_text(state, link.from) + ",";
    cells += link_target_text(state, link, products) + ",";
    // A decay row leaves link_to_keV empty, so its cells end in a comma.
    if (link.is_gamma()) cells += level_energy_text(state, link.to);
    return cells;
}

std::string links_csv(const decay_network& state, const std::vector<network_link>& links) {
    const std::vector<std::string> products = product_labels(state);
    // What the estimated links rest on, stated before the columns (a reader skips "#" lines, as
    // for the uncertainty and export files).
    std::string out = "# links of the completed network; estimates: " + estimates_summary(state) + "\n";
    out += std::string(link_key_header) + ",energy_keV,multipolarity,rate_per_s,provenance\n";
    for (const network_link& link : links) {
        out += link_key_cells(state, link, products);
        if (link.is_gamma())
            out += printf_text(",%s,%s,%s,%s\n", energy_difference_text(state, link.from, link.to).c_str(),
                               multipolarity_label(link).c_str(), round_trip_text(link.rate).c_str(),
                               provenance_name(link.provenance));
        else
            out += printf_text(",,,%s,%s\n", round_trip_text(link.rate).c_str(), provenance_name(link.provenance));
    }
    return out;
}

std::string links_file_name(const decay_network& state) { return nuclide_stem(state) + "_links.csv"; }

}  // namespace isorates

#pragma once
// The links of a completed decay network, each with where its rate comes from: the parameters the
// effective rates depend on, the rows of <AAA><Sym>_links.csv, the parameters of the sensitivities
// and the quantities the Monte Carlo sampling draws.
#include <string>
#include <vector>

#include "network/decay_network.hpp"

namespace isorates {

// One parameter of the network: the downward gamma rate lambda_transition(from, to), from > to
// (internal level numbers; the upward rate follows by detailed balance), or the partial decay rate
// lambda_decay(from, channel).
struct network_link {
    int from = 0;
    int to = 0;                // a gamma's lower level; 0 for a decay
    int channel = 0;           // 1..channels for a decay; 0 for a gamma
    double energy_kev = 0;     // gamma: e(from) - e(to); decay: 0
    double multipolarity = 0;  // gamma: the lowest multipole the spins and parities allow (0: none); decay: 0
    bool electric = false;
    double rate = 0;  // 1/s
    link_provenance provenance = link_provenance::zero;
    bool is_gamma() const { return channel == 0; }
};

// Every gamma pair from > to (in the order from = 2..n, to = from - 1..1, the order of the
// completion) with a rate or not, then every channel of every level with a partial rate, level by
// level. `with_zero`: also the gamma pairs without a rate (provenance zero).
std::vector<network_link> network_links(const decay_network& state, bool with_zero = true);

// "E2", "M1", ... for a gamma (order 0: "none"); the channel's reaction name for a decay.
std::string multipolarity_label(const network_link& link);

// The columns by which the links CSV and the sensitivities name a link, so that the two join:
//   link          gamma or decay
//   link_from_id  the scheme ID of the upper level of a gamma, or of the decaying level
//   link_from_keV that level's energy as the scheme gives it
//   link_to       the scheme ID of a gamma's lower level, or the product of a decay ("85Rb")
//   link_to_keV   the lower level's energy (empty for a decay)
inline constexpr const char* link_key_header = "link,link_from_id,link_from_keV,link_to,link_to_keV";

// The cells of link_key_header for one link. `products`: product_labels of the network.
std::string link_key_cells(const decay_network& state, const network_link& link,
                           const std::vector<std::string>& products);

// Where a link goes: the scheme ID of a gamma's lower level, the product of a decay.
std::string link_target_text(const decay_network& state, const network_link& link,
                             const std::vector<std::string>& products);

// The CSV of the links: link_key_header, then energy_keV (a gamma's energy, the difference of its
// levels' energies at the precision the scheme gives them; empty for a decay), multipolarity,
// rate_per_s (with the fewest digits, at least 6, that read back to the same double) and
// provenance.
std::string links_csv(const decay_network& state, const std::vector<network_link>& links);

// The name of the file: <AAA><Sym>_links.csv (output prefix not included).
std::string links_file_name(const decay_network& state);

}  // namespace isorates

/*
 * Builds the CSV key cells and the message name of an effective rate from a rate_key, taking level
 * IDs and energies from the network and channel products from a label list. Both functions choose
 * the case the same way: the nucleus when from is 0, a transition when to is nonzero, otherwise a
 * decay into a channel.
 */
#include "rates/rate_key.hpp"

#include "network/level_names.hpp"

namespace isorates {

const char* rate_method_name(rate_method method) { return method == rate_method::two_step ? "two-step" : "all-paths"; }

namespace {

std::string product_of(const std::vector<std::string>& products, int channel) {
    const auto c = static_cast<std::size_t>(channel);
    // Channels are 1-based into `products`. Outside 1..size the fallback is "channel N", so the
    // cell is never empty: channel 3 with two labels gives "channel 3".
    return channel >= 1 && c <= products.size() ? products[c - 1] : "channel " + std::to_string(channel);
}

}  // namespace

std::string rate_key_cells(const decay_network& state, const rate_key& key, const std::vector<std::string>& products) {
    std::string cells = key.quantity();
    cells += ',';
    if (key.from == 0) {
        cells += "nucleus,,";
        cells += key.channel != 0 ? product_of(products, key.channel) : std::string("total");
        // The nucleus leaves from_keV and to_keV empty, giving "nucleus,nucleus,,total,".
        return cells + ",";
    }
    cells += std::to_string(scheme_level_id(state, key.from)) + "," + level_energy_text(state, key.from) + ",";
    if (key.to != 0)
        return cells + std::to_string(scheme_level_id(state, key.to)) + "," + level_energy_text(state, key.to);
    // The trailing comma leaves to_keV empty, so a decay row has as many cells as a transition
    // row.
    return cells + product_of(products, key.channel) + ",";
}

std::string rate_key_name(const decay_network& state, const rate_key& key, const std::vector<std::string>& products) {
    const std::string method = rate_method_name(key.method);
    if (key.from == 0)
        return method + " nucleus -> " + (key.channel != 0 ? product_of(products, key.channel) : std::string("total"));
    return method + " " + level_name(state, key.from) + " -> " +
           (key.to != 0 ? level_name(state, key.to) : product_of(products, key.channel));
}

}  // namespace isorates

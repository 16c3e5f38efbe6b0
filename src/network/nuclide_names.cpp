/*
 * Names a nucleus and its decay products for file names and table columns, from the symbols the
 * network holds and the proton and neutron numbers of the products.
 */
#include "network/nuclide_names.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/wrapping.hpp"

namespace isorates {

std::string padded_number(std::int32_t value) {
    char text[16];
    // The magnitude is padded and the sign put in front, so -5 gives -005; widening to long long
    // before negating keeps the most negative int32 from overflowing.
    if (value < 0)
        std::snprintf(text, sizeof text, "-%03lld", -static_cast<long long>(value));
    else
        std::snprintf(text, sizeof text, "%03d", value);
    return text;
}

std::string element_symbol(const decay_network& network, std::int32_t z) {
    // A z outside 0..max_element is never used as an index.
    if (z < 0 || z > max_element) return "NN";
    const std::optional<std::string>& entry = network.element_names[static_cast<std::size_t>(z)];
    return entry ? *entry : "NN";
}

std::string lower_symbol(const decay_network& network, int z) {
    std::string symbol = element_symbol(network, z);
    for (char& c : symbol) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return symbol;
}

std::vector<std::string> product_labels(const decay_network& network) {
    const int channels = network.number_reaction_types;
    std::vector<std::string> labels;
    // Each label is the product's mass number Z + N followed by its symbol, one per channel in
    // channel order.
    for (int r = 1; r <= channels; ++r)
        labels.push_back(std::to_string(wrapping_add(network.z_product(r), network.n_product(r))) +
                         element_symbol(network, network.z_product(r)));
    for (int r = 0; r < channels; ++r) {
        const auto same = std::count(labels.begin(), labels.end(), labels[static_cast<std::size_t>(r)]);
        if (same > 1) labels[static_cast<std::size_t>(r)] += "_ch" + std::to_string(r + 1);
    }
    // ("#" would not do: pandas' comment="#" cuts a line there.)
    return labels;
}

std::string nuclide_stem(const decay_network& network) {
    return padded_number(network.a) + element_symbol(network, network.z);
}

}  // namespace isorates

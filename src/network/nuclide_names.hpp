#pragma once
// How a nucleus and its decay products are named in file names, columns and messages: its
// element symbol from element_symbols.txt (held by the network) and its mass number.
#include <cstdint>
#include <string>
#include <vector>

#include "network/decay_network.hpp"

namespace isorates {

// At least three digits, zero-padded ("026", "1000"); a negative number keeps its sign in front.
std::string padded_number(std::int32_t value);

// The element symbol of proton number z, trimmed; "NN" when the symbols file gave none.
std::string element_symbol(const decay_network& network, std::int32_t z);

// Lower-case element symbol of proton number z ("al").
std::string lower_symbol(const decay_network& network, int z);

// Product names per channel, like 26Mg; a product reached by more than one channel gets the
// channel's number appended (26Mg_ch2), so that no two rates of a level share a name.
std::vector<std::string> product_labels(const decay_network& network);

// "026Al": the stem of the names of the files of one nucleus.
std::string nuclide_stem(const decay_network& network);

}  // namespace isorates

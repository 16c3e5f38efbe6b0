#pragma once
// A level's decay modes and gammas as RIPL-3 gives them, turned into the transition records of a
// scheme: the decay-mode texts sorted into the fixed decay channels (EC and beta+ merged,
// beta-delayed branches taken off their parent, IT and G the gammas' share), the gammas to levels
// the scheme keeps weighted by Pe, Pg or equally, and all of it normalised to 1.
#include <set>
#include <string>
#include <vector>

#include "input/ripl_records.hpp"

namespace isorates::ripl {

// The fixed decay channel IDs of imported schemes: the same ID means the same channel in every
// scheme, so tables of different nuclei line up. (ID, change of Z, change of N, description)
struct channel_kind {
    const char* key;
    int id, dz, dn;
    const char* description;
};
inline constexpr channel_kind channel_kinds[] = {
    {"B-", 1, +1, -1, "beta- decay"},
    {"EC", 2, -1, +1, "EC + beta+ decay"},
    {"A", 3, -2, -2, "alpha decay"},
    {"N", 4, 0, -1, "neutron emission"},
    {"P", 5, -1, 0, "proton emission"},
    {"B-N", 6, +1, -2, "beta- delayed neutron"},
    {"ECP", 7, -2, +1, "EC/beta+ delayed proton"},
    {"B-2N", 8, +1, -3, "beta- delayed 2n"},
    {"EC2P", 9, -3, +1, "EC/beta+ delayed 2p"},
    {"ECA", 10, -3, -1, "EC/beta+ delayed alpha"},
    {"3HE", 11, -2, -1, "3He emission"},
};

// RIPL decay-mode text -> channel key ("B-", "EC", ...; "EM" for IT and G, "SF" for fission); empty
// for a mode not known here.
std::string key_of_mode(const std::string& mode);

// One transition record of the scheme: type 0 a gamma to level `target`, 1 a decay by channel
// `target`; the weight and the comment written beside it.
struct transition_line {
    int type = 0, target = 0;
    double weight = 0;
    std::string comment;
};

// The gamma and decay records of one level, weights normalised to 1: the gammas first, then one
// decay record per particle channel with a share above 0.
// Gammas to a level not in `kept`, unknown modes and odd percentages are warned about.
std::vector<transition_line> level_transitions(const level_record& level, const std::set<int>& kept,
                                               const std::string& nuclide, std::vector<std::string>& warnings);

}  // namespace isorates::ripl

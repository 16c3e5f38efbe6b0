#pragma once
// The decay network of one nucleus as a value: its levels, decay channels, the partial rates the
// completion gives every link, where each estimated rate comes from, and which levels are
// long-lived. Built once by the readers and the completion, then read by the engine and the
// analyses; a Monte Carlo sample is a copy with its draws applied. Nothing here belongs to a run
// (options, output files, the console): the engine never sees those.
//
// Names follow the physics: lambda_transition(from, to), lambda_decay(level, channel), and so on.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "network/estimate_settings.hpp"
#include "network/level_id_table.hpp"
#include "network/link_provenance.hpp"
#include "network/table2d.hpp"

namespace isorates {

constexpr double ln2 = 0.6931471805599453;
constexpr int max_level_id = 1000000;
constexpr int max_reaction_id = 100;
constexpr int max_element = 200;

// Which value of a network a cache was made from. Every network, and every copy of one, carries a
// number of its own, so that what is worked out once for a network (the rate plan) is never taken
// for another; whoever changes a network's rates in place calls decay_network::revise().
class network_revision {
public:
    network_revision() : value_(next()) {}
    network_revision(const network_revision&) : value_(next()) {}
    network_revision& operator=(const network_revision&) {
        value_ = next();
        return *this;
    }
    std::uint64_t value() const { return value_; }
    void renew() { value_ = next(); }

private:
    static std::uint64_t next();
    std::uint64_t value_;
};

struct decay_network {
    // Nucleus and channels.
    std::int32_t z = 0, n = 0, a = 0;
    std::int32_t number_reaction_types = 0;
    std::vector<std::int32_t> internal_reaction_id = std::vector<std::int32_t>(max_reaction_id + 1, 0);  // 1..100
    table1d<std::int32_t> z_product, n_product;
    table1d<double> e_product;
    // Element symbol by proton number 0..200 (at most 20 characters); none for a proton number
    // the symbols file did not give. The nucleus and its decay products are named from it.
    std::vector<std::optional<std::string>> element_names = std::vector<std::optional<std::string>>(max_element + 1);

    // Levels.
    std::int32_t number_levels = 0;
    level_id_table internal_level_id;  // 0..1000000, created with the network
    table1d<double> e_level, j_level, p_level, g_level, lambda;
    table2d<double> transition, decay, lambda_transition_wk;
    // Whether the scheme gives the level's half-life (index 1..n), noted before the completion
    // gives the others the sum of their estimates.
    std::vector<bool> half_life_given;
    // The level's ID in the scheme (index 1..n; entry 0 unused): the one name of a level in every
    // file and message, beside its energy. The internal numbers are positions in the file.
    std::vector<std::int32_t> level_id;
    // Whether the level's given half-life is a lower limit (index 1..n): a long-lived level with a
    // half-life but no gamma and no decay channel was never seen to decay, so its half-life can only
    // be the bound of a search (RIPL-3 and ENSDF's schemes have no field for a limit; 180Ta's 9-
    // isomer at 77.2 keV, 2.241e23 s, is the case). The rates take the completion's partial rates.
    std::vector<bool> half_life_limit;
    // Where each downward gamma rate lambda_transition(i, j), i > j, comes from; set by the
    // completion. Entries on and above the diagonal are unused.
    table2d<link_provenance> gamma_provenance;
    // How each level's spin and parity were assigned (index 1..n; entry 0 unused), as the RIPL-3
    // importer notes it beside the level record ("# RIPL#n Jpi=(5,6)- flag=c"): the J flag ('u'
    // unique in ENSDF, 'g' from the gammas, 'c' chosen from ENSDF's list, 'n' drawn from a spin
    // distribution) and ENSDF's own J-pi string. A level without the note has a firm spin ('u').
    // Empty: no level has the note.
    std::vector<char> spin_flag;
    std::vector<std::string> spin_jpi;

    // How the links without a given branching were estimated (policy, structure file, K), and the
    // lowest-multipole rule for equal spins: what the completion used, which the Monte Carlo's
    // draws and the provenance read back.
    estimate_settings estimates;
    bool lowest_multipole = false;

    // The time cut (s) and its decay constant lambda_cut = ln 2 / time cut, which divide the
    // levels into long-lived and short-lived.
    double time_cut = 0;
    double lambda_cut = 0;
    // The classes of the levels when they are not to follow lambda (index 1..n; empty: they
    // follow lambda): a network drawn by the Monte Carlo keeps the classes of the central
    // network, since a sample moves rates, not which levels are isomers. 1: long-lived,
    // -1: short-lived, 0: neither (a decay constant that is not a number).
    std::vector<signed char> level_class;

    // Decay network.
    std::int32_t number_isomers = 0, number_intermediate = 0;
    table2d<double> lambda_transition, lambda_decay;

    // The value's identity for caches (see network_revision).
    network_revision revision;
    // After changing rates in place: what was worked out for the old values no longer applies.
    void revise() { revision.renew(); }
};

// The classes of a level by its decay constant against lambda_cut = ln 2 / time cut, in one place.
//
// A sampled network (level_class not empty) keeps the classes it was given instead.
//
// Long-lived (ground state, isomer): strictly below the cut. These levels get rate tables and are
// the sources and targets of the effective rates.
inline bool is_long_lived(const decay_network& s, int level) {
    return s.level_class.empty() ? s.lambda(level) < s.lambda_cut : s.level_class[static_cast<std::size_t>(level)] > 0;
}
// Short-lived (intermediate): at or above the cut. Paths pass through these levels, and the
// validity of a temperature is judged by their excitation. A level whose decay constant is not a
// number is neither long- nor short-lived.
inline bool is_short_lived(const decay_network& s, int level) {
    return s.level_class.empty() ? s.lambda(level) >= s.lambda_cut : s.level_class[static_cast<std::size_t>(level)] < 0;
}
// The level overview of the Weisskopf file and the counts of the report (number_isomers) take a
// level exactly at the cut as an isomer: the one place where "at or below" counts.
inline bool counts_as_isomer_in_overview(const decay_network& s, int level) { return s.lambda(level) <= s.lambda_cut; }

}  // namespace isorates

#pragma once
// How the completion estimates the gamma links a level scheme does not give, chosen per run
// (--estimates, --structure). The physics behind each choice lives in src/physics; this is only
// what a run was asked for and what its structure file said, so that every phase can read it.
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace isorates {

enum class estimate_policy {
    specified,         // 1 W.u. at L = |dJ|; equal spins get none
    lowest_multipole,  // as specified, but equal spins J > 0 get L = 1
    systematics,       // the measured median strength of the multipolarity and mass region (at most
                       // the recommended upper limit); equal spins as lowest_multipole
};

// A link whose rate the structure file gives instead of an estimate: a strength in Weisskopf
// units of the link's lowest multipole, or a partial gamma half-life.
struct chosen_link {
    double weisskopf_units = -1;    // > 0 when given so
    double partial_half_life = -1;  // s; > 0 when given so
    // The 1-sigma multiplicative uncertainty of the value (a factor of 1 or more): the Monte Carlo
    // draws the link's rate log-normally with log10 of it as the spread. 0: not given, the link is
    // taken as exact.
    double uncertainty_factor = 0;
    std::string where;  // "FILE, line N", for messages
};

// The most a gamma the scheme does not list may carry from a level whose listed branchings (gammas
// and decays) account for its whole decay: an experiment that saw the weakest listed branch would
// have seen a stronger one. `weakest`: the level's weakest listed branching; `fraction`: a fixed
// branching; `off`: no cap. The Monte Carlo's draws always obey it; the central network's
// estimates only when the run asks (--unseen-cap), so a plain run keeps its rates.
enum class unseen_cap_mode { off, weakest, fraction };
struct unseen_cap_setting {
    unseen_cap_mode mode = unseen_cap_mode::weakest;
    double fraction = 0;   // with `fraction`, in (0, 1]
    bool central = false;  // the central network's estimates obey it too
};

struct estimate_settings {
    estimate_policy policy = estimate_policy::specified;
    std::string structure_file;  // empty: none
    // Reduced hindrance per degree of K-forbiddenness (Loebner's f_nu).
    double hindrance_base = 100;
    // K of each level by internal level number 1..n (index 0 unused); NaN where not given.
    std::vector<double> k;
    // Chosen rates by (upper, lower) internal level number.
    std::map<std::pair<int, int>, chosen_link> chosen;
    unseen_cap_setting unseen_cap;
    // Levels whose spin and parity the structure file pins ("spin LEVEL_ID J PARITY # source"),
    // by internal level number 1..n: firm in the Monte Carlo's draws whatever their RIPL-3 flag.
    std::vector<char> spin_pinned;
    // Whether the nucleus is deformed, as the structure file says ("deformed yes|no"): 1 yes,
    // 0 no, -1 not said (the levels and the K records decide; see nucleus_deformed).
    int deformed = -1;

    // The estimates are the specified Weisskopf ones, untouched (the lowest-multipole rule for
    // equal spins is the completion's own).
    bool plain() const { return policy != estimate_policy::systematics && structure_file.empty(); }
    bool spin_pinned_at(int level) const {
        return level >= 0 && static_cast<std::size_t>(level) < spin_pinned.size() &&
               spin_pinned[static_cast<std::size_t>(level)] != 0;
    }
    double k_of(int level) const {
        return level >= 0 && static_cast<std::size_t>(level) < k.size() ? k[static_cast<std::size_t>(level)] : NAN;
    }
};

}  // namespace isorates

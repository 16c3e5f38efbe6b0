#pragma once
// The estimate policies and K-hindrance: what the Weisskopf completion asks for each link the
// level scheme does not give.
#include <optional>
#include <string>
#include <vector>

#include "network/decay_network.hpp"

namespace isorates {

// The policy named by --estimates and --lowest-multipole together: the two must agree. Empty
// `estimates` with no flag: specified. On disagreement or an unknown name, nothing and `error`
// says why.
std::optional<estimate_policy> resolve_estimate_policy(const std::string& estimates, bool lowest_multipole_flag,
                                                       std::string& error);
const char* policy_name(estimate_policy policy);

// Sets the policy of a run: the equal-spin rule with every policy but `specified`.
void set_estimate_policy(decay_network& state, estimate_policy policy);

// The estimated rate (1/s) of the downward link hi -> lo (internal level numbers, hi above lo) of
// lowest multipole L (0: the pair has none under the policy), electric or magnetic, whose
// single-particle rate at 1 W.u. is `unit`: a rate the structure file chose replaces it; else the
// policy's strength times `unit`, divided by f_nu^nu when both K are known and
// nu = |K(hi) - K(lo)| - L > 0.
double policy_estimate(const decay_network& state, int hi, int lo, double L, bool electric, double unit);

// The cap of --unseen-cap (weakest, off, or a fraction 0 < F <= 1), for the central network too;
// nothing when the text is none of them.
std::optional<unseen_cap_setting> parse_unseen_cap(const std::string& text);

// The largest partial rate (1/s) a gamma the scheme does not list may have from a level of decay
// constant `lambda` whose listed branchings (fractions of its decay: gammas and decays) are
// `listed`: infinity when the cap is off, the level lists nothing or its listed branchings account
// for less than 99 % of its decay (the digits RIPL-3 prints).
double unseen_cap_rate(const unseen_cap_setting& setting, double lambda, const std::vector<double>& listed);

// How the run estimates the links its scheme does not give, for the header of a file: the policy,
// what it gives a missing link, and the structure file if any.
std::string estimates_summary(const decay_network& state);
// The same for the policy alone: "specified (1 W.u. at the lowest multipole, ...)".
std::string policy_summary(estimate_policy policy);

// One line for standard error saying how a run estimates, when that is not the specified way:
// the policy, and what the structure file gave. Empty for the specified policy without a file.
std::string estimates_note(const decay_network& state);

// The strength (W.u.) the policy gives a missing link of multipolarity L (1, 2, ...) and kind in
// a nucleus of mass number A, before hindrance.
double policy_strength(estimate_policy policy, int L, bool electric, int mass_number);

// The hindrance factor f_nu^nu of a link of multipolarity L between levels of the given K (NaN:
// not known): 1 when either is not known or nu <= 0.
double k_hindrance(double k_upper, double k_lower, double L, double f_nu);

}  // namespace isorates

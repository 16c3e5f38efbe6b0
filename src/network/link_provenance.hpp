#pragma once
// Where the rate of each link of the completed decay network comes from. A rate computed from a
// measured branching and a measured half-life is as good as the data; one the completion filled
// in is a guess, and the effective rates that hang on it inherit its uncertainty.
#include <cstdint>

namespace isorates {

enum class link_provenance : std::uint8_t {
    zero,                 // no rate: a branching of 0 given, or no photon the spins allow
    measured,             // branching and half-life of the upper level given
    half_life_estimated,  // branching given, the upper level's half-life from the completion
    estimated,            // filled in by the completion (Weisskopf estimate under the run's policy)
    chosen,               // a strength or partial half-life the structure file chose
};

inline const char* provenance_name(link_provenance p) {
    switch (p) {
        case link_provenance::zero:
            return "zero";
        case link_provenance::measured:
            return "measured";
        case link_provenance::half_life_estimated:
            return "half-life-estimated";
        case link_provenance::estimated:
            return "estimated";
        case link_provenance::chosen:
            return "chosen";
    }
    return "zero";
}

// A rate that rests on the completion's estimates rather than on the scheme or the user's choice.
inline bool rests_on_estimate(link_provenance p) {
    return p == link_provenance::estimated || p == link_provenance::half_life_estimated;
}

}  // namespace isorates

#pragma once
#include <cstdint>
#include <string>

#include "state/model_state.hpp"

namespace isorates {

// Reads and checks the level scheme file named by decay_file: nucleus, decay channels, levels and
// their transitions with branchings normalised per level. A failed check writes its message and
// stops the run (run_stopped).
void read_levels(model_state& state);

// Creates a table of the given element count, or ends the run naming what it is for and the
// memory it would need, before trying when that is clearly more than the machine has.
// The message names the count as the file gives it.
// A harness that runs many level schemes inside one process with a memory bound of its own lowers
// the bound by state.allocation_ceiling.
void check_allocation(const model_state& state, const char* what, std::int64_t count, long double elements,
                      long double bytes_each);

// The memory a run may still take: the machine's (or the allowed) memory, lowered by an address-
// space limit to what it leaves beyond what the process maps already; `whose` says which bound.
struct memory_bound {
    long double bytes;
    const char* whose;
};
memory_bound memory_available(const model_state& state);
// "1.5 GiB": bytes as the memory diagnostics give them.
std::string memory_text(long double bytes);

}  // namespace isorates

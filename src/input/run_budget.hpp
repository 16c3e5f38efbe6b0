#pragma once
// What a run will write, worked out from the level scheme before the run writes anything, so that
// a scheme that cannot fit ends at once with the figure instead of after hours with a full disk.
// (Its memory, the level x level tables, the rate plan and a temperature's tables, is weighed
// when the count of levels is read: check_allocation.)
// - disk: the Weisskopf log (two records for every pair of levels without a measured gamma), and,
//   once the long-lived levels are known, the rate tables; all of it must fit in the free space
//   of the output directory's file system (the earlier files are replaced only at the end, so
//   both are there at once).
#include "state/model_state.hpp"

namespace isorates {

// After the level scheme is read: disk for the Weisskopf log.
void check_run_fits(const model_state& state);
// When the long-lived levels are known, before the first rate table is opened: disk for the
// tables and the Weisskopf log together.
void check_tables_fit(const model_state& state);

}  // namespace isorates

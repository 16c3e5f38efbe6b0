#pragma once
// One nuclide of the atlas: its element file's block imported into a scheme, written with an init
// file into its own directory, run in this process with the all-paths rates, and made into rows
// of atlas.csv; and the mark that tells a later atlas with the same settings it completed.
#include <memory>
#include <string>
#include <vector>

#include "chart/atlas.hpp"
#include "chart/atlas_table.hpp"
#include "input/ripl_import.hpp"
#include "textio/output_dir.hpp"

namespace isorates::atlas_parts {

// The rows of one nuclide: one per isomer, or the one row that says why there is none.
using nuclide_rows = std::vector<atlas_row>;

struct nuclide_job {
    std::string file_path, file_name;
    ripl_nuclide nuclide;
};

// Written as the run writes its outputs: into a unique temporary of the held directory (created
// anew, never through a link) that is renamed over the name, so that a reader never sees half a
// file and a link of that name is replaced, its target left alone.
void write_whole_file(const std::shared_ptr<output_dir>& dir, const std::string& path, const std::string& content);

// A directory of that path, made unless it is one already.
void make_directory(const std::string& path);

// Every option that changes what a nuclide's run gives, as text:
// "min-half-life=1 nmax=0 estimates=systematics".
std::string options_text(const atlas_settings& s);

// The rows of an earlier run of this nuclide with the same settings that completed.
// A directory that is a link counts as never completed (the run will refuse it).
bool completed_before(const std::string& directory, const atlas_settings& settings, nuclide_rows& rows);

// The columns that name a nuclide and its element file; the rest of the row is left as it is.
void identify(const nuclide_job& job, atlas_row& row);

// The row of a nuclide whose identification record is refused: no directory, no run.
atlas_row refused_row(const nuclide_job& job);

// One nuclide: import, write the scheme and an init file into its directory, run it there in
// this process with the all-paths rates, and make its rows of the state and the rates it computed.
// `held_files`: the descriptors its run may keep open.
nuclide_rows run_nuclide(const nuclide_job& job, const std::string& content, const atlas_settings& settings,
                         std::size_t held_files);

}  // namespace isorates::atlas_parts

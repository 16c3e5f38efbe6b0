#pragma once
// The chart of the atlas as SVG: N across, Z up, one square per nuclide coloured by its all-paths
// thermalization temperature on a logarithmic scale (1 to 1000 keV), grey where the nuclide does
// not thermalize below 1000 keV or its imported levels hold no isomer, outlined red where its
// import or run failed; with a legend, axes
// and a tooltip (title) per square.
#include <string>
#include <vector>

#include "chart/atlas_table.hpp"

namespace isorates {

// The chart of the atlas's rows, one square per nuclide (of several isomers, the one that
// thermalizes at the lowest kT).
std::string atlas_svg(const std::vector<atlas_row>& rows);

}  // namespace isorates

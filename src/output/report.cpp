#include "output/report.hpp"

namespace isorates {

void write_report(model_state& state) {
    const std::int32_t max_kt = static_cast<std::int32_t>(state.summary.max_kt);  // whole keV, 0..1000
    const int unit = state.files.general;
    state.io.write(unit,
                   record().text("Total number of states                          :").integer(state.number_levels));
    state.io.write(unit,
                   record().text("Number of long-lived states                     :").integer(state.number_isomers));
    state.io.write(
        unit, record().text("Number of intermediate states                   :").integer(state.number_intermediate));
    state.io.write(unit, record().text("Isomer cut (s)                                  :").real(state.time_cut));
    state.io.write(unit, record().text("Maximum temperature with valid assumptions (keV):").integer(max_kt));
    state.io.console(record().text("Maximum temperature with valid assumptions: ").integer(max_kt).text(" keV"));
}

}  // namespace isorates

#include "output/all_paths_tables.hpp"

#include <string>
#include <string_view>

#include "output/file_names.hpp"
#include "output/rate_tables.hpp"
#include "rates/all_paths.hpp"
#include "state/run_outcome.hpp"

namespace isorates {

namespace {

int open_on_next_unit(model_state& state, const std::string& path, const char* label) {
    state.io.console(record().text(label).text(path));
    const int unit = state.unit_counter;
    state.io.open_unknown(unit, path);
    ++state.unit_counter;
    return unit;
}

int open_twin(model_state& state, const std::string& original_name, const char* header) {
    return open_table(state, all_paths_table_name(original_name), header);
}

// Both directions between the first two long-lived levels, each by the specified method (dashed)
// and over all paths (solid). The all-paths rates hold at every temperature, so the kT axis covers
// the whole run rather than stopping at the highest valid temperature of the specified method.
void write_compare_script(model_state& state, int unit, int lower, int upper) {
    const std::string title = "^{" + std::to_string(state.a) + "}" + element_symbol(state, state.z);
    auto line = [&](const std::string& text) { state.io.write(unit, record().text(text)); };
    line("size 20 12");
    line("amove 3 2");
    line("begin graph");
    line("  nobox");
    line("  fullsize");
    line("  size 14 8.");
    line("   title \"" + title + " - internal transitions, specified and all paths\" hei 0.6");
    line("   ytitle \"\\lambda_{IT} (1/s)\" hei 0.6");
    line("   xtitle \"kT (keV)\" hei 0.6");
    line("   xaxis min 1 max 1000 log");
    line("   yaxis min 1e-20 max 1e14 log");
    line("   x2axis off");
    line("   y2axis off");
    line("   xlabels hei 0.6");
    line("   ylabels hei 0.6");
    line("   key pos br hei 0.5");
    if (lower != 0) {
        const std::string up(trimmed(state.transition_output_file(lower, upper)));
        const std::string down(trimmed(state.transition_output_file(upper, lower)));
        line("   data " + up + " d1=c1,c2 ignore 1");
        line("   data " + down + " d2=c1,c2 ignore 1");
        line("   data " + all_paths_table_name(up) + " d3=c1,c2 ignore 1");
        line("   data " + all_paths_table_name(down) + " d4=c1,c2 ignore 1");
        const std::string pair = std::to_string(lower) + " \\rightarrow " + std::to_string(upper);
        const std::string back = std::to_string(upper) + " \\rightarrow " + std::to_string(lower);
        line("   d1 line lstyle 4 lwidth 0.05 color black key \"" + title + " " + pair + ", specified\"");
        line("   d2 line lstyle 4 lwidth 0.05 color firebrick key \"" + title + " " + back + ", specified\"");
        line("   d3 line lstyle 1 lwidth 0.05 color black key \"" + title + " " + pair + ", all paths\"");
        line("   d4 line lstyle 1 lwidth 0.05 color firebrick key \"" + title + " " + back + ", all paths\"");
    }
    line("end graph");
}

}  // namespace

std::string all_paths_table_name(const std::string& name) {
    const std::string wk = "_wk.dat", plain = ".dat";
    if (name.size() >= wk.size() && name.compare(name.size() - wk.size(), wk.size(), wk) == 0)
        return name.substr(0, name.size() - wk.size()) + "_allpaths.dat";
    if (name.size() >= plain.size() && name.compare(name.size() - plain.size(), plain.size(), plain) == 0)
        return name.substr(0, name.size() - plain.size()) + "_allpaths.dat";
    return name + "_allpaths";
}

void open_all_paths_tables(model_state& state) {
    if (!state.all_paths) return;
    const int n = state.number_levels, channels = state.number_reaction_types;
    // Same order as the originals, so that every twin sits the same distance from its original.
    const int first = state.unit_counter;
    int first_original = -1;
    auto twin = [&](int original_unit, const std::string& name, const char* header) {
        const int unit = open_twin(state, name, header);
        if (first_original < 0) first_original = original_unit;
        if (unit - first != original_unit - first_original) throw run_failed("all-paths tables out of order");
    };
    for (int i = 1; i <= n; ++i) {
        if (!is_long_lived(state, i)) continue;
        for (int r = 1; r <= channels; ++r)
            twin(state.output_unit_decay(i, r), std::string(trimmed(state.decay_output_file(i, r))), decay_header);
    }
    for (int i = 1; i <= n; ++i) {
        if (!is_long_lived(state, i)) continue;
        for (int j = 1; j <= n; ++j) {
            if (j == i || !is_long_lived(state, j)) continue;
            twin(state.output_unit_transition(i, j), std::string(trimmed(state.transition_output_file(i, j))),
                 transition_header);
        }
    }
    twin(state.output_unit_decay(0, 0), nucleus_table_name(state), nucleus_header);
    state.all_paths_unit_offset = first - first_original;

    // The first pair of long-lived levels, as the transition plot script finds it.
    int lower = 0, upper = 0;
    for (int i = 1; i <= n && lower == 0; ++i)
        for (int j = i + 1; j <= n; ++j)
            if (!state.transition_output_file.is_blank_entry(i, j)) {
                lower = i;
                upper = j;
                break;
            }
    state.gle_file = fixed_text(
        output_path(state, element_symbol(state, state.z) + std::to_string(state.a) + "_1_2_compare.gle"),
        path_length);
    const int unit = open_on_next_unit(state, std::string(trimmed(state.gle_file)), "Gle file compare: ");
    write_compare_script(state, unit, lower, upper);
}

void format_all_paths_rows(const model_state& state, const rates_at_kt& rates, std::string& text) {
    text.clear();
    if (!state.all_paths || rates.all_paths.lambda_transition_effective.rows() != state.number_levels) return;
    const all_paths_rates& all = rates.all_paths;
    // Each row as the free-format record of two doubles: a blank, the kT field, a blank, the value.
    std::string kt_field;
    append_real(kt_field, rates.kt);
    auto append_row = [&](double value) {
        text.push_back(' ');
        text.append(kt_field);
        text.push_back(' ');
        append_real(text, value);
        text.push_back('\n');
    };
    for_each_rate_table(
        state, [&](int i, int r) { append_row(all.lambda_decay_effective(i, r)); },
        [&](int i, int j) { append_row(all.lambda_transition_effective(i, j)); });
}

void write_all_paths_rows(model_state& state, const rates_at_kt& rates) {
    if (!state.all_paths) return;
    const int n = state.number_levels;
    const int offset = state.all_paths_unit_offset;
    const double kt = rates.kt;
    // Rates handed over from the model state's own fields come without the all-paths results:
    // they are computed here then, in storage kept from one temperature to the next.
    const bool given = rates.all_paths.lambda_transition_effective.rows() == n;
    thread_local rates_at_kt computed_here;
    if (!given) {
        computed_here.kt = kt;
        compute_all_paths_rates(state, classify_levels(state), computed_here);
    }
    const rates_at_kt& from = given ? rates : computed_here;
    thread_local std::string formatted_here;
    const std::string* rows = &from.all_paths.formatted_rows;
    if (rows->empty()) {
        format_all_paths_rows(state, from, formatted_here);
        rows = &formatted_here;
    }
    std::size_t at = 0;
    auto next_row = [&] {
        const std::size_t end = rows->find('\n', at) + 1;
        std::string_view row(rows->data() + at, end - at);
        at = end;
        return row;
    };
    for_each_rate_table(
        state, [&](int i, int r) { state.io.write_line(state.output_unit_decay(i, r) + offset, next_row()); },
        [&](int i, int j) { state.io.write_line(state.output_unit_transition(i, j) + offset, next_row()); });
    const auto& rate = from.all_paths.effective_decay_rate;
    state.io.write(state.output_unit_decay(0, 0) + offset,
                   record().real(kt).real(rate[3]).real(ln2 / rate[3]).real(rate[4]).real(rate[5]));
}

}  // namespace isorates

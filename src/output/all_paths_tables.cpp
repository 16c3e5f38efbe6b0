#include "output/all_paths_tables.hpp"

#include "output/file_names.hpp"
#include "output/rate_tables.hpp"
#include "rates/all_paths.hpp"

namespace isorates {

namespace {

int open_on_next_unit(model_state& state, const std::string& path, const char* label) {
    state.io.console(record().text(label).text(path));
    const int unit = state.next_unit;
    state.io.open_unknown(unit, path, units::commit_order::plot_script);
    ++state.next_unit;
    return unit;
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
        const std::string up = state.tables.find(table_kind::transition, lower, upper)->name;
        const std::string down = state.tables.find(table_kind::transition, upper, lower)->name;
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
    // Every table of the registry gets its twin, in the registry's order, after every specified file.
    for (rate_table& table : state.tables.tables()) {
        const char* header = table.kind == table_kind::decay        ? decay_header
                             : table.kind == table_kind::transition ? transition_header
                                                                    : nucleus_header;
        table.twin_unit = open_table(state, all_paths_table_name(table.name), header);
    }

    // The first pair of long-lived levels, as the transition plot script finds it.
    const auto [lower, upper] = state.tables.first_pair();
    const std::string path =
        output_path(state, element_symbol(state, state.z) + std::to_string(state.a) + "_1_2_compare.gle");
    const int unit = open_on_next_unit(state, path, "Gle file compare: ");
    write_compare_script(state, unit, lower, upper);
}

void format_all_paths_rows(const model_state& state, const rates_at_kt& rates, std::string& text) {
    text.clear();
    if (!state.all_paths) return;
    // Each row as the free-format record of two doubles: a blank, the kT field, a blank, the value.
    std::string kt_field;
    append_real(kt_field, rates.kt);
    for (const rate_table& table : state.tables.tables()) {
        if (table.kind == table_kind::nucleus) continue;
        text.push_back(' ');
        text.append(kt_field);
        text.push_back(' ');
        append_real(text, table_value(table, rates.all_paths));
        text.push_back('\n');
    }
}

void write_all_paths_rows(model_state& state, const rates_at_kt& rates) {
    if (!state.all_paths) return;
    thread_local std::string formatted_here;
    const std::string* rows = &rates.all_paths.formatted_rows;
    if (rows->empty()) {
        format_all_paths_rows(state, rates, formatted_here);
        rows = &formatted_here;
    }
    write_registry_rows(state, *rows, &rate_table::twin_unit);
    write_nucleus_row(state, state.tables.nucleus()->twin_unit, rates.kt, rates.all_paths.nucleus);
}

}  // namespace isorates

/*
 * Writes the run's summary records into the general information file and, under --output, copies
 * the general and Weisskopf files into a subdirectory named after the nucleus. write_report reads
 * the level counts and summary.max_kt, so it belongs after the temperature loop has set max_kt.
 * keep_nucleus_report reads each source file back whole through whole_text and rewrites it through
 * output_file, so both source files must be complete on disk before it is called.
 */
#include "output/report.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "network/nuclide_names.hpp"
#include "textio/output_dir.hpp"
#include "textio/output_file.hpp"
#include "textio/run_environment.hpp"
#include "textio/run_outcome.hpp"

namespace isorates {

void write_report(model_state& state) {
    // The cast truncates toward zero, so a max_kt of 24.7 is reported as 24 in both the file and
    // the console line.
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

namespace {

std::string whole_text(const std::string& path) {
    // Binary mode copies the bytes unchanged, with no newline translation between the source and
    // the kept copy.
    std::ifstream in(on_disk(path), std::ios::binary);
    if (!in)
        throw run_failed("cannot read back " + path +
                         " to keep it beside the nucleus' tables: " + std::strerror(errno));
    std::ostringstream text;
    // Streaming rdbuf reads the whole file in one pass.
    text << in.rdbuf();
    return text.str();
}

}  // namespace

void keep_nucleus_report(const model_state& state) {
    if (state.output_option.empty()) return;
    const std::string stem = nuclide_stem(state);
    const std::string directory = state.output_prefix + stem;
    // A failed mkdir is accepted only when errno is EEXIST and the path is already a directory. A
    // plain file under that name, or any other error, ends the run with run_failed.
    if (::mkdir(on_disk(directory).c_str(), 0777) != 0) {
        struct stat info;
        if (!(errno == EEXIST && ::stat(on_disk(directory).c_str(), &info) == 0 && S_ISDIR(info.st_mode)))
            throw run_failed("cannot create the directory " + directory + " for " + stem +
                             "'s own report: " + std::strerror(errno) +
                             " (remove what stands under that name, or give --output another directory)");
    }
    // The two arrays pair by index: the general file becomes general_information.txt and the
    // Weisskopf file becomes weisskopf_approximation.txt.
    const std::string names[] = {"general_information.txt", "weisskopf_approximation.txt"};
    const std::string sources[] = {state.general_file, state.wk_file};
    // One output_dir is shared by both files and is opened with the first file's path.
    const std::shared_ptr<output_dir> dir = output_dir::open(directory + "/", directory + "/" + names[0]);
    // Each file is closed and committed before the next is read. A read failure on the second file
    // therefore leaves the first copy already committed.
    for (int k = 0; k < 2; ++k) {
        const std::string content = whole_text(sources[k]);
        output_file file(directory + "/" + names[k], dir);
        file.append(content, content.size());
        file.close();
        file.commit();
    }
    print_standard_error(
        "isorates: %s's general_information.txt and weisskopf_approximation.txt kept also in %s/, where "
        "other nuclei run into %s do not replace them\n",
        stem.c_str(), directory.c_str(), state.output_prefix.c_str());
}

}  // namespace isorates

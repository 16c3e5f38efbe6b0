// The temperature loop computes temperatures ahead on worker threads and writes them in order.
// Whatever the number of threads, and with the plain reference loops as the rate kernel, a whole
// run must leave the same bytes: every table, the report, the Weisskopf log, the plot scripts and
// the console lines that the rate calculation writes between the rows (here the three-integer
// line of a nucleus without a long-lived level, once per temperature).
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "output/rate_tables.hpp"
#include "cli/command_line.hpp"
#include "support/reference_kernel.hpp"
#include "support/run_binary.hpp"

namespace isorates {
namespace {

struct run_output {
    int status = -1;
    std::string console;
    std::map<std::string, std::string> files;
};

// Runs the program in this process on a copy of `scheme` with the given loop settings.
run_output run_in_process(const std::string& scheme, const std::string& time_cut,
                          const temperature_loop_options& options) {
    test::temp_dir dir;
    dir.install_element_symbols();
    dir.write("levels/scheme.sch", scheme);
    dir.mkdir("output/run");
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    run_output result;
    testing::internal::CaptureStdout();
    run_settings settings;
    settings.loop = options;
    result.status = run_process({"-", "scheme.sch", time_cut, "run"}, settings);
    std::fflush(stdout);
    result.console = testing::internal::GetCapturedStdout();
    std::filesystem::current_path(previous);
    for (const std::string& file : dir.files()) result.files[file] = dir.read(file);
    return result;
}

void reference_kernel(const decay_network& state, rates_at_kt& rates, rate_workspace&) {
    reference::compute_rates(state, rates);
}

temperature_loop_options loop_with(void (*compute)(const decay_network&, rates_at_kt&, rate_workspace&), int threads) {
    temperature_loop_options options;
    options.compute = compute;
    options.threads = threads;
    return options;
}

void expect_same_run(const run_output& got, const run_output& want, const std::string& label) {
    EXPECT_EQ(got.status, want.status) << label;
    EXPECT_TRUE(got.console == want.console) << label << ": console differs";
    ASSERT_EQ(got.files.size(), want.files.size()) << label;
    for (const auto& [name, content] : want.files) {
        auto found = got.files.find(name);
        ASSERT_TRUE(found != got.files.end()) << label << ": " << name << " missing";
        EXPECT_TRUE(found->second == content) << label << ": " << name << " differs";
    }
}

// A nucleus whose levels are all short-lived at a time cut of 1e30 s: the rate calculation writes
// its three-integer line at every temperature, between the rows.
const char* const no_long_lived_scheme = R"(71 105
1
1 1 -1 0.0
4
3 0.0 1.0 1.0 1.0 1
  1 1 1.0
13 79.0 2.0 1.0 2.0e-8 1
  0 3 1.0
23 190.0 5.0 -1.0 7.0e-7 2
  0 13 28.0
  1 1 6.0
33 428.0 3.0 -1.0 2.8e-12 1
  0 23 94.0
)";

TEST(TemperatureLoop, ThreadsAndReferenceKernelLeaveTheSameBytes) {
    struct input {
        std::string label, scheme, time_cut;
    };
    std::vector<input> inputs;
    for (const char* name : {"176Lu.sch", "152Eu.sch"})
        inputs.push_back(
            {name, test::read_file_bytes(std::filesystem::path(ISORATES_SOURCE_DIR) / "examples" / name), "1.0"});
    inputs.push_back({"no long-lived level", no_long_lived_scheme, "1e30"});

    for (const input& in : inputs) {
        const run_output sequential = run_in_process(in.scheme, in.time_cut, loop_with(nullptr, 1));
        ASSERT_EQ(sequential.status, 0) << in.label << "\n" << sequential.console;
        ASSERT_GT(sequential.files.size(), 4u) << in.label;
        if (in.time_cut == "1e30") {
            std::size_t lines = 0;
            for (std::size_t at = 0;
                 (at = sequential.console.find(" 0           0           0\n", at)) != std::string::npos; ++at)
                ++lines;
            EXPECT_EQ(lines, 1000u) << "one three-integer line per temperature";
        }
        expect_same_run(run_in_process(in.scheme, in.time_cut, loop_with(nullptr, 3)), sequential,
                        in.label + ", three threads");
        expect_same_run(run_in_process(in.scheme, in.time_cut, loop_with(&reference_kernel, 1)), sequential,
                        in.label + ", reference kernel");
    }
}

// A caller's cancellation (the Python module on Ctrl-C) ends the loop within a few temperatures,
// sequential or threaded, as a failed run (status 2) that leaves no table half written.
std::atomic<int> computed_before_cancel{0};
std::atomic<bool> cancel_flag{false};
void kernel_cancelling_at_20(const decay_network& state, rates_at_kt& rates, rate_workspace& workspace) {
    compute_rates(state, rates, workspace);
    if (++computed_before_cancel == 20) cancel_flag = true;
}

TEST(TemperatureLoop, CancellationEndsTheLoop) {
    const std::string scheme =
        test::read_file_bytes(std::filesystem::path(ISORATES_SOURCE_DIR) / "examples" / "176Lu.sch");
    for (int threads : {1, 3}) {
        computed_before_cancel = 0;
        cancel_flag = false;
        temperature_loop_options options = loop_with(&kernel_cancelling_at_20, threads);
        options.cancel = &cancel_flag;
        const run_output run = run_in_process(scheme, "1.0", options);
        EXPECT_EQ(run.status, 2) << threads << " threads";
        EXPECT_LT(computed_before_cancel.load(), 100) << threads << " threads";
        for (const auto& [name, content] : run.files) {
            if (name.find("_wk.dat") != std::string::npos) {
                EXPECT_EQ(content, "") << name;
            }
        }
    }
}

}  // namespace
}  // namespace isorates

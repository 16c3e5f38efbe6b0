// The program as it is, with the rate kernel swapped for the plain reference loops and the
// temperature loop on one thread: what a literal implementation costs, for bench/run.sh.
#include <string>
#include <vector>

#include "cli/command_line.hpp"
#include "support/reference_kernel.hpp"

int main(int argc, char** argv) {
    isorates::run_settings settings;
    settings.loop.compute = [](const isorates::decay_network& state, isorates::rates_at_kt& rates,
                               isorates::rate_workspace&) { isorates::reference::compute_rates(state, rates); };
    settings.loop.threads = 1;
    std::vector<std::string> arguments(argv + 1, argv + argc);
    return isorates::run_process(arguments, settings);
}

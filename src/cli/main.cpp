/*
 * Passes the arguments after the program name to run_process and exits with its status.
 */
#include <string>
#include <vector>

#include "cli/command_line.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    return isorates::run_process(arguments);
}

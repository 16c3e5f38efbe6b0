/*
 * Passes the process arguments, without the program name, to run_process.
 */
#include <string>
#include <vector>

#include "run/driver.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    return isorates::run_process(arguments);
}

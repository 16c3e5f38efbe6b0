// Files a run finds by itself are never waited on: a named pipe where an export reads the shared
// rate_list.txt, or given as a RIPL-3 file, ends the run at once with status 2 naming the file,
// every other file as it was. (A level scheme named on the command line may still come through a
// pipe: files_around_a_run_test.cpp feeds one.)
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "reliability/reliability_support.hpp"
#include "textio/run_outcome.hpp"

namespace isorates::test {
namespace {

TEST(PipeInputs, NamedPipeAFileRunFindsIsRefusedAtOnce) {
    struct pipe_case {
        const char* what;
        std::string pipe;  // made a named pipe nothing writes to
        std::vector<std::string> args;
        std::string message;
    };
    const pipe_case cases[] = {
        {"rate_list.txt of the network directory",
         "net/rate_list.txt",
         {"--export=mesa", "--output=net/", "t.sch"},
         "network file \"net/rate_list.txt\" is a named pipe or a socket"},
        {"weak_rate_list.txt of the network directory",
         "net/weak_rate_list.txt",
         {"--export=mesa-weak", "--output=net/", "t.sch"},
         "network file \"net/weak_rate_list.txt\" is a named pipe or a socket"},
        {"the RIPL-3 file of --import-ripl",
         "ripl/z013.dat",
         {"--import-ripl=ripl/z013.dat", "--nuclide=26Al"},
         "RIPL-3 file \"ripl/z013.dat\" is a named pipe or a socket"},
    };
    for (const pipe_case& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        dir.install_element_symbols();
        dir.write("t.sch", "26 30 1.0\n" + small_scheme.substr(6));
        dir.mkdir("net");
        dir.mkdir("ripl");
        if (c.args[0].rfind("--export=", 0) == 0) {
            // An export made before: the run that finds the pipe in its place leaves it whole.
            const run_result earlier = run_binary(dir, c.args);
            ASSERT_EQ(earlier.status, 0) << earlier.err;
            std::filesystem::remove(dir / c.pipe);
        }
        ASSERT_EQ(::mkfifo((dir / c.pipe).c_str(), 0600), 0);
        const auto before = snapshot(dir);
        const auto start = std::chrono::steady_clock::now();
        const run_result r = run_binary(dir, c.args, "", 30.0);
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 20.0);
        EXPECT_EQ(r.status, exit_failed) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        if (c.args[0].rfind("--import-ripl=", 0) == 0) {
            EXPECT_EQ(r.out, "");  // no level scheme half written
        }
        EXPECT_EQ(snapshot(dir), before);
    }
}

}  // namespace
}  // namespace isorates::test

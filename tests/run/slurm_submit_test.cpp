// contrib/slurm/submit against an sbatch that reads --export as Slurm does (a list split at
// commas) and runs each job at once: the jobs run the binary given with --isorates, whatever its
// path holds (a comma among it), and an --export among the sbatch options, which would drop or
// split the binary's path, is refused before anything is submitted.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_binary.hpp"

namespace isorates::test {
namespace {

const std::string root = ISORATES_SOURCE_DIR;

// Takes its options as sbatch does and --export as Slurm reads it: split at commas, ALL for the
// whole environment, NONE for none, NAME=value to set one, NAME to pass one on. Runs the batch
// script at once in that environment (as every task of an array) and prints a job ID.
const char* const fake_sbatch = R"(#!/bin/bash
here=$(cd "$(dirname "$0")/.." && pwd)
echo "sbatch $*" >> "$here/sbatch.log"
export_list=ALL array=
while [ $# -gt 0 ]; do
  case $1 in
    --export=*) export_list=${1#--export=} ;;
    --array=*) array=${1#--array=} ;;
    --*) ;;
    *) break ;;
  esac
  shift
done
script=$1
shift
base=(env -i PATH="$PATH" HOME="${HOME:-/}")
vars=()
IFS=, read -ra items <<< "$export_list"
for item in "${items[@]}"; do
  case $item in
    ALL) base=(env) ;;
    NONE) ;;
    *=*) vars+=("$item") ;;
    *) [[ $item =~ ^[A-Za-z_][A-Za-z0-9_]*$ ]] && [ -n "${!item+x}" ] && vars+=("$item=${!item}") ;;
  esac
done
if [ -n "$array" ]; then
  last=${array#*-}
  for ((task = 1; task <= last; task++)); do
    "${base[@]}" "${vars[@]}" SLURM_ARRAY_TASK_ID=$task SLURM_ARRAY_TASK_MIN=1 SLURM_ARRAY_TASK_MAX=$last \
      SLURM_CPUS_PER_TASK=1 bash "$script" "$@" >> "$here/jobs.log" 2>&1
  done
else
  "${base[@]}" "${vars[@]}" SLURM_CPUS_PER_TASK=1 bash "$script" "$@" >> "$here/jobs.log" 2>&1
fi
echo $((RANDOM + 1))
)";

// A stand-in for isorates that says which program ran, with its arguments.
std::string program_saying(const std::string& name, const std::string& log) {
    return "#!/bin/bash\necho \"" + name + " $*\" >> '" + log + "'\n";
}

struct submission {
    int status = -1;
    std::string out, err;
};

submission submit(const temp_dir& dir, const std::vector<std::string>& args) {
    std::string command = "cd '" + dir.path().string() + "' && PATH='" + (dir / "bin").string() + "':\"$PATH\" bash '" +
                          root + "/contrib/slurm/submit'";
    for (const std::string& arg : args) command += " '" + arg + "'";
    command += " > submit.out 2> submit.err";
    const int raw = std::system(command.c_str());
    submission s;
    s.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    s.out = dir.read("submit.out");
    s.err = dir.read("submit.err");
    std::filesystem::remove(dir / "submit.out");
    std::filesystem::remove(dir / "submit.err");
    return s;
}

void make_executable(const temp_dir& dir, const std::string& relative, const std::string& text) {
    dir.write(relative, text);
    std::filesystem::permissions(dir / relative, std::filesystem::perms::owner_all);
}

TEST(SlurmSubmit, BinaryPathWithACommaRunsThatBinary) {
    temp_dir dir;
    dir.install_element_symbols();
    dir.mkdir("ripl");
    make_executable(dir, "bin/sbatch", fake_sbatch);
    const std::string ran = (dir / "ran.log").string();
    // The path cut at its comma names another program, which must never run.
    make_executable(dir, "x/bin/other", program_saying("other", ran));
    make_executable(dir, "x/bin/other,v2/isorates", program_saying("isorates", ran));
    const std::string binary = (dir / "x/bin/other,v2/isorates").string();

    const submission s = submit(dir, {"--shards=2", "--cpus=1", "--isorates=" + binary, "ripl", "out", "--nmax=5"});
    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_NE(s.out.find("array job "), std::string::npos) << s.out;
    EXPECT_EQ(dir.read("ran.log"),
              "isorates --atlas=ripl --output=out --shard=1/2 --jobs=1 --nmax=5\n"
              "isorates --atlas=ripl --output=out --shard=2/2 --jobs=1 --nmax=5\n"
              "isorates --atlas=ripl --output=out --jobs=1 --nmax=5\n")
        << dir.read("jobs.log");
}

TEST(SlurmSubmit, ExportAmongTheSbatchOptionsIsRefused) {
    for (const char* option : {"--export=NONE", "--export=ALL,X=1", "--export", "--export-file=vars"}) {
        SCOPED_TRACE(option);
        temp_dir dir;
        dir.install_element_symbols();
        dir.mkdir("ripl");
        make_executable(dir, "bin/sbatch", fake_sbatch);
        make_executable(dir, "bin/isorates", program_saying("isorates", (dir / "ran.log").string()));
        const submission s = submit(dir, {std::string("--sbatch-option=") + option, "ripl", "out"});
        EXPECT_EQ(s.status, 2);
        EXPECT_EQ(s.out, "");
        EXPECT_NE(s.err.find(std::string("submit: ") + option + ": the jobs take the binary (ISORATES)"),
                  std::string::npos)
            << s.err;
        // Nothing submitted, nothing made.
        EXPECT_FALSE(dir.exists("sbatch.log"));
        EXPECT_FALSE(dir.exists("out"));
    }
}

}  // namespace
}  // namespace isorates::test

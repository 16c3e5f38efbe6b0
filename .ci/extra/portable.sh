#!/usr/bin/env bash
# The whole test suite once more, built with only the portable paths (no AVX-512 kernels, no
# 128-bit integers): they must give the same bits, so every golden case and every exactness test
# holds as it does on the vector path. It is also the build without SUNDIALS: --trajectory must
# refuse with a message that says so (exit status 2), and the trajectory tests skip.
set -euo pipefail
cd "$(dirname "$0")/../.."
start=$SECONDS
cmake --preset portable
cmake --build --preset portable
ctest --preset portable
set +e
message=$(./build-portable/isorates examples/26Al.sch --trajectory=examples/explosive.trajectory 2>&1 >/dev/null)
status=$?
set -e
if [ "$status" -ne 2 ] || ! grep -q "built without SUNDIALS" <<<"$message"; then
  echo "portable.sh: --trajectory without SUNDIALS gave status $status: $message" >&2
  exit 1
fi
echo "portable.sh: $((SECONDS - start)) s"

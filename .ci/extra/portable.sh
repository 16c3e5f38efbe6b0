#!/usr/bin/env bash
# The whole test suite once more, built with only the portable paths (no AVX-512 kernels, no
# 128-bit integers): they must give the same bits, so every golden case and every exactness test
# holds as it does on the vector path.
set -euo pipefail
cd "$(dirname "$0")/../.."
start=$SECONDS
cmake -S . -B build-portable -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DISORATES_WERROR=ON -DISORATES_PORTABLE=ON -DISORATES_UNITY_BUILD=OFF
cmake --build build-portable -j2
ctest --test-dir build-portable -j2 --output-on-failure
echo "portable.sh: $((SECONDS - start)) s"

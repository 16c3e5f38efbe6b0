#!/usr/bin/env bash
# The whole test suite once more, built with only the portable paths (no AVX-512 kernels, no
# 128-bit integers): they must give the same bits, so every golden case and every exactness test
# holds as it does on the vector path.
set -euo pipefail
cd "$(dirname "$0")/../.."
start=$SECONDS
cmake --preset portable
cmake --build --preset portable
ctest --preset portable
echo "portable.sh: $((SECONDS - start)) s"

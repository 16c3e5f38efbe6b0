#!/usr/bin/env bash
# The whole test suite once more, built with AddressSanitizer and UndefinedBehaviorSanitizer: any
# out-of-bounds access, use after free, leak, signed overflow or other undefined behaviour in a unit
# test or in a run of the binary (every golden case) fails the test that caused it.
set -euo pipefail
cd "$(dirname "$0")/../.."
start=$SECONDS
cmake --preset sanitize
cmake --build --preset sanitize
ctest --preset sanitize
echo "sanitizers.sh: $((SECONDS - start)) s"

#!/usr/bin/env bash
# Builds the store's libFuzzer target with clang in build-fuzz/ (address and undefined-behaviour
# sanitizers on every library it links) and runs it for SECONDS (default 45) over a corpus that
# starts from the box fixtures. A crash, a sanitizer report or a leak fails the run; the input
# that caused it is left in build-fuzz/store-fuzz-artifacts/.
#   tests/store/run_fuzz.sh [SECONDS] [extra libFuzzer options...]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
seconds="${1:-45}"
shift || true
build="$here/build-fuzz"
ZELVAR_BUILD_DIR="$build" \
ZELVAR_CMAKE_ARGS="-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DZELVAR_FUZZ=ON -DZELVAR_BENCH=OFF -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined -DCMAKE_C_FLAGS=-fsanitize=address,undefined -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined" \
  "$here/scripts/build" --target store_fuzz
corpus="$build/store-fuzz-corpus"
artifacts="$build/store-fuzz-artifacts"
mkdir -p "$corpus" "$artifacts"
# Seeds: the fixture boxes behind each mode byte.
for f in "$here"/tests/fixtures/store/*.zbox; do
  for mode in 0 1 3; do
    seed="$corpus/seed-$mode-$(basename "$f")"
    [ -f "$seed" ] || { printf "\\x0$mode" > "$seed"; cat "$f" >> "$seed"; }
  done
done
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  "$build/tests/store/store_fuzz" "$corpus" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$artifacts/" -print_final_stats=1 "$@"

#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) into build-fuzz/ and runs each one for a short,
# bounded time from its seed corpus in fuzz/corpus/<target>/. Non-zero when
# any target finds a crash, a sanitizer report or a broken property; the
# input that did it is left in build-fuzz/findings/<target>/.
#   scripts/fuzz.sh [target...]        (default: every target)
# Environment:
#   LUMAVEIL_FUZZ_SECONDS   seconds per target (default 15; 0 only builds)
#   LUMAVEIL_FUZZ_BUILD_DIR build folder (default build-fuzz/ in the tree)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${LUMAVEIL_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${LUMAVEIL_FUZZ_SECONDS:-15}

source "$root/scripts/ccache-launcher.sh"
cmake -S "$root" -B "$build" -G Ninja -DLUMAVEIL_FUZZ=ON -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_COMPILER=clang++-14 "${launcher[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"
[[ $seconds -gt 0 ]] || exit 0

if [[ $# -gt 0 ]]; then
  targets=("$@")
else
  mapfile -t targets < <(cd "$root/fuzz" && ls fuzz_*.cpp | sed 's/\.cpp$//')
fi
# A finding must stop the run, and a leak in a reader counts as one.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# What a finding was and the input that did it, printed in full so that a run
# whose files are gone (a CI machine) can still be reproduced from its log.
describe_finding() {
  local target=$1 findings=$2 log=$build/$1.log input
  echo "fuzz: $target FOUND A PROBLEM"
  grep -E "ERROR|property broken|runtime error|SUMMARY|^ +#[0-9]+ " "$log" |
    grep -v -E "fuzzer::|__sanitizer|libc\.so|nptl/|/raise\.c|/abort\.c|libc-start|in _start " | head -24 || true
  for input in "$findings"/*; do
    [[ -f $input ]] || continue
    echo "fuzz: input $(basename "$input") ($(stat -c %s "$input") bytes), base64:"
    head -c 4096 "$input" | base64 -w 100
  done
}
summary=$build/findings/summary.txt
mkdir -p "$build/findings"
: >"$summary"

# One target: its own corpus folder and log; the exit status says whether
# it found something.
fuzz_one() {
  local target=$1 name=${1#fuzz_}
  local seeds=$root/fuzz/corpus/$name work=$build/corpus/$name findings=$build/findings/$name
  rm -rf "$findings"
  mkdir -p "$work" "$findings"
  local options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0
                 -artifact_prefix="$findings/")
  [[ -f $root/fuzz/$name.dict ]] && options+=(-dict="$root/fuzz/$name.dict")
  "$build/fuzz/$target" "${options[@]}" "$work" "$seeds" >"$build/$target.log" 2>&1
}

# A fuzzer runs on one core: as many targets at a time as there are cores,
# each still for its full time.
jobs=$(nproc)
declare -A running=()
failed=()
reap() {
  local pid status=0
  wait -n -p pid "${!running[@]}" || status=$?
  local target=${running[$pid]}
  unset "running[$pid]"
  if [[ $status -ne 0 ]]; then
    failed+=("$target")
    describe_finding "$target" "$build/findings/${target#fuzz_}" >>"$summary"
  fi
}
for target in "${targets[@]}"; do
  while [[ ${#running[@]} -ge $jobs ]]; do reap; done
  echo "fuzz: $target for ${seconds}s"
  fuzz_one "$target" &
  running[$!]=$target
done
while [[ ${#running[@]} -gt 0 ]]; do reap; done

if [[ ${#failed[@]} -gt 0 ]]; then
  cat "$summary" >&2
  echo "fuzz: findings in ${failed[*]} (logs in $build/, summary in $summary)" >&2
  exit 1
fi
echo "fuzz: ${#targets[@]} targets clean"

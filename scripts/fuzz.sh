#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang (AddressSanitizer + UBSan) and runs
# one target or all of them for SECONDS each, starting from the seed corpus.
#   scripts/fuzz.sh [TARGET|all] [SECONDS]      targets: archive script objmesh blob jpeg mp3 song checkpoint
# Seeds: the hand-made cases in fuzz/corpus/, the script, blob and song sources
# in content/, binary seeds written by fuzz_seeds, and, when the show has been
# built (build/orla.pak, or ORVELLE_SHOW_BUILD=DIR), its members.
# The corpus grows in build-fuzz/corpus/. A crash, sanitizer report, hang or
# runaway memory leaves its input in build-fuzz/findings/TARGET/ and makes
# the script exit 1 once every asked-for target has run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

all_targets=(archive script objmesh blob jpeg mp3 song checkpoint)
target=${1:-all}
seconds=${2:-30}
if [ "$target" = all ]; then
  targets=("${all_targets[@]}")
elif [[ " ${all_targets[*]} " == *" $target "* ]]; then
  targets=("$target")
else
  echo "usage: scripts/fuzz.sh [all|${all_targets[*]// /|}] [SECONDS]" >&2
  exit 2
fi
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -eq 0 ]; then
  echo "fuzz: SECONDS must be a positive whole number" >&2
  exit 2
fi

./scripts/install-deps.sh

build=${ORVELLE_FUZZ_BUILD:-$root/build-fuzz}
show=${ORVELLE_SHOW_BUILD:-$root/build}
jobs=$(nproc)

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVELLE_FUZZ=ON \
  -DORVELLE_TESTS=OFF -DORVELLE_BENCH=OFF -DORVELLE_CONTENT=OFF >/dev/null
build_targets=(fuzz_seeds)
for t in "${targets[@]}"; do build_targets+=("${t}_fuzz"); done
cmake --build "$build" -j"$jobs" --target "${build_targets[@]}"

# Seeds are made afresh each run; the grown corpus is kept.
seeds=$build/seeds
rm -rf "$seeds"
mkdir -p "$seeds"/{archive,script,objmesh,blob,jpeg,mp3,song,checkpoint}
stage=$show/content-stage
if [ -f "$show/orla.pak" ] && [ -d "$stage" ]; then
  "$build/fuzz/fuzz_seeds" "$seeds" "$stage"
  # Meshes past the input size limit below would only be cut short.
  find "$stage" -maxdepth 1 -name '*.obj' -size -64k -exec cp {} "$seeds/objmesh/" \;
  cp "$stage"/*.jpg "$seeds/jpeg/" 2>/dev/null || true
  # The track's first frames and a stretch from its middle: whole it is too
  # long to decode thousands of times a minute.
  if [ -f "$stage/quorrin.mp3" ]; then
    dd if="$stage/quorrin.mp3" of="$seeds/mp3/quorrin-head.mp3" bs=16384 count=1 status=none
    dd if="$stage/quorrin.mp3" of="$seeds/mp3/quorrin-middle.mp3" bs=16384 skip=120 count=1 status=none
  fi
else
  echo "fuzz: the show is not built ($show/orla.pak missing): using the hand-made and generated seeds" >&2
  "$build/fuzz/fuzz_seeds" "$seeds"
fi
cp content/veskar.demo "$seeds/script/"
cp content/blobs/*.blob "$seeds/blob/"
cp content/song/*.song "$seeds/song/"

# Per-input limits: a hang or a runaway allocation is a finding. The largest
# picture accepted needs 256 MiB of pixels in one block.
timeout=${FUZZ_TIMEOUT:-10}
rss_mb=${FUZZ_RSS_MB:-2048}
malloc_mb=${FUZZ_MALLOC_MB:-600}

failed=()
for t in "${targets[@]}"; do
  corpus=$build/corpus/$t
  findings=$build/findings/$t
  log=$build/logs/$t.log
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  dirs=("$corpus" "$seeds/$t")
  [ -d "fuzz/corpus/$t" ] && dirs+=("fuzz/corpus/$t")
  args=(-max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb="$rss_mb"
        -malloc_limit_mb="$malloc_mb" -artifact_prefix="$findings/" -print_final_stats=1
        -close_fd_mask=2)
  [ -f "fuzz/$t.dict" ] && args+=(-dict="fuzz/$t.dict")
  # Larger meshes only slow the search: every line is read twice.
  [ "$t" = objmesh ] && args+=(-max_len=65536)
  echo "fuzz: $t for ${seconds}s (log: $log)"
  status=0
  "$build/fuzz/${t}_fuzz" "${args[@]}" "${dirs[@]}" >"$log" 2>&1 || status=$?
  # libFuzzer's last status line: "#RUNS DONE cov: N ft: N corp: N/SIZE ..."
  summary=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
  echo "fuzz: $t: ${summary:-no status line}"
  if [ "$status" -ne 0 ]; then
    failed+=("$t")
    echo "fuzz: $t FAILED (exit $status); inputs kept in $findings/:" >&2
    ls -1 "$findings" >&2 || true
    if grep -qE '^==[0-9]+==ERROR|runtime error|ALARM|out-of-memory|deadly signal' "$log"; then
      grep -E -A40 '^==[0-9]+==ERROR|runtime error|ALARM|out-of-memory|deadly signal' "$log" | head -n 60 >&2
    else
      tail -n 20 "$log" >&2
    fi
  fi
done

passed=$((${#targets[@]} - ${#failed[@]}))
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings in ${failed[*]} (see $build/findings/)" >&2
  echo "fuzz: $passed passed, ${#failed[@]} failed"
  exit 1
fi
echo "fuzz: $passed passed, 0 failed"

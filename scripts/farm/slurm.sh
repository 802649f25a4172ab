#!/usr/bin/env bash
# Renders a range as a Slurm job array of segments and joins them in a job
# that starts once every segment has ended well (afterok).
#
#   scripts/farm/slurm.sh --out FILE --shared DIR --segments N [options] -- RENDER_OPTIONS...
#
#   --out FILE         the joined video (.mp4, .mkv or .webm), written by the
#                      join job: a path the compute nodes see
#   --shared DIR       a folder every node sees at the same path: the parts,
#                      the job scripts and the logs go there
#   --segments N       pieces to cut the range into (one array task each)
#   --pak FILE         the archive, on the shared file system (default: orla.pak)
#   --orvelle PATH     the program on the nodes (default: orvelle)
#   --sbatch ARG       one more argument for both sbatch calls (repeatable:
#                      --sbatch --partition=render --sbatch --time=30)
#   --wait             return only when the join job has ended, with its status
#   RENDER_OPTIONS     what `orvelle render` takes besides --video and
#                      --segment: --fps N[/M], --from/--to or --frames, --size,
#                      --quality, --ssaa, --scale
#
# Prints the two job ids. The job scripts hold every value quoted for the
# shell (printf %q); nothing given here is evaluated.
set -euo pipefail

die() { echo "slurm.sh: $*" >&2; exit 2; }

out="" shared="" segments="" pak="orla.pak" orvelle="orvelle" wait=0
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --out) out=${2-}; shift 2 || die "--out needs a file" ;;
    --shared) shared=${2-}; shift 2 || die "--shared needs a folder" ;;
    --segments) segments=${2-}; shift 2 || die "--segments needs a number" ;;
    --pak) pak=${2-}; shift 2 || die "--pak needs a file" ;;
    --orvelle) orvelle=${2-}; shift 2 || die "--orvelle needs a program" ;;
    --sbatch) extra+=("${2-}"); shift 2 || die "--sbatch needs an argument" ;;
    --wait) wait=1; shift ;;
    --) shift; break ;;
    -h|--help) sed -n '2,/^set -e/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) die "unknown option \"$1\" (render options go after --)" ;;
  esac
done
[ -n "$out" ] || die "give --out FILE"
[ -n "$shared" ] || die "give --shared DIR, a folder every node sees"
case "$segments" in ''|*[!0-9]*|0) die "--segments needs a number above 0" ;; esac
case "$out" in *.mp4|*.mkv|*.webm) ;; *) die "--out must end in .mp4, .mkv or .webm" ;; esac
command -v sbatch >/dev/null || die "sbatch is not installed"
ext=".${out##*.}"
absolute() { echo "$(cd "$(dirname -- "$1")" && pwd)/$(basename -- "$1")"; }
mkdir -p "$shared/logs"
shared=$(cd "$shared" && pwd)
out=$(absolute "$out")
pak=$(absolute "$pak")
case "$orvelle" in */*) orvelle=$(absolute "$orvelle") ;; esac

# The job scripts: each value written once, quoted.
q() { printf '%q' "$1"; }
words() { local w; for w in "$@"; do printf ' %q' "$w"; done; }
{
  echo '#!/bin/bash'
  echo 'set -eu'
  echo "shared=$(q "$shared")"
  echo 'i=$SLURM_ARRAY_TASK_ID'
  echo "exec$(words "$orvelle" render --pak "$pak") --video \"\$shared/part-\$i$(q "$ext")\" --segment \"\$i/$segments\"$(words "$@")"
} >"$shared/segment.sh"
{
  echo '#!/bin/bash'
  echo 'set -eu'
  printf 'parts=('
  for i in $(seq 1 "$segments"); do words "$shared/part-$i$ext"; done
  echo ' )'
  echo "exec$(words "$orvelle" join --pak "$pak" "$out") \"\${parts[@]}\""
} >"$shared/join.sh"
chmod +x "$shared/segment.sh" "$shared/join.sh"

segmentsJob=$(sbatch --parsable --job-name=orvelle-segment --array="1-$segments" \
  --output="$shared/logs/segment-%a.log" "${extra[@]}" "$shared/segment.sh")
segmentsJob=${segmentsJob%%;*}
joinArgs=(--parsable --job-name=orvelle-join --dependency="afterok:$segmentsJob" --kill-on-invalid-dep=yes
  --output="$shared/logs/join.log" "${extra[@]}")
[ "$wait" = 0 ] || joinArgs+=(--wait)
echo "segments: job $segmentsJob (array 1-$segments)"
# A join cancelled because a segment failed ends `sbatch --wait` with 0:
# only a new file says the join ran.
before=$(stat -c '%i %Y' -- "$out" 2>/dev/null || true)
joinJob=$(sbatch "${joinArgs[@]}" "$shared/join.sh") || { echo "slurm.sh: the join job failed; see $shared/logs" >&2; exit 1; }
echo "join: job ${joinJob%%;*} -> $out"
if [ "$wait" = 1 ] && { [ ! -f "$out" ] || [ "$(stat -c '%i %Y' -- "$out")" = "$before" ]; }; then
  echo "slurm.sh: no $out was written: a segment failed and the join was cancelled; see $shared/logs" >&2
  exit 1
fi

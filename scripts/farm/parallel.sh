#!/usr/bin/env bash
# Renders a range as segments with GNU parallel, on this machine's job slots or
# on hosts over ssh, then joins them into one video.
#
#   scripts/farm/parallel.sh --out FILE [options] -- RENDER_OPTIONS...
#
#   --out FILE         the joined video (.mp4, .mkv or .webm); the parts are of
#                      the same kind
#   --segments N       pieces to cut the range into (default: 4 x the job slots)
#   --jobs N           jobs at once on each host (default: one per core)
#   --hosts FILE       hosts, one ssh login a line (parallel --sshloginfile;
#                      ":" is this machine); default: this machine only
#   --shared DIR       a folder every host sees at the same path: the parts
#                      are written there (default: a folder beside --out)
#   --transfer         no shared folder: each host gets the archive once
#                      (--basefile) and sends its parts back (--return)
#   --pak FILE         the archive (default: orla.pak)
#   --orvelle PATH     the program on every host (default: orvelle)
#   --keep             keep the parts after a good join
#   RENDER_OPTIONS     what `orvelle render` takes besides --video and
#                      --segment: --fps N[/M], --from/--to or --frames, --size,
#                      --quality, --ssaa, --scale
#
# Nothing given here is run through a shell twice: parallel quotes every word
# (-q) and the values never reach eval.
set -euo pipefail

die() { echo "parallel.sh: $*" >&2; exit 2; }

out="" segments="" jobs="" hosts="" shared="" transfer=0 pak="orla.pak" orvelle="orvelle" keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --out) out=${2-}; shift 2 || die "--out needs a file" ;;
    --segments) segments=${2-}; shift 2 || die "--segments needs a number" ;;
    --jobs) jobs=${2-}; shift 2 || die "--jobs needs a number" ;;
    --hosts) hosts=${2-}; shift 2 || die "--hosts needs a file" ;;
    --shared) shared=${2-}; shift 2 || die "--shared needs a folder" ;;
    --transfer) transfer=1; shift ;;
    --pak) pak=${2-}; shift 2 || die "--pak needs a file" ;;
    --orvelle) orvelle=${2-}; shift 2 || die "--orvelle needs a program" ;;
    --keep) keep=1; shift ;;
    --) shift; break ;;
    -h|--help) sed -n '2,/^set -e/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) die "unknown option \"$1\" (render options go after --)" ;;
  esac
done
[ -n "$out" ] || die "give --out FILE"
command -v parallel >/dev/null || die "GNU parallel is not installed"
case "$out" in *.mp4|*.mkv|*.webm) ;; *) die "--out must end in .mp4, .mkv or .webm" ;; esac
ext=".${out##*.}"
if [ -z "$jobs" ]; then jobs=$(nproc); fi
case "$jobs" in ''|*[!0-9]*|0) die "--jobs needs a number above 0" ;; esac
if [ -z "$segments" ]; then segments=$((jobs * 4)); fi
case "$segments" in ''|*[!0-9]*|0) die "--segments needs a number above 0" ;; esac
[ -z "$hosts" ] || [ -r "$hosts" ] || die "cannot read the host file $hosts"
[ "$transfer" = 0 ] || [ -z "$shared" ] || die "give --shared or --transfer, not both"
[ -e "$pak" ] || die "no archive at $pak"
# A program named by a path is found from any folder.
case "$orvelle" in */*) orvelle=$(cd "$(dirname -- "$orvelle")" && pwd)/$(basename -- "$orvelle") ;; esac

# The parts' folder: shared, or beside the joined file.
if [ -n "$shared" ]; then
  mkdir -p -- "$shared"
  parts=$(cd "$shared" && pwd)
else
  parts="$(cd "$(dirname -- "$out")" && pwd)/.$(basename -- "$out").parts"
fi
mkdir -p "$parts"

args=(parallel -q --jobs "$jobs" --halt now,fail=1 --line-buffer --tagstring "segment {}/$segments")
[ -z "$hosts" ] || args+=(--sshloginfile "$hosts")
if [ "$transfer" = 1 ]; then
  # Paths relative to the parts' folder travel as they are to each host's
  # home folder and back.
  pakName="show-$(basename -- "$pak")"
  ln -f -- "$pak" "$parts/$pakName" 2>/dev/null || cp -f -- "$pak" "$parts/$pakName"
  cd "$parts"
  args+=(--basefile "$pakName" --return "part-{}$ext" --cleanup)
  "${args[@]}" "$orvelle" render --pak "$pakName" --video "part-{}$ext" --segment "{}/$segments" "$@" \
    ::: $(seq 1 "$segments")
  rm -f -- "$pakName"
  cd - >/dev/null
else
  [ -n "$hosts" ] && [ -z "$shared" ] && die "hosts need --shared DIR (seen by all at one path) or --transfer"
  pakPath=$(cd "$(dirname -- "$pak")" && pwd)/$(basename -- "$pak")
  "${args[@]}" "$orvelle" render --pak "$pakPath" --video "$parts/part-{}$ext" --segment "{}/$segments" "$@" \
    ::: $(seq 1 "$segments")
fi

list=()
for i in $(seq 1 "$segments"); do list+=("$parts/part-$i$ext"); done
"$orvelle" join --pak "$pak" "$out" "${list[@]}"
if [ "$keep" = 0 ]; then
  rm -f -- "${list[@]}"
  rmdir -- "$parts" 2>/dev/null || true
fi

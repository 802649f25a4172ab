#!/usr/bin/env bash
# The figures of the engine's shape, over its floors (the folders below):
# mutable file-scope variables per folder (counted by file-state.sh), the
# mutable statics inside functions (which that count does not see), the
# largest source files, and the circles in the include graph between folders
# and between files, of which there should be none. Includes are read as
# text, whatever #if they stand under. Usage: scripts/figures.sh [largest]
set -euo pipefail
cd "$(dirname "$0")/.."
largest=${1:-12}
folders=(fixedgl platform archive output overlay assets timeline scenes workbench player commands app)

sources() {
  local folder
  for folder in "${folders[@]}"; do
    ls "$folder"/*.cpp "$folder"/*.h 2>/dev/null || true
  done
}

echo "== mutable file-scope variables per folder"
scripts/file-state.sh "${folders[@]}" | awk 'seen { print; total += $2 } /^$/ { seen = 1 } END { print "total " total }'

echo
echo "== mutable statics inside functions (not counted above)"
sources | xargs grep -nE '^[[:space:]]+static [^()]*(=|;)' |
  grep -vE 'static (const|constexpr|inline)[[:space:]]|static_assert' || echo "none"

echo
echo "== the $largest largest source files (lines)"
sources | xargs wc -l | grep -v ' total$' | sort -k1,1nr -k2 | head -n "$largest"

# Each quoted include of an engine file, as "from to".
edges=$(sources | xargs awk '/^[ \t]*#[ \t]*include[ \t]*"/ {
    target = $0; sub(/^[^"]*"/, "", target); sub(/".*/, "", target); print FILENAME, target }' |
  while read -r file target; do
    [ -f "$target" ] || target="${file%/*}/$target"
    if [ -f "$target" ]; then echo "$file $target"; fi
  done)

# Strongly connected components of a graph given as "from to" lines; prints
# each with more than one member, or with a self-loop, as one circle.
circles() {
  awk '
    function visit(v,    i, w) {
      index_of[v] = low[v] = ++counter; stack[++top] = v; on_stack[v] = 1;
      for (i = 1; i <= out_count[v]; ++i) {
        w = out[v, i];
        if (!(w in index_of)) { visit(w); if (low[w] < low[v]) low[v] = low[w]; }
        else if (on_stack[w] && index_of[w] < low[v]) low[v] = index_of[w];
      }
      if (low[v] == index_of[v]) {
        members = ""; size = 0;
        do { w = stack[top--]; on_stack[w] = 0; members = w " " members; ++size } while (w != v);
        if (size > 1 || (v SUBSEP v) in edge) { print "  circle: " members; ++found }
      }
    }
    $1 != "" && !(($1 SUBSEP $2) in edge) {
      edge[$1, $2] = 1; out[$1, ++out_count[$1]] = $2; node[$1] = 1; node[$2] = 1;
    }
    END {
      for (v in node) if (!(v in index_of)) visit(v);
      if (!found) print "  none";
    }'
}

echo
echo "== include circles between folders"
echo "$edges" | awk '{ split($1, a, "/"); split($2, b, "/"); if (a[1] != b[1]) print a[1], b[1] }' | circles

echo
echo "== include circles between files"
echo "$edges" | circles

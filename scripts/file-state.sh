#!/usr/bin/env bash
# Lists the variables each floor keeps at file or namespace scope that can
# change (what ctags calls variables, less those declared const or constexpr),
# then how many each floor has. Usage: scripts/file-state.sh [floor...]
set -euo pipefail
cd "$(dirname "$0")/.."
# Without ctags every count would read 0.
command -v ctags >/dev/null || { echo "file-state.sh: needs ctags (apt-get install universal-ctags)" >&2; exit 1; }
floors=("$@")
[ ${#floors[@]} -gt 0 ] || floors=(fixedgl platform archive output overlay assets timeline scenes workbench player commands app)
summary=""
for floor in "${floors[@]}"; do
  list=$(ctags -x --c++-kinds=v --language-force=C++ "$floor"/*.cpp "$floor"/*.h 2>/dev/null |
         awk '{ text = $0; sub(/^[^ ]+ +[^ ]+ +[^ ]+ +[^ ]+ +/, "", text);
                if (text !~ /(^|[^A-Za-z_])(const|constexpr)([^A-Za-z_]|$)/) print $4 ":" $3 ": " text }' |
         sort)
  count=$(printf '%s' "$list" | grep -c . || true)
  echo "== $floor: $count"
  [ -z "$list" ] || printf '%s\n' "$list"
  summary+="$floor $count"$'\n'
done
echo
printf '%s' "$summary"

#!/usr/bin/env bash
# Builds the Debian package dist/orvelle_VERSION_ARCH.deb from this tree (its
# files as they are now, committed or not) with debhelper, then checks it
# with lintian. The version is the project's own (CMakeLists.txt). Installs
# the packaging tools with apt-get when they are missing.
#   ./scripts/package.sh
#   sudo apt-get install ./dist/orvelle_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

tools=(debhelper dpkg-dev fakeroot lintian)
missing=()
for p in "${tools[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "installing: ${missing[*]}" >&2
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

version=$(sed -n 's/^project(orvelle VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "package.sh: no version in CMakeLists.txt" >&2; exit 1; }

# A clean copy of the sources with the debian/ folder at its top.
work=build-deb
src=$work/orvelle-$version
rm -rf "$work"
mkdir -p "$src" dist
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
  tar --null -T - -cf - | tar -xf - -C "$src"
cp -r packaging/debian "$src/debian"
# The changelog's date is the last commit's, so a rebuild gives the same package.
date=$(git log -1 --format=%cD 2>/dev/null || date -R)
cat >"$src/debian/changelog" <<CHANGELOG
orvelle ($version) unstable; urgency=medium

  * Release $version.

 -- Orvelle Developers <dev@orvelle.invalid>  $date
CHANGELOG

jobs=$(nproc)
if command -v ccache >/dev/null; then export CCACHE=ccache; fi
(cd "$src" && DEB_BUILD_OPTIONS="parallel=$jobs" dpkg-buildpackage -b -us -uc)

arch=$(dpkg --print-architecture)
deb=orvelle_${version}_${arch}.deb
rm -f dist/orvelle_*.deb
mv "$work/$deb" dist/
echo "built dist/$deb"
# Errors fail the script; warnings and notes are shown.
lintian --fail-on error "dist/$deb"

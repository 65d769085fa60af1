#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks what a desktop finds there: every file, the
# menu entry and the metainfo valid, the man pages rendering without warnings, and the installed
# programs running without a display.
# Usage: install_tree_test.sh BUILD_DIR LIBDIR
set -euo pipefail
build=$1
libdir=$2

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

expected=$(sort <<EOF_LIST
bin/orvane
bin/orvane-cli
$libdir/orvane/libsofttoken.so
$libdir/orvane/orvane-softtoken
share/applications/orvane.desktop
share/doc/orvane/changelog.Debian.gz
share/doc/orvane/copyright
share/icons/hicolor/128x128/apps/orvane.png
share/icons/hicolor/16x16/apps/orvane.png
share/icons/hicolor/256x256/apps/orvane.png
share/icons/hicolor/32x32/apps/orvane.png
share/icons/hicolor/48x48/apps/orvane.png
share/icons/hicolor/64x64/apps/orvane.png
share/icons/hicolor/scalable/apps/orvane.svg
share/man/man1/orvane-cli.1.gz
share/man/man1/orvane.1.gz
share/metainfo/org.example.orvane.metainfo.xml
EOF_LIST
)
found=$(cd "$prefix" && find . -type f -printf '%P\n' | sort)
if [ "$found" != "$expected" ]; then
  echo "the install tree differs from the expected one:" >&2
  diff <(echo "$expected") <(echo "$found") >&2 || true
  exit 1
fi

desktop-file-validate "$prefix/share/applications/orvane.desktop"
grep -qx 'MimeType=application/pkix-cert;application/x-x509-ca-cert;application/x-pem-file;' \
  "$prefix/share/applications/orvane.desktop"
appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/org.example.orvane.metainfo.xml" >/dev/null

for page in orvane orvane-cli; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then
    echo "$page(1) renders with warnings:" >&2
    echo "$warnings" >&2
    exit 1
  fi
done

# The installed programs: no display, no build tree.
version=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/orvane" --version)
[ "$version" = "$("$prefix/bin/orvane-cli" --version | sed 's/^orvane-cli/orvane/')" ]
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/orvane" --help | grep -q '^Usage: orvane'
export SOFTTOKEN_DIR="$prefix/softtoken-state"
mkdir -m 700 "$SOFTTOKEN_DIR"
printf '11111111\n22222222\n' |
  "$prefix/$libdir/orvane/orvane-softtoken" init --slot 0 --label "install check" --pin-stdin >/dev/null
"$prefix/bin/orvane-cli" tokens --token-library "$prefix/$libdir/orvane/libsofttoken.so" |
  grep -q $'\tinstall check\t'
# Without a library named, the installed program looks through p11-kit's modules only, never
# the build tree's software token.
if "$prefix/bin/orvane-cli" tokens 2>/dev/null | grep -q "$build/lib/libsofttoken.so"; then
  echo "install tree: the installed orvane-cli looks into the build tree" >&2
  exit 1
fi
echo "install tree: every file present, menu entry, metainfo and man pages valid"

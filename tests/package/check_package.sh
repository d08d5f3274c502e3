#!/bin/sh
# Makes the Debian package from a build folder's programs and checks it as a site
# would receive it: the files it holds, its dependencies and maintainer scripts,
# lintian, desktop-file-validate, appstreamcli, systemd-analyze, the man page's
# commands, and the programs unpacked into a scratch root.
#   check_package.sh BUILD_DIR
set -eu
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "FAIL: no project version in $build/CMakeCache.txt" >&2; exit 1; }

# The build folder's programs, stripped on the way (as scripts/package does from a build of its own).
if ! cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    echo "FAIL: cpack did not make the package" >&2
    exit 1
fi
deb="$work/out/quorvel_${version}_amd64.deb"
[ -f "$deb" ] || { ls "$work/out" >&2; echo "FAIL: no $deb" >&2; exit 1; }
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"

dpkg-deb --contents "$deb" | awk '{ print $6 }' >"$work/contents"
for file in \
    ./usr/bin/quorvel \
    ./usr/bin/quorvelctl \
    ./usr/share/applications/quorvel.desktop \
    ./usr/share/icons/hicolor/scalable/apps/quorvel.svg \
    ./usr/share/icons/hicolor/16x16/apps/quorvel.png \
    ./usr/share/icons/hicolor/48x48/apps/quorvel.png \
    ./usr/share/icons/hicolor/256x256/apps/quorvel.png \
    ./usr/share/metainfo/io.github.quorvel.Quorvel.metainfo.xml \
    ./usr/share/man/man1/quorvel.1.gz \
    ./usr/share/man/man1/quorvelctl.1.gz \
    ./lib/systemd/system/quorvel-relay.service \
    ./usr/share/doc/quorvel/copyright \
    ./usr/share/doc/quorvel/changelog.gz; do
    grep -qx "$file" "$work/contents" || fail "the package lacks $file"
done

# The libraries' packages come from dpkg-shlibdeps; the account's tool is named by hand.
depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
for needed in libqt6core6 libqt6widgets6 libqt6serialport6 libsystemd0 adduser; do
    echo "$depends" | grep -q "$needed" || fail "Depends lacks $needed"
done
[ "$(dpkg-deb --field "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
dpkg-deb --ctrl-tarfile "$deb" | tar -t >"$work/control"
for script in postinst prerm postrm; do
    grep -qx "./$script" "$work/control" || fail "the package lacks its $script"
done

# Errors fail; warnings are shown (the package made by scripts/package has none).
lintian --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1 || true
cat "$work/lintian"
if grep -q '^E:' "$work/lintian"; then
    fail "lintian reports errors"
fi

root="$work/root"
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/quorvel.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$root/usr/share/metainfo/io.github.quorvel.Quorvel.metainfo.xml" ||
    fail "appstreamcli validate"

# The unit in the scratch root, beside the system's own units that it refers to; its
# Documentation= is looked up in the package's man pages. Anything printed is a finding.
cp -Rn /lib/systemd/system/. "$root/lib/systemd/system/"
verify=$(MANPATH="$root/usr/share/man" systemd-analyze verify --root="$root" quorvel-relay.service 2>&1) ||
    fail "systemd-analyze verify failed"
if [ -n "$verify" ]; then
    echo "$verify"
    fail "systemd-analyze verify reports findings"
fi

# The programs as installed, without a display.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/quorvelctl" --version 2>&1) || fail "quorvelctl --version failed"
[ "$out" = "quorvelctl $version" ] || fail "quorvelctl --version printed \"$out\""
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/quorvel" --version 2>&1) ||
    fail "quorvel --version failed"
[ "$out" = "quorvel $version" ] || fail "quorvel --version printed \"$out\""

# Every command of quorvelctl has its section in the man page.
"$root/usr/bin/quorvelctl" --help | awk '/^Commands:/ { on = 1; next } on && /^$/ { exit } on { print $1 }' \
    >"$work/commands"
[ -s "$work/commands" ] || fail "quorvelctl --help lists no commands"
zcat "$root/usr/share/man/man1/quorvelctl.1.gz" | sed 's/\\//g' | sed -n 's/^\.SS \([a-z-]*\).*/\1/p' >"$work/sections"
while read -r command; do
    grep -qx "$command" "$work/sections" || fail "the man page quorvelctl(1) lacks the command $command"
done <"$work/commands"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "package checks passed"

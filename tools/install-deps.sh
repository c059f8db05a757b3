#!/bin/sh
# Installs the Debian packages that building and testing Velmora need, and
# only those that are missing. Safe to run again; prints what it does.
#
# Required packages stop the build when missing. Optional ones only make it
# faster (Ninja as the build tool, ccache as a compiler cache, lld as the
# linker) or make the optimised programs faster (mimalloc as their
# allocator): as root they are installed too; otherwise a missing one is a note.
set -eu

# desktop-file-utils and shared-mime-info: the install test validates the
# desktop entry and builds the file-type database from our types. Qt Network
# and openssl: the update check and its test's local HTTPS server.
# qt6-image-formats-plugins: TIFF export and drags; poppler-utils and
# ghostscript: the export tests read the PDF and EPS files back. zlib1g-dev:
# the graph's PNG export compresses with zlib, and thumbnails keep texts compressed.
REQUIRED="g++ make cmake libgtest-dev libgmock-dev googletest libbenchmark-dev qt6-base-dev libqt6network6 openssl
    fonts-dejavu-core desktop-file-utils shared-mime-info qt6-image-formats-plugins poppler-utils ghostscript
    zlib1g-dev"
OPTIONAL="ninja-build ccache lld libmimalloc-dev"

if ! command -v dpkg-query >/dev/null 2>&1; then
    echo "install-deps: not a Debian system; make sure these are installed:" >&2
    echo "  required: $REQUIRED" >&2
    echo "  optional: $OPTIONAL" >&2
    exit 0
fi

missing_of() {
    out=""
    for p in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            out="$out $p"
        fi
    done
    echo "$out"
}

# shellcheck disable=SC2086
missing_required=$(missing_of $REQUIRED)
# shellcheck disable=SC2086
missing_optional=$(missing_of $OPTIONAL)

if [ -z "$missing_required" ] && [ -z "$missing_optional" ]; then
    echo "install-deps: all build packages present"
    exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    if [ -z "$missing_required" ]; then
        echo "install-deps: all required packages present."
        echo "install-deps: note: optional tools missing (the build works without them," \
            "only slower):$missing_optional"
        echo "install-deps: to install them: sudo apt-get install$missing_optional"
        exit 0
    fi
    if ! command -v sudo >/dev/null 2>&1; then
        echo "install-deps: these required packages are missing and this user cannot install them" \
            "(not root, no sudo):" >&2
        echo "  apt-get install$missing_required" >&2
        [ -z "$missing_optional" ] || echo "  optional, for faster builds:$missing_optional" >&2
        exit 1
    fi
    SUDO="sudo"
    # Through sudo only what is required; optional tools stay a note.
    if [ -n "$missing_optional" ]; then
        echo "install-deps: note: optional tools missing:$missing_optional" \
            "(sudo apt-get install$missing_optional)"
        missing_optional=""
    fi
fi

export DEBIAN_FRONTEND=noninteractive
echo "install-deps: installing:$missing_required$missing_optional"
if ! $SUDO apt-get update -q; then
    [ -z "$missing_required" ] || exit 1
    echo "install-deps: note: package lists could not be updated; optional tools left out"
    exit 0
fi
if [ -n "$missing_required" ]; then
    # shellcheck disable=SC2086
    $SUDO apt-get install -y -q --no-install-recommends $missing_required
fi
if [ -n "$missing_optional" ]; then
    # shellcheck disable=SC2086
    $SUDO apt-get install -y -q --no-install-recommends $missing_optional ||
        echo "install-deps: note: optional tools not installed:$missing_optional"
fi
echo "install-deps: done"

#!/usr/bin/env bash
# Takes the figures of the help documents from the real application under a
# virtual display, into docs/help/images, and writes the PDFs again:
#
#   GUI_SHOT=/path/to/gui-shot tools/help-figures.sh BUILD-FOLDER
#
# BUILD-FOLDER holds an optimised build with the targets velmora,
# velmora-refinement-session and velmora-help-documents.  GUI_SHOT is the
# screenshot runner (gui-shot OUTDIR [--size WxH] [--wait S] -- PROGRAM ARGS),
# which saves one picture per top-level window as NN-<title>.png.
set -euo pipefail
build=${1:?usage: tools/help-figures.sh BUILD-FOLDER}
shot=${GUI_SHOT:?set GUI_SHOT to the screenshot runner}
here=$(cd "$(dirname "$0")/.." && pwd)
examples="$here/resources/Gallery/01 Examples"
images="$here/docs/help/images"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$images"

# The window's picture among the runner's shots, by the start of its title.
take() { # folder title-start target
    local found
    found=$(find "$1" -maxdepth 1 -name "00-$2*.png" | head -n 1)
    [ -n "$found" ] || { echo "no window \"$2\" in $1" >&2; exit 1; }
    convert "$found" -strip "$images/$3"
}

# The document window with two crystal patterns and the inspector.
"$shot" "$work/window" --wait 8 -- "$build/velmora" "$examples/01 Titanium dioxide polymorphs.vmrx"
take "$work/window" "01_Titanium" document-window.png

# A refinement of the corundum example: the window, then its trajectory.
"$shot" "$work/refinement" --size 2000x1000 --wait 30 -- \
    "$build/velmora-refinement-session" "$examples/07 Corundum refinement.vmrx"
take "$work/refinement" "07_Corundum_refinement______" refinement-window.png
take "$work/refinement" "07_Corundum_refinement_____Refinement_Trajectory" refinement-trajectory.png

"$build/velmora-help-documents" "$here/docs/help" "$here/resources/Help"

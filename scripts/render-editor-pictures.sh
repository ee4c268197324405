#!/usr/bin/env bash
# Renders the README's pictures of the editor, one per tab, into docs/editor-<tab>.png: builds
# EditorSnapshotTool (tests/editor) and runs it. Run it again whenever the editor changes.
#   scripts/render-editor-pictures.sh [build folder, default build]
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build}"
if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSAVO_BUILD_TESTS=ON
fi
cmake --build "$build" -j8 --target EditorSnapshotTool

# The plug-in opens its per-user settings file: give it a throw-away HOME. Painting needs no X
# server, so keep JUCE away from any that happens to run.
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
mkdir -p docs
HOME="$home" DISPLAY=":65535" "$build/tests/EditorSnapshotTool" docs

#!/usr/bin/env bash
# Fresh machine to working plug-in: installs the packages, builds Release, and installs
# TessavoHost.vst3 (with TessavoHostScanner inside it) into ~/.vst3.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSAVO_BUILD_TESTS=OFF
cmake --build build-release -j"$(nproc)"

bundle=build-release/plugin/TessavoHost_artefacts/Release/VST3/TessavoHost.vst3
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/TessavoHost.vst3"
cp -r "$bundle" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/TessavoHost.vst3"

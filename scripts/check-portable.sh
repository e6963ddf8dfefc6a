#!/usr/bin/env bash
# Compiles the portable part (the platform core, the graphics, the acts and the remix core)
# with Debian's emscripten (clang 14, libc++ 13, no zlib) into build-wasm/, so that nothing in
# it comes to rely on a newer library or on a native one.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${WASM_BUILD_DIR:-build-wasm}
command -v emcmake >/dev/null || { echo "check-portable: emscripten is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
# Debian's emcc finds its JavaScript dependencies (acorn) only through NODE_PATH.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
emcmake cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DINTRO_PORTABLE_ONLY=ON -DCMAKE_CXX_FLAGS=-Werror >/dev/null
cmake --build "$build"

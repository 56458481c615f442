#!/bin/sh
# Configures and builds everything into build/.
set -e
cd "$(dirname "$0")/.."
# Configure output stays visible: its warnings matter, and a missing package that the
# tests need stops the configuration with a message.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"

#!/usr/bin/env bash
# Set up a fresh Debian machine, build Velmora and start it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
exec "$VELMORA_ROOT/build/velmora"

#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Velmora developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Set up a fresh Debian machine with what building and running need, build
# Velmora and start it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
velmora_install_missing "${VELMORA_PACKAGES[@]}"
velmora_build_release
exec "$VELMORA_ROOT/build/velmora"

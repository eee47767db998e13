#!/usr/bin/env bash
# Draws the loading-screen logo (resource 104): a harbour-blue band with a warm horizon line.
set -euo pipefail
cd "$(dirname "$0")"
convert -size 640x240 gradient:'#0b2a49-#2e5e93' \
  -fill '#eb664d' -draw 'rectangle 0,150 640,156' \
  -fill '#f2d9a6' -draw 'circle 320,150 320,110' \
  -quality 90 Logo.jpg

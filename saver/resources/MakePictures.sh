#!/bin/sh
# Draws the module's own pictures with ImageMagick: the 152x112 preview of the seaside city shown
# in the desktop's preview area, and the 32x32 dialog icon. Run it again after changing a drawing;
# the outputs are committed so the build does not need ImageMagick.
set -eu
cd "$(dirname "$0")"

# Dusk sky over a harbour: sea, quay, houses with lit windows, a clock tower, a lighthouse and a boat.
convert -size 152x112 gradient:'#26356b-#f0a35e' \
  -fill '#fbe7a1' -draw 'circle 118,40 118,31' \
  -fill '#1f4f7a' -draw 'rectangle 0,78 151,111' \
  -fill '#2d6a96' -draw 'line 0,86 151,86' -draw 'line 0,95 151,95' -draw 'line 0,104 151,104' \
  -fill '#6b5a4a' -draw 'rectangle 0,72 151,78' \
  -fill '#8c3b2f' -draw 'rectangle 6,48 24,72' -fill '#5a2a22' -draw 'polygon 4,48 15,38 26,48' \
  -fill '#c9b38d' -draw 'rectangle 27,42 45,72' -fill '#6d4a33' -draw 'polygon 25,42 36,32 47,42' \
  -fill '#7f8e99' -draw 'rectangle 48,22 60,72' -fill '#48525b' -draw 'polygon 46,22 54,8 62,22' \
  -fill '#f2efe6' -draw 'circle 54,30 54,34' -stroke '#222222' -draw 'line 54,30 54,27' -draw 'line 54,30 56,31' -stroke none \
  -fill '#b5654a' -draw 'rectangle 63,52 83,72' -fill '#6e3a2b' -draw 'polygon 61,52 73,43 85,52' \
  -fill '#d8cfa8' -draw 'rectangle 86,46 102,72' -fill '#7a5b3c' -draw 'polygon 84,46 94,37 104,46' \
  -fill '#9aa0a6' -draw 'rectangle 105,56 123,72' \
  -fill '#eeeeee' -draw 'rectangle 134,44 141,72' -fill '#c8302b' -draw 'rectangle 134,52 141,56' -draw 'rectangle 134,62 141,66' \
  -fill '#fff3a0' -draw 'rectangle 133,40 142,44' \
  -fill '#ffd86b' \
  -draw 'rectangle 9,52 12,56' -draw 'rectangle 17,52 20,56' -draw 'rectangle 9,61 12,65' -draw 'rectangle 17,61 20,65' \
  -draw 'rectangle 30,46 33,50' -draw 'rectangle 38,46 41,50' -draw 'rectangle 30,56 33,60' -draw 'rectangle 38,56 41,60' \
  -draw 'rectangle 51,40 53,45' -draw 'rectangle 56,48 58,53' -draw 'rectangle 51,58 53,63' \
  -draw 'rectangle 66,56 69,60' -draw 'rectangle 76,56 79,60' -draw 'rectangle 66,64 69,68' \
  -draw 'rectangle 89,50 92,54' -draw 'rectangle 96,50 99,54' -draw 'rectangle 89,60 92,64' \
  -draw 'rectangle 108,60 111,64' -draw 'rectangle 116,60 119,64' \
  -fill '#f4f1ea' -draw 'polygon 60,90 92,90 86,97 66,97' -fill '#d04a3a' -draw 'rectangle 70,84 80,90' \
  -strip -interlace none -sampling-factor 2x2 -quality 90 Preview.jpg

convert Preview.jpg -crop 64x64+20+8 +repage -resize 32x32 -strip Icon.png

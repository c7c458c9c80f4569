#!/usr/bin/env bash
# Draws the maker's three logo pictures with ImageMagick and DejaVu fonts, so they can be
# remade after a change of colours or wording. The output is committed; the build does not
# run this. Sizes are fixed: the About box and the player windows scale from them.
set -euo pipefail

out=${1:-"$(cd "$(dirname "$0")/.." && pwd)/src/ui/res/logo"}
mkdir -p "$out/img"
# Debian's own binary: an older ImageMagick stand-in may come first on PATH.
IM=${IM:-/usr/bin/convert}
[ -x "$IM" ] || IM=convert

navy='#1B3A6B'
teal='#18A0B4'
bold=DejaVu-Sans-Bold
book=DejaVu-Sans

# The emblem: a lens seen from the front, two rings and a glint, drawn at (cx, cy) radius r.
emblem() {
  local cx=$1 cy=$2 r=$3 ring=$4 inner=$5
  local r2=$((r * 62 / 100)) r3=$((r * 30 / 100)) g=$((r * 14 / 100))
  echo "-fill $ring -draw \"circle $cx,$cy $((cx + r)),$cy\"" \
       "-fill $inner -draw \"circle $cx,$cy $((cx + r2)),$cy\"" \
       "-fill $ring -draw \"circle $cx,$cy $((cx + r3)),$cy\"" \
       "-fill white -draw \"circle $((cx - r3 / 2)),$((cy - r3 / 2)) $((cx - r3 / 2 + g)),$((cy - r3 / 2))\""
}

# Wordmark for the About box: 1624 x 303, JPEG.
eval "$IM" -size 1624x303 xc:white \
  "$(emblem 180 150 118 "'$navy'" "'$teal'")" \
  -font $bold -pointsize 200 -fill "'$navy'" -annotate +350+222 TARNWICK \
  -font $book -pointsize 56 -annotate +1562+100 "'®'" \
  -fill "'$teal'" -draw "'rectangle 355,252 1548,262'" \
  -strip -quality 82 -sampling-factor 4:2:0 \
  "'$out/img/TARNWICK_logo (R)_OL.jpg'"

# Contact strip for the bottom of the About box: 504 x 80, PNG.
"$IM" -size 504x80 xc:white \
  -fill "$navy" -draw "rectangle 0,0 5,79" \
  -font $bold -pointsize 20 -annotate +20+30 "TARNWICK Imaging" \
  -font $book -pointsize 14 -fill '#3A3A3A' \
  -annotate +20+52 "Support line: +44 20 7946 0321" \
  -annotate +20+70 "support@tarnwick.example" \
  -fill "$teal" -font $book -pointsize 13 -annotate +330+70 "PTZ cameras & control" \
  -strip -colors 32 -define png:compression-level=9 \
  "PNG8:$out/img/TARNWICK_contact info - OL.png"

# Wordmark with tagline, shown by a video window until its first frame: 500 x 300, PNG.
eval "$IM" -size 500x300 xc:"'#1C2430'" \
  "$(emblem 250 92 56 "'#E8EEF6'" "'$teal'")" \
  -font $bold -pointsize 58 -fill "'#E8EEF6'" -gravity north -annotate +0+160 TARNWICK \
  -gravity northwest -font $book -pointsize 18 -annotate +430+164 "'®'" \
  -gravity north -font $book -pointsize 20 -fill "'$teal'" -annotate +0+240 "'Every angle, under control™'" \
  -strip -colors 64 -define png:compression-level=9 \
  "'PNG8:$out/TARNWICK_logo_tagline (R)(TM).png'"

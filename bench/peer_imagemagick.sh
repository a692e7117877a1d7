#!/bin/sh
# A DG2 to BMP batch conversion with ImageMagick 6, one `convert` per file, as a user of it would
# write one.
#
#   peer_imagemagick.sh INDIR OUTDIR
#
# The picture is read as raw 16-bit big-endian grey words (or 8-bit indices) behind the header;
# each channel is masked out of the word, shifted down and scaled to v x 255 / 31 rounded down:
# the Q16 quantum holds integers, so (255 v - 15) / 31 rounded to nearest is that value, and x 257
# makes it an exact 8-bit level. A palettized picture looks its indices up in the 256 x 1 image of
# its converted palette. A raw read of a file longer than the picture needs [0].
set -eu
indir=$1
outdir=$2
CONVERT=${CONVERT:-/usr/bin/convert}
export MAGICK_THREAD_LIMIT=1

scale="-evaluate Multiply 255 -evaluate Subtract 15 -evaluate Divide 31 -evaluate Multiply 257"
red="-evaluate And 31 $scale"
green="-evaluate And 992 -evaluate RightShift 5 $scale"
blue="-evaluate And 31744 -evaluate RightShift 10 $scale"

for f in "$indir"/*.dg2; do
    # shellcheck disable=SC2046
    set -- $(od -An -tu1 -N6 "$f")
    width=$(($3 * 256 + $4))
    height=$(($5 * 256 + $6))
    name=$(basename "$f" .dg2)
    out="BMP3:$outdir/$name.bmp"
    case "$1 $2 $name" in
    "68 67 b00" | "68 67 b02" | "68 67 b10" | "68 67 b36")
        # Split-row pictures: each stored row holds columns 192 to 511 first.
        # shellcheck disable=SC2086
        "$CONVERT" -size "${width}x${height}+6" -depth 16 -endian MSB "gray:$f[0]" \
            \( -clone 0 -crop "192x${height}+320+0" \) \( -clone 0 -crop "320x${height}+0+0" \) \
            -delete 0 +repage +append -set colorspace sRGB \
            \( -clone 0 $red \) \( -clone 0 $green \) \( -clone 0 $blue \) -delete 0 \
            -combine -depth 8 -type TrueColor -compress None "$out"
        ;;
    "68 67 "*)
        # shellcheck disable=SC2086
        "$CONVERT" -size "${width}x${height}+6" -depth 16 -endian MSB "gray:$f[0]" \
            -set colorspace sRGB \
            \( -clone 0 $red \) \( -clone 0 $green \) \( -clone 0 $blue \) -delete 0 \
            -combine -depth 8 -type TrueColor -compress None "$out"
        ;;
    "80 80 "*)
        # shellcheck disable=SC2086
        "$CONVERT" -size "${width}x${height}+518" -depth 8 "gray:$f[0]" -set colorspace sRGB \
            \( -size 256x1+6 -depth 16 -endian MSB "gray:$f[0]" -set colorspace sRGB \
            \( -clone 0 $red \) \( -clone 0 $green \) \( -clone 0 $blue \) -delete 0 \
            -combine \) -interpolate Integer -clut -depth 8 -type Palette -compress None "$out"
        ;;
    esac
done

#!/bin/bash
# dg2 convert side by side with the I/O floor and a Pillow PNG peer at the same zlib level, in one
# hyperfine run: BMP and PNG on one job and on all cores, PNG on 2, 4 and 8 jobs for the scaling;
# then the BMP runs and the floors once more in alternating rounds, the PNG sizes, and the peak
# memory for the corpus and for 10 and many small files.
#
#   bench/dg2.sh BUILD_DIR [full|tiny]
#
# BUILD_DIR holds build/dg2 and the bench targets mkcorpus and iofloor. The work goes to
# BUILD_DIR/bench-work-dg2. No figure is judged here: the run prints them beside their goals.
set -euo pipefail

build=$(cd "${1:?usage: bench/dg2.sh BUILD_DIR [full|tiny]}" && pwd)
scale=${2:-full}
here=$(cd "$(dirname "$0")" && pwd)
work=$build/bench-work-dg2
dg2=$build/dg2
mkcorpus=$build/bench/mkcorpus
iofloor=$build/bench/iofloor
python=/usr/bin/python3
cores=$(nproc)
level=6

case $scale in
full) runs=(--warmup 1 --min-runs 5 --max-runs 20); many=10000; rounds=40 ;;
tiny) runs=(--runs 1); many=200; rounds=1 ;;
*) echo "bench/dg2.sh: unknown scale $scale (full or tiny)" >&2; exit 2 ;;
esac
for tool in "$dg2" "$mkcorpus" "$iofloor"; do
    [ -x "$tool" ] || { echo "bench/dg2.sh: $tool is not built" >&2; exit 1; }
done

rm -rf "$work"
mkdir -p "$work/corpus" "$work/out"
"$mkcorpus" "$work/corpus" "$scale" >/dev/null
corpus=$work/corpus
out=$work/out
# The corpus dealt out over one directory per core (hard links), for the floor on all cores.
parts=$work/parts
i=0
for file in "$corpus"/*.dg2; do
    mkdir -p "$parts/$((i % cores))"
    ln "$file" "$parts/$((i % cores))/"
    i=$((i + 1))
done
names=(floor floor-atomic floor-atomic-jall bmp-j1 bmp-jall png-j1 png-jall pillow-png png-j2 png-j4
       png-j8)
clean="rm -rf $out && mkdir -p $(printf "$out/%s " "${names[@]}") && sync"
declare -A cmd=(
    [floor]="$iofloor $corpus $out/floor"
    [floor-atomic]="$iofloor --atomic $corpus $out/floor-atomic"
    [floor-atomic-jall]="for part in $parts/*; do $iofloor --atomic \$part $out/floor-atomic-jall & done; wait"
    [bmp-j1]="$dg2 convert -q --format bmp -j 1 -o $out/bmp-j1 $corpus"
    [bmp-jall]="$dg2 convert -q --format bmp -o $out/bmp-jall $corpus"
    [png-j1]="$dg2 convert -q --level $level -j 1 -o $out/png-j1 $corpus"
    [png-jall]="$dg2 convert -q --level $level -o $out/png-jall $corpus"
    [pillow-png]="$python $here/dg2_peer_pillow_png.py $level $corpus $out/pillow-png"
    [png-j2]="$dg2 convert -q --level $level -j 2 -o $out/png-j2 $corpus"
    [png-j4]="$dg2 convert -q --level $level -j 4 -o $out/png-j4 $corpus"
    [png-j8]="$dg2 convert -q --level $level -j 8 -o $out/png-j8 $corpus"
)

echo "== dg2: the Pillow peer's PNG pixels against dg2's"
sh -c "$clean"
sh -c "${cmd[png-j1]}"
sh -c "${cmd[pillow-png]}"
"$python" - "$out/png-j1" "$out/pillow-png" <<'PY'
import os, sys
from PIL import Image
a, b = sys.argv[1], sys.argv[2]
names = sorted(os.listdir(a))
assert names == sorted(os.listdir(b)), "the two converters wrote different files"
for name in names:
    with Image.open(os.path.join(a, name)) as x, Image.open(os.path.join(b, name)) as y:
        assert x.size == y.size and x.convert("RGB").tobytes() == y.convert("RGB").tobytes(), name
print(f"{len(names)} files: the same pixels")
PY

dg2_bytes=$(cat "$out"/png-j1/*.png | wc -c)
pillow_bytes=$(cat "$out"/pillow-png/*.png | wc -c)
in_bytes=$(cat "$corpus"/*.dg2 | wc -c)
files=$(ls "$corpus" | wc -l)

echo "== dg2: side by side ($cores cores)"
args=()
for name in "${names[@]}"; do
    args+=(-n "$name" "${cmd[$name]}")
done
hyperfine "${runs[@]}" --prepare "$clean" --export-json "$work/dg2.json" "${args[@]}"
"$python" - "$work/dg2.json" "$cores" "$files" "$in_bytes" "$dg2_bytes" "$pillow_bytes" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
cores, files, inb, dg2b, pilb = (int(v) for v in sys.argv[2:7])
m = {k: v["mean"] for k, v in r.items()}
print(f"\ncorpus: {files} files, {inb / 1e6:.1f} MB; PNG out: dg2 {dg2b / 1e6:.2f} MB, "
      f"Pillow {pilb / 1e6:.2f} MB (dg2 / Pillow {dg2b / pilb:.3f})")
print(f"{'command':<18} {'runs':>4} {'mean s':>9} {'median s':>9} {'x floor':>8}")
for k, v in r.items():
    print(f"{k:<18} {len(v['times']):>4} {v['mean']:>9.4f} {v['median']:>9.4f} "
          f"{v['mean'] / m['floor']:>8.2f}")
print("goals (means):")
print(f"  BMP, all cores / floor: {m['bmp-jall'] / m['floor']:.2f} (goal <= 0.5); the floor with "
      f"atomic output as {cores} processes on a share each: {m['floor-atomic-jall'] / m['floor']:.2f}")
print(f"  BMP, -j 1 / floor:      {m['bmp-j1'] / m['floor']:.2f} (goal <= 1.3); "
      f"the floor with atomic output: {m['floor-atomic'] / m['floor']:.2f}")
print(f"  PNG, -j 1 / Pillow:     {m['png-j1'] / m['pillow-png']:.2f} (goal <= 1), "
      f"sizes dg2 / Pillow {dg2b / pilb:.3f} (goal <= 1)")
for j in (2, 4, 8):
    if j <= cores:
        s = m["png-j1"] / m[f"png-j{j}"]
        print(f"  PNG speed-up, -j {j}:    {s:.2f} x (goal >= {0.6 * j:.1f})")
print(f"  PNG speed-up, all {cores}:  {m['png-j1'] / m['png-jall']:.2f} x")
PY

echo "== dg2: BMP and the floors alternated, rounds: $rounds (a drift in the load hits all)"
"$python" "$here/alternate.py" "$rounds" "$clean" floor "${cmd[floor]}" \
    floor-atomic "${cmd[floor-atomic]}" floor-atomic-jall "${cmd[floor-atomic-jall]}" \
    bmp-j1 "${cmd[bmp-j1]}" bmp-jall "${cmd[bmp-jall]}"

echo "== dg2: peak memory (maximum resident set size), all cores"
peak() {
    "$python" "$here/peak.py" "$@"
}
for n in 10 "$many"; do
    mkdir -p "$work/small$n"
    "$mkcorpus" "$work/small$n" small "$n" >/dev/null
done
for fmt in png bmp; do
    rm -rf "$out" && mkdir -p "$out"
    echo "$fmt, corpus ($scale):   $(peak "$dg2" convert -q --format $fmt -o "$out/c" "$corpus")"
    echo "$fmt, 10 small files:    $(peak "$dg2" convert -q --format $fmt -o "$out/s10" "$work/small10")"
    echo "$fmt, $many small files: $(peak "$dg2" convert -q --format $fmt -o "$out/s$many" "$work/small$many")"
done

# Junk headers: the trial's random-byte files converted, 6-byte files thumbnailed.
"$python" "$here/junk/run.py" "$build" "$scale"

#!/bin/bash
# The side-by-side run: dgpeek -c, the I/O floor and the two peer converters on one corpus, in one
# hyperfine run, with the ratios; the floor, the copy floor (the floor plus the row copies of
# dgpeek's flows, no conversion) and dgpeek once more in alternation; then the cost per file of
# long batches, the peak memory, and the micro-benchmarks.
#
#   bench/run.sh BUILD_DIR [full|tiny]
#
# BUILD_DIR holds build/dgpeek and the bench targets (mkcorpus, iofloor, copyfloor,
# dgpeek_micro_benchmarks).
# The corpus and the outputs go to BUILD_DIR/bench-work. "tiny" runs everything once on a few files,
# as a smoke check. No figure is judged here: the run prints them.
set -euo pipefail

build=$(cd "${1:?usage: bench/run.sh BUILD_DIR [full|tiny]}" && pwd)
scale=${2:-full}
here=$(cd "$(dirname "$0")" && pwd)
work=$build/bench-work
dgpeek=$build/dgpeek
mkcorpus=$build/bench/mkcorpus
iofloor=$build/bench/iofloor
copyfloor=$build/bench/copyfloor
micro=$build/bench/dgpeek_micro_benchmarks
python=/usr/bin/python3

case $scale in
full)
    runs=(--warmup 1 --min-runs 3 --max-runs 30)
    rounds=30
    small=(100 10000)
    micro_args=()
    ;;
tiny)
    runs=(--runs 1)
    rounds=1
    small=(10 200)
    micro_args=(--benchmark_min_time=0.01)
    ;;
*)
    echo "bench/run.sh: unknown scale $scale (full or tiny)" >&2
    exit 2
    ;;
esac

for tool in "$dgpeek" "$mkcorpus" "$iofloor" "$copyfloor"; do
    [ -x "$tool" ] || { echo "bench/run.sh: $tool is not built" >&2; exit 1; }
done

rm -rf "$work"
mkdir -p "$work/corpus" "$work/out"
"$mkcorpus" "$work/corpus" "$scale"
outs="$work/out/floor $work/out/copies $work/out/dgpeek $work/out/pillow $work/out/magick"
clean="rm -rf $outs && mkdir -p $outs && sync"

floor_cmd="$iofloor $work/corpus $work/out/floor"
copies_cmd="$copyfloor $work/corpus $work/out/copies"
dgpeek_cmd="$dgpeek -c '$work/corpus/*.dg2' $work/out/dgpeek"
pillow_cmd="$python $here/peer_pillow.py $work/corpus $work/out/pillow"
magick_cmd="$here/peer_imagemagick.sh $work/corpus $work/out/magick"

echo "== Pixels: each peer against dgpeek"
sh -c "$clean"
sh -c "$dgpeek_cmd" >/dev/null
sh -c "$pillow_cmd"
sh -c "$magick_cmd"
"$python" "$here/check_pixels.py" "$work/out/dgpeek" "$work/out/pillow" "$work/out/magick"
in_bytes=$(cat "$work"/corpus/*.dg2 | wc -c)
out_bytes=$(cat "$work"/out/dgpeek/*.bmp | wc -c)
files=$(ls "$work/corpus" | wc -l)

echo "== Side by side"
hyperfine "${runs[@]}" --prepare "$clean" --export-json "$work/side-by-side.json" \
    -n floor "$floor_cmd" -n dgpeek "$dgpeek_cmd" -n pillow "$pillow_cmd" -n imagemagick "$magick_cmd"
"$python" - "$work/side-by-side.json" "$files" "$in_bytes" "$out_bytes" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
print(f"\ncorpus: {sys.argv[2]} files, {int(sys.argv[3]) / 1e6:.1f} MB in, "
      f"{int(sys.argv[4]) / 1e6:.1f} MB of BMP out")
floor = results["floor"]
print(f"{'converter':<12} {'runs':>4} {'mean s':>9} {'median s':>9} {'x floor (mean)':>15} "
      f"{'x floor (median)':>17}")
for name in ("floor", "dgpeek", "pillow", "imagemagick"):
    r = results[name]
    print(f"{name:<12} {len(r['times']):>4} {r['mean']:>9.4f} {r['median']:>9.4f} "
          f"{r['mean'] / floor['mean']:>15.2f} {r['median'] / floor['median']:>17.2f}")
d = results["dgpeek"]
for name in ("pillow", "imagemagick"):
    print(f"dgpeek is {results[name]['mean'] / d['mean']:.1f} x faster than {name} (means)")
PY

echo "== The floor, the copy floor and dgpeek alternated, rounds: $rounds (a drift in the load hits all)"
"$python" "$here/alternate.py" "$rounds" "$clean" floor "$floor_cmd" copies "$copies_cmd" \
    dgpeek "$dgpeek_cmd"

echo "== Cost per file of long batches (32 x 32 direct-colour files)"
for n in "${small[@]}"; do
    mkdir -p "$work/small$n/in"
    "$mkcorpus" "$work/small$n/in" small "$n"
done
hyperfine "${runs[@]}" --prepare "rm -rf $work/small*/out && mkdir $work/small${small[0]}/out $work/small${small[1]}/out && sync" \
    --export-json "$work/scale.json" \
    -n "${small[0]} files" "$dgpeek -c '$work/small${small[0]}/in/*.dg2' $work/small${small[0]}/out" \
    -n "${small[1]} files" "$dgpeek -c '$work/small${small[1]}/in/*.dg2' $work/small${small[1]}/out"
"$python" - "$work/scale.json" "${small[@]}" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
a, b = int(sys.argv[2]), int(sys.argv[3])
pa, pb = r[0]["mean"] / a, r[1]["mean"] / b
print(f"\nper file: {pa * 1e3:.3f} ms in a batch of {a}, {pb * 1e3:.3f} ms in a batch of {b}: "
      f"{pb / pa:.2f} x")
PY

echo "== Peak memory (maximum resident set size)"
peak() {
    "$python" "$here/peak.py" "$@"
}
mkdir -p "$work/ten/in" "$work/ten/out"
"$mkcorpus" "$work/ten/in" small 10 >/dev/null
sh -c "$clean"
echo "corpus ($scale):     $(peak "$dgpeek" -c "$work/corpus/*.dg2" "$work/out/dgpeek")"
echo "10 small files:      $(peak "$dgpeek" -c "$work/ten/in/*.dg2" "$work/ten/out")"
rm -rf "$work/small${small[1]}/out" && mkdir "$work/small${small[1]}/out"
echo "${small[1]} small files: $(peak "$dgpeek" -c "$work/small${small[1]}/in/*.dg2" "$work/small${small[1]}/out")"

echo "== Micro-benchmarks"
if [ -x "$micro" ]; then
    "$micro" "${micro_args[@]}"
else
    echo "bench/run.sh: $micro is not built (Google Benchmark missing)" >&2
    exit 1
fi

# The dg2 command against the same floor and a Pillow PNG peer.
"$here/dg2.sh" "$build" "$scale"

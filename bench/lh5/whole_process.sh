#!/usr/bin/env bash
# Whole-process figures of qza against the peers on bench_lh5's corpora, side by side in one
# run: the median of several runs of each, in wall time and user CPU, with the peak resident
# memory. At the end, the table of targets with the figures measured.
#   qza x of 10,000 small members   against bsdtar -xf of the same files in a jlha archive
#   qza c of one 1 GB member        peak resident memory
#   qza c on every corpus           against jlha a0o5q: size, and speed on every processor and
#                                   on one (both pinned with taskset -c 0)
#   qza t on every corpus (x 8)     against libdeflate-gunzip -t on its gzip (level 6)
#   the decoder in process          symbols per second against libdeflate's (bench_lh5)
#   a pager's one-row scroll        bytes written against a repaint's (bench_renderer)
#
#   bench/lh5/whole_process.sh BUILD_DIR [RUNS]
set -euo pipefail
build=$(cd "${1:?usage: whole_process.sh BUILD_DIR [RUNS]}" && pwd)
runs=${2:-5}
qza=$build/bin/qza
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bin/bench_lh5" --write-corpora "$work/corpora"
cd "$work"

# Runs the command `runs` times and prints "WALL USER RSS": the median wall and user seconds
# and the largest peak resident set in MB. A command named with {} gets the run's number there.
measure() {
  local walls=() users=() rss=0
  for ((i = 0; i < runs; ++i)); do
    local args=("${@//\{\}/$i}")
    /usr/bin/time -f '%e %U %M' -o time.out "${args[@]}" >/dev/null 2>&1
    read -r w u m <time.out
    walls+=("$w")
    users+=("$u")
    ((m > rss)) && rss=$m
  done
  local w u
  w=$(printf '%s\n' "${walls[@]}" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  u=$(printf '%s\n' "${users[@]}" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  echo "$w $u $(awk -v k="$rss" 'BEGIN { printf "%.1f", k / 1024 }')"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.3f", a / b; else print "n/a" }'; }
declare -A row

echo "whole process, median of $runs runs (wall s, user s, peak MB); the machine may be shared,"
echo "so each figure is compared with its peer's measured beside it:"

# 10,000 small members: the first 10,000 small files of the packages' shared data, under DOS
# names.
mkdir small
n=0
while IFS= read -r -d '' f; do
  cp "$f" "small/F$(printf %05d "$n").TXT"
  n=$((n + 1))
  ((n == 10000)) && break
done < <(find /usr/share -type f -size -16k -print0 2>/dev/null | sort -z)
(cd small && "$qza" c ../SMALL.QZA ./* >/dev/null && jlha a0o5q ../SMALL.LZH ./* >/dev/null 2>&1) || true
if [[ -f SMALL.LZH ]]; then
  read -r xw xu xm < <(measure "$qza" x SMALL.QZA xq{})
  read -r bw bu bm < <(measure sh -c 'mkdir xb{} && bsdtar -xf SMALL.LZH -C xb{}')
  echo "  qza x of $n small members $xw s ($xu s user, $xm MB); bsdtar -xf $bw s ($bu s user, $bm MB)"
  row[x]="$(ratio "$xw" "$bw") x"
else
  row[x]="n/a (no jlha archive)"
fi
rm -rf small xq* xb

# One member of 1 GB: the tarball corpus over and over.
while [[ $(stat -c %s BIG.BIN 2>/dev/null || echo 0) -lt 1073741824 ]]; do
  cat corpora/tarball.bin >>BIG.BIN
done
truncate -s 1073741824 BIG.BIN
/usr/bin/time -f '%e %U %M' -o time.out "$qza" c BIG.QZA BIG.BIN >/dev/null
read -r gw gu gm <time.out
echo "  qza c of a 1 GB member: $gw s, $gu s user, peak $(awk -v k="$gm" 'BEGIN { printf "%.1f", k / 1024 }') MB"
row[rss]="$(awk -v k="$gm" 'BEGIN { printf "%.0f", k / 1024 }') MB"
rm -f BIG.BIN BIG.QZA

echo "compression (qza c on every processor and pinned to one; jlha a0o5q likewise):"
sizes=() one=() all=() tests=()
for name in text executables tarball compressed log; do
  [[ -f corpora/$name.bin ]] || continue
  short=$(echo "${name:0:5}" | tr a-z A-Z).BIN
  cp "corpora/$name.bin" "$short"
  read -r q4 _ q4m < <(measure "$qza" c C.QZA "$short")
  read -r q1 _ _ < <(measure taskset -c 0 "$qza" c C.QZA "$short")
  read -r j4 _ _ < <(measure sh -c "rm -f J.LZH && jlha a0o5q J.LZH $short")
  read -r j1 _ _ < <(measure taskset -c 0 sh -c "rm -f J.LZH && jlha a0o5q J.LZH $short")
  s_ours=$(stat -c %s C.QZA)
  s_jlha=$(stat -c %s J.LZH)
  sizes+=("$name $(ratio "$s_ours" "$s_jlha")")
  one+=("$name $(ratio "$j1" "$q1")")
  all+=("$name $(ratio "$j4" "$q4")")
  echo "  $name: size qza/jlha $(ratio "$s_ours" "$s_jlha") ($s_ours and $s_jlha bytes);" \
    "speed jlha/qza $(ratio "$j4" "$q4") on every processor, $(ratio "$j1" "$q1") on one" \
    "[qza $q4 s ($q4m MB), one processor $q1 s; jlha $j4 s, one processor $j1 s]"
  # Testing: qza t against libdeflate-gunzip -t, in user CPU, on the corpus eight times over
  # (about 130 MB, so that the 10 ms steps of the CPU times do not matter).
  for ((k = 0; k < 8; ++k)); do cat "$short"; done >T.BIN
  "$qza" c T.QZA T.BIN >/dev/null
  libdeflate-gzip -6 -c T.BIN >t.gz
  read -r tw tu tm < <(measure "$qza" t T.QZA)
  read -r dw du dm < <(measure libdeflate-gunzip -t t.gz)
  tests+=("$name $(ratio "$du" "$tu")")
  echo "  $name x 8: qza t $tw s ($tu s user, $tm MB); libdeflate-gunzip -t $dw s ($du s user, $dm MB)"
  rm -f T.BIN T.QZA t.gz
  rm -f "$short" C.QZA J.LZH
done

echo "the decoder in process (bench_lh5, medians of 5):"
mapfile -t decoder < <("$build/bin/bench_lh5" --benchmark_filter='expand/(ours|libdeflate)/' \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null |
  awk '$1 == "row" && $2 == "decoder-symbols-per-second" { print $3, $4 }')
printf '  %s\n' "${decoder[@]}"

echo
echo "a one-row scroll of a pager's screen (bench_renderer), bytes against a repaint's:"
mapfile -t scroll < <("$build/bin/bench_renderer" --benchmark_filter='PagerScroll/' \
  --benchmark_format=csv 2>/dev/null |
  awk -F, 'NR == 1 { for (i = 1; i <= NF; ++i) if ($i == "\"of_repaint\"") c = i; next }
           c { gsub(/"/, "", $1); sub(/^PagerScroll\//, "", $1); printf "%s %.1f %%\n", $1, 100 * $c }')
printf '  %s\n' "${scroll[@]}"

list() { local IFS=','; echo "$*" | sed 's/,/, /g'; }
echo
echo "targets (measured in this run):"
printf '  %-58s %-22s %s\n' "figure" "target" "measured"
printf '  %-58s %-22s %s\n' "qza x 10,000 small members / bsdtar -x time" "<= 1.0 x" "${row[x]}"
printf '  %-58s %-22s %s\n' "qza c peak RSS on a 1 GB member" "<= 256 MB" "${row[rss]}"
printf '  %-58s %-22s %s\n' "qza c size / jlha (text, executables <= 0.965;" "" ""
printf '  %-58s %-22s %s\n' "  tarball <= 0.98, compressed <= 1.0, log <= 0.80)" "" "$(list "${sizes[@]}")"
printf '  %-58s %-22s %s\n' "qza c speed / jlha, one processor" ">= 1.2" "$(list "${one[@]}")"
printf '  %-58s %-22s %s\n' "qza c speed / jlha, every processor" ">= 4" "$(list "${all[@]}")"
printf '  %-58s %-22s %s\n' "decoder symbols per second / libdeflate's" ">= 1.0" "$(list "${decoder[@]}")"
printf '  %-58s %-22s %s\n' "qza t speed in user CPU / libdeflate-gunzip -t's" ">= 1.0" "$(list "${tests[@]}")"
printf '  %-58s %-22s %s\n' "bytes of a one-row scroll in infoview's pager" "<= 15 % of a repaint" \
  "$(list "${scroll[@]}")"

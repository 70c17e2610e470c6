#!/usr/bin/env bash
# Whole-process times of qza against the peers on bench_lh5's corpora, side by side in one run,
# the fastest of several runs of each (the machine may be busy):
#   qza t on the mixed member        against libdeflate-gunzip -t on its gzip (level 6)
#   qza x on the mixed member        against bsdtar -xf on the same -lh5- stream in a .lzh
#   qza c on text, executables, mixed against jlha a0o5q: size, and speed on 4 threads and
#                                     on one processor (taskset -c 0)
#
#   bench/lh5/whole_process.sh BUILD_DIR [RUNS]
set -euo pipefail
build=$(cd "${1:?usage: whole_process.sh BUILD_DIR [RUNS]}" && pwd)
runs=${2:-7}
qza=$build/bin/qza
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bin/bench_lh5" --write-corpora "$work/corpora"

# The fastest wall time of `runs` runs of the command, in seconds.
fastest() {
  local best=
  for ((i = 0; i < runs; ++i)); do
    local t0 t1
    t0=$(date +%s%N)
    "$@" >/dev/null 2>&1
    t1=$(date +%s%N)
    local t=$((t1 - t0))
    if [[ -z $best || $t -lt $best ]]; then best=$t; fi
  done
  awk -v ns="$best" 'BEGIN { printf "%.4f", ns / 1e9 }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

cd "$work"
for name in text executables mixed20MB; do
  short=$(echo "${name:0:5}" | tr a-z A-Z).BIN
  cp "corpora/$name.bin" "$short"
done
cp corpora/mixed20MB.gz mixed.gz
cp corpora/mixed20MB.lzh MIXED.LZH
"$qza" c MIXED.QZA MIXED.BIN >/dev/null

echo "whole process, fastest of $runs runs, seconds:"
t_ours=$(fastest "$qza" t MIXED.QZA)
t_peer=$(fastest libdeflate-gunzip -t mixed.gz)
echo "  qza t $t_ours   libdeflate-gunzip -t $t_peer   qza/libdeflate $(ratio "$t_ours" "$t_peer") (goal <= 1.1)"
mkdir -p out_qza out_bsdtar
t_ours=$(fastest "$qza" x MIXED.QZA out_qza)
t_peer=$(fastest bsdtar -xf MIXED.LZH -C out_bsdtar)
echo "  qza x $t_ours   bsdtar -xf $t_peer   bsdtar/qza $(ratio "$t_peer" "$t_ours") (goal >= 2)"

echo "compression (qza c with 4 threads, and pinned to one processor; jlha a0o5q):"
for short in TEXT.BIN EXECU.BIN MIXED.BIN; do
  rm -f C.QZA J.LZH
  t4=$(fastest "$qza" c C.QZA "$short")
  t1=$(fastest taskset -c 0 "$qza" c C.QZA "$short")
  tj=$(fastest sh -c "rm -f J.LZH && jlha a0o5q J.LZH $short")
  s_ours=$(stat -c %s C.QZA)
  s_jlha=$(stat -c %s J.LZH)
  echo "  $short size qza/jlha $(ratio "$s_ours" "$s_jlha") (goal <= 0.96);" \
    "time jlha/qza on 4 threads $(ratio "$tj" "$t4") (goal >= 2), on one $(ratio "$tj" "$t1")" \
    "(goal >= 1)   [qza $t4 s, one processor $t1 s, jlha $tj s; $s_ours and $s_jlha bytes]"
done

#!/usr/bin/env bash
# Our Outlook data file reader against the two peer readers of Debian,
# readpst (pst-utils) and pffexport (pff-tools), in one run on one machine:
#   (a) the largest sample file, each reader five times, the best run;
#   (b) every sample file, repeated until our reader has read 100 MB of
#       message data, the peers given the same number of passes.
# Every reader is timed from outside, as a whole process per file, with its
# output going to a RAM folder. messages/s counts the messages our reader finds in
# the same files (the peers skip a few kinds, such as posts).
#
#     bench/bench_pst_peers.sh [BENCH_PSTREAD [SAMPLE_FOLDER]]
#
# BENCH_PSTREAD defaults to build-pr/bin/bench_PstRead (a native Release
# tree), SAMPLE_FOLDER to ../shared/testdata/pst beside the project.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bench="${1:-$root/build-pr/bin/bench_PstRead}"
samples="${2:-$root/../shared/testdata/pst}"
target_mb=100

for tool in readpst pffexport; do
  command -v "$tool" >/dev/null || { echo "missing $tool (apt-get install pst-utils pff-tools)" >&2; exit 2; }
done
[ -x "$bench" ] || { echo "missing $bench: build the target bench_PstRead in a native Release tree" >&2; exit 2; }
[ -d "$samples" ] || { echo "no sample folder $samples" >&2; exit 2; }

scratch_parent=/dev/shm
[ -d "$scratch_parent" ] && [ -w "$scratch_parent" ] || scratch_parent="${TMPDIR:-/tmp}"
scratch="$(mktemp -d "$scratch_parent/qm-pst-bench.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

# The files our reader opens (it names those it leaves out on stderr).
mapfile -t all < <(find "$samples" -type f \( -name '*.pst' -o -name '*.ost' \) | sort)
files=()
for f in "${all[@]}"; do
  "$bench" "$f" >/dev/null 2>&1 && files+=("$f")
done
[ ${#files[@]} -gt 0 ] || { echo "no readable sample files in $samples" >&2; exit 1; }
largest="$(ls -S "${files[@]}" | head -n 1)"

field() {  # field NAME < "result ..." line
  sed -n "s/.*[[:space:]]$1=\([0-9.]*\).*/\1/p"
}

# Seconds of wall time of one command, its output thrown away.
elapsed() {
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1 || true
  echo "$EPOCHREALTIME - $start" | bc -l
}

# Each reader runs once per file and pass, so that all three pay the same
# process starts. The peers write into a scratch folder emptied first (the
# emptying is not timed).
one_ours() { elapsed "$bench" "$1"; }
one_readpst() {
  rm -rf "$scratch/readpst" && mkdir "$scratch/readpst"
  elapsed readpst -D -r -e -8 -o "$scratch/readpst" "$1"
}
one_pffexport() {
  rm -rf "$scratch/pff".*
  elapsed pffexport -f all -m items -t "$scratch/pff" "$1"
}

run_passes() {  # reader passes files...: seconds for every file, passes times
  local reader=$1 passes=$2 total=0 t f p; shift 2
  for ((p = 0; p < passes; ++p)); do
    for f in "$@"; do
      t=$("$reader" "$f")
      total=$(echo "$total + $t" | bc -l)
    done
  done
  echo "$total"
}

best_of() {  # n command...: the shortest of n runs
  local n=$1 best="" t i; shift
  for ((i = 0; i < n; ++i)); do
    t=$("$@")
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" -eq 1 ]; then best=$t; fi
  done
  echo "$best"
}

rate() {  # count seconds
  echo "scale=0; $1 / $2" | bc -l
}

# (a) The largest file.
line_a="$("$bench" "$largest" | grep '^result')"
messages_a=$(field messages <<<"$line_a")
bytes_a=$(field bytes <<<"$line_a")
ours_a=$(best_of 5 run_passes one_ours 1 "$largest")
readpst_a=$(best_of 5 run_passes one_readpst 1 "$largest")
pff_a=$(best_of 5 run_passes one_pffexport 1 "$largest")

# (b) Every file, as many passes as our reader needs for the target amount.
line_one="$("$bench" "${files[@]}" 2>/dev/null | grep '^result')"
bytes_pass=$(field bytes <<<"$line_one")
messages_pass=$(field messages <<<"$line_one")
passes=$(echo "scale=0; ($target_mb * 1000000 + $bytes_pass - 1) / $bytes_pass" | bc)
messages_b=$((messages_pass * passes))
bytes_b=$((bytes_pass * passes))
ours_b=$(run_passes one_ours "$passes" "${files[@]}")
# Our reader once more in one process, without the process starts.
inprocess_b=$(field seconds <<<"$("$bench" --passes "$passes" "${files[@]}" 2>/dev/null | grep '^result')")
readpst_b=$(run_passes one_readpst "$passes" "${files[@]}")
pff_b=$(run_passes one_pffexport "$passes" "${files[@]}")

echo "Outlook data file readers, messages/s (wall time of the whole process; more is faster)"
echo
printf '%-44s %9s %9s %12s %12s %12s %10s\n' "run" "messages" "MB" "ours" "readpst" "pffexport" "ours MB/s"
printf '%-44s %9d %9.1f %12d %12d %12d %10.1f\n' "(a) $(basename "$largest")" "$messages_a" \
  "$(echo "$bytes_a / 1000000" | bc -l)" "$(rate "$messages_a" "$ours_a")" "$(rate "$messages_a" "$readpst_a")" \
  "$(rate "$messages_a" "$pff_a")" "$(echo "$bytes_a / 1000000 / $ours_a" | bc -l)"
printf '%-44s %9d %9.1f %12d %12d %12d %10.1f\n' "(b) ${#files[@]} files x $passes passes" "$messages_b" \
  "$(echo "$bytes_b / 1000000" | bc -l)" "$(rate "$messages_b" "$ours_b")" "$(rate "$messages_b" "$readpst_b")" \
  "$(rate "$messages_b" "$pff_b")" "$(echo "$bytes_b / 1000000 / $ours_b" | bc -l)"
echo
printf 'seconds: (a) ours %.3f, readpst %.3f, pffexport %.3f; (b) ours %.3f, readpst %.3f, pffexport %.3f\n' \
  "$ours_a" "$readpst_a" "$pff_a" "$ours_b" "$readpst_b" "$pff_b"
printf '(b) in one process, without process starts: ours %.3f s, %d messages/s, %.1f MB/s\n' \
  "$inprocess_b" "$(rate "$messages_b" "$inprocess_b")" "$(echo "$bytes_b / 1000000 / $inprocess_b" | bc -l)"

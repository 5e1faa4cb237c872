# Shared by the large-file benchmarks (sourced): a scratch folder in RAM
# where there is one, so that the disk does not set the pace, and one timed
# run with its messages per second and peak memory.
#
#   qm_bench_scratch NAME NEAR    sets $scratch (removed on exit); NEAR is a
#                                 folder to use when there is no RAM folder
#   measure NAME COMMAND...       needs $messages and $scratch

qm_bench_scratch() {
  local parent=/dev/shm
  [ -d "$parent" ] && [ -w "$parent" ] || parent="$2"
  scratch="$(mktemp -d "$parent/$1.XXXXXX")"
  trap 'rm -rf "$scratch"' EXIT
}

measure() {  # measure NAME COMMAND...: seconds and peak memory of one run
  local name="$1"
  shift
  /usr/bin/time -v "$@" >"$scratch/$name.out" 2>"$scratch/$name.time" || true
  local wall rss
  wall="$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$scratch/$name.time" |
          awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }')"
  rss="$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$scratch/$name.time")"
  printf '%-12s %8.1f s  %8.0f messages/s  peak RSS %7.1f MB\n' "$name" "$wall" \
    "$(echo "$messages / $wall" | bc -l)" "$(echo "$rss / 1024" | bc -l)"
}

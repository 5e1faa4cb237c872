#!/usr/bin/env bash
# Our Outlook data file reader and the two peer readers of Debian on one
# large generated file (about 1 GB: 100,000 messages in 32 folders, 10,000
# of them in "Big Folder"), in one run on one machine:
#   (a) our reader opens the store and lists Big Folder: per message the
#       subject, sender name, To line, delivery time and size
#       (bench_PstList), the best of three runs;
#   (b) readpst -e and pffexport export every message of the file, once
#       each, timed and measured from outside (/usr/bin/time -v);
#   (c) with a Windows build tree given, our console exporter does the same
#       under Wine, to .eml and to .msg.
# Each prints seconds, messages per second and peak resident memory. The
# file is made once by pstgen and kept for later runs (delete it to make it
# again); the peers' output goes to a scratch folder (in /dev/shm where it
# can) removed at the end.
#
#     bench/bench_pst_large.sh [BUILD_DIR [FILE [WINDOWS_BUILD_DIR]]]
#
# BUILD_DIR defaults to build-pr (a native Release tree with the targets
# pstgen and bench_PstList built), FILE to /tmp/pstgen-large/large.pst;
# WINDOWS_BUILD_DIR (with quillmark-export.exe built) has no default.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build-pr}"
file="${2:-/tmp/pstgen-large/large.pst}"
windows_build="${3:-}"
pstgen="$build/bin/pstgen"
list="$build/bin/bench_PstList"
messages=100000
big=10000

for tool in readpst pffexport /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool (apt-get install pst-utils pff-tools time)" >&2; exit 2; }
done
for tool in "$pstgen" "$list"; do
  [ -x "$tool" ] || { echo "missing $tool: build the targets pstgen and bench_PstList in a native Release tree" >&2; exit 2; }
done

mkdir -p "$(dirname "$file")"
if [ ! -s "$file" ]; then
  echo "== generating $file"
  "$pstgen" "$file" --folders 30 --messages $messages --big-folder $big --body-bytes 2500 \
    --attachment-bytes 3000000,5000000,9000000 --seed 42 --manifest "$file.json"
fi
echo "== $file: $(du -h --apparent-size "$file" | cut -f1)"

# The peers write into a RAM folder where there is one (some 3 GB for both),
# so that the disk does not set their pace.
source "$root/bench/bench_measure.sh"
qm_bench_scratch qm-pst-large "$(dirname "$file")"

# (a) Listing Big Folder: the best of three runs.
echo "== (a) our reader lists Big Folder ($big messages)"
best=""
for run in 1 2 3; do
  line="$("$list" "$file" "Big Folder" | tail -n 1)"
  seconds="$(sed -n 's/.* list_seconds=\([0-9.]*\).*/\1/p' <<<"$line")"
  if [ -z "$best" ] || [ "$(echo "$seconds < $best_seconds" | bc -l)" = 1 ]; then
    best="$line"
    best_seconds="$seconds"
  fi
done
"$list" "$file" "Big Folder" | head -n 1
echo "best of 3: $best"

# (b) Exporting every message with each peer.
echo "== (b) exporting all $messages messages"
mkdir "$scratch/readpst"
measure readpst readpst -j 0 -D -r -e -8 -o "$scratch/readpst" "$file"
echo "           $(find "$scratch/readpst" -name '*.eml' | wc -l) .eml files"
rm -rf "$scratch/readpst"
measure pffexport pffexport -f all -m items -t "$scratch/pff" "$file"
echo "           $(find "$scratch/pff.export" -type d -name 'Message*' | wc -l) message folders"

# (c) Our console exporter under Wine (the file and the destination are
# reached through Wine's drive of the whole file system).
if [ -n "$windows_build" ]; then
  exporter="$windows_build/bin/quillmark-export.exe"
  [ -f "$exporter" ] || { echo "missing $exporter: build the target quillmark-export" >&2; exit 2; }
  for format in eml msg; do
    echo "== (c) our exporter, all $messages messages to .$format"
    measure "ours-$format" "$windows_build/wine-run.sh" "$exporter" --store "$file" --all --format "$format" \
      --dest "$scratch/ours-$format"
    echo "           $(find "$scratch/ours-$format" -name "*.$format" | wc -l) .$format files"
    rm -rf "$scratch/ours-$format"
  done
fi

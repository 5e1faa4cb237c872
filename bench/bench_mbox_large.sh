#!/usr/bin/env bash
# A large mbox file (about 2 GB: 100,000 messages with text, HTML and an
# attachment of about 15 KB each), made once by Python and kept for later
# runs (delete it to make it again), read three ways in one run:
#   (a) listing its subjects: our scan and header reading natively
#       (bench_MboxList, mboxdump --list built without the sanitizers and
#       optimised), against Python's mailbox module reading the same
#       subjects; seconds, messages per second and peak memory of each;
#   (b) with a Windows build tree given: the folder loaded through the whole
#       mail model under Wine (bench_LoadFolder: time and memory per
#       message), and every message exported to .eml by the console
#       exporter (into a RAM folder where there is one).
#
#     bench/bench_mbox_large.sh [NATIVE_BUILD_DIR [FILE [WINDOWS_BUILD_DIR]]]
#
# NATIVE_BUILD_DIR (default build-pr, a native Release tree) must have
# bench_MboxList built; FILE defaults to /tmp/mbox-large/large.mbox.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
native="${1:-$root/build-pr}"
file="${2:-/tmp/mbox-large/large.mbox}"
windows_build="${3:-}"
messages=100000
[ -x "$native/bin/bench_MboxList" ] || { echo "missing $native/bin/bench_MboxList: build the target bench_MboxList" >&2; exit 2; }
command -v /usr/bin/time >/dev/null || { echo "missing /usr/bin/time (apt-get install time)" >&2; exit 2; }

mkdir -p "$(dirname "$file")"
if [ ! -s "$file" ]; then
  echo "== generating $file"
  /usr/bin/python3 - "$file" "$messages" <<'PY'
import email.message, email.policy, email.utils, random, re, sys
path, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(42)
attachment = bytes(rng.getrandbits(8) for _ in range(15000))
policy = email.policy.default.clone(linesep="\n")
escape = re.compile(rb"^(>*From )", re.M)
with open(path, "wb") as out:
    for i in range(count):
        m = email.message.EmailMessage()
        m["Subject"] = f"Message {i}: quarterly figures"
        m["From"] = email.utils.formataddr((f"Sender {i % 500}", f"sender{i % 500}@example.com"))
        m["To"] = "team@example.org"
        m["Date"] = email.utils.formatdate(1600000000 + i * 60)
        m.set_content(("From the desk of the sender. " * 40 + "\n") * 2)
        m.add_alternative("<p>" + "Figures attached. " * 60 + "</p>", subtype="html")
        m.add_attachment(attachment[i % 100:], maintype="application", subtype="octet-stream", filename=f"figures-{i}.bin")
        out.write(b"From sender@example.com Mon Jan  1 00:00:00 2024\n")
        out.write(escape.sub(rb">\1", m.as_bytes(policy=policy)) + b"\n")
PY
fi
echo "== $file: $(du -h --apparent-size "$file" | cut -f1), $messages messages"

source "$root/bench/bench_measure.sh"
qm_bench_scratch qm-mbox-large "$(dirname "$file")"

echo "== (a) listing the subjects"
measure ours "$native/bin/bench_MboxList" "$file" --list
cat "$scratch/ours.out"
measure python /usr/bin/python3 -c '
import mailbox, sys
box = mailbox.mbox(sys.argv[1], create=False)
subjects = [box.get_message(key)["subject"] or "" for key in box.keys()]
print(f"messages={len(subjects)} subject_bytes={sum(len(s.encode()) for s in subjects)}")' "$file"
cat "$scratch/python.out"

if [ -n "$windows_build" ]; then
  echo "== (b) the folder loaded through the mail model, under Wine"
  (cd "$windows_build" && ./wine-run.sh bin/bench_LoadFolder.exe "$file")
  echo "== (b) every message exported to .eml"
  measure ours-eml "$windows_build/wine-run.sh" "$windows_build/bin/quillmark-export.exe" --store "$file" --all \
    --format eml --dest "$scratch/eml"
  echo "             $(find "$scratch/eml" -name '*.eml' | wc -l) .eml files"
fi

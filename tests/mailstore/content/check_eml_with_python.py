#!/usr/bin/python3
"""Holds the .eml messages we write against Python's email package.

For every .eml file under SHARED/testdata/eml (read by our reader and
written again as the export writes a data file's message) and for the
samples emlexport makes of contents no mail file gives (attached messages,
8-bit transport headers, properties only):

- the message is 7-bit, has CR LF line ends only and no line over 998
  octets;
- Python's email package (policy.default) finds no defect in its structure
  (but inside a mail file's attached messages, whose bytes we keep) nor in
  the header fields of the samples;
- Python reads the same subject, sender, recipients, date, plain and HTML
  bodies and attachment names from it as our reader does;
- our reader reads from it what it read from the mail file it was made of
  (the plain body only where the mail file had one: a message with only an
  HTML body gets its text as the plain body).

    check_eml_with_python.py EMLEXPORT MIMEDUMP SHARED_DIR WORK_DIR
The messages are left in WORK_DIR. Without the shared folder only the
samples are checked.
"""
import email
import email.policy
import json
import pathlib
import subprocess
import sys

# Python's reading of a message, as the MIME reader's comparison reads it.
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "mime"))
from compare_with_python import python_reading, show  # noqa: E402

# Where Python reads our message differently and we are right:
# (file, field) -> why. File names are relative to testdata/eml or are
# "samples/NAME".
# Where Python reads our message differently and we are right:
# (file, field) -> why. The header fields of a mail file's message are its
# transport headers, which we keep as they are: Python reads some of them
# differently from our reader, as it does in the mail file itself (see
# tests/mime/compare_with_python.py).
COMMENT_NAME = ("a name written the old way, as a comment after the address ('addr (Name)'); "
                "readers show it as the name, Python drops it")
PYTHON_FAILS = "Python's address parser raises on this field; we read it"
ALLOWED = {
    **{(f"python-email/data__msg_{n}.eml", "from"): COMMENT_NAME
       for n in ("01", "03", "04", "06", "14", "20", "27", "29", "44")},
    ("python-email/data__msg_27.eml", "to"): COMMENT_NAME,
    ("mimekit/messages__bounce.eml", "from"): COMMENT_NAME,
    ("enmime/mail__qp-utf8-header-recursed.eml", "from"): PYTHON_FAILS,
    ("mimekit/messages__delivery-status.eml", "to"): PYTHON_FAILS + " (an empty group)",
    ("mimekit/messages__delivery-status.anonymized.eml", "to"): PYTHON_FAILS + " (an empty group)",
    ("mimekit/messages__delivery-status-no-blank-line.eml", "to"): PYTHON_FAILS + " (an empty group)",
    **{(f"mimekit/messages__disposition-notification{variant}.eml", "date"):
       "'00:19:00 (EDT) -0400': the comment is no zone and -0400 is; Python loses the offset"
       for variant in ("", ".anonymized")},
    ("mimekit/messages__issue358.eml", "from"):
        "'From: a@b <a@bc.it>': Python takes the unquoted name with '@' for the address",
    ("mimekit/messages__stack-overflow.eml", "to"):
        "encoded words and no address after the first address: Python reads a word of them as an address",
    ("python-email/data__msg_43.eml", "from"):
        "'<>' is the empty return path: our address is empty, Python's is the text '<>'",
}


def broken(data):
    """What breaks the rules every message we write keeps to; None when nothing does."""
    if any(b >= 0x80 or b == 0 for b in data):
        return "not 7-bit"
    lines = data.split(b"\r\n")
    if any(b"\r" in line or b"\n" in line for line in lines):
        return "a CR or LF that is no CR LF"
    longest = max(len(line) for line in lines)
    return f"a line of {longest} octets" if longest > 998 else None


def defects(path, ours_only):
    """Python's defects in the body tree. With ours_only (a sample, whose
    every field we wrote) those of the header fields too; without, those
    inside message/* parts are left out: the bytes of a mail file's attached
    message are its own, and we keep them as they are."""
    def walk(part):
        found = [f"{part.get_content_type()}: {type(d).__name__}" for d in part.defects]
        if ours_only:
            for name, value in part.items():
                found += [f"{name}: {type(d).__name__}: {d}" for d in getattr(value, "defects", ())]
        if part.get_content_maintype() == "message" and not ours_only:
            return found
        if part.is_multipart():
            for child in part.get_payload():
                found += walk(child)
        return found
    return walk(email.message_from_bytes(path.read_bytes(), policy=email.policy.default))


def dump(mimedump, path):
    run = subprocess.run([mimedump, str(path)], capture_output=True, timeout=60, check=True)
    reading = json.loads(run.stdout.decode("utf-8"))
    reading.pop("listed_same")
    reading["attachments"] = sorted(reading["attachments"])
    return reading


def main():
    if len(sys.argv) != 5:
        print(__doc__)
        return 2
    emlexport, mimedump, shared, work = sys.argv[1], sys.argv[2], pathlib.Path(sys.argv[3]), pathlib.Path(sys.argv[4])
    root = shared / "testdata" / "eml"
    (work / "samples").mkdir(parents=True, exist_ok=True)
    subprocess.run([emlexport, "--samples", str(work / "samples")], check=True, timeout=60)

    messages = []  # (name, our message, the mail file it was made of or None)
    for sample in sorted((work / "samples").glob("*.eml")):
        messages.append((f"samples/{sample.name}", sample, None))
    for source in sorted(root.rglob("*.eml")):
        name = source.relative_to(root).as_posix()
        ours = work / "files" / name
        ours.parent.mkdir(parents=True, exist_ok=True)
        run = subprocess.run([emlexport, str(source)], capture_output=True, timeout=60)
        if run.returncode != 0:
            print(f"{name}: emlexport failed ({run.returncode}): {run.stderr.decode(errors='replace')[-2000:]}")
            return 1
        ours.write_bytes(run.stdout)
        messages.append((name, ours, source))

    unexplained, explained = [], set()
    for name, ours, source in messages:
        problem = broken(ours.read_bytes())
        if problem:
            unexplained.append(f"{name}: {problem}")
        found = defects(ours, ours_only=source is None)
        if found:
            unexplained.append(f"{name}: Python finds defects: {found}")
        reading = dump(mimedump, ours)
        theirs = python_reading(ours)
        theirs["attachments"] = sorted(theirs["attachments"]) if isinstance(theirs["attachments"], list) else theirs["attachments"]
        for key, value in theirs.items():
            if reading[key] == value:
                continue
            if (name, key) in ALLOWED:
                explained.add((name, key))
                continue
            unexplained.append(f"{name}: {key}\n    ours:   {show(reading[key])}\n    python: {show(value)}")
        if source is not None:
            before = dump(mimedump, source)
            if not before["plain"] and before["html"]:
                before.pop("plain")
            for key, value in before.items():
                if reading[key] != value:
                    unexplained.append(f"{name}: {key} changed\n    file:   {show(value)}\n    ours:   {show(reading[key])}")

    for stale in sorted(set(ALLOWED) - explained):
        if (root / stale[0]).exists():
            unexplained.append(f"{stale[0]}: {stale[1]} is allowed to differ but no longer does; remove it from ALLOWED")

    print(f"{len(messages)} messages written and compared, {len(explained)} known differences (see ALLOWED)")
    if unexplained:
        print(f"{len(unexplained)} unexplained:")
        for line in unexplained:
            print("  " + line)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

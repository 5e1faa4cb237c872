#!/usr/bin/python3
"""Version 36 files (4 KiB pages, 512-byte blocks with 24-byte trailers,
deflated data blocks) made from every Unicode sample by pst_to_v36.py, which
keeps every node, block id and block's bytes: a reader must find exactly
what it finds in the sample. Held against three readers:

  pstdump    (ours) the sample and both rewrites, bodies included, give the
             same dump;
  readpst    the sample and both rewrites give the same files, byte for byte
             (the calendar files' DTSTAMP, the time of the run, and the MIME
             boundaries, drawn at random, aside); but
             readpst 0.6.76 inflates deflated blocks only where it reads
             property and table heaps, not an attachment's data (it writes
             the deflated bytes, or drops the attachment), so for the
             rewrite with deflated blocks the attachments are left out of
             the comparison (the messages' headers and bodies stay);
  pffexport  the sample and the rewrite with stored blocks give the same
             files. The rewrite with deflated blocks is not held against
             it: Debian's pffexport 20180714 aborts on deflated blocks
             ("malloc(): corrupted top size") or misreads them.

    check_v36.py PSTDUMP SHARED_DIR [--keep DIR]

Exit 0 when all agree, 1 on any difference, 77 (skip) without the samples
or the peers.
"""
import email
import email.policy
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CONVERT = os.path.join(HERE, "..", "..", "..", "tools", "pstgen", "pst_to_v36.py")
sys.path.insert(0, os.path.dirname(CONVERT))
import pst_to_v36  # noqa: E402


def unicode_samples(shared):
    root = os.path.join(shared, "testdata", "pst")
    for folder in sorted(os.listdir(root)):
        path = os.path.join(root, folder)
        if not os.path.isdir(path):
            continue
        for name in sorted(os.listdir(path)):
            if not name.lower().endswith((".pst", ".ost")):
                continue
            with open(os.path.join(path, name), "rb") as f:
                head = f.read(12)
            if head[:4] == b"!BDN" and head[10:12] == b"\x17\x00":
                yield folder + "/" + name, os.path.join(path, name)


def dump(pstdump, path):
    return subprocess.run([pstdump, path, "--bodies"], capture_output=True).stdout


def tree(folder):
    """Every file below folder: relative path -> bytes (the calendar files'
    DTSTAMP, which readpst sets to the time of the run, and its random MIME
    boundaries blanked)."""
    files = {}
    for base, _, names in os.walk(folder):
        for name in names:
            full = os.path.join(base, name)
            data = open(full, "rb").read()
            if name.endswith(".ics"):
                data = re.sub(rb"DTSTAMP:[0-9TZ]+", b"DTSTAMP:", data)
            # readpst draws its MIME boundaries at random.
            data = re.sub(rb"boundary-LibPST-iamunique-[0-9]+_", b"boundary-LibPST-iamunique-_", data)
            files[os.path.relpath(full, folder)] = data
    return files


def readpst(path, out):
    os.makedirs(out)
    subprocess.run(["readpst", "-q", "-j", "0", "-D", "-r", "-e", "-8", "-o", out, path],
                   capture_output=True, timeout=300)
    return tree(out)


def without_attachment_bytes(files):
    """readpst's files with their attachments left out."""
    out = {}
    for name, data in files.items():
        if name.endswith(".eml"):
            message = email.message_from_bytes(data, policy=email.policy.compat32)
            parts = []
            for part in message.walk():
                if part.is_multipart() or part.get_filename():
                    continue
                parts.append((str(part.items()), str(part.get_payload(decode=True))))
            data = repr((message.items(), parts)).encode()
        out[name] = data
    return out


def pffexport(path, out):
    subprocess.run(["pffexport", "-q", "-f", "all", "-m", "items", "-t", out, path],
                   capture_output=True, timeout=300)
    return tree(out + ".export")


def differences(name, reader, kind, expected, got):
    if expected == got:
        return []
    if isinstance(expected, dict):
        missing = sorted(set(expected) - set(got))
        extra = sorted(set(got) - set(expected))
        changed = sorted(k for k in set(expected) & set(got) if expected[k] != got[k])
        what = "; ".join(f"{label}: {items[:3]}" for label, items in
                         (("missing", missing), ("extra", extra), ("changed", changed)) if items)
    else:
        what = "output differs"
    return [f"{name}: {reader} on the {kind} rewrite: {what}"]


def main():
    args = sys.argv[1:]
    keep = None
    if "--keep" in args:
        i = args.index("--keep")
        keep = args[i + 1]
        del args[i:i + 2]
    if len(args) != 2:
        sys.exit(__doc__)
    pstdump, shared = args
    samples = list(unicode_samples(shared)) if os.path.isdir(os.path.join(shared, "testdata", "pst")) else []
    if not samples or not shutil.which("readpst") or not shutil.which("pffexport"):
        print("skipped: no samples or no readpst/pffexport")
        return 77
    work = keep or tempfile.mkdtemp(prefix="qm-v36-")
    problems, checked = [], 0
    try:
        for n, (name, path) in enumerate(samples):
            here = os.path.join(work, str(n))
            # The rewrites keep the sample's file name: a reader names a store
            # without a display name after its file.
            base = os.path.basename(path)
            stored, deflated = os.path.join(here, "stored", base), os.path.join(here, "deflated", base)
            os.makedirs(os.path.dirname(stored), exist_ok=True)
            os.makedirs(os.path.dirname(deflated), exist_ok=True)
            try:
                pst_to_v36.convert(path, stored, "none")
                pst_to_v36.convert(path, deflated, "alternate")
            except Exception as error:  # a damaged sample: its B-trees cannot be walked
                print(f"{name}: not rewritten ({error})")
                continue
            checked += 1
            ours = dump(pstdump, path)
            for kind, rewrite in (("stored", stored), ("deflated", deflated)):
                problems += differences(name, "pstdump", kind, ours, dump(pstdump, rewrite))
            original = readpst(path, os.path.join(here, "readpst-v23"))
            problems += differences(name, "readpst", "stored", original,
                                    readpst(stored, os.path.join(here, "readpst-stored")))
            problems += differences(name, "readpst", "deflated", without_attachment_bytes(original),
                                    without_attachment_bytes(readpst(deflated, os.path.join(here, "readpst-deflated"))))
            problems += differences(name, "pffexport", "stored", pffexport(path, os.path.join(here, "pff-v23")),
                                    pffexport(stored, os.path.join(here, "pff-stored")))
    finally:
        if not keep:
            shutil.rmtree(work, ignore_errors=True)
    for line in problems:
        print(line)
    print(f"{checked} samples rewritten as version 36 files; {len(problems)} difference(s)")
    return 1 if problems or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Writes Outlook data files with pstgen and holds what three readers find in
them against pstgen's manifest: our pstdump, Debian's readpst (pst-utils) and
pffexport (pff-tools). Each must find the same folders, the same number of
messages per folder, the same subjects and sender names, and the same
attachments (file name, size, and the bytes by their SHA-256; pstdump
prints no attachment bytes, so for it the name and size). readpst also
gives each RTF body back as "rtf-body.rtf", decompressed: those must be the
manifest's RTF bodies. pstdigest, our reader's view down to the bytes, and
pffexport must give every body (text, HTML, RTF) by its digest too.

    check_generated.py PSTGEN PSTDUMP PSTDIGEST [--keep DIR] [--skip-4gb]

Two files:
  moderate  13,000 messages, 12,000 of them in one folder (its contents
            table spans many blocks, the B-trees have four levels), twenty
            folders nested three deep, bodies of each kind, attachments of
            3, 5 and 9 MB (the 9 MB one takes an XXBLOCK data tree) and a
            message with 400 attachments (an SIBLOCK subnode tree);
  past 4 GiB a sparse file whose second half of messages, folder tables and
            B-trees lie beyond the 4 GiB mark, behind a hole.

Exit 0 when all agree, 1 on any difference, 77 (skip) without the peers.
"""
import collections
import email
import email.header
import email.parser
import email.policy
import email.utils
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_peers  # noqa: E402  (the peers' outputs are read as for the sample files)

norm = check_peers.norm


def expected_from(p_oManifest):
    """path -> (count, Counter of subjects, Counter of senders, Counter of attachments, Counter of RTF digests)"""
    out = {"": (0, collections.Counter(), collections.Counter(), collections.Counter(), collections.Counter())}
    for f in p_oManifest["folders"]:
        msgs = f["messages"]
        out[f["path"]] = (len(msgs),
                          collections.Counter(norm(m["subject"]) for m in msgs),
                          collections.Counter(norm(m["sender_name"]) for m in msgs),
                          collections.Counter((a["name"], a["size"], a["sha256"]) for m in msgs for a in m["attachments"]),
                          collections.Counter(m["rtf_sha256"] for m in msgs if "rtf_sha256" in m))
    return out


def without_attachments(p_o):
    return {k: v[:3] for k, v in p_o.items()}


def compare_exact(p_sCase, p_sReader, p_sWhat, p_oWant, p_oGot, p_iField, p_bOnlyFoldersWithItems=False):
    """One field (an index into the tuples) folder by folder."""
    problems = []
    for path in sorted(set(p_oWant) | set(p_oGot)):
        want = p_oWant.get(path)
        got = p_oGot.get(path)
        if got is None and p_bOnlyFoldersWithItems and want and want[0] == 0:
            continue
        w = want[p_iField] if want else None
        g = got[p_iField] if got else None
        if w != g:
            if isinstance(w, collections.Counter) and isinstance(g, collections.Counter):
                text = "missing %s / extra %s" % (shorten(w - g), shorten(g - w))
            else:
                text = "want %r, got %r" % (w, g)
            problems.append("%s: %s: %s of %r differ: %s" % (p_sCase, p_sReader, p_sWhat, path, text))
    return problems


def shorten(p_oCounter):
    items = list(p_oCounter.items())
    return "%s%s" % (dict(items[:5]), " and %d more" % (len(items) - 5) if len(items) > 5 else "")


def check_pstdump(p_sCase, p_sPstdump, p_sFile, p_oWant):
    """Our reader: everything but the attachment bytes, which pstdump does
    not print (it gives each attachment's name and PR_ATTACH_SIZE)."""
    dump = check_peers.run_pstdump(p_sPstdump, p_sFile)
    if "error" in dump:
        return ["%s: pstdump refuses the file: %s" % (p_sCase, dump["error"])]
    ours = check_peers.our_folders(dump)
    problems = []
    for i, what in ((0, "message count"), (1, "subjects"), (2, "senders")):
        problems += compare_exact(p_sCase, "pstdump", what, p_oWant, ours, i)
    attachments = {}
    for f in dump["folders"]:
        attachments[f["path"]] = collections.Counter(
            (a["name"], a["size"]) for m in f.get("messages", []) for a in m.get("attachments", []))
        if "error" in f or any("error" in m for m in f.get("messages", [])):
            problems.append("%s: pstdump: a message of %r does not read" % (p_sCase, f["path"]))
        if f.get("content_count") != len(f.get("messages", [])):
            problems.append("%s: pstdump: %r counts %r messages, lists %d"
                            % (p_sCase, f["path"], f.get("content_count"), len(f.get("messages", []))))
    want = {p: collections.Counter({(n, s): c for (n, s, _), c in v[3].items()}) for p, v in p_oWant.items()}
    for path in sorted(set(want) | set(attachments)):
        if want.get(path, collections.Counter()) != attachments.get(path, collections.Counter()):
            problems.append("%s: pstdump: attachments of %r differ" % (p_sCase, path))
    return problems


def bodies_of(p_aMessages):
    """Counter of (subject, body, HTML, RTF digests) of messages as the manifest or pstdigest gives them."""
    return collections.Counter((norm(m.get("subject", "")), m.get("body_sha256"), m.get("html_sha256"), m.get("rtf_sha256"))
                               for m in p_aMessages)


def check_pstdigest(p_sCase, p_sPstdigest, p_sFile, p_oManifest):
    """Our reader down to the bytes: every body and attachment by its digest."""
    r = subprocess.run([p_sPstdigest, p_sFile], capture_output=True, timeout=900)
    lines = [json.loads(x) for x in r.stdout.decode("utf-8").splitlines() if x.strip()]
    problems = ["%s: pstdigest: %s" % (p_sCase, x["error"]) for x in lines if "error" in x]
    got = collections.defaultdict(list)
    for x in lines:
        if "path" in x:
            got[x["path"]].append(x)
    for f in p_oManifest["folders"]:
        mine = got.pop(f["path"], [])
        if bodies_of(f["messages"]) != bodies_of(mine):
            problems.append("%s: pstdigest: bodies of %r differ: missing %s / extra %s"
                            % (p_sCase, f["path"], shorten(bodies_of(f["messages"]) - bodies_of(mine)),
                               shorten(bodies_of(mine) - bodies_of(f["messages"]))))
        want = collections.Counter((a["name"], a["size"], a["sha256"]) for m in f["messages"] for a in m["attachments"])
        have = collections.Counter((a["name"], a["size"], a["sha256"]) for m in mine for a in m["attachments"])
        if want != have:
            problems.append("%s: pstdigest: attachments of %r differ: missing %s / extra %s"
                            % (p_sCase, f["path"], shorten(want - have), shorten(have - want)))
    for path in got:
        problems.append("%s: pstdigest: messages in a folder the manifest lacks: %r" % (p_sCase, path))
    return problems


def pst_crc(p_ab):
    """The format's CRC-32: the usual polynomial, started at 0, not inverted."""
    return (~zlib.crc32(p_ab, 0xFFFFFFFF)) & 0xFFFFFFFF


INTERVAL = 496 * 8 * 64


def check_allocation_maps(p_sCase, p_sFile):
    """The header's bookkeeping and the allocation maps against the B-trees:
    the file ends where the header says, every AMap page has its trailer and
    CRC, and its bits mark exactly the map pages, blocks and B-tree pages of
    its interval; the free bytes add up to the header's cbAMapFree. Neither
    peer reader checks the maps (both read files whose maps are wrong), so
    this is checked here."""
    problems = []
    with open(p_sFile, "rb") as fh:
        def read(ib, cb):
            fh.seek(ib)
            return fh.read(cb)
        h = read(0, 564)
        q = lambda ib: int.from_bytes(h[ib:ib + 8], "little")
        eof, amap_last, amap_free, ib_nbt, ib_bbt = q(184), q(192), q(200), q(224), q(240)
        if os.path.getsize(p_sFile) != eof:
            problems.append("%s: the file has %d bytes, its header says %d" % (p_sCase, os.path.getsize(p_sFile), eof))
        used = []   # (ib, cb) of everything allocated

        def walk(ib, ptype, depth):
            page = read(ib, 512)
            used.append((ib, 512))
            if page[496] != ptype or pst_crc(page[:496]) != int.from_bytes(page[500:504], "little") or depth > 8:
                problems.append("%s: B-tree page at %#x is bad" % (p_sCase, ib))
                return
            count, cb_ent, level = page[488], page[490], page[491]
            for k in range(count):
                e = page[k * cb_ent:(k + 1) * cb_ent]
                if level > 0:
                    walk(int.from_bytes(e[16:24], "little"), ptype, depth + 1)
                elif ptype == 0x80:
                    used.append((int.from_bytes(e[8:16], "little"), (int.from_bytes(e[16:18], "little") + 16 + 63) // 64 * 64))
        walk(ib_nbt, 0x81, 0)
        walk(ib_bbt, 0x80, 0)
        count = (eof - 0x4400) // INTERVAL
        if amap_last != 0x4400 + (count - 1) * INTERVAL:
            problems.append("%s: the last AMap is at %#x, the header says %#x" % (p_sCase, 0x4400 + (count - 1) * INTERVAL, amap_last))
        want = [bytearray(496) for _ in range(count)]

        def mark(ib, cb):
            for unit in range((ib - 0x4400) // 64, (ib - 0x4400 + cb) // 64):
                want[unit // (496 * 8)][(unit % (496 * 8)) // 8] |= 0x80 >> (unit % 8)
        for i in range(count):
            pages = 1 + (i % 8 == 0) + (i >= 128 and (i - 128) % 496 == 0) + (i >= 8192 and (i - 8192) % 31744 == 0)
            mark(0x4400 + i * INTERVAL, 512 * pages)
        for ib, cb in used:
            mark(ib, cb)
        free = 0
        for i in range(count):
            page = read(0x4400 + i * INTERVAL, 512)
            if page[496] != 0x84 or pst_crc(page[:496]) != int.from_bytes(page[500:504], "little"):
                problems.append("%s: AMap page %d is bad" % (p_sCase, i))
            elif page[:496] != want[i]:
                problems.append("%s: AMap page %d does not match the B-trees" % (p_sCase, i))
            free += 64 * sum(8 - bin(b).count("1") for b in page[:496])
        if free != amap_free:
            problems.append("%s: the AMaps leave %d bytes free, the header says %d" % (p_sCase, free, amap_free))
    return problems


def sha(p_ab):
    return hashlib.sha256(p_ab).hexdigest()


def header_text(p_oValue):
    return str(email.header.make_header(email.header.decode_header(p_oValue))) if p_oValue else ""


def readpst_tree(p_sFile, p_sTmp):
    """readpst's tree: path -> (count, Counter of subjects, Counter of
    senders, Counter of attachments, Counter of RTF body digests). Run as
    check_peers runs it; the .eml files are parsed once, with the quick
    compat32 parser (the default policy takes minutes for 14,000 files).
    readpst writes a message's RTF body as an attachment "rtf-body.rtf":
    those are counted apart."""
    base = os.path.join(p_sTmp, "readpst")
    os.makedirs(base)
    subprocess.run(["readpst", "-j", "0", "-D", "-r", "-e", "-8", "-o", base, p_sFile], capture_output=True, timeout=900)
    tops = os.listdir(base)
    if len(tops) != 1:
        return None
    root = os.path.join(base, tops[0])
    out = {}
    parser = email.parser.BytesParser(policy=email.policy.compat32)
    for dirpath, _, filenames in os.walk(root):
        rel = os.path.relpath(dirpath, root)
        path = "" if rel == "." else "/" + rel.replace(os.sep, "/")
        subjects, senders, attachments = collections.Counter(), collections.Counter(), collections.Counter()
        rtf = collections.Counter()
        for name in filenames:
            with open(os.path.join(dirpath, name), "rb") as fh:
                msg = parser.parse(fh)
            subjects[norm(header_text(msg["Subject"]))] += 1
            senders[norm(email.utils.parseaddr(header_text(msg["From"]))[0])] += 1
            for part in msg.walk():
                filename = part.get_filename()
                if filename is None or part.is_multipart():
                    continue
                data = part.get_payload(decode=True) or b""
                if filename == "rtf-body.rtf":
                    rtf[sha(data)] += 1
                else:
                    attachments[(filename, len(data), sha(data))] += 1
        out[path] = (len(filenames), subjects, senders, attachments, rtf)
    return out


def pff_base(p_sTop, p_oOurs):
    """The folder of pffexport's tree that holds our top folder's children."""
    want = {p.split("/")[1] for p in p_oOurs if p.count("/") == 1}
    for dirpath, dirnames, _ in os.walk(p_sTop):
        if check_peers.ITEM_DIR.match(os.path.basename(dirpath)):
            dirnames[:] = []
            continue
        if want <= set(dirnames):
            return dirpath
    return None


def pff_details(p_sTop, p_oOurs):
    """path -> (Counter of attachments, Counter of (subject, body, HTML, RTF
    digests)) from pffexport's item folders: Attachments/ holds each
    attachment as "N_<file name>"; Message.txt, .html and .rtf the bodies
    (the RTF decompressed, with a NUL byte after it that the RTF does not
    have)."""
    base = pff_base(p_sTop, p_oOurs)
    attachments = collections.defaultdict(collections.Counter)
    bodies = collections.defaultdict(collections.Counter)
    if base is None:
        return attachments, bodies
    for dirpath, dirnames, filenames in os.walk(base):
        if not check_peers.ITEM_DIR.match(os.path.basename(dirpath)):
            continue
        rel = os.path.relpath(os.path.dirname(dirpath), base)
        path = "" if rel == "." else "/" + rel.replace(os.sep, "/")
        digests = {}
        for leaf, key in (("Message.txt", "body_sha256"), ("Message.html", "html_sha256"), ("Message.rtf", "rtf_sha256")):
            if leaf in filenames:
                with open(os.path.join(dirpath, leaf), "rb") as fh:
                    data = fh.read()
                digests[key] = sha(data[:-1] if leaf == "Message.rtf" and data.endswith(b"\0") else data)
        subject = ""
        with open(os.path.join(dirpath, "OutlookHeaders.txt"), encoding="utf-8", errors="replace") as fh:
            for line in fh:
                if line.startswith("Subject:"):
                    subject = line.split(":", 1)[1]
                    break
        digests["subject"] = subject
        bodies[path] += bodies_of([digests])
        folder = os.path.join(dirpath, "Attachments")
        for name in os.listdir(folder) if os.path.isdir(folder) else []:
            # With -d each attachment's item values lie beside it.
            if name.endswith("ItemValues.txt"):
                continue
            with open(os.path.join(folder, name), "rb") as fh:
                data = fh.read()
            attachments[path][(name.split("_", 1)[1] if "_" in name else name, len(data), sha(data))] += 1
    return attachments, bodies


def pff_folders(p_sFile, p_sTmp, p_oWant, p_bItemValues):
    """check_peers.pff_folders, with or without the item values (-d): they
    name what each named property maps to, but writing them takes pffexport
    some 30 ms a message, several minutes for the moderate file."""
    if p_bItemValues:
        return check_peers.pff_folders(p_sFile, p_sTmp, p_oWant)
    real = check_peers.subprocess

    class cWithoutItemValues:
        @staticmethod
        def run(p_aArgs, **p_kw):
            return real.run([a for a in p_aArgs if a != "-d"], **p_kw)

    check_peers.subprocess = cWithoutItemValues
    try:
        return check_peers.pff_folders(p_sFile, p_sTmp, p_oWant)
    finally:
        check_peers.subprocess = real


# A message with more subnodes than one SLBLOCK lists (340) has a two-level
# subnode tree (an SIBLOCK over SLBLOCKs). readpst reads a subnode tree
# only when its first 16 bits are 0x0002, the SLBLOCK's type and level, and
# drops the SIBLOCK's subnodes: the message and its bodies stay, its
# attachments go. Their attachments are not held against readpst.
MOST_SUBNODES_READPST_READS = 340 - 3   # the recipient and attachment tables, a row matrix


def want_of_readpst(p_oManifest):
    trimmed = {"folders": [{"path": f["path"], "messages": [
        dict(m, attachments=[] if len(m["attachments"]) > MOST_SUBNODES_READPST_READS else m["attachments"])
        for m in f["messages"]]} for f in p_oManifest["folders"]]}
    return expected_from(trimmed)


def check_peer_readers(p_sCase, p_sFile, p_oManifest, p_sTmp, p_bItemValues):
    problems = []
    p_oWant = expected_from(p_oManifest)
    # readpst: one .eml per message, in one folder per folder that holds
    # messages. It names no folder without messages (Deleted Items), so
    # those are not held against it. Its text and HTML parts are the bodies
    # re-encoded for MIME (charset, transfer encoding, line ends), so of the
    # bodies only the RTF, which it attaches as it is, is compared by its
    # bytes; and it shows no named properties.
    started = time.time()
    theirs = readpst_tree(p_sFile, p_sTmp)
    if theirs is None:
        problems.append("%s: readpst wrote nothing" % p_sCase)
    else:
        for i, what in ((0, "message count"), (1, "subjects"), (2, "senders"), (3, "attachments"), (4, "RTF bodies")):
            problems += compare_exact(p_sCase, "readpst", what, want_of_readpst(p_oManifest), theirs, i, True)
    print("%s: readpst read in %.1f s" % (p_sCase, time.time() - started))
    # pffexport: a folder per folder, a MessageNNNNN folder per message
    # with OutlookHeaders.txt (subject, sender name) and Attachments/.
    started = time.time()
    theirs = pff_folders(p_sFile, p_sTmp, p_oWant, p_bItemValues)
    if theirs is None:
        problems.append("%s: pffexport wrote nothing" % p_sCase)
    else:
        for i, what in ((0, "message count"), (1, "subjects"), (2, "senders")):
            problems += compare_exact(p_sCase, "pffexport", what, p_oWant, theirs, i)
        attachments, bodies = pff_details(os.path.join(p_sTmp, "pff.export"), p_oWant)
        got = {p: (0, None, None, attachments[p]) for p in set(p_oWant) | set(attachments)}
        problems += compare_exact(p_sCase, "pffexport", "attachments", p_oWant, got, 3)
        for f in p_oManifest["folders"]:
            if bodies_of(f["messages"]) != bodies.get(f["path"], collections.Counter()):
                problems.append("%s: pffexport: bodies of %r differ" % (p_sCase, f["path"]))
        # The name-to-id map: the named property every message carries.
        named = check_peers.pff_names(os.path.join(p_sTmp, "pff.export"))
        if p_bItemValues and named.get(0x8000) != {("lid", 0x8554)}:
            problems.append("%s: pffexport maps property 0x8000 to %r, not PSETID_Common 0x8554" % (p_sCase, named.get(0x8000)))
    print("%s: pffexport read in %.1f s" % (p_sCase, time.time() - started))
    return problems


def generate(p_sPstgen, p_sFile, p_aArgs):
    manifest = p_sFile + ".json"
    started = time.time()
    r = subprocess.run([p_sPstgen, p_sFile, "--manifest", manifest] + p_aArgs, capture_output=True, text=True, timeout=600)
    if r.returncode != 0:
        raise RuntimeError("pstgen failed: " + r.stderr)
    print(r.stdout.strip() + " (%.1f s)" % (time.time() - started))
    with open(manifest, encoding="utf-8") as fh:
        return json.load(fh)


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    if len(args) < 3:
        print(__doc__)
        return 2
    pstgen, pstdump, pstdigest = args[0], args[1], args[2]
    keep = sys.argv[sys.argv.index("--keep") + 1] if "--keep" in sys.argv else None
    if not shutil.which("readpst") or not shutil.which("pffexport"):
        print("skipped: readpst or pffexport missing (tools/setup.sh installs pst-utils and pff-tools)")
        return 77
    problems = []
    tmp = keep or tempfile.mkdtemp(prefix="pstgen-check-")
    os.makedirs(tmp, exist_ok=True)
    try:
        # The moderate file.
        case = "moderate"
        path = os.path.join(tmp, "moderate.pst")
        manifest = generate(pstgen, path, ["--folders", "20", "--messages", "13000", "--big-folder", "12000",
                                           "--attachment-bytes", "3000000,5000000,9000000",
                                           "--many-attachments", "400", "--body-bytes", "1500", "--seed", "7"])
        for key, least in (("nbt_levels", 3), ("bbt_levels", 3), ("xxblocks", 1), ("siblocks", 1)):
            if manifest[key] < least:
                problems.append("%s: the file has %d %s, the check wants %d or more" % (case, manifest[key], key, least))
        want = expected_from(manifest)
        problems += check_allocation_maps(case, path)
        problems += check_pstdump(case, pstdump, path, want)
        problems += check_pstdigest(case, pstdigest, path, manifest)
        work = os.path.join(tmp, "moderate.out")
        os.makedirs(work, exist_ok=True)
        problems += check_peer_readers(case, path, manifest, work, False)
        if not keep:
            shutil.rmtree(work, ignore_errors=True)
            os.remove(path)

        if "--skip-4gb" not in sys.argv:
            problems += check_past_4gb(pstgen, pstdump, pstdigest, tmp)
    finally:
        if not keep:
            shutil.rmtree(tmp, ignore_errors=True)
    for p in problems:
        print("DIFFERENT: " + p)
    print("%d differences" % len(problems))
    return 1 if problems else 0


def check_past_4gb(p_sPstgen, p_sPstdump, p_sPstdigest, p_sTmp):
    case = "past 4 GiB"
    path = os.path.join(p_sTmp, "past4gb.pst")
    # readpst and pffexport both read such a file whole: every folder,
    # message and attachment byte, those behind the hole too (pffexport is
    # run with its item values here, for the name-to-id map, which takes it
    # some 30 ms a message: hence a small file).
    manifest = generate(p_sPstgen, path, ["--folders", "6", "--messages", "300", "--big-folder", "100",
                                          "--attachment-bytes", "1000000,2000000", "--seed", "11", "--offset-past-4gb"])
    problems = []
    size = os.path.getsize(path)
    if size <= 1 << 32:
        problems.append("%s: the file is %d bytes, not past 4 GiB" % (case, size))
    # The header's B-tree roots: written last, they lie past the hole.
    with open(path, "rb") as fh:
        header = fh.read(256)
    for name, ib in (("node", 224), ("block", 240)):
        offset = int.from_bytes(header[ib:ib + 8], "little")
        if offset <= 1 << 32:
            problems.append("%s: the %s B-tree's root lies at %#x, before 4 GiB" % (case, name, offset))
    want = expected_from(manifest)
    problems += check_allocation_maps(case, path)
    problems += check_pstdump(case, p_sPstdump, path, want)
    problems += check_pstdigest(case, p_sPstdigest, path, manifest)
    work = os.path.join(p_sTmp, "past4gb.out")
    os.makedirs(work, exist_ok=True)
    problems += check_peer_readers(case, path, manifest, work, True)
    shutil.rmtree(work, ignore_errors=True)
    os.remove(path)
    return problems


if __name__ == "__main__":
    sys.exit(main())

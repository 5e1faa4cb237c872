#!/usr/bin/python3
"""Holds our reading of every sample .pst/.ost file against two peer readers,
Debian's readpst (pst-utils) and pffexport (pff-tools): the folder tree below
the IPM subtree, the number of items per folder, their subjects, the
sender names of mail items (pffexport), and what each named property that
pffexport shows in an item maps to (the file's name-to-id map).

    check_peers.py PSTDUMP SHARED_DIR [--verbose]

Exit 0 when every difference is a documented exception (EXCEPTIONS below),
1 on any other difference, 77 (skip) without the samples or the peers.
"""
import collections
import email
import email.policy
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

# Where we and a peer differ and [MS-PST] says we are right (or the peer
# reads something we do not claim to read yet). Keys: (sample, peer, kind).
EXCEPTIONS = {
    # The header's CRC does not match its bytes: both peers refuse the file
    # too; we say "the file header is damaged (CRC mismatch)".
    ("aspose-net/Outlook__AddingBulkMessagesWithImprovedPerformance.pst", "both", "refused", ""):
        "corrupt header: refused by every reader",
    # The Contacts folder's contents table has 21 rows and its
    # PR_CONTENT_COUNT says 21; all 21 nodes read as IPM.Contact. pffexport
    # sees 21 too but stops with "Unable to retrieve type of item 10 out of
    # 21" and later; readpst reports "19 items done, 2 items skipped".
    ("aspose-net/Outlook__Chunks__Test_part1.pst", "pffexport", "count", "/Contacts"):
        "pffexport cannot type 12 of the 21 contacts",
    ("aspose-net/Outlook__Chunks__Test_part1.pst", "readpst", "count", "/Contacts"):
        "readpst skips 2 of the 21 contacts",
    # The Contacts folder holds a contact and a distribution list
    # (IPM.DistList); readpst writes no file for distribution lists.
    ("java-libpst/dist-list.pst", "readpst", "count", "/Contacts"): "readpst skips distribution lists",
    ("java-libpst/passworded.pst", "readpst", "count", "/Contacts"): "readpst skips distribution lists",
    # Posts (IPM.Post) are messages of the folder's contents table like any
    # other; both peers leave them out.
    ("pstsdk/test_ansi.pst", "pffexport", "count", "/Folder"): "pffexport skips posts",
    ("pstsdk/test_ansi.pst", "readpst", "count", "/Folder"): "readpst skips posts",
    ("pstsdk/test_unicode.pst", "pffexport", "count", ""): "pffexport skips posts",
    ("pstsdk/test_unicode.pst", "pffexport", "count", "/Folder"): "pffexport skips posts",
    ("pstsdk/test_unicode.pst", "readpst", "count", ""): "readpst skips posts",
    ("pstsdk/test_unicode.pst", "readpst", "count", "/Folder"): "readpst skips posts",
}


def norm(p_s):
    return " ".join((p_s or "").split())


def run_pstdump(p_sPstdump, p_sFile):
    r = subprocess.run([p_sPstdump, p_sFile], capture_output=True, timeout=300)
    return json.loads(r.stdout.decode("utf-8"))


def our_folders(p_oDump):
    """path below the root -> (count, Counter of subjects)"""
    # A folder whose name repeats a sibling's is put where pffexport puts
    # it: neither reader can tell which of the two is "the" named one.
    out = {}
    renamed = {}
    for f in p_oDump.get("folders", []):
        path = f["path"]
        parent, _, leaf = path.rpartition("/")
        parent = renamed.get(parent, parent)
        path = parent + "/" + leaf if path else ""
        if path in out:
            renamed[f["path"]] = parent + "/" + DUPLICATE
            path = renamed[f["path"]]
        subjects = collections.Counter(norm(m.get("subject", "")) for m in f.get("messages", []))
        senders = collections.Counter(norm(m.get("sender_name", "")) for m in f.get("messages", []))
        count = len(f.get("messages", []))
        if path in out:
            count += out[path][0]
            subjects += out[path][1]
            senders += out[path][2]
        out[path] = (count, subjects, senders)
    return out


ITEM_DIR = re.compile(r"^(?!Folder\d{5}$)[A-Za-z]+\d{5}$")
# pffexport writes a folder whose name repeats a sibling's as FolderNNNNN.
DUPLICATE_DIR = re.compile(r"^Folder\d{5}$")
DUPLICATE = "(a second folder of the same name)"


ENTRY_TYPE = re.compile(r"^Entry type:\s+0x([0-9a-f]{8})$")
MAPS_TO_LID = re.compile(r"^Maps to entry type:\s+0x([0-9a-f]{8})$")
MAPS_TO_NAME = re.compile(r"^Maps to entry:\s+(.*)$")


def pff_names(p_sTop):
    """id -> set of what pffexport's item values say it maps to: ("lid", n) or ("name", s)."""
    out = collections.defaultdict(set)
    for dirpath, _, filenames in os.walk(p_sTop):
        if "ItemValues.txt" not in filenames:
            continue
        entry = None
        with open(os.path.join(dirpath, "ItemValues.txt"), encoding="utf-8", errors="replace") as fh:
            for line in fh:
                line = line.rstrip("\n")
                m = ENTRY_TYPE.match(line)
                if m:
                    entry = int(m.group(1), 16)
                    continue
                if entry is None or entry < 0x8000:
                    continue
                m = MAPS_TO_LID.match(line)
                if m:
                    out[entry].add(("lid", int(m.group(1), 16)))
                    continue
                m = MAPS_TO_NAME.match(line)
                if m:
                    out[entry].add(("name", m.group(1)))
    return out


def compare_names(p_sSample, p_oDump, p_oPeer):
    """Every named property pffexport resolves in an item must resolve alike in our map."""
    ours = {}
    for n in p_oDump.get("names", []):
        ours[n["id"]] = ("lid", n["lid"]) if "lid" in n else ("name", n["name"])
    problems = []
    for entry, theirs in sorted(p_oPeer.items()):
        if len(theirs) != 1 or ours.get(entry) not in theirs:
            problems.append(((p_sSample, "pffexport", "named property", "0x%04x" % entry),
                             "ours %r, peer %r" % (ours.get(entry), sorted(theirs))))
    return problems, len(p_oPeer)


def pff_folders(p_sFile, p_sTmp, p_oOurs):
    """pffexport's tree, taken from the folder that matches our root."""
    base = os.path.join(p_sTmp, "pff")
    # -d: the item values too, whose named properties name what they map to.
    subprocess.run(["pffexport", "-d", "-f", "all", "-m", "items", "-t", base, p_sFile],
                   capture_output=True, timeout=600)
    top = base + ".export"
    if not os.path.isdir(top):
        return None
    # Our root's first-level folder names locate the root in the peer's tree.
    want = {p.split("/")[1] for p in p_oOurs if p.count("/") == 1}
    best, best_score = None, -1
    for dirpath, dirnames, _ in os.walk(top):
        if ITEM_DIR.match(os.path.basename(dirpath)):
            dirnames[:] = []
            continue
        score = len(want & set(dirnames))
        if score > best_score:
            best, best_score = dirpath, score
    out = {}
    for dirpath, dirnames, _ in os.walk(best):
        if ITEM_DIR.match(os.path.basename(dirpath)):
            dirnames[:] = []
            continue
        rel = os.path.relpath(dirpath, best)
        path = "" if rel == "." else "/" + "/".join(DUPLICATE if DUPLICATE_DIR.match(x) else x for x in rel.split(os.sep))
        subjects = collections.Counter()
        senders = collections.Counter()
        count = 0
        if path in out:
            count, subjects, senders = out[path]
        for d in dirnames:
            if not ITEM_DIR.match(d):
                continue
            count += 1
            subject = ""
            sender = ""
            # Mail keeps its subject in OutlookHeaders.txt; contacts,
            # appointments and the like in <Type>.txt.
            for leaf in ("OutlookHeaders.txt", re.sub(r"\d+$", "", d) + ".txt"):
                headers = os.path.join(dirpath, d, leaf)
                if not os.path.exists(headers):
                    continue
                with open(headers, encoding="utf-8", errors="replace") as fh:
                    for line in fh:
                        if line.startswith("Subject:") and not subject:
                            subject = line.split(":", 1)[1]
                        elif line.startswith("Sender name:") and not sender:
                            sender = line.split(":", 1)[1]
                if subject:
                    break
            subjects[norm(subject)] += 1
            if d.startswith("Message"):
                senders[norm(sender)] += 1
        out[path] = (count, subjects, senders)
    return out


def readpst_folders(p_sFile, p_sTmp):
    """readpst's tree: one folder per folder that holds items, one file per item."""
    base = os.path.join(p_sTmp, "readpst")
    os.makedirs(base)
    # -j 0: readpst's parallel jobs now and then give two items the same
    # file number, so that one overwrites the other.
    subprocess.run(["readpst", "-j", "0", "-D", "-r", "-e", "-8", "-o", base, p_sFile],
                   capture_output=True, timeout=600)
    tops = os.listdir(base)
    if len(tops) != 1:
        return None
    root = os.path.join(base, tops[0])
    out = {}
    for dirpath, _, filenames in os.walk(root):
        rel = os.path.relpath(dirpath, root)
        path = "" if rel == "." else "/" + rel.replace(os.sep, "/")
        subjects = collections.Counter()
        for name in filenames:
            if name.endswith(".eml"):
                with open(os.path.join(dirpath, name), "rb") as fh:
                    msg = email.message_from_binary_file(fh, policy=email.policy.default)
                subjects[norm(str(msg.get("Subject", "")))] += 1
            else:
                subjects["(not a message file)"] += 1
        out[path] = (len(filenames), subjects, None)
    return out


def compare(p_sSample, p_sPeer, p_oOurs, p_oPeer, p_bOnlyFoldersWithItems):
    problems = []
    for path in sorted(set(p_oOurs) | set(p_oPeer)):
        ours = p_oOurs.get(path)
        peer = p_oPeer.get(path)
        if peer is None:
            if p_bOnlyFoldersWithItems and ours[0] == 0:
                continue   # readpst writes no folder for a folder without items
            problems.append(((p_sSample, p_sPeer, "folder only ours", path), "ours %d items" % ours[0]))
            continue
        if ours is None:
            problems.append(((p_sSample, p_sPeer, "folder only peer's", path), "peer %d items" % peer[0]))
            continue
        if ours[0] != peer[0]:
            problems.append(((p_sSample, p_sPeer, "count", path), "ours %d, peer %d" % (ours[0], peer[0])))
        elif "(not a message file)" not in peer[1] and ours[1] != peer[1]:
            problems.append(((p_sSample, p_sPeer, "subjects", path),
                             "ours-peer %s / peer-ours %s" % (dict(ours[1] - peer[1]), dict(peer[1] - ours[1]))))
        # pffexport names the sender of mail items (Message*): every one of
        # those senders must be among ours.
        if peer[2] is not None and peer[2] - ours[2]:
            problems.append(((p_sSample, p_sPeer, "senders", path),
                             "peer-ours %s / ours-peer %s" % (dict(peer[2] - ours[2]), dict(ours[2] - peer[2]))))
    return problems


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    pstdump, shared = sys.argv[1], sys.argv[2]
    verbose = "--verbose" in sys.argv
    folder = os.path.join(shared, "testdata", "pst")
    if not os.path.isdir(folder):
        print("skipped: no sample files at " + folder)
        return 77
    if not shutil.which("readpst") or not shutil.which("pffexport"):
        print("skipped: readpst or pffexport missing (tools/setup.sh installs pst-utils and pff-tools)")
        return 77
    samples = sorted(os.path.join(d, f) for d, _, fs in os.walk(folder) for f in fs if f.endswith((".pst", ".ost")))
    failures, excused, compared, names_compared = [], [], 0, 0
    for sample in samples:
        name = os.path.relpath(sample, folder)
        dump = run_pstdump(pstdump, sample)
        if "error" in dump:
            key = (name, "both", "refused", "")
            (excused if key in EXCEPTIONS else failures).append((key, dump["error"]))
            if key in EXCEPTIONS:
                # The peers must refuse it too.
                with tempfile.TemporaryDirectory() as tmp:
                    theirs = pff_folders(sample, tmp, {})
                    if theirs:
                        failures.append(((name, "pffexport", "reads a file we refuse", ""), str(len(theirs))))
            continue
        ours = our_folders(dump)
        with tempfile.TemporaryDirectory() as tmp:
            for peer, fn, only_with_items in (("pffexport", lambda: pff_folders(sample, tmp, ours), False),
                                               ("readpst", lambda: readpst_folders(sample, tmp), True)):
                theirs = fn()
                if theirs is None:
                    failures.append(((name, peer, "no output", ""), "the peer wrote nothing"))
                    continue
                compared += 1
                if peer == "pffexport":
                    problems, count = compare_names(name, dump, pff_names(os.path.join(tmp, "pff.export")))
                    failures.extend(problems)
                    names_compared += count
                for key, text in compare(name, peer, ours, theirs, only_with_items):
                    reason = EXCEPTIONS.get(key) or EXCEPTIONS.get(key[:3] + ("*",))
                    (excused if reason else failures).append((key, text))
    for key, text in excused:
        if verbose:
            print("documented: %s: %s (%s)" % (key, text, EXCEPTIONS.get(key) or EXCEPTIONS.get(key[:3] + ("*",))))
    for key, text in failures:
        print("DIFFERENT: %r: %s" % (key, text))
    print("%d samples, %d peer comparisons, %d named properties held against pffexport's, "
          "%d documented differences, %d unexplained"
          % (len(samples), compared, names_compared, len(excused), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

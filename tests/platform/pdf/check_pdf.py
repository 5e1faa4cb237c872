#!/usr/bin/python3
"""The PDF writer's files held against readers we did not write.

pdfsample writes the sample documents and a manifest of what each holds;
each file is then read by qpdf, poppler (pdfinfo, pdffonts, pdftotext,
pdfdetach), mupdf (mutool draw) and pikepdf, and its font subsets by a small
sfnt reader of our own here that compares them with the system's font files.
Usage: check_pdf.py <pdfsample> <output folder>. Exit 77 when a reader is
missing.
"""
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unicodedata
from collections import Counter

TOOLS = ["qpdf", "pdfinfo", "pdffonts", "pdftotext", "pdfdetach", "mutool"]
FONT_FILES = {
    "DejaVuSans": ("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0),
    "WenQuanYiZenHei": ("/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc", 0),
    "NotoSansDevanagari-Regular": ("/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf", 0),
    "NotoSansThai-Regular": ("/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf", 0),
}
# mupdf as Debian builds it here has no colour management and says so for
# every file it opens, ours or not.
MUTOOL_ENVIRONMENT = {"warning: ICC support is not available"}

# Right-to-left letters (Hebrew, Arabic and their presentation forms).
RIGHT_TO_LEFT = re.compile("[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFF]")
BIDI_CONTROLS = re.compile("[\u200E\u200F\u202A-\u202E\u2066-\u2069]")

failures = []


def fail(sample, text):
    failures.append(f"{sample}: {text}")


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, **kwargs)


def normalise(text):
    return " ".join(unicodedata.normalize("NFC", text).split())


def mime_type(declared):
    """The /Subtype the writer must give: the bare type in lower case, or
    application/octet-stream for anything that is not such a type."""
    bare = declared.split(";")[0].strip().lower()
    if re.fullmatch(r"[a-z0-9!#$&^_.+-]+/[a-z0-9!#$&^_.+-]+", bare) and len(bare) <= 100:
        return bare
    return "application/octet-stream"


def iso_time(text):
    return bool(re.fullmatch(r"\d{4}-\d\d-\d\d([T ]\d\d:\d\d(:\d\d(\.\d+)?)?(Z|[+-]\d\d:?\d\d)?)?", text))


def safe_name(name):
    """The name as the writer must give it: no folder parts, no control characters."""
    name = "".join(" " if ord(c) < 0x20 or ord(c) == 0x7F or 0x80 <= ord(c) < 0xA0 else c for c in name)
    name = re.sub(r"[/\\:]", "_", name)
    if name.strip(" .") == "":
        name = "attachment" + name
    return name


class Sfnt:
    """Just enough of a TrueType file: tables, glyph outlines, advances."""

    def __init__(self, data, index=0):
        self.data = data
        directory = 0
        if data[:4] == b"ttcf":
            directory = struct.unpack(">I", data[12 + 4 * index:16 + 4 * index])[0]
        count = struct.unpack(">H", data[directory + 4:directory + 6])[0]
        self.tables = {}
        self.records = []
        for i in range(count):
            tag, checksum, offset, length = struct.unpack(">4sIII", data[directory + 12 + 16 * i:directory + 28 + 16 * i])
            self.tables[tag.decode("latin-1")] = (offset, length)
            self.records.append((tag.decode("latin-1"), checksum, offset, length))
        head = self.table("head")
        self.units = struct.unpack(">H", head[18:20])[0]
        self.long_loca = struct.unpack(">h", head[50:52])[0] != 0
        self.glyphs = struct.unpack(">H", self.table("maxp")[4:6])[0]
        self.metrics = struct.unpack(">H", self.table("hhea")[34:36])[0]

    def table(self, tag):
        offset, length = self.tables[tag]
        return self.data[offset:offset + length]

    def glyph(self, gid):
        loca = self.table("loca")
        if self.long_loca:
            start, end = struct.unpack(">II", loca[4 * gid:4 * gid + 8])
        else:
            start, end = (2 * v for v in struct.unpack(">HH", loca[2 * gid:2 * gid + 4]))
        return self.table("glyf")[start:end]

    def advance(self, gid):
        return struct.unpack(">H", self.table("hmtx")[4 * min(gid, self.metrics - 1):][:2])[0]

    def components(self, gid):
        g = self.glyph(gid)
        if len(g) < 10 or struct.unpack(">h", g[:2])[0] >= 0:
            return []
        out, at = [], 10
        while True:
            flags, component = struct.unpack(">HH", g[at:at + 4])
            out.append(component)
            at += 4 + (4 if flags & 1 else 2)
            at += 2 if flags & 8 else 4 if flags & 0x40 else 8 if flags & 0x80 else 0
            if not flags & 0x20:
                return out


def checksum(data):
    data = data + b"\0" * (-len(data) % 4)
    return sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF


def check_subset(sample, base_font, program, widths):
    """The embedded program against the system's font: used glyphs, glyph 0
    and components exactly as there, every other glyph empty, checksums
    right, /W as the font's advances."""
    name = base_font.split("+", 1)[1]
    if not re.fullmatch(r"[A-Z]{6}\+.+", base_font):
        fail(sample, f"{base_font}: no subset tag")
    path, index = FONT_FILES[name]
    with open(path, "rb") as f:
        original = Sfnt(f.read(), index)
    subset = Sfnt(program)
    if program[:4] != b"\0\1\0\0":
        fail(sample, f"{name}: the embedded program is not a single TrueType font")
    for tag, recorded, offset, length in subset.records:
        data = bytearray(program[offset:offset + length])
        if tag == "head":
            data[8:12] = b"\0\0\0\0"
        if checksum(bytes(data)) != recorded:
            fail(sample, f"{name}: checksum of '{tag}' wrong")
    if checksum(program) != 0xB1B0AFBA:
        fail(sample, f"{name}: the font's checksum adjustment is wrong")
    for tag in ("head", "hhea", "maxp", "hmtx", "loca", "glyf"):
        if tag not in subset.tables:
            fail(sample, f"{name}: no '{tag}' table")
    if shutil.which("fc-query"):  # FreeType through fontconfig: it reads the program as a font of its own
        with tempfile.NamedTemporaryFile(suffix=".ttf") as f:
            f.write(program)
            f.flush()
            query = run(["fc-query", f.name], text=True)
            if query.returncode != 0 or 'fontformat: "TrueType"' not in query.stdout:
                fail(sample, f"{name}: fc-query does not read the subset: {query.stderr}")
    keep, pending = set(), [0] + list(widths)
    while pending:
        gid = pending.pop()
        if gid not in keep:
            keep.add(gid)
            pending += original.components(gid)
    if len(program) >= len(original.data) // 2:
        fail(sample, f"{name}: the subset ({len(program)} bytes) is not much smaller than the font")
    composites = 0
    for gid in range(subset.glyphs):
        data = subset.glyph(gid)
        if gid in keep:
            source = original.glyph(gid)
            if data[:len(source)] != source:
                fail(sample, f"{name}: glyph {gid} differs from the font's")
            composites += bool(original.components(gid))
        elif data:
            fail(sample, f"{name}: unused glyph {gid} kept its outline")
    if subset.glyphs != max(keep) + 1:
        fail(sample, f"{name}: {subset.glyphs} glyphs, the highest kept is {max(keep)}")
    for gid, width in widths.items():
        expected = original.advance(gid) * 1000 / original.units
        if abs(width - expected) > 0.5 or subset.advance(gid) != original.advance(gid):
            fail(sample, f"{name}: width of glyph {gid} is {width}, the font says {expected}")
    return composites


def walk(obj, seen, found):
    """Every key of every dictionary reachable from obj."""
    import pikepdf
    if isinstance(obj, pikepdf.Object) and obj.is_indirect:
        key = obj.objgen
        if key in seen:
            return
        seen.add(key)
    if isinstance(obj, (pikepdf.Dictionary, pikepdf.Stream)):
        for k in obj.keys():
            found.add(k)
            walk(obj[k], seen, found)
    elif isinstance(obj, pikepdf.Array):
        for item in obj:
            walk(item, seen, found)


def widths_of(cidfont):
    widths, w = {}, list(cidfont.get("/W", []))
    i = 0
    while i < len(w):
        first = int(w[i])
        if isinstance(w[i + 1], (list,)) or hasattr(w[i + 1], "__len__"):
            for k, value in enumerate(w[i + 1]):
                widths[first + k] = float(value)
            i += 2
        else:
            for gid in range(first, int(w[i + 1]) + 1):
                widths[gid] = float(w[i + 2])
            i += 3
    return widths


def check_with_pikepdf(sample, path, expected):
    import pikepdf
    pdf = pikepdf.open(path)
    root = pdf.Root
    with pdf.open_metadata(set_pikepdf_as_editor=False, update_docinfo=False) as meta:
        if meta.get("pdfaid:part") != "3" or meta.get("pdfaid:conformance") != "B":
            fail(sample, "XMP does not identify PDF/A-3b")
        title = normalise(expected["title"])
        if title and meta.get("dc:title") != title:
            fail(sample, f"XMP title {meta.get('dc:title')!r}, expected {title!r}")
        info_title = str(pdf.docinfo.get("/Title", ""))
        if info_title != (meta.get("dc:title") or ""):
            fail(sample, f"Info title {info_title!r} and XMP title disagree")
        author = normalise(expected["author"])
        creators = meta.get("dc:creator") or []
        if (author and list(creators) != [author]) or str(pdf.docinfo.get("/Author", "")) != author:
            fail(sample, f"author: XMP {creators!r}, Info {pdf.docinfo.get('/Author')!r}, expected {author!r}")
        created = meta.get("xmp:CreateDate")
        if bool(created) != bool(expected["created"]) or ("/CreationDate" in pdf.docinfo) != bool(created):
            fail(sample, "creation date missing in XMP or Info, or present without a sent time")
        if created and created != expected["created"]:
            fail(sample, f"XMP CreateDate {created}, expected {expected['created']}")
        if meta.get("pdf:Producer") != str(pdf.docinfo.get("/Producer")):
            fail(sample, "producer differs between XMP and Info")
    if expected["language"] and str(root.get("/Lang", "")) != expected["language"]:
        fail(sample, "no /Lang")
    meta_stream = root.Metadata
    if meta_stream.get("/Subtype") != "/XML" or "/Filter" in meta_stream:
        fail(sample, "the metadata stream is not plain XML")

    intents = list(root.get("/OutputIntents", []))
    if len(intents) != 1 or intents[0].get("/S") != "/GTS_PDFA1":
        fail(sample, "no single GTS_PDFA1 output intent")
    else:
        profile = intents[0].DestOutputProfile
        data = profile.read_bytes()
        if int(profile.N) != 3 or data[36:40] != b"acsp" or data[16:20] != b"RGB " or \
                struct.unpack(">I", data[:4])[0] != len(data):
            fail(sample, "the output intent's profile is not an RGB ICC profile")

    found = set()
    walk(root, set(), found)
    walk(pdf.trailer, set(), found)
    for forbidden in ("/JavaScript", "/JS", "/AA", "/Launch", "/OpenAction", "/Encrypt"):
        if forbidden in found:
            fail(sample, f"{forbidden} in the file")

    # Annotations: links only to web and mail addresses, file marks with appearances.
    uris, marks = [], 0
    for page in pdf.pages:
        for annot in page.get("/Annots", []):
            if int(annot.get("/F", 0)) != 4:
                fail(sample, "an annotation without /F 4")
            if annot.Subtype == "/Link":
                uri = str(annot.A.URI)
                if annot.A.S != "/URI" or not re.match(r"(?i)(https?|mailto):", uri):
                    fail(sample, f"link to {uri!r}")
                uris.append(uri)
            elif annot.Subtype == "/FileAttachment":
                marks += 1
                if "/AP" not in annot or not isinstance(annot.AP.N, pikepdf.Stream):
                    fail(sample, "a file attachment annotation without appearance")
                if annot.FS.objgen not in [spec.objgen for spec in root.get("/AF", [])]:
                    fail(sample, "a file attachment annotation names no associated file")
            else:
                fail(sample, f"unexpected annotation {annot.Subtype}")
    if uris != expected["uris"]:
        fail(sample, f"links {uris!r}, expected {expected['uris']!r}")
    if marks != len(expected["files"]):
        fail(sample, f"{marks} file attachment marks for {len(expected['files'])} files")

    # The embedded files as associated files of the document.
    specs = list(root.get("/AF", []))
    if len(specs) != len(expected["files"]):
        fail(sample, f"/AF lists {len(specs)} files, expected {len(expected['files'])}")
    if expected["files"]:
        tree = list(root.Names.EmbeddedFiles.Names)
        keys = [bytes(tree[i]) for i in range(0, len(tree), 2)]
        if keys != sorted(set(keys)) or len(keys) != len(expected["files"]):
            fail(sample, f"name tree keys not sorted and unique: {keys!r}")
        if sorted(o.objgen for o in tree[1::2]) != sorted(s.objgen for s in specs):
            fail(sample, "the name tree and /AF list different files")
    for spec, file in zip(specs, expected["files"]):
        name = safe_name(file["name"])
        stream = spec.EF.F
        data = stream.read_bytes()
        if str(spec.UF) != name or str(spec.F) != re.sub(r"[^\x20-\x7e]", "_", name):
            fail(sample, f"file spec names {str(spec.UF)!r}/{str(spec.F)!r}, expected {name!r}")
        if data != bytes.fromhex(file["bytes"]):
            fail(sample, f"{name}: embedded bytes differ")
        if spec.get("/AFRelationship") != "/" + file["relationship"]:
            fail(sample, f"{name}: AFRelationship {spec.get('/AFRelationship')}")
        if stream.get("/Subtype") != pikepdf.Name("/" + mime_type(file["mime"])):
            fail(sample, f"{name}: MIME type {stream.get('/Subtype')}, declared {file['mime']!r}")
        dated = iso_time(file["modified"]) or iso_time(expected["created"])
        if ("/ModDate" in stream.Params) != dated:
            fail(sample, f"{name}: /ModDate {'missing' if dated else 'made up'}")
        if int(stream.Params.Size) != len(data) or stream.get("/Filter") != "/FlateDecode":
            fail(sample, f"{name}: /Params /Size or compression wrong")

    composites = 0
    fonts = 0
    for page in pdf.pages:
        for _, font in page.Resources.get("/Font", {}).items():
            fonts += 1
            cid = font.DescendantFonts[0]
            if font.Subtype != "/Type0" or font.Encoding != "/Identity-H" or cid.Subtype != "/CIDFontType2" or \
                    cid.get("/CIDToGIDMap") != "/Identity" or "/ToUnicode" not in font:
                fail(sample, f"font {font.BaseFont} is not Type0/Identity-H over CIDFontType2 with ToUnicode")
            program = cid.FontDescriptor.FontFile2
            composites += check_subset(sample, str(font.BaseFont)[1:], program.read_bytes(), widths_of(cid))
        break  # every page shares the document's font resources
    return fonts, composites


def subsequence(part, whole):
    letters = iter(whole)
    return all(c in letters for c in part)


def within(part, whole, right_to_left):
    """Whether what a reader gave (U+FFFD for glyphs it found no text for
    left out) is the line's own characters: in order for a left-to-right
    line; for a right-to-left one, where a glyph's several characters keep
    their order inside a reversed line, none doubled."""
    part = part.replace("\ufffd", "")
    if right_to_left:
        return not Counter(part.replace(" ", "")) - Counter(whole.replace(" ", ""))
    return subsequence(part, whole)


def check_mutool_text(sample, path, texts):
    """mupdf's text of a page that holds the texts, one line each.

    Known differences: mupdf gives a right-to-left line in the order it is
    drawn (left to right), so it is compared reversed; and the mupdf of
    Debian 12 (1.21) passes over /ActualText, so a glyph that only ever
    draws part of a cluster, which has no text of its own in the font's
    map, comes out as U+FFFD. What it gives besides must be the line's own
    characters in order: none doubled, none from another cluster.
    """
    drawn = run(["mutool", "draw", "-F", "txt", "-o", "-", path], text=True).stdout
    lines = [normalise(line) for line in drawn.splitlines() if line.strip()]
    if len(lines) != len(texts):
        fail(sample, f"mutool gives {len(lines)} lines, expected {len(texts)}: {lines!r}")
        return
    for line, wanted in zip(lines, texts):
        wanted = normalise(wanted)
        if RIGHT_TO_LEFT.search(wanted):
            line = line[::-1]
        if line != wanted and not within(line, wanted, bool(RIGHT_TO_LEFT.search(wanted))):
            fail(sample, f"mutool gives {line!r} for {wanted!r}: characters doubled, moved or not the line's")


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    missing = [t for t in TOOLS if not shutil.which(t)]
    try:
        import pikepdf  # noqa: F401
    except ImportError:
        missing.append("python3-pikepdf")
    if missing or not all(os.path.exists(p) for p, _ in FONT_FILES.values()):
        print("missing readers or fonts:", missing)
        return 77
    program, folder = sys.argv[1], sys.argv[2]
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    if run([program, folder]).returncode != 0:
        print("pdfsample failed")
        return 1
    with open(os.path.join(folder, "manifest.json"), encoding="utf-8") as f:
        manifest = json.load(f)

    # The same documents written again give the same bytes.
    with tempfile.TemporaryDirectory() as again:
        run([program, again], check=True)
        for sample in manifest:
            with open(os.path.join(folder, sample + ".pdf"), "rb") as a, open(os.path.join(again, sample + ".pdf"), "rb") as b:
                if a.read() != b.read():
                    fail(sample, "a second writing gave other bytes")

    composites = 0
    for sample, expected in manifest.items():
        path = os.path.join(folder, sample + ".pdf")
        qpdf = run(["qpdf", "--check", path], text=True)
        if qpdf.returncode != 0 or "No syntax or stream encoding errors" not in qpdf.stdout or \
                "WARNING" in qpdf.stdout + qpdf.stderr:
            fail(sample, "qpdf --check: " + qpdf.stdout + qpdf.stderr)
        info = run(["pdfinfo", path], text=True)
        if info.returncode != 0 or not re.search(r"^PDF version: +1\.7$", info.stdout, re.M) or info.stderr:
            fail(sample, "pdfinfo: " + info.stdout + info.stderr)
        draw = run(["mutool", "draw", "-r", "60", "-o", os.path.join(folder, sample + "-%d.png"), path], text=True)
        noise = [line for line in (draw.stdout + draw.stderr).splitlines()
                 if line.strip() and line.strip() not in MUTOOL_ENVIRONMENT
                 and not line.startswith("page " + path)]  # its progress lines
        if draw.returncode != 0 or noise:
            fail(sample, "mutool draw: " + "\n".join(noise))

        fonts = run(["pdffonts", path], text=True)
        rows = fonts.stdout.splitlines()[2:]
        for row in rows:
            cols = row.split()
            if cols[-5:-2] != ["yes", "yes", "yes"] or "CID TrueType" not in row:
                fail(sample, "pdffonts: " + row)
        text = run(["pdftotext", "-enc", "UTF-8", path, "-"], text=True)
        flat = normalise(text.stdout)
        poppler_lines = [normalise(BIDI_CONTROLS.sub("", line)) for line in text.stdout.splitlines()]
        at = 0
        for wanted in expected["texts"]:
            if RIGHT_TO_LEFT.search(wanted):
                # Known difference: poppler runs its own bidi pass over the
                # characters it extracts, and it reverses those of a cluster
                # that stands for several (an /ActualText span, a ligature)
                # along with the line. Every character must come back once,
                # on one line; their order inside such clusters is poppler's.
                if not any(sorted(line.replace(" ", "")) == sorted(normalise(wanted).replace(" ", ""))
                           for line in poppler_lines):
                    fail(sample, f"pdftotext has no line with the characters of {wanted!r}: {poppler_lines!r}")
                continue
            found = flat.find(normalise(wanted), at)
            if found < 0:
                fail(sample, f"pdftotext lacks {wanted!r} (after position {at}) in {flat!r}")
            else:
                at = found + len(normalise(wanted))
        if text.stderr:
            fail(sample, "pdftotext: " + text.stderr)

        if expected["line_per_text"]:
            check_mutool_text(sample, path, expected["texts"])

        # pdfdetach: every file back with its bytes (it lists the name
        # tree's files and the annotations' files).
        listing = run(["pdfdetach", "-list", "-enc", "UTF-8", path], text=True).stdout.splitlines()
        count = int(listing[0].split()[0]) if listing else 0
        got = []
        with tempfile.TemporaryDirectory() as out:
            for i in range(1, count + 1):
                target = os.path.join(out, str(i))
                run(["pdfdetach", "-save", str(i), "-o", target, path], check=True)
                with open(target, "rb") as f:
                    got.append((listing[i].split(": ", 1)[1], f.read()))
        for file in expected["files"]:
            if (safe_name(file["name"]), bytes.fromhex(file["bytes"])) not in got:
                fail(sample, f"pdfdetach does not give back {file['name']!r}")

        # Every glyph where the layout put it, as mupdf reads the page.
        origins = {}
        for page in sorted({g[0] for g in expected["glyphs"]}):
            stext = run(["mutool", "draw", "-F", "stext", "-o", "-", path, str(page + 1)], text=True).stdout
            origins[page] = [(float(x), float(y)) for x, y in re.findall(r'<char [^>]*x="([-\d.]+)" y="([-\d.]+)"', stext)]
        # The writer lets the widths' rounding stand within a thousandth of
        # the glyph's size (0.011 pt for 11 pt text).
        misplaced = [g for g in expected["glyphs"]
                     if not any(abs(x - g[1]) < g[3] / 1000 + 0.001 and abs(y - (expected["pageHeight"] - g[2])) < 0.001
                                for x, y in origins[g[0]])]
        if misplaced:
            g = misplaced[0]
            near = min(origins[g[0]], key=lambda o: abs(o[0] - g[1]) + abs(o[1] - (expected["pageHeight"] - g[2])))
            fail(sample, f"{len(misplaced)} glyphs not where the layout put them, first at {g} "
                         f"(nearest glyph mupdf reads at {near[0]}, {expected['pageHeight'] - near[1]})")

        used_fonts, kept_composites = check_with_pikepdf(sample, path, expected)
        composites += kept_composites
        if used_fonts != len(rows):
            fail(sample, f"pdffonts lists {len(rows)} fonts, the pages use {used_fonts}")
        print(f"{sample}: {os.path.getsize(path)} bytes, {len(rows)} fonts, {len(expected['files'])} files")

    if composites == 0:
        fail("all", "no sample used a composite glyph, so keeping components went unchecked")
    if os.path.getsize(os.path.join(folder, "latin.pdf")) >= 40000:
        fail("latin", "a one-page Latin text is not under 40 KB")
    for line in failures:
        print("FAIL", line)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

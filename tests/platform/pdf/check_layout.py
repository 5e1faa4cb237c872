#!/usr/bin/python3
"""A laid-out sample message held against PDF readers we did not write.

pdflayoutsample lays out a message (header table, a body in many scripts,
wrapped paragraphs, a word longer than a line, enough lines for a second
page, attachments) and writes it with the PDF writer, with the text a reader
should find. Here qpdf checks the file, pdffonts that every font is embedded
with a ToUnicode map, pdftotext that the text comes back, pikepdf the links,
pdfdetach the attachment, mutool that every page renders; the first page is
saved as a picture beside the file for people to look at.

Usage: check_layout.py <output folder> <pdflayoutsample> [Wine runner]
Exit 77 when a reader is missing.
"""
import os
import re
import shutil
import subprocess
import sys
import unicodedata

TOOLS = ["qpdf", "pdfinfo", "pdffonts", "pdftotext", "pdfdetach", "pdftoppm", "mutool"]
MUTOOL_ENVIRONMENT = {"warning: ICC support is not available"}

# Lines a reader cannot give back character for character yet, and why.
# Text extraction maps each glyph to its characters through the font's
# ToUnicode map, one entry per glyph: a cluster drawn with several glyphs
# (a Devanagari vowel sign placed before its consonant, a Thai mark) or a
# ligature in right-to-left text (poppler reverses the ligature's
# characters with the line) needs more than that map can say. These lines
# are checked for being present, not for their exact text.
KNOWN = [
    (re.compile("[\u0900-\u097F]"), "Devanagari clusters of several glyphs"),
    (re.compile("[\u0E00-\u0E7F]"), "Thai clusters of several glyphs"),
    (re.compile("[\u0600-\u06FF]"), "Arabic ligatures reversed by poppler's bidi"),
]

failures = []


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, **kwargs)


def normalise(text):
    text = re.sub("[\u202A-\u202E\u2066-\u2069]", "", text)
    return " ".join(unicodedata.normalize("NFC", text).split())


def known(line):
    return any(pattern.search(line) for pattern, _ in KNOWN)


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    folder, sample = sys.argv[1], sys.argv[2]
    runner = sys.argv[3:]
    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    if missing:
        print("missing readers: " + ", ".join(missing))
        return 77
    os.makedirs(folder, exist_ok=True)
    pdf = os.path.abspath(os.path.join(folder, "layout_sample.pdf"))
    expected_path = os.path.abspath(os.path.join(folder, "layout_sample.txt"))

    def program_path(path):
        # The Windows program sees the Linux file system as drive Z:.
        return "Z:" + path.replace("/", "\\") if runner else path

    result = run(runner + [sample, program_path(pdf), program_path(expected_path)], text=True, timeout=240)
    if result.returncode != 0:
        print(result.stdout + result.stderr)
        return 1
    print(result.stdout.strip())
    summary = re.search(r"^(\d+) pages, fonts:(.*)$", result.stdout, re.M)
    pages = int(summary.group(1))
    fonts = summary.group(2).split()
    with open(expected_path, encoding="utf-8") as f:
        expected = f.read()

    check = run(["qpdf", "--check", pdf], text=True)
    if check.returncode != 0:
        failures.append("qpdf --check: " + check.stdout + check.stderr)

    info = run(["pdfinfo", pdf], text=True).stdout
    match = re.search(r"^Pages:\s+(\d+)", info, re.M)
    if not match or int(match.group(1)) != pages:
        failures.append(f"pdfinfo pages: {match.group(1) if match else '?'}, the layout made {pages}")

    listed = run(["pdffonts", pdf], text=True).stdout.splitlines()[2:]
    names = []
    for line in listed:
        columns = line.split()
        names.append(columns[0].split("+", 1)[-1])
        if columns[-5:-2] != ["yes", "yes", "yes"]:
            failures.append("pdffonts: not embedded as a subset with ToUnicode: " + line)
    if sorted(names) != sorted(name.split("#")[0] for name in fonts):
        failures.append(f"pdffonts: {names}, the layout used {fonts}")

    # Every page's footer, then the text without the footers.
    got_lines = []
    for page in range(1, pages + 1):
        text = run(["pdftotext", "-f", str(page), "-l", str(page), pdf, "-"], text=True).stdout
        lines = [line for line in text.splitlines() if line.strip() and "\f" not in line]
        footer = f"Page {page} of {pages}"
        if footer not in [line.strip() for line in lines]:
            failures.append(f"page {page}: no footer '{footer}'")
        got_lines += [line for line in lines if line.strip() != footer]
    expected_lines = [line for line in expected.splitlines() if line.strip()]
    for pattern, reason in KNOWN:
        want = [line for line in expected_lines if pattern.search(line)]
        have = [line for line in got_lines if pattern.search(line)]
        if len(want) != len(have):
            failures.append(f"{reason}: {len(want)} lines expected, {len(have)} found")
    # Lines wrap where the page's width says, and a word longer than a line
    # is broken inside: the characters must come back in order, the spaces
    # between them are the layout's.
    got = "".join(normalise("\n".join(line for line in got_lines if not known(line))).split())
    want = "".join(normalise("\n".join(line for line in expected_lines if not known(line))).split())
    if got != want:
        at = next((i for i in range(min(len(got), len(want))) if got[i] != want[i]), min(len(got), len(want)))
        failures.append(f"pdftotext differs at {at}: got ...{got[max(0, at - 40):at + 40]!r}, "
                        f"expected ...{want[max(0, at - 40):at + 40]!r}")

    try:
        import pikepdf
    except ImportError:
        pikepdf = None
    if pikepdf is not None:
        uris = set()
        marks = []
        with pikepdf.open(pdf) as document:
            for page in document.pages:
                for annotation in page.obj.get("/Annots", []):
                    action = annotation.get("/A")
                    if action is not None and "/URI" in action:
                        uris.add(str(action["/URI"]))
                    if annotation.get("/Subtype") == pikepdf.Name("/FileAttachment"):
                        marks.append(str(annotation["/FS"].get("/UF", annotation["/FS"].get("/F"))))
        # Only the attachment that could be read is marked, once.
        if marks != ["report.txt"]:
            failures.append(f"attachment marks: {marks}, expected ['report.txt']")
        want_uris = {"https://example.org/hello", "mailto:help@example.org", "mailto:ann@example.org",
                     "mailto:bob@example.net", "mailto:ivan@example.ru"}
        if uris != want_uris:
            failures.append(f"links: {sorted(uris)}, expected {sorted(want_uris)}")

    detached = run(["pdfdetach", "-list", pdf], text=True).stdout
    if "report.txt" not in detached:
        failures.append("pdfdetach: report.txt not embedded: " + detached)

    draw = run(["mutool", "draw", "-o", "/dev/null", pdf], text=True)
    warnings = [line for line in (draw.stdout + draw.stderr).splitlines()
                if line.strip() and line.strip() not in MUTOOL_ENVIRONMENT and not line.startswith("page ")]
    if draw.returncode != 0 or warnings:
        failures.append("mutool draw: " + "; ".join(warnings))

    picture = os.path.join(folder, "layout_sample")
    if run(["pdftoppm", "-png", "-r", "80", "-f", "1", "-l", "1", "-singlefile", pdf, picture]).returncode != 0:
        failures.append("pdftoppm could not render the first page")
    else:
        print("first page: " + picture + ".png")

    for failure in failures:
        print("FAIL " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

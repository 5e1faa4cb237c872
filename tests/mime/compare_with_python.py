#!/usr/bin/python3
"""Holds the MIME reader against Python's email package.

Runs mimedump on every .eml file under SHARED/testdata/eml and compares what
it reads (subject, sender, recipients, date, the plain and HTML bodies and
the attachment names) with what Python's email package reads from the same
file. Every difference must be listed in ALLOWED below, with the reason why
our reading is the right one; an unlisted difference, a listed one that no
longer occurs, a crash or a hang fails the test.

    compare_with_python.py MIMEDUMP SHARED_DIR
Exit code 77 (a skipped test for CTest) when the shared folder is missing.
"""
import datetime
import email
import email.policy
import json
import pathlib
import subprocess
import sys

SKIP = 77

# Where Python reads differently and we are right: (file, field) -> why.
# File names are relative to testdata/eml.
COMMENT_NAME = ("the name is written the old way, as a comment after the address "
                "('addr (Name)'); readers show it as the name, Python drops it")
PYTHON_FAILS = "Python's address parser raises on this header; we read it"
BOM = ("the file starts with a UTF-8 byte order mark; Python takes the first line for body "
       "text and loses every header, we skip the mark")
KEEP_BYTES = ("the text is not in the charset it names (or names none, or an unknown one): "
              "Python replaces every byte it cannot read with U+FFFD, we keep valid UTF-8 and "
              "read other bytes as Windows-1252, so no character is lost")
QP_BLANKS = ("quoted-printable line with blanks at its end: RFC 2045 says those were added in "
             "transport and must be removed when decoding; Python keeps them")
NO_DELIMITER = ("a multipart whose body holds no delimiter of its boundary (or has no boundary): "
                "Python shows no body at all, we show the body text as it stands")
GUESSED_BOUNDARY = ("the boundary parameter is cut short or misspelt, so none of its delimiters "
                    "occurs; the body's own delimiter lines name the boundary and we read the "
                    "parts, Python shows no body")

ALLOWED = {
    **{(f"python-email/data__msg_{n}.eml", "from"): COMMENT_NAME
       for n in ("01", "03", "04", "06", "14", "20", "27", "29", "44")},
    ("python-email/data__msg_27.eml", "to"): COMMENT_NAME,
    ("mimekit/messages__bounce.eml", "from"): COMMENT_NAME,

    ("enmime/mail__qp-utf8-header-recursed.eml", "from"): PYTHON_FAILS,
    ("mimekit/messages__delivery-status.eml", "to"): PYTHON_FAILS + " (an empty group and a comment: no recipients)",
    ("mimekit/messages__delivery-status.anonymized.eml", "to"): PYTHON_FAILS + " (an empty group: no recipients)",
    ("mimekit/messages__delivery-status-no-blank-line.eml", "to"): PYTHON_FAILS + " (an empty group: no recipients)",

    **{("mimekit/messages__feedback-report.eml", field): BOM
       for field in ("subject", "from", "to", "date", "plain")},

    **{(f"mimekit/messages__disposition-notification{variant}.eml", "date"):
       "'00:19:00 (EDT) -0400': the comment is no zone and -0400 is; Python loses the offset and reads UTC"
       for variant in ("", ".anonymized")},

    ("mimekit/messages__issue358.eml", "from"):
        "'From: a@b <a@bc.it>': an unquoted display name that contains '@' before the real address "
        "in angle brackets; Python takes the name for the address",
    ("mimekit/messages__stack-overflow.eml", "to"):
        "after the first address come only encoded words and no address: we read them as a name "
        "without an address, Python reads the first encoded word's text as the address 'date'",
    ("python-email/data__msg_43.eml", "from"):
        "'<>' is the empty return path, not an address: our address is empty, Python's is the text '<>'",

    ("enmime/low-quality__incorrect-charset.eml", "plain"): KEEP_BYTES + " (UTF-8 labelled us-ascii)",
    ("enmime/low-quality__unk-charset-part.eml", "plain"): KEEP_BYTES + " (charset 'fakescii'; Python fails)",
    ("enmime/mail__html-mime-bad-charset-inline.eml", "plain"): KEEP_BYTES + " (charset 'charset=us-ascii'; Python fails)",
    ("enmime/mail__html-mime-bad-charset-inline.eml", "html"): KEEP_BYTES + " (charset 'charset=us-ascii'; Python fails)",
    ("enmime/mail__html-mime-bad-unknown-charset-inline.eml", "plain"): KEEP_BYTES + " (charset 'charset=us-askey'; Python fails)",
    ("enmime/mail__html-mime-bad-unknown-charset-inline.eml", "html"): KEEP_BYTES + " (charset 'charset=us-askey'; Python fails)",
    ("enmime/mail__non-mime-missing-charset.eml", "html"): KEEP_BYTES + " (no charset, valid UTF-8 bytes)",

    ("enmime/mail__mime-bad-content-transfer-encoding.eml", "plain"):
        "plain text sent as 'base64': we see it is no base64 and keep it as written; Python gives "
        "the same text back but with every line end removed",

    ("nodemailer-mailparser/fixtures__nested.eml", "plain"): QP_BLANKS,
    ("python-email/data__msg_15.eml", "plain"): QP_BLANKS,

    ("enmime/mail__multipart-wo-boundary.eml", "plain"): NO_DELIMITER,
    ("python-email/data__msg_17.eml", "plain"): NO_DELIMITER,
    ("python-email/data__msg_41.eml", "plain"): NO_DELIMITER,
    ("python-email/data__msg_25.eml", "plain"): GUESSED_BOUNDARY + " (boundary parameter cut to 'bo')",
    ("python-email/data__msg_31.eml", "plain"): GUESSED_BOUNDARY + " ('BOUNDARY_' declared, 'BOUNDARY' used)",
}


def unsurrogate(text):
    """Python keeps undecodable bytes as lone surrogates; read those bytes as
    Windows-1252, which is what our reader does with bytes that are not
    UTF-8."""
    if text is None:
        return None
    raw = text.encode("utf-8", "surrogateescape")
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError:
        return "".join(chr(b) if b < 0x80 else bytes([b]).decode("cp1252", "replace") for b in raw)


def addresses(header):
    if header is None:
        return []
    return [[unsurrogate(a.display_name), unsurrogate(a.addr_spec)] for a in header.addresses]


def leaves(part):
    """The leaves of the body tree; a nested message is one leaf."""
    if part.get_content_maintype() == "multipart" and part.is_multipart():
        for child in part.get_payload():
            yield from leaves(child)
    else:
        yield part


def python_reading(path):
    msg = email.message_from_bytes(path.read_bytes(), policy=email.policy.default)
    reading = {}

    def field(name, read):
        try:
            reading[name] = read()
        except Exception as error:  # noqa: BLE001 - a failure is itself the reading
            reading[name] = f"<python failed: {type(error).__name__}: {error}>"

    field("subject", lambda: unsurrogate(str(msg["subject"])) if msg["subject"] is not None else "")

    def sender():
        for name in ("from", "sender"):
            found = addresses(msg[name])
            if found:
                return found[0]
        return None

    field("from", sender)
    field("to", lambda: addresses(msg["to"]))
    field("cc", lambda: addresses(msg["cc"]))

    def date():
        header = msg["date"]
        when = header.datetime if header is not None else None
        if when is None:
            return None
        if when.tzinfo is None:  # "-0000" or no zone: UTC
            when = when.replace(tzinfo=datetime.timezone.utc)
        return int(when.timestamp())

    field("date", date)
    bodies = {}

    def body(kind):
        part = msg.get_body(preferencelist=(kind,))
        bodies[kind] = part
        return part.get_content() if part is not None else ""

    field("plain", lambda: body("plain"))
    field("html", lambda: body("html"))

    def names():
        chosen = [part for part in bodies.values() if part is not None]
        found = []
        for part in leaves(msg):
            if any(part is body_part for body_part in chosen):
                continue
            name = part.get_filename()
            if name:
                found.append(unsurrogate(name))
        return found

    field("attachments", names)
    return reading


def show(value):
    text = json.dumps(value, ensure_ascii=False)
    return text if len(text) <= 300 else text[:300] + "..."


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    mimedump = sys.argv[1]
    root = pathlib.Path(sys.argv[2]) / "testdata" / "eml"
    files = sorted(root.rglob("*.eml"))
    if not files:
        print(f"SKIP: no .eml files under {root} (the shared test data is missing)")
        return SKIP

    unexplained = []
    explained = set()
    for path in files:
        name = path.relative_to(root).as_posix()
        try:
            run = subprocess.run([mimedump, str(path)], capture_output=True, timeout=60)
        except subprocess.TimeoutExpired:
            unexplained.append(f"{name}: mimedump did not finish within 60 s")
            continue
        if run.returncode != 0:
            unexplained.append(f"{name}: mimedump failed ({run.returncode}): {run.stderr.decode(errors='replace')[-2000:]}")
            continue
        ours = json.loads(run.stdout.decode("utf-8"))
        if not ours.pop("listed_same"):
            unexplained.append(f"{name}: the header-only reading differs from the full reading")
        theirs = python_reading(path)
        for key, value in theirs.items():
            ours_value = ours[key]
            if key == "attachments":
                ours_value, value = sorted(ours_value), sorted(value) if isinstance(value, list) else value
            if ours_value == value:
                continue
            if (name, key) in ALLOWED:
                explained.add((name, key))
                continue
            unexplained.append(f"{name}: {key}\n    ours:   {show(ours_value)}\n    python: {show(value)}")

    for stale in sorted(set(ALLOWED) - explained):
        unexplained.append(f"{stale[0]}: {stale[1]} is allowed to differ but no longer does; remove it from ALLOWED")

    print(f"{len(files)} messages compared, {len(explained)} known differences (see ALLOWED)")
    if unexplained:
        print(f"{len(unexplained)} unexplained:")
        for line in unexplained:
            print("  " + line)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

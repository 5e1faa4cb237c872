#!/usr/bin/python3
"""Writes mbox files with Python's mailbox module (and by hand where it has
no writer: mboxrd escaping, CR LF line breaks, a cut-off file) and holds
what mboxdump, our reading, finds in each against Python's own reading of
the same file: the number and order of the messages, subjects, senders,
dates, both bodies and every attachment's name, size and SHA-256.

    check_mbox.py MBOXDUMP

Python's mailbox splits the file but leaves ">From " escaping in place; its
reading is unescaped the way ours is before the two are compared. Where the
file was written by hand, the messages put in are the reference.

Exit 0 when all agree, 1 on any difference.
"""
import email
import email.message
import email.policy
import email.utils
import hashlib
import json
import mailbox
import os
import random
import re
import subprocess
import sys
import tempfile

ESCAPED = re.compile(rb"^>(>*From )", re.M)


def unescape(raw):
    return ESCAPED.sub(rb"\1", raw)


def make_message(i, rng):
    message = email.message.EmailMessage()
    subjects = [f"Report {i}", f"Grüße aus Köln {i}", f"Re: 会議 {i}", f"From the desk {i}"]
    message["Subject"] = subjects[i % len(subjects)]
    message["From"] = email.utils.formataddr((f"Sender Ünö {i}", f"sender{i}@example.com"))
    message["To"] = f"to{i}@example.org"
    message["Date"] = email.utils.format_datetime(
        email.utils.localtime().replace(year=2020 + i % 5, month=1 + i % 12, day=1 + i % 28, microsecond=0))
    body = (f"Hello {i},\n\nFrom the start of this line it looks like a separator.\n"
            f">From this one too, quoted.\n\nFrom here on, a blank line before it.\n\nRegards\n")
    message.set_content(body)
    if i % 2:
        message.add_alternative(f"<p>Hello {i}</p><p>From the start</p>", subtype="html")
    for n in range(i % 3):
        data = bytes(rng.getrandbits(8) for _ in range(200 + 997 * n + i))
        message.add_attachment(data, maintype="application", subtype="octet-stream", filename=f"file {i}-{n}.bin")
    return message


def reading(message):
    """What a message says, the way mboxdump prints it."""
    def text(kind):
        part = message.get_body((kind,))
        return part.get_content().replace("\r\n", "\n").rstrip() if part else ""
    name, address = email.utils.parseaddr(str(message["From"] or ""))
    date = email.utils.parsedate_to_datetime(str(message["Date"])).timestamp() if message["Date"] else None
    attachments = []
    for part in message.iter_attachments():
        data = part.get_payload(decode=True) or b""
        attachments.append([part.get_filename() or "", len(data), hashlib.sha256(data).hexdigest()])
    return {"subject": str(message["Subject"] or ""), "from": [name, address], "date": date,
            "plain": text("plain"), "html": text("html"), "attachments": attachments}


def ours(mboxdump, path):
    run = subprocess.run([mboxdump, path], capture_output=True, timeout=120)
    if run.returncode != 0:
        raise RuntimeError(run.stderr.decode(errors="replace"))
    found = []
    for item in json.loads(run.stdout):
        found.append({"subject": item["subject"], "from": item["from"], "date": item["date"],
                      "plain": item["plain"].replace("\r\n", "\n").rstrip(),
                      "html": item["html"].replace("\r\n", "\n").rstrip(), "attachments": item["attachments"]})
    return found


def python_reading(path):
    box = mailbox.mbox(path, create=False)
    return [reading(email.message_from_bytes(unescape(box.get_bytes(key)), policy=email.policy.default))
            for key in box.keys()]


def write_by_hand(path, messages, linesep, escape_all=False, cut=0):
    """mboxrd (every ">*From " line gets one more '>') or mboxo escaping."""
    out = b""
    for i, message in enumerate(messages):
        raw = message.as_bytes(policy=email.policy.default.clone(linesep=linesep))
        raw = re.sub(rb"^(>*From )" if escape_all else rb"^(From )", rb">\1", raw, flags=re.M)
        out += f"From sender{i}@example.com Mon Jan  1 00:00:00 2024".encode() + linesep.encode()
        out += raw + (b"" if raw.endswith(linesep.encode()) else linesep.encode()) + linesep.encode()
    with open(path, "wb") as f:
        f.write(out[:len(out) - cut] if cut else out)


def compare(name, expected, found):
    problems = []
    if len(expected) != len(found):
        problems.append(f"{name}: {len(found)} messages read, {len(expected)} expected")
    for i, (e, f) in enumerate(zip(expected, found)):
        for key in e:
            if e[key] != f[key]:
                problems.append(f"{name}: message {i + 1}: {key}: {str(f[key])[:120]!r}, expected {str(e[key])[:120]!r}")
    return problems


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    mboxdump = sys.argv[1]
    rng = random.Random(7)
    messages = [make_message(i, rng) for i in range(12)]
    problems = []
    with tempfile.TemporaryDirectory(prefix="qm-mbox-") as work:
        # Written by Python's mailbox (mboxo: "From " lines in bodies escaped).
        path = os.path.join(work, "python.mbox")
        box = mailbox.mbox(path)
        for message in messages:
            box.add(message)
        box.flush()
        box.close()
        problems += compare("mailbox module", python_reading(path), ours(mboxdump, path))
        # mboxrd with CR LF and with LF: unescaped, each message as it went in.
        for linesep in ("\r\n", "\n"):
            path = os.path.join(work, "rd.mbox")
            write_by_hand(path, messages, linesep, escape_all=True)
            problems += compare(f"mboxrd {linesep!r}", [reading(m) for m in messages], ours(mboxdump, path))
            problems += compare(f"mboxrd {linesep!r} (Python)", python_reading(path), ours(mboxdump, path))
        # Cut off in the last message's attachment: the others whole, the
        # last one read as far as it goes.
        path = os.path.join(work, "cut.mbox")
        write_by_hand(path, messages, "\n", escape_all=True, cut=300)
        found = ours(mboxdump, path)
        problems += compare("cut off", [reading(m) for m in messages[:-1]], found[:-1])
        if len(found) != len(messages) or found[-1]["subject"] != str(messages[-1]["Subject"]):
            problems.append(f"cut off: the last message is not read as far as it goes ({len(found)} messages)")
        # An empty file holds no messages.
        path = os.path.join(work, "empty.mbox")
        open(path, "wb").close()
        if ours(mboxdump, path):
            problems.append("empty file: messages read")
    for line in problems:
        print(line)
    print(f"{len(messages)} messages in 5 files; {len(problems)} difference(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Writes the sample mail profile used by the tests of the mail store layer.

    python3 tools/make-samples.py            # (re)write samples/
    python3 tools/make-samples.py --check    # compare samples/ with a fresh run

Output (committed; every run gives the same bytes):
    samples/profile/          the profile: one subfolder per store
    samples/expected.json     what a reader must find in every message
    samples/scripts/          messages in eight writing systems (Arabic, Hebrew,
                              Chinese, Japanese, Cyrillic, Greek, Devanagari,
                              Thai): a store of their own for the PDF check,
                              outside the profile whose 47 messages the
                              other tests count
    samples/README.md         the same as a human-readable list
    samples/.gitattributes    keeps git from touching the CR LF line ends

All people, companies and messages are invented; every address is in one of
the example domains. Only the standard library is used. After writing, the
script reads every message back with Python's email package and asserts that
it agrees with expected.json.
"""
import base64
import binascii
import calendar
import codecs
import filecmp
import json
import shutil
import struct
import sys
import tempfile
import time
import zlib
from email import policy, utils
from email.parser import BytesParser
from pathlib import Path

CRLF = b"\r\n"
DAYS = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun",
          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
STORE1 = "Personal Folders"
STORE2 = "Archive"
STORE3 = "Local Folders"
SCRIPTS = "scripts"   # the folder of the writing-system samples, not a store of the profile


# ---------------------------------------------------------------- people ---

class Addr:
    """A mailbox: display name (decoded) and address; raw is the header text
    when the default rendering is not wanted."""

    def __init__(self, name, address, raw=None):
        self.name, self.address, self.raw = name, address, raw

    def with_raw(self, raw):
        return Addr(self.name, self.address, raw)

    def json(self):
        return {"name": self.name, "address": self.address}


ROBIN = Addr("Robin Quayle", "robin.quayle@example.com")
ROBIN_OLD = Addr("Robin Quayle", "robin@example.net")
ANN = Addr("Ann Tessaly", "ann.tessaly@example.com")
PIET = Addr("Piet Vandermolen", "piet.vandermolen@example.com")
ITDESK = Addr("Hollowmere IT Desk", "itdesk@example.com")
ALERTS = Addr("Hollowmere Alerts \U0001F4E7", "alerts@example.com")
BACKUP = Addr("Hollowmere Backup", "backup@example.com")
RECORDS = Addr("", "records@example.com")
RENEE = Addr("Ren\u00e9e Dupr\u00e9s", "renee.dupres@example.org")
JUERGEN = Addr("J\u00fcrgen K\u00e4lbermann", "j.kaelbermann@example.net")
MALGORZATA = Addr("Ma\u0142gorzata Wr\u0119czycka", "m.wreczycka@example.org")
OLEG = Addr("\u041e\u043b\u0435\u0433 \u0421\u0432\u0438\u0440\u044f\u043d\u043e\u0432",
            "oleg.sviryanov@example.net")
HANAKO = Addr("\u5c71\u7530 \u82b1\u5b50", "h.yamada@example.net")
YAEL = Addr("\u05d9\u05e2\u05dc \u05d0\u05d1\u05df-\u05e6\u05d5\u05e8", "yael.eventsur@example.org")
SALMA = Addr("\u0633\u0644\u0645\u0649 \u0627\u0644\u0642\u0631\u0646\u0641\u0644\u064a",
             "salma.q@example.net")
ZOE = Addr("Zo\u00eb Fairweather-Lisle", "zoe.fl@example.org")
OLA = Addr("Ola Brekkest\u00f8", "ola.b@example.net")
HELENE = Addr("H\u00e9l\u00e8ne Marchetti", "helene.marchetti@example.org")
BRAMBLE = Addr("Brambleworth Logistics", "news@example.org")
FERNWICK = Addr("Fernwick Print Shop", "orders@example.net")
BRENDAN = Addr("Brendan O'Callaghan-Voss", "brendan.ocv@example.org")
DOROTA = Addr("Dorota Pilch", "dorota.pilch@example.net")
TERN = Addr("Tern Project Bot", "tern-bot@example.net")
TOBIAS = Addr("Tobias Wrenfield", "tobias.wrenfield@example.org")
LENA = Addr("Lena Br\u00fcckner", "lena.brueckner@example.net")
ASHGROVE = Addr("Ashgrove Hardware", "receipts@example.org")
KETTLEBY = Addr("Kettleby Rail", "tickets@example.com")


# ------------------------------------------------------- header encoding ---

def codec(charset):
    return codecs.lookup(charset).name


def encoded_words(text, charset="UTF-8", enc="B", limit=75):
    """RFC 2047 encoded words for text, each at most limit characters long
    and each holding whole characters."""
    def word(s):
        raw = s.encode(codec(charset))
        if enc == "B":
            payload = base64.b64encode(raw).decode("ascii")
        else:
            out = []
            for b in raw:
                c = chr(b)
                if c == " ":
                    out.append("_")
                elif c.isascii() and (c.isalnum() or c in "!*+-/"):
                    out.append(c)
                else:
                    out.append("=%02X" % b)
            payload = "".join(out)
        return "=?%s?%s?%s?=" % (charset, enc, payload)

    words, cur = [], ""
    for ch in text:
        if cur and len(word(cur + ch)) > limit:
            words.append(word(cur))
            cur = ch
        else:
            cur += ch
    words.append(word(cur))
    return words


def ew(text, charset="UTF-8", enc="B"):
    """Encoded words folded one to a line."""
    return "\n ".join(encoded_words(text, charset, enc))


def fold_text(text, width=78, first=9):
    """Folds an ASCII unstructured value at spaces (unfolding restores it);
    first is the length of the field name and ": " on the first line."""
    out, line, used = [], "", first
    for w in text.split(" "):
        if line and used + len(line) + 1 + len(w) > width:
            out.append(line)
            line, used = w, 1
        else:
            line = w if not line else line + " " + w
    out.append(line)
    return "\n ".join(out)


def fmt_addr(a, charset="UTF-8", enc="B"):
    if a.raw is not None:
        return a.raw
    if not a.name:
        return a.address
    if not a.name.isascii():
        return "%s <%s>" % (" ".join(encoded_words(a.name, charset, enc)), a.address)
    if any(c in a.name for c in ',;:<>@()[]\\".'):
        return '"%s" <%s>' % (a.name.replace("\\", "\\\\").replace('"', '\\"'), a.address)
    return "%s <%s>" % (a.name, a.address)


def fmt_addr_list(addrs, name_len):
    parts = [fmt_addr(a) for a in addrs]
    out, line = "", name_len + 2
    for i, p in enumerate(parts):
        sep = "" if i == 0 else ","
        if i and line + 2 + len(p) > 78:
            out += sep + "\n " + p
            line = 1 + len(p)
        else:
            out += sep + ("" if i == 0 else " ") + p
            line += len(sep) + (0 if i == 0 else 1) + len(p)
    return out


# ------------------------------------------------------------ dates -------

def unix(y, mo, d, h, mi, s, off):
    """Seconds since the epoch of a local time with offset off (minutes east)."""
    return calendar.timegm((y, mo, d, h, mi, s, 0, 0, 0)) - off * 60


def fmt_date(t, off, weekday=True, zone=None, comment=None):
    g = time.gmtime(t + off * 60)
    sign = "+" if off >= 0 else "-"
    s = "%s, " % DAYS[g.tm_wday] if weekday else ""
    s += "%d %s %d %02d:%02d:%02d " % (g.tm_mday, MONTHS[g.tm_mon - 1], g.tm_year,
                                       g.tm_hour, g.tm_min, g.tm_sec)
    s += zone if zone else "%s%02d%02d" % (sign, abs(off) // 60, abs(off) % 60)
    if comment:
        s += " (%s)" % comment
    return s


# ------------------------------------------------------- binary samples ---

def make_png(w, h, pixel):
    """A valid RGB PNG. The zlib stream uses stored deflate blocks so that
    the bytes do not depend on the zlib build."""
    raw = b"".join(b"\x00" + bytes(c for x in range(w) for c in pixel(x, y))
                   for y in range(h))
    z = bytearray(b"\x78\x01")
    for i in range(0, len(raw), 65535):
        block = raw[i:i + 65535]
        final = 1 if i + 65535 >= len(raw) else 0
        z += bytes([final]) + struct.pack("<HH", len(block), len(block) ^ 0xFFFF) + block
    z += struct.pack(">I", zlib.adler32(raw))
    assert zlib.decompress(bytes(z)) == raw

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data)))
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", bytes(z)) + chunk(b"IEND", b""))


def png_logo():
    def px(x, y):
        if 4 <= x < 20 and 6 <= y < 18:          # an envelope
            if abs((y - 6) - abs(x - 11.5) * 0.7) < 1.0 and y < 12:
                return (40, 60, 120)
            return (250, 245, 230)
        return (40, 60, 120)
    return make_png(24, 24, px)


def png_chart():
    bars = [5, 9, 7, 12, 15, 11, 17]

    def px(x, y):
        i = (x - 2) // 4
        if 0 <= i < len(bars) and (x - 2) % 4 < 3 and 19 - y <= bars[i]:
            return (200, 90, 30)
        return (255, 255, 255)
    return make_png(32, 20, px)


def png_moodboard():
    swatches = [(185, 160, 120), (90, 110, 95), (230, 220, 200), (60, 60, 70),
                (170, 80, 60), (210, 190, 150)]

    def px(x, y):
        return swatches[(x // 16) + 3 * (y // 16)]
    return make_png(48, 32, px)


def make_pdf(title, lines):
    """A small one-page PDF with correct cross-reference offsets."""
    def esc(s):
        return s.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")
    text = ["BT", "/F1 18 Tf", "72 740 Td", "(%s) Tj" % esc(title), "/F1 11 Tf"]
    for ln in lines:
        text += ["0 -18 Td", "(%s) Tj" % esc(ln)]
    text.append("ET")
    stream = ("\n".join(text) + "\n").encode("latin-1")
    objs = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] "
        b"/Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"endstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for i, o in enumerate(objs, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + o + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
    return bytes(out)


# ------------------------------------------------------------ MIME parts ---

class Part:
    def __init__(self, ctype, headers, body=b"", data=None, text=None,
                 disposition="", filename="", cid="", children=None):
        self.ctype = ctype              # lower case media type
        self.headers = headers          # [(name, value)] of the part
        self.body = body                # bytes as written (leaf)
        self.data = data                # decoded bytes (leaf)
        self.text = text                # decoded text with CR LF (text leaf)
        self.disposition = disposition
        self.filename = filename
        self.cid = cid
        self.children = children        # multipart: list of parts


def crlf(s):
    assert "\r" not in s
    return s.replace("\n", "\r\n")


def transfer_encode(data, cte):
    if cte in ("7bit", "8bit"):
        if cte == "7bit":
            assert data.isascii()
        return data
    if cte == "quoted-printable":
        lf = data.replace(b"\r\n", b"\n")
        assert b"\r" not in lf
        return binascii.b2a_qp(lf, istext=True).replace(b"\n", b"\r\n")
    if cte == "base64":
        enc = base64.b64encode(data)
        return b"".join(enc[i:i + 76] + CRLF for i in range(0, len(enc), 76))
    raise ValueError(cte)


def text_part(text, subtype="plain", charset="UTF-8", cte="quoted-printable",
              quote_charset=True, disposition="", filename="", extra=()):
    t = crlf(text)
    data = t.encode(codec(charset))
    cs = '"%s"' % charset if quote_charset else charset
    ctype = "text/%s; charset=%s" % (subtype, cs)
    if filename:
        ctype += '; name="%s"' % filename
    headers = [("Content-Type", ctype), ("Content-Transfer-Encoding", cte)]
    if disposition:
        d = disposition + ('; filename="%s"' % filename if filename else "")
        headers.append(("Content-Disposition", d))
    headers += list(extra)
    return Part("text/" + subtype, headers, transfer_encode(data, cte), data, t,
                disposition, filename)


def pct(s, charset):
    return "".join(chr(b) if chr(b).isascii() and (chr(b).isalnum() or chr(b) in "-._~")
                   else "%%%02X" % b for b in s.encode(codec(charset)))


def file_part(data, ctype, filename, style="plain", disposition="attachment",
              cid="", cte="base64", charset=None):
    """A leaf holding a file. style says how the file name is written:
    plain        name="..." and filename="..."
    rfc2231      name*= and filename*= in UTF-8
    rfc2231-cont filename*0*= / filename*1*= and an encoded word in name=
    rfc2231-lang filename*=iso-8859-1'de'... (Content-Type without a name)
    name-only    only Content-Type name=, no Content-Disposition
    none         no file name at all"""
    ct = ctype + ('; charset="%s"' % charset if charset else "")
    disp = disposition
    if style == "plain":
        ct += ';\n\tname="%s"' % filename
        disp += ';\n\tfilename="%s"' % filename
    elif style == "rfc2231":
        ct += ";\n\tname*=UTF-8''%s" % pct(filename, "UTF-8")
        disp += ";\n\tfilename*=UTF-8''%s" % pct(filename, "UTF-8")
    elif style == "rfc2231-cont":
        ct += ';\n\tname="%s"' % "".join(encoded_words(filename))
        p = pct(filename, "UTF-8")
        cut = p.index("_")             # split between two whole characters
        disp += ";\n\tfilename*0*=UTF-8''%s;\n\tfilename*1*=%s" % (p[:cut], p[cut:])
    elif style == "rfc2231-lang":
        disp += ";\n\tfilename*=iso-8859-1'de'%s" % pct(filename, "ISO-8859-1")
    elif style == "name-only":
        ct += ';\n\tname="%s"' % filename
        disp = ""
    elif style == "none":
        assert not filename
    else:
        raise ValueError(style)
    headers = [("Content-Type", ct), ("Content-Transfer-Encoding", cte)]
    if cid:
        headers.append(("Content-ID", "<%s>" % cid))
    if disp:
        headers.append(("Content-Disposition", disp))
    return Part(ctype, headers, transfer_encode(data, cte), data, None,
                disp.split(";")[0], filename, cid)


def multipart(subtype, children, boundary, params=""):
    ct = 'multipart/%s;\n\tboundary="%s"%s' % (subtype, boundary, params)
    return Part("multipart/" + subtype, [("Content-Type", ct)], children=children)


def message_part(inner, filename):
    """A forwarded message (message/rfc822) attached as a file."""
    headers = [("Content-Type", 'message/rfc822;\n\tname="%s"' % filename),
               ("Content-Disposition", 'attachment;\n\tfilename="%s"' % filename)]
    return Part("message/rfc822", headers, inner, inner, None, "attachment", filename)


def render_headers(headers):
    out = b""
    for name, value in headers:
        line = crlf("%s: %s" % (name, value)).encode("ascii")
        out += line + CRLF
    return out


def render_body(p, preamble=True):
    if p.children is None:
        return p.body
    b = p.headers[0][1].split('boundary="')[1].split('"')[0].encode("ascii")
    out = b"This is a multi-part message in MIME format." + CRLF if preamble else b""
    for c in p.children:
        out += (b"--" + b + CRLF + render_headers(c.headers) + CRLF
                + render_body(c, preamble=False) + CRLF)
    return out + b"--" + b + b"--" + CRLF


# ----------------------------------------------------------- messages -----

class Msg:
    mbox = None          # MboxPlace of a message of an mbox file


MESSAGES = []
SCRIPT_MESSAGES = []   # samples/scripts: made after the profile's, kept apart from them
MESSAGE_IDS = set()
_seq = [0]


def message_id(t, frm, tag):
    _seq[0] += 1
    dom = frm.address.split("@")[1]
    g = time.gmtime(t)
    mid = "<%04d%02d%02d%02d%02d%02d.%04X.%s@%s>" % (
        g.tm_year, g.tm_mon, g.tm_mday, g.tm_hour, g.tm_min, g.tm_sec,
        0x1A2B + _seq[0] * 7, tag, dom)
    assert mid not in MESSAGE_IDS
    MESSAGE_IDS.add(mid)
    return mid


def inbound(t, frm, rcpt, delay, zone, by="mail.example.com", mx="mx1.example.com",
            mx_ip="192.0.2.10"):
    """Two Received fields as an inbound message gets them, the top one
    delay seconds after t."""
    dom = frm.address.split("@")[1]
    ip = "198.51.100.%d" % (10 + _seq[0] % 200)
    top = ("from %s (%s [%s])\n\tby %s with ESMTP id %08X\n\tfor <%s>; %s"
           % (mx, mx, mx_ip, by, 0x4F2A0000 + t % 0xFFFF, rcpt, fmt_date(t + delay, zone)))
    low = ("from smtp.%s (smtp.%s [%s])\n\tby %s with ESMTPS id %08X\n\tfor <%s>; %s"
           % (dom, dom, ip, mx, 0x3C110000 + t % 0xFFFF, rcpt,
              fmt_date(t + delay - 37, zone)))
    return [top, low]


def submitted(t, delay, zone, odd_comment=False):
    """The one Received field of a message sent from the owner's laptop."""
    helo = "(helo=laptop-rq; auth=login)" if odd_comment else "([203.0.113.45])"
    return ["from laptop-rq.example.com %s\n\tby mail.example.com with ESMTPSA id %08X;\n\t%s"
            % (helo, 0x51D00000 + t % 0xFFFF, fmt_date(t + delay, zone))]


def add(store, folder, fname, covers, when, frm, to=(), cc=(), bcc=(), subject=None,
        subject_raw=None, body=None, date=True, date_style=None, received="in",
        delay=180, rzone=None, to_raw=None, from_raw=None, extra=(), in_reply_to=None,
        mime=True, front=(), tag=None, rcpt=None):
    """Writes nothing yet: records one message of the profile."""
    t = unix(*when)
    off = when[6]
    rzone = off if rzone is None else rzone
    m = Msg()
    m.store, m.folder, m.fname, m.covers = store, folder, fname, covers
    m.frm, m.to, m.cc, m.bcc = frm, list(to), list(cc), list(bcc)
    m.subject = subject
    m.date = t if date else None
    rcpt = rcpt or (to[0].address if to else ROBIN.address)
    if received == "in":
        rec = inbound(t, frm, rcpt, delay, rzone)
    elif received == "maildir":
        rec = inbound(t, frm, rcpt, delay, rzone, by="imap.example.net",
                      mx="mx.example.net", mx_ip="192.0.2.77")
    elif received == "submit":
        rec = submitted(t, delay, rzone)
    elif received == "submit-odd":
        rec = submitted(t, delay, rzone, odd_comment=True)
    else:
        rec = []
    m.received = t + delay if rec else None
    m.message_id = message_id(t, frm, tag or frm.address.split("@")[0].split(".")[0][:8])

    h = list(front) + [("Received", r) for r in rec]
    if date:
        h.append(("Date", fmt_date(t, off, **(date_style or {}))))
    h.append(("From", from_raw if from_raw else fmt_addr(frm)))
    if to_raw is not None:
        h.append(("To", to_raw))
    elif m.to:
        h.append(("To", fmt_addr_list(m.to, 2)))
    if m.cc:
        h.append(("Cc", fmt_addr_list(m.cc, 2)))
    if m.bcc:
        h.append(("Bcc", fmt_addr_list(m.bcc, 3)))
    if subject is not None:
        if subject_raw is None:
            subject_raw = fold_text(subject) if subject.isascii() else ew(subject)
        h.append(("Subject", subject_raw))
    h.append(("Message-ID", m.message_id))
    if in_reply_to:
        h.append(("In-Reply-To", in_reply_to.message_id))
        h.append(("References", in_reply_to.message_id))
    h += list(extra)
    if mime:
        h.append(("MIME-Version", "1.0"))
        h += body.headers
    m.bytes = render_headers(h) + CRLF + render_body(body)
    m.root = body
    MESSAGES.append(m)
    return m


# ------------------------------------------------- writing systems -------

def build_scripts():
    """Eight messages, each in another writing system: subject, body with
    paragraphs and a line long enough to wrap; an HTML-only one, one with an
    attachment named in its script. The PDF export must shape, order and
    extract every one of them."""
    S = SCRIPTS
    rows = [
        ("01 Arabic.eml", "Arabic, right to left, joining letters", SALMA,
         "\u062a\u0642\u0631\u064a\u0631 \u0627\u0644\u0645\u0634\u0631\u0648\u0639 \u0627\u0644\u0634\u0647\u0631\u064a",
         "\u0645\u0631\u062d\u0628\u0627 \u0631\u0648\u0628\u0646\u060c\n\n"
         "\u0623\u0631\u0633\u0644 \u0625\u0644\u064a\u0643 \u062a\u0642\u0631\u064a\u0631 \u0627\u0644\u0645\u0634\u0631\u0648\u0639 "
         "\u0644\u0647\u0630\u0627 \u0627\u0644\u0634\u0647\u0631. \u0627\u0643\u062a\u0645\u0644\u062a \u0627\u0644\u0631\u0633\u0648\u0645\u0627\u062a "
         "\u0627\u0644\u0646\u0647\u0627\u0626\u064a\u0629 \u0644\u0644\u0645\u0633\u062a\u0648\u062f\u0639 \u0648\u0646\u0646\u062a\u0638\u0631 "
         "\u0645\u0648\u0627\u0641\u0642\u0629 \u0627\u0644\u0628\u0644\u062f\u064a\u0629 \u0642\u0628\u0644 \u0646\u0647\u0627\u064a\u0629 "
         "\u0627\u0644\u0623\u0633\u0628\u0648\u0639 \u0627\u0644\u0642\u0627\u062f\u0645.\n\n"
         "\u0645\u0639 \u0627\u0644\u062a\u062d\u064a\u0629\u060c\n\u0633\u0644\u0645\u0649\n"),
        ("02 Hebrew.eml", "Hebrew, right to left, with a Latin name and digits", YAEL,
         "\u05e1\u05d9\u05db\u05d5\u05dd \u05d4\u05e4\u05d2\u05d9\u05e9\u05d4",
         "\u05e9\u05dc\u05d5\u05dd \u05e8\u05d5\u05d1\u05d9\u05df,\n\n"
         "\u05ea\u05d5\u05d3\u05d4 \u05e2\u05dc \u05d4\u05e4\u05d2\u05d9\u05e9\u05d4 \u05d1\u05d9\u05d5\u05dd \u05e9\u05dc\u05d9\u05e9\u05d9. "
         "\u05e6\u05d9\u05e8\u05e4\u05ea\u05d9 \u05d0\u05ea \u05d4\u05e1\u05d9\u05db\u05d5\u05dd \u05e9\u05dc Larkspur "
         "\u05d5\u05d0\u05ea \u05dc\u05d5\u05d7 \u05d4\u05d6\u05de\u05e0\u05d9\u05dd \u05dc-2008; "
         "\u05e0\u05d3\u05d1\u05e8 \u05e9\u05d5\u05d1 \u05d1\u05e9\u05d1\u05d5\u05e2 \u05d4\u05d1\u05d0 \u05e2\u05dc "
         "\u05d4\u05ea\u05e7\u05e6\u05d9\u05d1 \u05d5\u05e2\u05dc \u05d4\u05e1\u05e4\u05e7\u05d9\u05dd.\n\n"
         "\u05d9\u05e2\u05dc\n"),
        ("03 Chinese.eml", "Chinese, no spaces between words; an attachment named in Chinese", None,
         "\u5de5\u7a0b\u8fdb\u5ea6\u62a5\u544a",
         "\u7f57\u5bbe\u4f60\u597d\uff1a\n\n"
         "\u9644\u4ef6\u662f\u672c\u6708\u7684\u5de5\u7a0b\u8fdb\u5ea6\u62a5\u544a\u3002\u4ed3\u5e93\u7684\u6700\u7ec8\u56fe\u7eb8"
         "\u5df2\u7ecf\u5b8c\u6210\uff0c\u6211\u4eec\u6b63\u5728\u7b49\u5f85\u5e02\u653f\u5e9c\u7684\u6279\u51c6\uff0c"
         "\u9884\u8ba1\u4e0b\u5468\u672b\u4e4b\u524d\u4f1a\u6709\u7ed3\u679c\u3002\u5982\u6709\u95ee\u9898\uff0c"
         "\u8bf7\u968f\u65f6\u8054\u7cfb\u6211\u3002\n\n"
         "\u674e\u660e\n"),
        ("04 Japanese.eml", "Japanese: kanji, hiragana and katakana", HANAKO,
         "\u898b\u7a4d\u66f8\u306e\u3054\u78ba\u8a8d",
         "\u30ed\u30d3\u30f3\u69d8\n\n"
         "\u3044\u3064\u3082\u304a\u4e16\u8a71\u306b\u306a\u3063\u3066\u304a\u308a\u307e\u3059\u3002"
         "\u5148\u65e5\u3054\u4f9d\u983c\u3044\u305f\u3060\u3044\u305f\u7167\u660e\u5668\u5177\u306e\u898b\u7a4d\u66f8\u3092"
         "\u304a\u9001\u308a\u3044\u305f\u3057\u307e\u3059\u3002\u30b5\u30f3\u30d7\u30eb\u306f\u6765\u9031\u306e\u706b\u66dc\u65e5"
         "\u307e\u3067\u306b\u304a\u5c4a\u3051\u3067\u304d\u308b\u4e88\u5b9a\u3067\u3059\u3002\n\n"
         "\u3088\u308d\u3057\u304f\u304a\u9858\u3044\u3044\u305f\u3057\u307e\u3059\u3002\n\u5c71\u7530\n"),
        ("05 Cyrillic.eml", "Russian in Cyrillic", OLEG,
         "\u041e\u0442\u0447\u0451\u0442 \u043e \u043f\u043e\u0441\u0442\u0430\u0432\u043a\u0430\u0445",
         "\u0417\u0434\u0440\u0430\u0432\u0441\u0442\u0432\u0443\u0439\u0442\u0435, \u0420\u043e\u0431\u0438\u043d!\n\n"
         "\u041d\u0430\u043f\u0440\u0430\u0432\u043b\u044f\u044e \u043e\u0442\u0447\u0451\u0442 \u043e \u043f\u043e\u0441\u0442\u0430\u0432\u043a\u0430\u0445 "
         "\u0437\u0430 \u043c\u0430\u0440\u0442. \u0412\u0441\u0435 \u043c\u0430\u0442\u0435\u0440\u0438\u0430\u043b\u044b "
         "\u0434\u043b\u044f \u0441\u043a\u043b\u0430\u0434\u0430 \u0434\u043e\u0441\u0442\u0430\u0432\u043b\u0435\u043d\u044b "
         "\u0432\u043e\u0432\u0440\u0435\u043c\u044f, \u043a\u0440\u043e\u043c\u0435 \u043e\u0441\u0432\u0435\u0449\u0435\u043d\u0438\u044f, "
         "\u043a\u043e\u0442\u043e\u0440\u043e\u0435 \u043f\u0440\u0438\u0434\u0451\u0442 \u0432 \u0430\u043f\u0440\u0435\u043b\u0435.\n\n"
         "\u0421 \u0443\u0432\u0430\u0436\u0435\u043d\u0438\u0435\u043c,\n\u041e\u043b\u0435\u0433\n"),
        ("06 Greek.eml", "Greek with accents", None,
         "\u0395\u03c0\u03b9\u03b2\u03b5\u03b2\u03b1\u03af\u03c9\u03c3\u03b7 \u03c3\u03c5\u03bd\u03ac\u03bd\u03c4\u03b7\u03c3\u03b7\u03c2",
         "\u0391\u03b3\u03b1\u03c0\u03b7\u03c4\u03ad \u03a1\u03cc\u03bc\u03c0\u03b9\u03bd,\n\n"
         "\u03c3\u03b1\u03c2 \u03b5\u03c0\u03b9\u03b2\u03b5\u03b2\u03b1\u03b9\u03ce\u03bd\u03c9 \u03c4\u03b7 \u03c3\u03c5\u03bd\u03ac\u03bd\u03c4\u03b7\u03c3\u03ae "
         "\u03bc\u03b1\u03c2 \u03c4\u03b7\u03bd \u03a0\u03ad\u03bc\u03c0\u03c4\u03b7 \u03c3\u03c4\u03b9\u03c2 \u03b4\u03ad\u03ba\u03b1 \u03c4\u03bf "
         "\u03c0\u03c1\u03c9\u03af \u03c3\u03c4\u03bf \u03b3\u03c1\u03b1\u03c6\u03b5\u03af\u03bf \u03c4\u03b7\u03c2 \u0391\u03b8\u03ae\u03bd\u03b1\u03c2, "
         "\u03cc\u03c0\u03bf\u03c5 \u03b8\u03b1 \u03b4\u03bf\u03cd\u03bc\u03b5 \u03c4\u03b1 \u03c3\u03c7\u03ad\u03b4\u03b9\u03b1 "
         "\u03ba\u03b1\u03b9 \u03c4\u03bf \u03c7\u03c1\u03bf\u03bd\u03bf\u03b4\u03b9\u03ac\u03b3\u03c1\u03b1\u03bc\u03bc\u03b1.\n\n"
         "\u039c\u03b5 \u03c6\u03b9\u03bb\u03b9\u03ba\u03bf\u03cd\u03c2 \u03c7\u03b1\u03b9\u03c1\u03b5\u03c4\u03b9\u03c3\u03bc\u03bf\u03cd\u03c2,\n"
         "\u039d\u03af\u03ba\u03bf\u03c2\n"),
        ("07 Devanagari.eml", "Hindi in Devanagari: conjuncts and vowel signs", None,
         "\u092a\u0930\u093f\u092f\u094b\u091c\u0928\u093e \u0915\u0940 \u0930\u093f\u092a\u094b\u0930\u094d\u091f",
         "\u092a\u094d\u0930\u093f\u092f \u0930\u0949\u092c\u093f\u0928,\n\n"
         "\u0907\u0938 \u092e\u0939\u0940\u0928\u0947 \u0915\u0940 \u092a\u0930\u093f\u092f\u094b\u091c\u0928\u093e \u0930\u093f\u092a\u094b\u0930\u094d\u091f "
         "\u0938\u0902\u0932\u0917\u094d\u0928 \u0939\u0948\u0964 \u0917\u094b\u0926\u093e\u092e \u0915\u0947 \u0905\u0902\u0924\u093f\u092e "
         "\u0928\u0915\u094d\u0936\u0947 \u0924\u0948\u092f\u093e\u0930 \u0939\u0948\u0902 \u0914\u0930 \u0939\u092e \u0905\u0917\u0932\u0947 "
         "\u0938\u092a\u094d\u0924\u093e\u0939 \u0924\u0915 \u0938\u094d\u0935\u0940\u0915\u0943\u0924\u093f \u0915\u0940 "
         "\u092a\u094d\u0930\u0924\u0940\u0915\u094d\u0937\u093e \u0915\u0930 \u0930\u0939\u0947 \u0939\u0948\u0902\u0964\n\n"
         "\u0927\u0928\u094d\u092f\u0935\u093e\u0926,\n\u0905\u0928\u093f\u0932\n"),
        ("08 Thai.eml", "Thai, no spaces between words, an HTML body only", None,
         "\u0e23\u0e32\u0e22\u0e07\u0e32\u0e19\u0e04\u0e27\u0e32\u0e21\u0e04\u0e37\u0e1a\u0e2b\u0e19\u0e49\u0e32",
         "\u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35\u0e04\u0e23\u0e31\u0e1a\u0e04\u0e38\u0e13\u0e23\u0e2d\u0e1a\u0e34\u0e19\n\n"
         "\u0e1c\u0e21\u0e2a\u0e48\u0e07\u0e23\u0e32\u0e22\u0e07\u0e32\u0e19\u0e04\u0e27\u0e32\u0e21\u0e04\u0e37\u0e1a\u0e2b\u0e19\u0e49\u0e32"
         "\u0e02\u0e2d\u0e07\u0e42\u0e04\u0e23\u0e07\u0e01\u0e32\u0e23\u0e1b\u0e23\u0e30\u0e08\u0e33\u0e40\u0e14\u0e37\u0e2d\u0e19\u0e19\u0e35\u0e49"
         "\u0e21\u0e32\u0e43\u0e2b\u0e49 \u0e41\u0e1a\u0e1a\u0e41\u0e1b\u0e25\u0e19\u0e02\u0e2d\u0e07\u0e04\u0e25\u0e31\u0e07\u0e2a\u0e34\u0e19\u0e04\u0e49\u0e32"
         "\u0e40\u0e2a\u0e23\u0e47\u0e08\u0e40\u0e23\u0e35\u0e22\u0e1a\u0e23\u0e49\u0e2d\u0e22\u0e41\u0e25\u0e49\u0e27 "
         "\u0e41\u0e25\u0e30\u0e01\u0e33\u0e25\u0e31\u0e07\u0e23\u0e2d\u0e01\u0e32\u0e23\u0e2d\u0e19\u0e38\u0e21\u0e31\u0e15\u0e34\n\n"
         "\u0e2a\u0e21\u0e0a\u0e32\u0e22\n"),
    ]
    senders = {
        "03 Chinese.eml": Addr("\u674e\u660e", "li.ming@example.net"),
        "06 Greek.eml": Addr("\u039d\u03af\u03ba\u03bf\u03c2 \u03a0\u03b1\u03c0\u03b1\u03b4\u03cc\u03c0\u03bf\u03c5\u03bb\u03bf\u03c2",
                             "n.papadopoulos@example.org"),
        "07 Devanagari.eml": Addr("\u0905\u0928\u093f\u0932 \u0936\u0930\u094d\u092e\u093e", "anil.sharma@example.net"),
        "08 Thai.eml": Addr("\u0e2a\u0e21\u0e0a\u0e32\u0e22 \u0e43\u0e08\u0e14\u0e35", "somchai@example.org"),
    }
    for n, (fname, covers, frm, subject, text) in enumerate(rows):
        frm = frm or senders[fname]
        when = (2008, 4, 1 + n, 9 + n, 5 * n, 0, 60)
        if fname.startswith("03"):
            body = multipart("mixed", [
                text_part(text),
                file_part(crlf("\u5de5\u7a0b\u8fdb\u5ea6\uff1a\u56fe\u7eb8\u5df2\u5b8c\u6210\u3002\n").encode("utf-8"),
                          "text/plain", "\u8fdb\u5ea6\u8868.txt", style="rfc2231"),
            ], "----=_Scripts_0003")
        elif fname.startswith("08"):
            paragraphs = "".join("<p>%s</p>\n" % p.replace("\n", "<br>") for p in text.strip("\n").split("\n\n"))
            body = text_part(html_doc(paragraphs, lang="th"), subtype="html")
        else:
            body = text_part(text)
        add(S, "", fname, covers, when, frm, [ROBIN], subject=subject, body=body)


def leaves(p):
    if p.children is None:
        yield p
    else:
        for c in p.children:
            yield from leaves(c)


def first_text(p, subtype):
    for leaf in leaves(p):
        if leaf.ctype == "text/" + subtype and leaf.disposition != "attachment":
            return leaf
    return None


def expectation(m):
    plain, html = first_text(m.root, "plain"), first_text(m.root, "html")
    atts = [p for p in leaves(m.root) if p is not plain and p is not html]
    html_text = html.text if html else ""
    parts = []
    for p in atts:
        parts.append({
            "fileName": p.filename,
            "mediaType": p.ctype,
            "contentId": p.cid,
            "inline": bool(p.cid) and ("cid:" + p.cid in html_text or p.disposition == "inline"),
            "size": None if p.ctype == "message/rfc822" else len(p.data),
        })
    mbox = m.mbox
    return {
        "store": m.store,
        "folder": folder_of(m).replace("/", "\\"),
        "file": "/".join([m.store, mbox.file] if mbox else [m.store, m.folder, m.fname]),
        "mbox": ({"index": mbox.index, "offset": mbox.offset, "length": mbox.length}
                 if mbox else None),
        "size": len(m.bytes),
        "messageId": m.message_id,
        "subject": m.subject if m.subject is not None else "",
        "hasSubject": m.subject is not None,
        "from": m.frm.json(),
        "to": [a.json() for a in m.to],
        "cc": [a.json() for a in m.cc],
        "bcc": [a.json() for a in m.bcc],
        "date": m.date,
        "received": m.received,
        "hasPlainBody": plain is not None,
        "hasHtmlBody": html is not None,
        "attachments": [p["fileName"] for p in parts],
        "attachmentParts": parts,
        "plainBody": plain.text if plain else None,
        "covers": m.covers,
    }


# ----------------------------------------------------------- bodies -------

def html_doc(body, lang="en", dir_=None, charset="UTF-8"):
    d = ' dir="%s"' % dir_ if dir_ else ""
    return ('<!DOCTYPE html>\n<html lang="%s"%s>\n<head>\n'
            '<meta http-equiv="Content-Type" content="text/html; charset=%s">\n'
            '</head>\n<body>\n%s</body>\n</html>\n' % (lang, d, charset, body))


def build():
    P = STORE1
    A = STORE2

    # ---- Personal Folders \ Inbox -----------------------------------------
    add(P, "Inbox", "01 Welcome.eml",
        "text/plain us-ascii 7bit; two Received fields",
        (2008, 1, 7, 8, 2, 11, 60), ITDESK, [ROBIN],
        subject="Welcome to your new mailbox", delay=95,
        body=text_part(
            "Hello Robin,\n\n"
            "your mailbox on the Hollowmere mail server is ready. A few things to know:\n\n"
            "  * Your address is robin.quayle@example.com.\n"
            "  * The mailbox holds 2 GB; old mail can go to your archive.\n"
            "  * Questions? Write to itdesk@example.com or call extension 4410.\n\n"
            "Regards,\nThe IT Desk\n",
            charset="us-ascii", cte="7bit", quote_charset=False))

    ws1 = add(P, "Inbox", "02 Weekly status.eml",
              "identical subject (1 of 2); text/plain UTF-8 quoted-printable",
              (2008, 1, 11, 16, 45, 3, 60), ANN, [ROBIN], subject="Weekly status", delay=140,
              body=text_part(
                  "Hi Robin,\n\nthis week:\n\n"
                  "\u2022 Larkspur lobby: drawings 80\u00a0% done, review on Monday\n"
                  "\u2022 Fernwick warehouse: waiting for the fire officer\u2019s notes\n"
                  "\u2022 Holidays: I\u2019m away 21\u201325 January\n\n"
                  "Ann\n"))

    add(P, "Inbox", "03 Weekly status.eml",
        "identical subject (2 of 2); multipart/alternative plain + HTML",
        (2008, 1, 11, 17, 2, 40, 60), PIET, [ROBIN], subject="Weekly status", delay=75,
        body=multipart("alternative", [
            text_part("Robin,\n\nMy week: supplier visits on Tuesday and Thursday, the lighting\n"
                      "samples have arrived, and the CAD licence is renewed until 2009.\n\nPiet\n",
                      charset="us-ascii", cte="7bit"),
            text_part(html_doc("<p>Robin,</p>\n<p>My week: supplier visits on <b>Tuesday</b> and "
                               "<b>Thursday</b>, the lighting samples have arrived, and the CAD "
                               "licence is renewed until 2009.</p>\n<p>Piet</p>\n"),
                      subtype="html", charset="us-ascii", cte="7bit"),
        ], "----=_Part_0111_1701.1200067360"))

    cafe = add(P, "Inbox", "04 Cafe meeting.eml",
               "ISO-8859-1: Q encoded words in Subject and From, body quoted-printable; "
               "Received in another zone than Date",
               (2008, 1, 15, 9, 30, 0, 60), RENEE.with_raw(
                   "=?ISO-8859-1?Q?Ren=E9e_Dupr=E9s?= <renee.dupres@example.org>"),
               [ROBIN], subject="Caf\u00e9 meeting \u00e0 10h",
               subject_raw="=?ISO-8859-1?Q?Caf=E9_meeting_=E0_10h?=", delay=130, rzone=0,
               body=text_part(
                   "Bonjour Robin,\n\n"
                   "on se retrouve au caf\u00e9 \u00ab\u00a0Le Z\u00e9phyr\u00a0\u00bb \u00e0 10h "
                   "pour parler du chantier\u00a0?\nJ'apporterai les \u00e9chantillons de tissu "
                   "et le devis r\u00e9vis\u00e9.\n\n\u00c0 tout \u00e0 l'heure,\nRen\u00e9e\n",
                   charset="ISO-8859-1"))

    rechnung = add(P, "Inbox", "05 Rechnung 2008-014.eml",
                   "Windows-1252: Q encoded words (euro sign, en dash), body 8bit with "
                   "bytes 0x80-0x9F",
                   (2008, 2, 4, 14, 12, 55, 60), JUERGEN.with_raw(
                       "=?windows-1252?Q?J=FCrgen_K=E4lbermann?= <j.kaelbermann@example.net>"),
                   [ROBIN], subject="Rechnung 2008-014 \u2013 1.250,00 \u20ac",
                   subject_raw="=?windows-1252?Q?Rechnung_2008-014_=96_1=2E250=2C00_=80?=",
                   delay=220,
                   body=text_part(
                       "Sehr geehrter Herr Quayle,\n\n"
                       "anbei unsere Rechnung 2008-014 \u00fcber 1.250,00 \u20ac f\u00fcr die "
                       "Holzarbeiten im Foyer.\nBitte \u00fcberweisen Sie den Betrag bis zum "
                       "4. M\u00e4rz 2008 \u2013 vielen Dank!\n\n"
                       "Mit freundlichen Gr\u00fc\u00dfen\nJ\u00fcrgen K\u00e4lbermann\n"
                       "K\u00e4lbermann Holzbau GmbH\n\u201eQualit\u00e4t aus Meisterhand\u201c\n",
                       charset="windows-1252", cte="8bit"))

    add(P, "Inbox", "06 Zamowienie 77-2008.eml",
        "ISO-8859-2: B encoded From, Q encoded Subject, body quoted-printable",
        (2008, 2, 12, 10, 5, 0, 60), MALGORZATA.with_raw(
            "%s <m.wreczycka@example.org>" % ew(MALGORZATA.name, "ISO-8859-2", "B")),
        [ROBIN], subject="Zam\u00f3wienie nr 77/2008: potwierdzenie dostawy",
        subject_raw=ew("Zam\u00f3wienie nr 77/2008: potwierdzenie dostawy", "ISO-8859-2", "Q"),
        delay=310,
        body=text_part(
            "Szanowny Panie,\n\n"
            "potwierdzamy zam\u00f3wienie nr 77/2008 (p\u0142ytki ceramiczne, 48 m2, kolor "
            "\u015bliwkowy).\nDostawa nast\u0105pi w \u015brod\u0119, 20 lutego, mi\u0119dzy "
            "8:00 a 12:00.\nProsimy o potwierdzenie, \u017ce kto\u015b b\u0119dzie na "
            "miejscu.\n\nZ powa\u017caniem\nMa\u0142gorzata Wr\u0119czycka\n"
            "Dzia\u0142 sprzeda\u017cy, Wr\u0119czycka i Syn Sp. z o.o.\n",
            charset="ISO-8859-2"))

    add(P, "Inbox", "07 Otchet.eml",
        "KOI8-R body, 8bit (the only KOI8-R in the profile); UTF-8 B encoded Subject "
        "and From; Date in +0300",
        (2008, 3, 3, 11, 20, 0, 180), OLEG, [ROBIN],
        subject="\u041e\u0442\u0447\u0451\u0442 \u043e \u043f\u043e\u0441\u0442\u0430\u0432\u043a"
                "\u0435 \u0437\u0430 \u0444\u0435\u0432\u0440\u0430\u043b\u044c",
        delay=250, rzone=60,
        body=text_part(
            "\u0414\u043e\u0431\u0440\u044b\u0439 \u0434\u0435\u043d\u044c, \u0420\u043e\u0431"
            "\u0438\u043d!\n\n\u041e\u0442\u043f\u0440\u0430\u0432\u043b\u044f\u044e \u043e\u0442"
            "\u0447\u0451\u0442 \u043e \u043f\u043e\u0441\u0442\u0430\u0432\u043a\u0435 \u0437"
            "\u0430 \u0444\u0435\u0432\u0440\u0430\u043b\u044c: 12 \u044f\u0449\u0438\u043a\u043e"
            "\u0432 \u043f\u043b\u0438\u0442\u043a\u0438, 4 \u0440\u0443\u043b\u043e\u043d\u0430 "
            "\u043a\u043e\u0432\u0440\u043e\u043b\u0438\u043d\u0430.\n\u0412\u0441\u0451 \u0434"
            "\u043e\u0441\u0442\u0430\u0432\u043b\u0435\u043d\u043e \u0432 \u0441\u0440\u043e"
            "\u043a, \u0441\u0447\u0451\u0442 \u043f\u0440\u0438\u0434\u0451\u0442 \u043e\u0442"
            "\u0434\u0435\u043b\u044c\u043d\u043e.\n\n\u0421 \u0443\u0432\u0430\u0436\u0435\u043d"
            "\u0438\u0435\u043c,\n\u041e\u043b\u0435\u0433 \u0421\u0432\u0438\u0440\u044f\u043d"
            "\u043e\u0432\n",
            charset="koi8-r", cte="8bit"))

    add(P, "Inbox", "08 Gijiroku.eml",
        "Japanese (CJK): B encoded From and Subject, body UTF-8 base64; Date in +0900",
        (2008, 3, 6, 18, 40, 12, 540), HANAKO, [ROBIN],
        subject="\u4f1a\u8b70\u306e\u8b70\u4e8b\u9332\uff083\u67086\u65e5\uff09",
        delay=170, rzone=60,
        body=text_part(
            "\u30ed\u30d3\u30f3\u69d8\n\n\u304a\u75b2\u308c\u69d8\u3067\u3059\u3002\u5c71\u7530"
            "\u3067\u3059\u3002\n3\u67086\u65e5\u306e\u4f1a\u8b70\u306e\u8b70\u4e8b\u9332\u3092"
            "\u304a\u9001\u308a\u3057\u307e\u3059\u3002\n\n"
            "1. \u30ed\u30d3\u30fc\u306e\u7167\u660e\u6848\uff1aB\u6848\u3067\u9032\u3081\u308b\n"
            "2. \u5bb6\u5177\u306e\u7d0d\u671f\uff1a4\u6708\u7b2c2\u9031\n"
            "3. \u6b21\u56de\u306e\u4f1a\u8b70\uff1a3\u670820\u65e5\uff08\u6728\uff0914\u6642\n\n"
            "\u3054\u78ba\u8a8d\u306e\u307b\u3069\u3001\u3088\u308d\u3057\u304f\u304a\u9858\u3044"
            "\u3044\u305f\u3057\u307e\u3059\u3002\n\n\u5c71\u7530 \u82b1\u5b50\n",
            cte="base64"))

    rtl_plain = ("\u05e9\u05dc\u05d5\u05dd Robin,\n\n"
                 "\u05de\u05e6\u05d5\u05e8\u05e4\u05ea \u05ea\u05d5\u05db\u05e0\u05d9\u05ea "
                 "\u05d4\u05e2\u05d1\u05d5\u05d3\u05d4 \u05dc\u05e8\u05d1\u05e2\u05d5\u05df "
                 "\u05d4\u05e9\u05e0\u05d9 (Q2).\n"
                 "\u05e0\u05d0 \u05dc\u05e2\u05d1\u05d5\u05e8 \u05e2\u05dc \u05dc\u05d5\u05d7 "
                 "\u05d4\u05d6\u05de\u05e0\u05d9\u05dd \u05e2\u05d3 \u05d9\u05d5\u05dd "
                 "\u05d7\u05de\u05d9\u05e9\u05d9.\n\n"
                 "\u0633\u0644\u0645\u0649\u060c \u0646\u0631\u0627\u0643\u0650 \u064a\u0648\u0645 "
                 "\u0627\u0644\u0623\u062d\u062f \u0641\u064a \u0627\u0644\u0645\u0643\u062a\u0628.\n\n"
                 "\u05d1\u05d1\u05e8\u05db\u05d4,\n\u05d9\u05e2\u05dc\n")
    rtl_subject = ("\u05ea\u05d5\u05db\u05e0\u05d9\u05ea \u05d4\u05e2\u05d1\u05d5\u05d3\u05d4 "
                   "\u2013 Q2 / \u062e\u0637\u0629 \u0627\u0644\u0639\u0645\u0644")
    yael = add(P, "Inbox", "09 Q2 plan.eml",
               "right-to-left: Hebrew From, Arabic Cc, Hebrew and Arabic Subject (B); "
               "multipart/alternative, HTML with dir=rtl",
               (2008, 3, 10, 7, 55, 30, 120), YAEL, [ROBIN], cc=[SALMA],
               subject=rtl_subject, delay=200, rzone=60,
               body=multipart("alternative", [
                   text_part(rtl_plain),
                   text_part(html_doc("".join("<p>%s</p>\n" % para.replace("\n", "<br>\n")
                                              for para in rtl_plain.strip("\n").split("\n\n")),
                                      lang="he", dir_="rtl"), subtype="html"),
               ], "b1_5f0e2c9a7d3b4e61"))

    add(P, "Inbox", "10 Voicemail.eml",
        "no Date field (Received only); emoji in From and Subject (Q); text/html only",
        (2008, 3, 12, 12, 0, 7, 60), ALERTS, [ROBIN],
        subject="\U0001F4E7 3 new voicemail messages \u2714",
        subject_raw=ew("\U0001F4E7 3 new voicemail messages \u2714", "UTF-8", "Q"),
        date=False, delay=60,
        body=text_part(html_doc(
            "<h2>\U0001F4E7 You have 3 new voicemail messages</h2>\n<table>\n"
            "<tr><th>From</th><th>Length</th></tr>\n"
            "<tr><td>+1 555 0100</td><td>0:42</td></tr>\n"
            "<tr><td>Ext. 4410</td><td>1:05</td></tr>\n"
            "<tr><td>Unknown</td><td>0:09</td></tr>\n</table>\n"
            "<p>Dial 4400 to listen. \u2714 Sent by the Hollowmere phone system.</p>\n"),
            subtype="html"))

    long_subject = (
        "Minutes of the joint planning session for the Larkspur lobby, the Fernwick "
        "warehouse fit-out and the Brambleworth reception area, including the revised "
        "furniture schedule, the lighting options we discussed on Tuesday, the open "
        "questions about fire doors, the budget review and the list of who does what next")
    add(P, "Inbox", "11 Minutes.eml",
        "very long Subject (%d characters, folded over several lines); "
        "From name with a diaeresis (Q)" % len(long_subject),
        (2008, 3, 14, 15, 31, 44, 60), ZOE.with_raw(
            "=?UTF-8?Q?Zo=C3=AB_Fairweather-Lisle?= <zoe.fl@example.org>"),
        [ROBIN, ANN, PIET], subject=long_subject, delay=65,
        body=text_part(
            "Hello all,\n\nthe minutes are below; the full version is on the shared drive.\n\n"
            "1. Furniture schedule: revised, deliveries from 7 April.\n"
            "2. Lighting: option B (warm white, dimmable) for the lobby.\n"
            "3. Fire doors: Piet checks the rating with the supplier.\n"
            "4. Budget: within 3 % of plan.\n\nZoe\n",
            charset="us-ascii", cte="7bit"))

    add(P, "Inbox", "12 Plan punctuation.eml",
        "Subject with the characters : / ? * \" < > | . that file names cannot hold",
        (2008, 3, 17, 9, 14, 2, 60), PIET, [ROBIN],
        subject='Plan: 50/50? *maybe* "final" <draft> | v1.2.', delay=88,
        body=text_part("Robin,\n\nshall we split the lobby work 50/50 with Fernwick? "
                       "Draft attached next week.\n\nPiet\n",
                       charset="us-ascii", cte="7bit"))

    add(P, "Inbox", "13 Agenda tab.eml",
        "Subject with two tab characters",
        (2008, 3, 17, 9, 40, 10, 60), ANN, [ROBIN],
        subject="Agenda:\tMonday 24 March\t09:30, room 2", delay=120,
        body=text_part("Agenda for Monday:\n\n\t09:30\tLarkspur lobby\n\t10:15\tFernwick\n"
                       "\t11:00\tAny other business\n\nAnn\n",
                       charset="us-ascii", cte="7bit"))

    news_plain = ("Brambleworth News - March 2008\n\n"
                  "Deliveries on time this quarter: 97 %\n"
                  "New depot in Eastmarch opens 1 April.\n\n"
                  "To unsubscribe, reply with \"unsubscribe\".\n")
    news_html = html_doc(
        '<p><img src="cid:logo.2008-03@example.org" alt="Brambleworth" width="24" height="24">'
        ' <b>Brambleworth News \u2013 March 2008</b></p>\n'
        '<p>Deliveries on time this quarter: <b>97\u00a0%</b></p>\n'
        '<p><img src="cid:chart.2008-03@example.org" alt="chart" width="32" height="20"></p>\n'
        '<p>New depot in Eastmarch opens 1\u00a0April.</p>\n'
        '<p><small>To unsubscribe, reply with \u201cunsubscribe\u201d.</small></p>\n')
    add(P, "Inbox", "14 Brambleworth News.eml",
        "multipart/alternative with multipart/related: HTML with two inline PNGs by cid: "
        "(one with a file name, one without any); en dash in Subject (Q)",
        (2008, 3, 18, 6, 0, 0, 0), BRAMBLE, [ROBIN],
        subject="Brambleworth News \u2013 March 2008",
        subject_raw=ew("Brambleworth News \u2013 March 2008", "UTF-8", "Q"),
        delay=420, rzone=60,
        extra=[("List-Unsubscribe", "<mailto:news-off@example.org>")],
        body=multipart("alternative", [
            text_part(news_plain, charset="us-ascii", cte="7bit"),
            multipart("related", [
                text_part(news_html, subtype="html"),
                file_part(png_logo(), "image/png", "logo.png", disposition="inline",
                          cid="logo.2008-03@example.org"),
                file_part(png_chart(), "image/png", "", style="none", disposition="",
                          cid="chart.2008-03@example.org"),
            ], "=_rel_7a41c0", params=';\n\ttype="text/html"'),
        ], "=_alt_7a41c0"))

    cr = ("Compte rendu d\u00e9taill\u00e9 de la r\u00e9union de chantier n\u00b0 12 : "
          "\u00e9lectricit\u00e9, pl\u00e2trerie, menuiseries ext\u00e9rieures et "
          "s\u00e9curit\u00e9 incendie")
    add(P, "Inbox", "15 Compte rendu.eml",
        "long non-ASCII Subject split into several Q encoded words on several lines; "
        "text/plain UTF-8 8bit",
        (2008, 3, 25, 18, 2, 27, 60), RENEE, [ROBIN], cc=[ZOE],
        subject=cr, subject_raw=ew(cr, "UTF-8", "Q"), delay=150,
        body=text_part(
            "Bonjour \u00e0 tous,\n\nvoici le compte rendu de la r\u00e9union n\u00b0 12.\n\n"
            "\u2013 \u00c9lectricit\u00e9 : c\u00e2blage termin\u00e9 au rez-de-chauss\u00e9e.\n"
            "\u2013 Pl\u00e2trerie : d\u00e9but le 31 mars.\n"
            "\u2013 Menuiseries ext\u00e9rieures : livraison report\u00e9e d\u2019une semaine.\n"
            "\u2013 S\u00e9curit\u00e9 incendie : visite pr\u00e9vue le 8 avril.\n\n"
            "Bien cordialement,\nRen\u00e9e\n", cte="8bit"))

    # ---- Personal Folders \ Inbox \ Projects -------------------------------
    kickoff = add(P, "Inbox/Projects", "Larkspur kickoff.eml",
                  "multipart/mixed: text body, a PDF and a text attachment",
                  (2008, 1, 21, 9, 12, 0, 60), ANN, [ROBIN, PIET],
                  subject="Larkspur lobby redesign - kickoff", delay=100,
                  body=multipart("mixed", [
                      text_part("Hi both,\n\nattached are the client's brief and my notes from "
                                "the first call.\nKickoff is on Wednesday at 10:00.\n\nAnn\n",
                                charset="us-ascii", cte="7bit"),
                      file_part(make_pdf("Larkspur lobby - brief", [
                          "Client: Larkspur Hotels (fictional)",
                          "Scope: lobby, reception desk, lighting",
                          "Budget: 85,000 EUR", "Opening: September 2008"]),
                          "application/pdf", "Larkspur brief.pdf"),
                      text_part("Notes, first call with Larkspur\n"
                                "- keep the terrazzo floor\n- reception desk must be movable\n"
                                "- no blue, please\n",
                                charset="us-ascii", cte="7bit", disposition="attachment",
                                filename="call-notes.txt"),
                  ], "------------080607000501020304050607"))

    add(P, "Inbox/Projects", "Larkspur kickoff reply.eml",
        "RE: subject; In-Reply-To and References; quoted reply text",
        (2008, 1, 21, 11, 40, 31, 60), PIET, [ANN], cc=[ROBIN],
        subject="RE: Larkspur lobby redesign - kickoff", in_reply_to=kickoff, delay=60,
        rcpt=ROBIN.address,
        body=text_part("Wednesday is fine for me.\n\nPiet\n\n"
                       "-----Original Message-----\nFrom: Ann Tessaly\n"
                       "Sent: Monday, January 21, 2008 9:12 AM\n"
                       "Subject: Larkspur lobby redesign - kickoff\n\n"
                       "> attached are the client's brief and my notes from the first call.\n"
                       "> Kickoff is on Wednesday at 10:00.\n",
                       charset="us-ascii", cte="7bit"))

    pres = "Pr\u00e9sentation \u00e9t\u00e9 2008.pdf"
    add(P, "Inbox/Projects", "Presentation ete 2008.eml",
        "RE: followed by a Q encoded word in Subject; attachment name in RFC 2231 "
        "(name*= and filename*= UTF-8)",
        (2008, 2, 19, 16, 20, 9, 60), RENEE, [ROBIN],
        subject="RE: Pr\u00e9sentation \u00e9t\u00e9 2008",
        subject_raw="RE: =?UTF-8?Q?Pr=C3=A9sentation_=C3=A9t=C3=A9_2008?=",
        in_reply_to=cafe, delay=75,
        body=multipart("mixed", [
            text_part("Robin,\n\nvoici la pr\u00e9sentation corrig\u00e9e pour l\u2019\u00e9t\u00e9."
                      "\n\nRen\u00e9e\n"),
            file_part(make_pdf("Presentation ete 2008", ["Planning", "Budget", "Equipe"]),
                      "application/pdf", pres, style="rfc2231"),
        ], "=-=-=_mixed_2231_=-=-="))

    mitsu = "\u898b\u7a4d\u66f8_2008\u5e74.pdf"
    add(P, "Inbox/Projects", "Mitsumori.eml",
        "Japanese Subject; attachment name as RFC 2231 continuation (filename*0*/*1*) and "
        "as an encoded word in name=; a CSV named only by Content-Type name=",
        (2008, 2, 22, 10, 0, 45, 540), HANAKO, [ROBIN],
        subject="\u898b\u7a4d\u66f8\u3092\u304a\u9001\u308a\u3057\u307e\u3059",
        delay=140, rzone=60,
        body=multipart("mixed", [
            text_part("\u30ed\u30d3\u30f3\u69d8\n\n\u898b\u7a4d\u66f8\u3092\u6dfb\u4ed8\u3044"
                      "\u305f\u3057\u307e\u3059\u3002\n\n\u5c71\u7530\n", cte="base64"),
            file_part(make_pdf("Mitsumori 2008", ["Item 1: 120,000 JPY",
                                                   "Item 2: 45,500 JPY"]),
                      "application/pdf", mitsu, style="rfc2231-cont"),
            file_part(crlf("item,amount\nlobby chairs,120000\nside tables,45500\n").encode(),
                      "text/csv", "costs-2008.csv", style="name-only", cte="7bit",
                      charset="us-ascii"),
        ], "_002_mitsumori_2008_"))

    add(P, "Inbox/Projects", "Mood board v3.eml",
        "no plain body: multipart/mixed of multipart/related (HTML + inline PNG) and a "
        "text attachment",
        (2008, 2, 27, 13, 5, 18, 0), ZOE, [ROBIN], subject="Mood board v3", delay=230,
        rzone=60,
        body=multipart("mixed", [
            multipart("related", [
                text_part(html_doc('<p>Robin, here is version 3:</p>\n'
                                   '<p><img src="cid:moodboard-v3@example.org" width="48" '
                                   'height="32" alt="mood board"></p>\n'
                                   '<p>Zo\u00eb</p>\n'), subtype="html"),
                file_part(png_moodboard(), "image/png", "moodboard-v3.png",
                          disposition="inline", cid="moodboard-v3@example.org"),
            ], "rel-b6c1"),
            text_part("Palette v3\nsand    #B9A078\nmoss    #5A6E5F\nlinen   #E6DCC8\n"
                      "slate   #3C3C46\nbrick   #AA503C\noat     #D2BE96\n",
                      charset="us-ascii", cte="quoted-printable", disposition="attachment",
                      filename="palette.txt"),
        ], "mix-b6c1"))

    # ---- Personal Folders \ Inbox \ Projects \ 2008 -----------------------
    add(P, "Inbox/Projects/2008", "Q1 budget review.eml",
        "several recipients in To and Cc, To folded over two lines",
        (2008, 4, 2, 8, 30, 0, 120), ANN, [ROBIN, PIET, ZOE], cc=[RENEE, JUERGEN, OLA],
        subject="Q1 2008 budget review", delay=190,
        body=text_part("Hello everyone,\n\nQ1 figures (k\u20ac):\n\n"
                       "  Project      Plan   Actual\n"
                       "  Larkspur     40,0    41,2\n"
                       "  Fernwick     25,0    23,9\n"
                       "  Overheads    12,0    12,4\n\nComments by Friday, please.\n\nAnn\n"))

    add(P, "Inbox/Projects/2008", "Reservation salle Helios.eml",
        "lower-case ISO-8859-1 encoded words: B in Subject, Q in From; body 8bit",
        (2008, 4, 9, 14, 48, 0, 120), HELENE.with_raw(
            "=?iso-8859-1?q?H=E9l=E8ne_Marchetti?= <helene.marchetti@example.org>"),
        [ROBIN], subject="R\u00e9servation de la salle H\u00e9lios confirm\u00e9e",
        subject_raw=ew("R\u00e9servation de la salle H\u00e9lios confirm\u00e9e",
                       "iso-8859-1", "B"), delay=95,
        body=text_part("Bonjour,\n\nla salle H\u00e9lios est r\u00e9serv\u00e9e pour le "
                       "jeudi 17 avril, de 9h \u00e0 12h.\nCaf\u00e9 et eau min\u00e9rale "
                       "compris.\n\nH\u00e9l\u00e8ne Marchetti\n",
                       charset="iso-8859-1", cte="8bit", quote_charset=False))

    add(P, "Inbox/Projects/2008", "Order shipped.eml",
        "To is the empty group \"undisclosed-recipients:;\" (no addresses); Date with a "
        "zone comment (EDT)",
        (2008, 4, 15, 8, 14, 2, -240), FERNWICK, [], subject="Your order FPS-2008-0415 has shipped",
        to_raw="undisclosed-recipients:;", date_style={"comment": "EDT"}, delay=280, rzone=120,
        rcpt=ROBIN.address,
        body=text_part("Your order FPS-2008-0415 (500 business cards, 2 posters A1) has "
                       "shipped.\nTracking number: EX-2008-55501.\n\nFernwick Print Shop\n",
                       charset="us-ascii", cte="7bit"))

    add(P, "Inbox/Projects/2008", "Backup report.eml",
        "no To and no Cc field at all",
        (2008, 5, 1, 2, 0, 5, 120), BACKUP, [], subject="Backup report for 2008-05-01: OK",
        delay=62, rcpt=ROBIN.address,
        body=text_part("Backup of \\\\files\\projects finished at 02:00.\n"
                       "Files: 18,231  Size: 41.7 GB  Errors: 0\n",
                       charset="us-ascii", cte="7bit"))

    add(P, "Inbox/Projects/2008", "No subject.eml",
        "no Subject field",
        (2008, 5, 6, 12, 17, 33, 120), PIET, [ROBIN], subject=None, delay=105,
        body=text_part("Can you call me back when you are free?\n\nPiet\n",
                       charset="us-ascii", cte="7bit"))

    # ---- Personal Folders \ Sent Items ------------------------------------
    add(P, "Sent Items", "Studio move.eml",
        "8 recipients: 3 To, 3 Cc, 2 Bcc (one without a name); non-ASCII names in Cc and "
        "Bcc; no Received field",
        (2008, 6, 2, 17, 30, 0, 120), ROBIN, [ANN, PIET, ZOE], cc=[RENEE, JUERGEN, HANAKO],
        bcc=[OLA, RECORDS], subject="Studio move on 14 June: schedule and packing list",
        received=None,
        body=text_part("Hello all,\n\nthe studio moves on Saturday 14 June. Schedule:\n\n"
                       "  Thu 12 June   pack personal things, label every box\n"
                       "  Fri 13 June   IT disconnects the computers at 16:00\n"
                       "  Sat 14 June   movers arrive at 08:00\n"
                       "  Mon 16 June   we open at the new address\n\n"
                       "New address: 12 Quarry Lane, Eastmarch.\n\nThanks,\nRobin\n"))

    add(P, "Sent Items", "RE Cafe meeting.eml",
        "RE: + Q encoded UTF-8 Subject; To with an ISO-8859-1 Q encoded name; no Received "
        "field",
        (2008, 1, 15, 10, 2, 0, 60), ROBIN,
        [RENEE.with_raw("=?ISO-8859-1?Q?Ren=E9e_Dupr=E9s?= <renee.dupres@example.org>")],
        subject="RE: Caf\u00e9 meeting \u00e0 10h",
        subject_raw="RE: =?UTF-8?Q?Caf=C3=A9_meeting_=C3=A0_10h?=", received=None,
        in_reply_to=cafe,
        body=text_part("Parfait, \u00e0 tout \u00e0 l\u2019heure !\n\nRobin\n\n"
                       "> on se retrouve au caf\u00e9 \u00ab\u00a0Le Z\u00e9phyr\u00a0\u00bb "
                       "\u00e0 10h pour parler du chantier\u00a0?\n"))

    inner_when = unix(2008, 3, 18, 16, 22, 0, 60)
    inner = (render_headers([
        ("Received", "from mx1.example.com (mx1.example.com [192.0.2.10])\n\tby "
                     "mail.example.com with ESMTP id 4F2A77E1\n\tfor <robin.quayle@example.com>; "
                     + fmt_date(inner_when + 70, 60)),
        ("Date", fmt_date(inner_when, 60)),
        ("From", fmt_addr(PIET)),
        ("To", fmt_addr(ROBIN)),
        ("Subject", "Site visit Thursday"),
        ("Message-ID", message_id(inner_when, PIET, "fwd")),
        ("MIME-Version", "1.0"),
        ("Content-Type", "text/plain; charset=us-ascii"),
        ("Content-Transfer-Encoding", "7bit"),
    ]) + CRLF + crlf("Robin,\n\nthe site visit at Fernwick is on Thursday at 14:00. "
                     "Bring boots.\n\nPiet\n").encode())
    add(P, "Sent Items", "FW Site visit.eml",
        "FW: subject; a forwarded message attached as message/rfc822; Received with a ';' "
        "inside a comment (the date is after the last ';')",
        (2008, 3, 19, 8, 5, 40, 60), ROBIN, [ZOE], subject="FW: Site visit Thursday",
        received="submit-odd", delay=64,
        body=multipart("mixed", [
            text_part("Zo\u00eb, see below \u2013 can you come too?\n\nRobin\n"),
            message_part(inner, "Site visit Thursday.eml"),
        ], "----=_NextPart_000_0012_01C88952.5B2D9C30"))

    add(P, "Sent Items", "Samples for Q2.eml",
        "From written as \"Quayle, Robin\" (quoted name with a comma); To Arabic, Cc "
        "Hebrew (B); multipart/alternative",
        (2008, 3, 11, 9, 12, 0, 60), Addr("Quayle, Robin", ROBIN.address), [SALMA], cc=[YAEL],
        subject="Samples for the Q2 plan", received="submit", delay=72, in_reply_to=yael,
        body=multipart("alternative", [
            text_part("Dear Salma, dear Yael,\n\nthe fabric samples go out today by courier.\n"
                      "\u0634\u0643\u0631\u0627\u064b \u2013 \u05ea\u05d5\u05d3\u05d4!\n\n"
                      "Robin\n"),
            text_part(html_doc("<p>Dear Salma, dear Yael,</p>\n<p>the fabric samples go out "
                               "today by courier.<br>\n<span dir=\"rtl\">\u0634\u0643\u0631\u0627"
                               "\u064b</span> \u2013 <span dir=\"rtl\">\u05ea\u05d5\u05d3\u05d4"
                               "</span>!</p>\n<p>Robin</p>\n"), subtype="html"),
        ], "alt-q2-plan-20080311"))

    add(P, "Sent Items", "RE Rechnung.eml",
        "RE: with a B encoded UTF-8 Subject; attachment name in RFC 2231 with charset "
        "ISO-8859-1 and a language tag",
        (2008, 2, 5, 11, 0, 0, 60), ROBIN, [JUERGEN],
        subject="RE: Rechnung 2008-014 \u2013 1.250,00 \u20ac",
        received="submit", delay=65, in_reply_to=rechnung,
        body=multipart("mixed", [
            text_part("Sehr geehrter Herr K\u00e4lbermann,\n\ndie \u00dcberweisung ist "
                      "unterwegs, der Beleg liegt bei.\n\nMit freundlichen Gr\u00fc\u00dfen\n"
                      "Robin Quayle\n"),
            file_part(crlf("\u00dcberweisung 2008-014\nBetrag: 1.250,00 EUR\n"
                           "Datum: 05.02.2008\n").encode("iso-8859-1"),
                      "text/plain", "\u00dcberweisung 2008-014.txt", style="rfc2231-lang",
                      cte="quoted-printable", charset="ISO-8859-1"),
        ], "mixed-re-rechnung"))

    # ---- Personal Folders \ Deleted Items ---------------------------------
    add(P, "Deleted Items", "Call cancelled.eml",
        "text/plain UTF-8 8bit without quotes around the charset",
        (2008, 5, 9, 10, 11, 12, 120), PIET, [ROBIN],
        subject="Meeting cancelled: supplier call on Friday", delay=158,
        body=text_part("Robin,\n\nthe supplier call on Friday is cancelled \u2013 their "
                       "na\u00efve \u201cquick fix\u201d turned out fine after all.\n\nPiet\n",
                       cte="8bit", quote_charset=False))

    # ---- Archive \ Inbox (Maildir) -----------------------------------------
    def md(t, n, flags=None):
        name = "%d.M%dP%d.mail.example.net" % (t, 100000 + n * 7919, 2200 + n)
        return name + ("!2," + flags if flags is not None else "")

    def front(to):
        return [("Return-Path", "<%s>" % to.address), ("Delivered-To", ROBIN_OLD.address)]

    w = (2007, 1, 4, 9, 15, 0, 0)
    add(A, "Inbox/cur", md(unix(*w) + 240, 1, "S"),
        "Maildir cur/; no MIME header fields at all (plain text by default); Date with the "
        "zone name GMT; Return-Path and Delivered-To before Received",
        w, ANN, [ROBIN_OLD], subject="Lunch on Friday?", received="maildir", delay=240,
        date_style={"zone": "GMT"}, mime=False, front=front(ANN),
        body=text_part("Robin,\n\nlunch on Friday at the usual place? 12:30.\n\nAnn\n",
                       charset="us-ascii", cte="7bit"))

    w = (2007, 2, 16, 19, 3, 27, 60)
    add(A, "Inbox/cur", md(unix(*w) + 180, 2, "RS"),
        "Maildir cur/; multipart/alternative",
        w, PIET, [ROBIN_OLD, ANN], subject="Holiday party photos are up", received="maildir",
        delay=180, front=front(PIET),
        body=multipart("alternative", [
            text_part("The photos of the party are on the shared drive under "
                      "Photos/2007/Party.\n", charset="us-ascii", cte="7bit"),
            text_part(html_doc("<p>The photos of the party are on the shared drive under "
                               "<code>Photos/2007/Party</code>.</p>\n"), subtype="html",
                      charset="us-ascii", cte="7bit"),
        ], "party-photos-alt"))

    w = (2007, 4, 2, 8, 0, 0, 120)
    add(A, "Inbox/cur", md(unix(*w) + 300, 3, "S"),
        "Maildir cur/; multipart/mixed with a CSV attachment",
        w, DOROTA, [ROBIN_OLD], subject="Timesheet March 2007", received="maildir",
        delay=300, front=front(DOROTA),
        body=multipart("mixed", [
            text_part("Hi Robin,\n\nplease check your March timesheet (attached).\n\nDorota\n",
                      charset="us-ascii", cte="7bit"),
            file_part(crlf("date,project,hours\n2007-03-01,Tern,7.5\n"
                           "2007-03-02,Tern,8\n2007-03-05,Fernwick,6\n").encode(),
                      "text/csv", "timesheet-2007-03.csv", cte="base64"),
        ], "ts-2007-03"))

    w = (2007, 9, 28, 17, 45, 9, 120)
    add(A, "Inbox/cur", md(unix(*w) + 150, 4, "FS"),
        "Maildir cur/; emoji in a B encoded Subject; text/plain UTF-8 quoted-printable",
        w, TERN, [ROBIN_OLD], subject="\U0001F389 Project Tern finished!",
        received="maildir", delay=150, front=front(TERN),
        body=text_part("All 42 tasks of Project Tern are done. \U0001F389\U0001F44F\n"
                       "Thank you, everyone!\n"))

    w = (2007, 11, 5, 10, 0, 0, 0)
    add(A, "Inbox/new", md(unix(*w) + 90, 5),
        "Maildir new/ (no :2, suffix); Date without the weekday",
        w, BRENDAN, [ROBIN_OLD], subject="Reminder: archive your 2007 mail",
        received="maildir", delay=90, date_style={"weekday": False}, front=front(BRENDAN),
        body=text_part("Hi Robin,\n\nthe old server goes away at the end of the year. Please "
                       "move the mail you want\nto keep into your archive.\n\nBrendan\n",
                       charset="us-ascii", cte="7bit"))

    w = (2007, 12, 14, 16, 30, 0, 60)
    add(A, "Inbox/new", md(unix(*w) + 200, 6),
        "Maildir new/; text/html only in ISO-8859-1 quoted-printable",
        w, HELENE, [ROBIN_OLD], subject="Derni\u00e8res nouvelles de l'atelier",
        subject_raw=ew("Derni\u00e8res nouvelles de l'atelier", "ISO-8859-1", "Q"),
        received="maildir", delay=200, front=front(HELENE),
        body=text_part(html_doc("<h1>Derni\u00e8res nouvelles</h1>\n<p>L'atelier ferme du "
                                "22 d\u00e9cembre au 2 janvier. Joyeuses f\u00eates\u00a0!</p>\n",
                                lang="fr", charset="ISO-8859-1"),
                       subtype="html", charset="ISO-8859-1"))

    # ---- Archive \ Old Projects -------------------------------------------
    drawings = add(A, "Old Projects", "Fernwick final drawings.eml",
                   "multipart/mixed with a PDF",
                   (2007, 6, 12, 11, 25, 0, 120), ROBIN_OLD, [BRENDAN],
                   subject="Fernwick warehouse fit-out: final drawings", received="submit",
                   delay=70,
                   body=multipart("mixed", [
                       text_part("Brendan,\n\nthe final drawings are attached (rev. F).\n\n"
                                 "Robin\n", charset="us-ascii", cte="7bit"),
                       file_part(make_pdf("Fernwick warehouse - rev. F",
                                          ["Sheet 1: ground floor", "Sheet 2: mezzanine",
                                           "Sheet 3: details"]),
                                 "application/pdf", "Fernwick rev F.pdf"),
                   ], "fw-drawings-revf"))

    add(A, "Old Projects", "RE Fernwick final drawings.eml",
        "Windows-1252 quoted-printable body; From name with an apostrophe",
        (2007, 6, 12, 15, 2, 10, 60), BRENDAN, [ROBIN_OLD],
        subject="RE: Fernwick warehouse fit-out: final drawings", received="maildir",
        delay=110, in_reply_to=drawings,
        body=text_part("Thanks \u2013 we\u2019ll print them tomorrow\u2026 "
                       "\u201cRev. F\u201d it is.\n\nBrendan\n",
                       charset="windows-1252"))

    add(A, "Old Projects", "Tern handover.eml",
        "text/plain UTF-8 base64 with a bulleted list",
        (2007, 10, 1, 9, 0, 0, 120), ANN, [ROBIN_OLD], subject="Tern: handover checklist",
        received="maildir", delay=135,
        body=text_part("Handover checklist for Tern:\n\n\u2610 keys to the client\n"
                       "\u2611 as-built drawings\n\u2611 warranty folder\n"
                       "\u2610 final invoice\n\nAnn\n", cte="base64"))

    # ---- Local Folders (mbox files) ----------------------------------------
    L = STORE3

    def mbox(folder, covers, when, frm, to, **kw):
        """A message of the mbox file of folder (in file order)."""
        return add(L, folder, "", covers, when, frm, to, **kw)   # placed when the file is written

    site = mbox("Inbox", "a body line that begins with \"From \" (\">From \" in the file); "
                "text/plain UTF-8 8bit",
                (2008, 1, 10, 10, 15, 0, 60), ANN, [ROBIN], subject="Site office hours",
                delay=160,
                body=text_part("Hi Robin,\n\nthe site office at Larkspur changes its hours.\n\n"
                               "From Monday on it opens at 7:30 and closes at 16:00.\n"
                               "Keys are with the caf\u00e9 next door after hours.\n\nAnn\n",
                               cte="8bit"))

    mbox("Inbox", "non-ASCII Subject (UTF-8 Q encoded words); From name with an umlaut",
         (2008, 1, 12, 18, 40, 30, 60), LENA, [ROBIN],
         subject="Gr\u00fc\u00dfe aus K\u00f6ln \u2013 Fotos vom Dom",
         subject_raw=ew("Gr\u00fc\u00dfe aus K\u00f6ln \u2013 Fotos vom Dom", enc="Q"),
         delay=220,
         body=text_part("Hallo Robin,\n\ndie Fotos vom Dom lade ich morgen hoch.\n"
                        "Sch\u00f6ne Gr\u00fc\u00dfe,\nLena\n"))

    mbox("Inbox", "multipart/alternative plain + HTML; a plain line \">>From \" "
         "(\">>>From \" in the file)",
         (2008, 1, 14, 9, 5, 0, 0), TOBIAS, [ROBIN], cc=[ANN],
         subject="Lighting samples: my notes", delay=95,
         body=multipart("alternative", [
             text_part("Robin,\n\nnotes on the lighting samples, with Ann's reply:\n\n"
                       ">> From the brass range, sample 3 is the warmest.\n"
                       ">>From sample 5 we would need twelve.\n"
                       "> Agreed on sample 3.\n\nTobias\n", charset="us-ascii", cte="7bit"),
             text_part(html_doc("<p>Robin,</p>\n<p>notes on the lighting samples, with Ann's "
                                "reply:</p>\n<blockquote><blockquote>From the brass range, "
                                "sample 3 is the warmest.<br>\nFrom sample 5 we would need "
                                "twelve.</blockquote>\nAgreed on sample 3.</blockquote>\n"
                                "<p>Tobias</p>\n"),
                       subtype="html", charset="us-ascii", cte="7bit"),
         ], "----=_Part_4410_0114.1200301500"))

    mbox("Inbox/Receipts", "multipart/mixed with a PDF attachment",
         (2008, 1, 16, 14, 22, 5, 0), ASHGROVE, [ROBIN],
         subject="Your order 10427 at Ashgrove Hardware", delay=70,
         body=multipart("mixed", [
             text_part("Thank you for your order.\n\nOrder 10427: 2 x cable ties, 1 x spirit "
                       "level.\nYour receipt is attached.\n", charset="us-ascii", cte="7bit"),
             file_part(make_pdf("Ashgrove Hardware - receipt 10427",
                                ["2 x cable ties      4.80", "1 x spirit level   12.50",
                                 "Total              17.30"]),
                       "application/pdf", "Receipt 10427.pdf"),
         ], "ashgrove-10427-receipt"))

    mbox("Inbox/Receipts", "text/html only (no plain body); UTF-8 quoted-printable",
         (2008, 1, 18, 7, 48, 12, 0), KETTLEBY, [ROBIN],
         subject="Your ticket: Kettleby to Hollowmere, 21 January", delay=130,
         body=text_part(html_doc("<h1>Your ticket</h1>\n<p>Kettleby \u2192 Hollowmere, "
                                 "Monday 21 January, 08:12. Coach C, seat 44.</p>\n"
                                 "<p>Fare paid: \u00a314.20</p>\n"),
                        subtype="html"))

    mbox("Sent", "a quoted line \">From \" (\">>From \" in the file) and a line "
         "\">From\" without the space (left alone)",
         (2008, 1, 10, 11, 2, 0, 60), ROBIN, [ANN], subject="RE: Site office hours",
         received="submit", delay=65, in_reply_to=site,
         body=text_part("Thanks, Ann.\n\n>From Monday on it opens at 7:30 and closes at 16:00.\n\n"
                        "Will the crane crew know?\n>From: the 7:30 start suits them, I think.\n\n"
                        "Robin\n", charset="us-ascii", cte="7bit"))

    mbox("Sent", "last message of its file; text/plain us-ascii 7bit; To with two addresses",
         (2008, 1, 15, 17, 30, 45, 60), ROBIN, [TOBIAS, ANN],
         subject="Lighting: sample 3 it is", received="submit", delay=80,
         body=text_part("Tobias, Ann,\n\nsample 3, brass, twelve of them. I'll order on "
                        "Friday.\n\nRobin\n", charset="us-ascii", cte="7bit"))


# ------------------------------------------------------------- writing ----

FOLDERS = [
    (STORE1, "Inbox"), (STORE1, "Inbox/Projects"), (STORE1, "Inbox/Projects/2008"),
    (STORE1, "Sent Items"), (STORE1, "Empty Folder"), (STORE1, "Deleted Items"),
    (STORE2, "Inbox"), (STORE2, "Old Projects"),
    (STORE3, "Inbox"), (STORE3, "Inbox/Receipts"), (STORE3, "Sent"),
]
MAILDIR = {(STORE2, "Inbox")}
# The folders of the Thunderbird-style store: one mbox file each, the files
# of "<name>.sbd" being the subfolders of <name>, an index "<file>.msf" beside
# every file.
MBOX = {(STORE3, "Inbox"): "Inbox", (STORE3, "Inbox/Receipts"): "Inbox.sbd/Receipts",
        (STORE3, "Sent"): "Sent"}
MARKER = ".folder"
MSF = (b"// Placeholder for the mail program's index of the mbox file beside it; "
       b"not read, not a folder." + CRLF)


class MboxPlace:
    """Where a message lies in its mbox file: its number in file order (from
    0) and the byte range of its escaped bytes after its "From " line."""

    def __init__(self, file, index, offset, length):
        self.file, self.index, self.offset, self.length = file, index, offset, length


def mbox_escape(raw):
    """mboxrd: every line that starts with "From " behind any number of '>'
    gets one more '>'."""
    lines = raw.split(b"\n")
    return b"\n".join(b">" + ln if ln.lstrip(b">").startswith(b"From ") else ln
                      for ln in lines)


def mbox_unescape(raw):
    """What a reader gives back: one '>' less on every line that starts with
    '>' and then "From " behind any further '>'."""
    lines = raw.split(b"\n")
    return b"\n".join(ln[1:] if ln.startswith(b">") and ln.lstrip(b">").startswith(b"From ")
                       else ln for ln in lines)


def mbox_file(messages, store_file):
    """The bytes of one mbox file in CR LF: per message a "From " line (the
    sender's address and the Date in UTC as asctime writes it), the escaped
    message and a blank line. Sets each message's place."""
    out = bytearray()
    for i, m in enumerate(messages):
        assert m.bytes.endswith(CRLF)
        out += b"From %s %s" % (m.frm.address.encode("ascii"),
                                time.asctime(time.gmtime(m.date)).encode("ascii")) + CRLF
        body = mbox_escape(m.bytes)
        assert mbox_unescape(body) == m.bytes
        m.mbox = MboxPlace(store_file, i, len(out), len(body))
        out += body + CRLF
    return bytes(out)


def folder_of(m):
    f = m.folder
    if f.endswith("/cur") or f.endswith("/new"):
        f = f.rsplit("/", 1)[0]
    return f


def write(out):
    profile = out / "profile"
    if profile.exists():
        shutil.rmtree(profile)
    for store, folder in FOLDERS:
        if (store, folder) not in MBOX:
            (profile / store / folder).mkdir(parents=True, exist_ok=True)
    (profile / STORE1 / "Empty Folder" / MARKER).write_bytes(b"")
    for store, folder in MAILDIR:
        for sub in ("cur", "new", "tmp"):
            (profile / store / folder / sub).mkdir(exist_ok=True)
        (profile / store / folder / "tmp" / MARKER).write_bytes(b"")
    for m in MESSAGES:
        if (m.store, m.folder) not in MBOX:
            (profile / m.store / m.folder / m.fname).write_bytes(m.bytes)
    for (store, folder), rel in MBOX.items():
        path = profile / store / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(mbox_file([m for m in MESSAGES if (m.store, m.folder) == (store, folder)],
                                   rel))
        path.with_name(path.name + ".msf").write_bytes(MSF)

    def key(m):
        f = folder_of(m)
        if m.mbox:
            return (m.store.lower(), f.lower().split("/"), "%08d" % m.mbox.index)
        return (m.store.lower(), f.lower().split("/"), (m.folder[len(f):] + "/" + m.fname).lower())
    expected = [expectation(m) for m in sorted(MESSAGES, key=key)]
    stores = []
    for store in sorted((STORE1, STORE2, STORE3), key=str.lower):
        folders = []
        for s, f in sorted(FOLDERS, key=lambda sf: sf[1].lower().split("/")):
            if s != store:
                continue
            n = sum(1 for m in MESSAGES if m.store == s and folder_of(m) == f)
            folders.append({"path": f.replace("/", "\\"), "maildir": (s, f) in MAILDIR,
                            "mboxFile": "/".join([s, MBOX[(s, f)]]) if (s, f) in MBOX else None,
                            "messageCount": n})
        stores.append({"name": store, "folders": folders})
    doc = {
        "profile": "profile",
        "owner": ROBIN.json(),
        "emptyFolderMarker": MARKER,
        "messageCount": len(MESSAGES),
        "stores": stores,
        "messages": expected,
    }
    (out / "expected.json").write_bytes(
        (json.dumps(doc, ensure_ascii=False, indent=2) + "\n").encode("utf-8"))
    (out / ".gitattributes").write_bytes(
        b"# The sample mail keeps its CR LF line ends byte for byte.\n"
        b"profile/** -text\n"
        b"# So do the mbox files (no extension) and indexes of the Local Folders store.\n"
        b"profile/Local[[:space:]]Folders/** -text\n"
        b"scripts/** -text\n")
    (out / "README.md").write_bytes(readme(doc).encode("utf-8"))
    scripts = out / SCRIPTS
    if scripts.exists():
        shutil.rmtree(scripts)
    scripts.mkdir()
    for m in SCRIPT_MESSAGES:
        (scripts / m.fname).write_bytes(m.bytes)
    return doc


def verify_scripts(out):
    """Python reads each writing-system sample as it was made: subject,
    sender and the text of its body."""
    for m in SCRIPT_MESSAGES:
        msg = BytesParser(policy=policy.default).parsebytes((out / SCRIPTS / m.fname).read_bytes())
        assert str(msg["Subject"]) == m.subject, m.fname
        assert msg["From"].addresses[0].display_name == m.frm.name, m.fname
        body = msg.get_body(("plain", "html")).get_content().replace("\r\n", "\n")
        wanted = first_text(m.root, "plain") or first_text(m.root, "html")
        assert body == wanted.text.replace("\r\n", "\n"), m.fname
    assert len(SCRIPT_MESSAGES) == 8


def md_cell(s):
    for c in "`*_[]<>|":
        s = s.replace(c, "\\" + c)
    return s.replace("\t", "`\\t`")


def readme(doc):
    L = []
    L.append("# Sample mail profile\n")
    L.append("Written by `tools/make-samples.py` (run `python3 tools/make-samples.py` to "
             "write it again, `--check` to compare); do not edit these files by hand. "
             "All people, companies and messages are invented; all addresses use the "
             "example domains. The profile's owner is Robin Quayle "
             "<robin.quayle@example.com> (robin@example.net in the archive).\n")
    L.append("`expected.json` holds, for every message, what a reader must find: store, "
             "folder path (backslash-joined below the store), file path relative to "
             "`profile/` (for a message of an mbox file: that file, with `mbox` giving the "
             "message's place in it; `mbox` is null for every other message), Message-ID, decoded subject (`hasSubject` false when there is no "
             "Subject field), From, To, Cc and Bcc (name and address; a field that is "
             "missing or an empty group gives an empty list), Date and the date of the "
             "first Received field (after its last `;`) as UTC Unix seconds or null, "
             "whether there is a plain and an HTML body, the attachments (every leaf that "
             "is not one of the two bodies, in file order; inline images included; a "
             "forwarded message/rfc822 counts as one attachment and its inner parts are "
             "not listed; `size` is the decoded size, null for message/rfc822) and the "
             "plain body: the first text/plain part that is not an attachment, "
             "transfer-decoded and converted to UTF-8, with its CR LF line ends. The "
             "script checks all of it against Python's email package.\n")
    L.append("## Layout\n")
    L.append("- Every subfolder of `profile/` is a store; its subfolders are folders.\n"
             "- Messages are the `.eml` files directly in a folder. A Maildir folder "
             "(`Archive/Inbox`) holds its messages in `cur/` and `new/` (any file name); "
             "`cur/`, `new/` and `tmp/` are not folders.\n"
             "- Maildir names use `!2,FLAGS` instead of `:2,FLAGS` (a colon cannot be in "
             "a Windows file name); names in `new/` have no suffix.\n"
             "- `%s` is an empty marker file that keeps an otherwise empty folder in git "
             "(`Empty Folder`, `Archive/Inbox/tmp`); it is not a message.\n"
             "- Stores, folders (parents before their children) and messages are listed "
             "here and in `expected.json` sorted by name, letter case ignored.\n"
             "- Every message file has CR LF line ends and no line longer than 998 octets "
             "(`.gitattributes` keeps git from converting them).\n"
             "- `Local Folders` is a store in Thunderbird's layout: its folders are mbox "
             "files (no extension), the files of `Inbox.sbd/` being the subfolders of "
             "`Inbox`; the `.msf` file beside each is a one-line placeholder for the mail "
             "program's index, neither a folder nor a message. In `expected.json` its "
             "folders name their file in `mboxFile` (null for other folders).\n"
             "- An mbox file is CR LF throughout, like the message files. Each message is "
             "a line `From <sender's address> <Date in UTC as asctime writes it>`, the "
             "message escaped mboxrd style (a line that begins with `From ` behind any "
             "number of `>` gets one more `>`), and a blank line. A reader gives back "
             "the message with one `>` less on each such line; `size` is the length of "
             "those bytes. `mbox.index` is the message's number in its file (from 0), "
             "`mbox.offset` and `mbox.length` the byte range of its escaped bytes "
             "after its `From ` line (up to, not including, the blank line). Python's "
             "`mailbox.mbox` reads the same messages but does not unescape, and keeps "
             "the CR LF blank line at the end of each.\n" % doc["emptyFolderMarker"])
    L.append("| Store | Folder | Messages |\n|---|---|---|")
    for st in doc["stores"]:
        for f in st["folders"]:
            L.append("| %s | `%s`%s | %d |" % (st["name"], f["path"],
                                            " (Maildir)" if f["maildir"] else
                                            " (mbox `%s`)" % f["mboxFile"][len(st["name"]) + 1:]
                                            if f["mboxFile"] else "",
                                            f["messageCount"]))
    L.append("| | **total** | %d |\n" % doc["messageCount"])
    for st in doc["stores"]:
        L.append("## Store \"%s\"\n" % st["name"])
        for f in st["folders"]:
            L.append("### `%s\\%s` (%d)\n" % (st["name"], f["path"], f["messageCount"]))
            ms = [m for m in doc["messages"]
                  if m["store"] == st["name"] and m["folder"] == f["path"]]
            if not ms:
                L.append("No messages; holds only the marker file `%s`.\n"
                         % doc["emptyFolderMarker"])
                continue
            L.append("| File | Subject | From | Covers |\n|---|---|---|---|")
            for m in ms:
                rel = m["file"][len(st["name"]) + 1 + len(f["path"]) + 1:]
                if m["mbox"]:
                    rel = "%s #%d @%d" % (m["file"][len(st["name"]) + 1:], m["mbox"]["index"],
                                          m["mbox"]["offset"])
                subj = md_cell(m["subject"]) if m["hasSubject"] else "*(no Subject field)*"
                frm = m["from"]["name"] or m["from"]["address"]
                L.append("| `%s` | %s | %s | %s |" % (rel, subj, md_cell(frm),
                                                      md_cell(m["covers"])))
            L.append("")
    L.append("Subjects and names above are Markdown-escaped (`\\*` is `*`, `\\<` is `<`, "
             "`\\|` is `|`) and a tab is shown as `\\t`; `expected.json` holds the exact "
             "text.\n")
    return "\n".join(L)


# ----------------------------------------------------------- checking -----

def py_leaves(p):
    if p.get_content_maintype() == "multipart":
        for c in p.iter_parts():
            yield from py_leaves(c)
    else:
        yield p


def message_bytes(profile, e):
    """The message's bytes as a reader must give them: the file, or for a
    message of an mbox file its range of the file, unescaped."""
    data = (profile / e["file"]).read_bytes()
    if not e["mbox"]:
        return data
    where = "%s #%d" % (e["file"], e["mbox"]["index"])
    start, end = e["mbox"]["offset"], e["mbox"]["offset"] + e["mbox"]["length"]
    line = data.rfind(b"\n", 0, start - 1) + 1          # its "From " line
    assert data[line:start].startswith(b"From ") and data[start - 2:start] == CRLF, where
    assert line == 0 or data[line - 4:line] == CRLF + CRLF, where
    assert data[end:end + 2] == CRLF and (end + 2 == len(data)
                                          or data[end + 2:end + 7] == b"From "), where
    return mbox_unescape(data[start:end])


def verify_mbox_with_python(profile, doc):
    """Python's mailbox module finds the same messages in every mbox file, in
    the same order, with the escaped bytes and the blank line after them."""
    import mailbox
    for st in doc["stores"]:
        for fo in st["folders"]:
            if not fo["mboxFile"]:
                continue
            path = profile / fo["mboxFile"]
            data = path.read_bytes()
            ours = sorted((e for e in doc["messages"] if e["file"] == fo["mboxFile"]),
                          key=lambda e: e["mbox"]["index"])
            assert [e["mbox"]["index"] for e in ours] == list(range(len(ours))), path
            assert all(e["folder"] == fo["path"] for e in ours), path
            box = mailbox.mbox(str(path), create=False)
            try:
                keys = sorted(box.keys())
                assert len(keys) == len(ours) == fo["messageCount"], path
                for k, e in zip(keys, ours):
                    start = e["mbox"]["offset"]
                    escaped = data[start:start + e["mbox"]["length"]]
                    assert box.get_bytes(k) == escaped + CRLF, (path, k)
                    assert box.get_bytes(k, from_=True).startswith(
                        b"From " + e["from"]["address"].encode("ascii") + b" "), (path, k)
                    msg = box.get_message(k)
                    assert msg["Message-ID"] == e["messageId"], (path, k)
            finally:
                box.close()


def verify(out, doc):
    profile = out / "profile"
    ids = set()
    seen = set()
    verify_mbox_with_python(profile, doc)
    for e in doc["messages"]:
        path = profile / e["file"]
        raw = message_bytes(profile, e)
        seen.add(path)
        where = e["file"] + (" #%d" % e["mbox"]["index"] if e["mbox"] else "")
        assert len(raw) == e["size"], where
        assert raw.count(b"\n") == raw.count(b"\r\n") == raw.count(b"\r"), where
        assert all(len(line) <= 998 for line in raw.split(b"\r\n")), where
        head = raw.split(b"\r\n\r\n")[0]
        assert head.isascii(), where
        m = BytesParser(policy=policy.default).parsebytes(raw)
        for p in m.walk():
            assert not p.defects, (where, p.defects)

        assert m["Message-ID"] == e["messageId"] and e["messageId"] not in ids, where
        ids.add(e["messageId"])
        assert (m["Subject"] is not None) == e["hasSubject"], where
        assert (str(m["Subject"]) if m["Subject"] is not None else "") == e["subject"], where

        def addrs(field):
            h = m[field]
            return [] if h is None else [{"name": a.display_name, "address": a.addr_spec}
                                         for a in h.addresses]
        assert addrs("From") == [e["from"]], where
        for f in ("to", "cc", "bcc"):
            assert addrs(f) == e[f], (where, f, addrs(f))
        date = m["Date"]
        assert (None if date is None else int(date.datetime.timestamp())) == e["date"], where
        rec = m.get_all("Received") or []
        r = (int(utils.parsedate_to_datetime(str(rec[0]).rpartition(";")[2].strip()).timestamp())
             if rec else None)
        assert r == e["received"], (where, r)
        if e["date"] is not None and r is not None:
            assert 60 <= r - e["date"] <= 10 * 60, where

        plain = m.get_body(("plain",))
        html = m.get_body(("html",))
        assert (plain is not None) == e["hasPlainBody"], where
        assert (html is not None) == e["hasHtmlBody"], where
        assert (plain.get_content() if plain is not None else None) == e["plainBody"], where
        atts = [p for p in py_leaves(m) if p is not plain and p is not html]
        assert len(atts) == len(e["attachmentParts"]), where
        for p, a in zip(atts, e["attachmentParts"]):
            assert (p.get_filename() or "") == a["fileName"], (where, p.get_filename())
            assert p.get_content_type() == a["mediaType"], where
            assert (p["Content-ID"] or "").strip("<>") == a["contentId"], where
            if a["inline"]:
                assert "cid:" + a["contentId"] in html.get_content(), where
            if a["size"] is not None:
                assert len(p.get_payload(decode=True)) == a["size"], where
            if a["mediaType"] == "image/png":
                assert p.get_payload(decode=True).startswith(b"\x89PNG\r\n\x1a\n"), where
            if a["mediaType"] == "application/pdf":
                assert p.get_payload(decode=True).startswith(b"%PDF-1.4"), where
            if a["mediaType"] == "message/rfc822":
                inner = p.get_payload()[0]
                assert inner["Message-ID"] not in ids, where
                ids.add(inner["Message-ID"])
        assert e["attachments"] == [a["fileName"] for a in e["attachmentParts"]], where

    # every message file is listed, nothing else is a message
    for store in profile.iterdir():
        for f in store.rglob("*"):
            if f.is_file() and f not in seen:
                if f.suffix == ".msf":
                    assert f.with_suffix("") in seen and f.read_bytes() == MSF, f
                    continue
                assert f.name == MARKER and f.stat().st_size == 0, f
    for st in doc["stores"]:
        for fo in st["folders"]:
            n = sum(1 for e in doc["messages"]
                    if e["store"] == st["name"] and e["folder"] == fo["path"])
            assert n == fo["messageCount"]

    # what the sample promises to cover
    ms = doc["messages"]
    assert len(ms) == 47
    assert sum(1 for e in ms if e["received"] is None) == 2
    assert sum(1 for e in ms if e["date"] is None) == 1
    assert sum(1 for e in ms if not e["hasSubject"]) == 1
    assert sum(1 for e in ms if not e["to"] and not e["cc"]) == 2   # no To/Cc, empty group
    assert any(len(e["to"]) + len(e["cc"]) + len(e["bcc"]) == 8 and e["bcc"] for e in ms)
    assert any(len(e["subject"]) >= 300 for e in ms)
    assert any("\t" in e["subject"] for e in ms)
    assert any(all(c in e["subject"] for c in ':/?*"<>|.') for e in ms)
    assert any(e["subject"].startswith("RE: ") for e in ms)
    assert any(e["subject"].startswith("FW: ") for e in ms)
    subjects = [(e["store"], e["folder"], e["subject"]) for e in ms]
    assert len(set(subjects)) < len(subjects)
    counts = {(s["name"], f["path"]): f["messageCount"] for s in doc["stores"] for f in s["folders"]}
    assert counts == {
        (STORE1, "Inbox"): 15, (STORE1, "Inbox\\Projects"): 5,
        (STORE1, "Inbox\\Projects\\2008"): 5, (STORE1, "Sent Items"): 5,
        (STORE1, "Empty Folder"): 0, (STORE1, "Deleted Items"): 1,
        (STORE2, "Inbox"): 6, (STORE2, "Old Projects"): 3,
        (STORE3, "Inbox"): 3, (STORE3, "Inbox\\Receipts"): 2, (STORE3, "Sent"): 2}, counts
    assert all(e["from"]["address"] == ROBIN.address
               for e in ms if e["folder"] in ("Sent Items", "Sent"))
    koi = sum(1 for e in ms if b"koi8-r" in message_bytes(profile, e).lower())
    assert koi == 1

    # the mbox store: escaped lines in the files, read back unescaped
    local = [e for e in ms if e["store"] == STORE3]
    files = {e["file"]: (profile / e["file"]).read_bytes() for e in local}
    escaped = b"".join(files.values())
    bodies = "".join(e["plainBody"] or "" for e in local)
    assert b"\r\n>From Monday on" in escaped and "\r\nFrom Monday on" in bodies
    assert b"\r\n>>From Monday on" in escaped and "\r\n>From Monday on" in bodies
    assert b"\r\n>>>From sample 5" in escaped and "\r\n>>From sample 5" in bodies
    assert b"\r\n>> From the brass" in escaped            # not a "From " line: as it is
    assert b"\r\n>From: the 7:30" in escaped and "\r\n>From: the 7:30" in bodies
    assert any(e["attachments"] for e in local)
    assert any(e["hasHtmlBody"] and not e["hasPlainBody"] for e in local)
    assert any(not e["subject"].isascii() for e in local)
    assert all(e["size"] < e["mbox"]["length"] for e in local
               if b"From " in message_bytes(profile, e))


def main():
    out = Path(__file__).resolve().parent.parent / "samples"
    build()
    made = len(MESSAGES)
    build_scripts()
    SCRIPT_MESSAGES[:] = MESSAGES[made:]
    del MESSAGES[made:]
    if "--check" in sys.argv[1:]:
        with tempfile.TemporaryDirectory() as tmp:
            tmp = Path(tmp)
            doc = write(tmp)
            verify(tmp, doc)
            verify_scripts(tmp)
            cmp = filecmp.dircmp(tmp, out)
            bad = []

            def walk(c, rel):
                bad.extend(rel + n for n in c.left_only + c.right_only + c.diff_files
                           + c.funny_files)
                bad.extend(rel + n for n in c.common_files
                           if (Path(c.left) / n).read_bytes() != (Path(c.right) / n).read_bytes())
                for n, sub in c.subdirs.items():
                    walk(sub, rel + n + "/")
            walk(cmp, "")
            if bad:
                print("samples/ differs from a fresh run: " + ", ".join(sorted(set(bad))))
                return 1
            print("samples/ is up to date (%d messages)" % len(doc["messages"]))
            return 0
    out.mkdir(exist_ok=True)
    doc = write(out)
    verify(out, doc)
    verify_scripts(out)
    print("wrote %s: %d messages, checked" % (out, len(doc["messages"])))
    return 0


if __name__ == "__main__":
    sys.exit(main())

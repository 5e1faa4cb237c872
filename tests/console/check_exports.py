#!/usr/bin/python3
"""Exports every message of three mail sources with quillmark-export, in
every format, and holds each file it writes against what readers that are
not ours find in the same message (source_messages.py):

  profile  the sample profile (samples/profile), --profile
  eml      the shared .eml files (../shared/testdata/eml), --store DIR --all
  pst      the shared Outlook data files (../shared/testdata/pst), all of
           them but the one with a damaged header as one profile

in HTML and text with each header form (none, simple, full) and as .msg
files: one exporter run per source and format. Each file is matched to a
message of its folder (the store's folder tree is rebuilt below the
destination) by its subject, its dates and its text, and then checked:

- one file per message, none left over, a name that is not empty (a message
  without subject is "Untitled");
- the dates in the file name, and the simple header's Date row, are the
  message's own (mail on disk: received = the first Received field's date,
  else Date; sent = Date, else received; the header's creation time is the
  received time; data files: readpst's Date and pffexport's delivery and
  creation time);
- the body: the plain body (the HTML body's text when it has none) in the
  text file, the HTML body's text (the plain body when it has none) in the
  page, white space aside;
- HTML: one document (one html, head and body, nothing before <html>, the
  header block inside <body>), every inline image that the body shows by
  cid: in the page as a data: address with the image's bytes; the sample
  profile's pages (header none and simple) also rendered by headless
  Chromium, whose text must hold the subject and the body;
- .msg: subject, sender, recipients, times, bodies and attachments (name,
  bytes, content id) read back with olefile, and the file accepted by the
  structure checker and msgconvert (tests/mailstore/check_roundtrip.py).

Where a reader is wrong, or we differ on purpose, the difference is in
KNOWN_DIFFERENCES below with its reason; every other difference is a FAIL.

Usage: check_exports.py WINE_RUN EXPORTER SAMPLES_DIR SHARED_DIR MSGCHECK_PY OUT_DIR
OUT_DIR receives exported-page.png, a screenshot of one exported page.
Exit 0 all good, 1 any failure, 77 (skip) without the shared test data.
"""
import collections
import concurrent.futures
import contextlib
import datetime
import mimetypes
import os
import re
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, '..', 'mailstore'))
from check_export_msg import run_exporter, windows_path  # noqa: E402
from check_export_pst import DAMAGED  # noqa: E402
from check_roundtrip import check as msg_readers_check  # noqa: E402
import exported_files as ef  # noqa: E402
import source_messages as sm  # noqa: E402
from headless_chromium import Chromium  # noqa: E402

# How long one exporter run may take before it counts as hanging.
RUN_TIMEOUT = 180

# The exporter (through Wine) and this script show times in the same zone:
# one some hours east of UTC and without daylight saving time, so that a
# time written in UTC instead of local time shows, and no year's rules for
# summer time can differ between Wine and Python.
ZONE = 'Asia/Tokyo'

# Names with both dates first: a long subject is shortened from its end and
# must not take the dates with it. Subject alone where a message without
# subject must come out as "Untitled".
DATED = '%SENT_DATE%_%RECEIVED_DATE%_%SUBJECT%'
SUBJECT_ONLY = '%SUBJECT%'
FORMATS = [  # (format, header, file-name template)
    ('html', 'none', DATED),
    ('html', 'simple', DATED),
    ('html', 'full', DATED),
    ('txt', 'none', SUBJECT_ONLY),
    ('txt', 'simple', DATED),
    ('txt', 'full', DATED),
    ('msg', None, SUBJECT_ONLY),
]

# Differences between us and a reader that are right. Key: (source, the
# message as the FAIL line names it, or '*' for every message of the source,
# kind of check); value: why.
KNOWN_DIFFERENCES = {
    # The store has no display name of its own. readpst then names it after
    # the file ("Outlook__SampleOstFile.ost"); we name it after the file
    # without its extension, as the profile shows it
    # ("aspose-net__Outlook__SampleOstFile" for the copy in the profile).
    ('pst', 'aspose-net/Outlook__SampleOstFile.ost', 'store name'): 'a store without a name: readpst keeps the extension',
    # Every item of a mail folder is exported. These folders hold items
    # that neither peer writes as a message: contacts (readpst writes .vcf
    # files, pffexport Contact items) and posts (IPM.Post, which both leave
    # out; see check_peers.py). Key: the folder below the destination.
    ('pst', 'Personal folders/myInbox', 'extra file'): 'contacts in a mail folder (PersonalStorageFile*.pst)',
    ('pst', 'Personal folders/Folder', 'extra file'): 'posts, which the peers leave out (pstsdk/test_*.pst)',
    ('pst', 'Personal folders', 'extra file'): 'a post in the top folder, which the peers leave out (test_unicode.pst)',
    # Four deleted appointments (IPM.Appointment) beside the meeting
    # requests of the same subject: readpst writes them as .ics files
    # (2, 4, 6, 7.ics), pffexport as Appointment items.
    ('pst', 'aspose-net__Outlook__SampleOstFile/Deleted Items', 'extra file'):
        'appointments in a mail folder, which readpst writes as .ics files',
    # readpst writes the calendar data of a meeting request as an .ics
    # attachment of its own making ("i<number>.ics", text/calendar) and as
    # an alternative body; the item has no such attachment.
    ('pst', '*', 'readpst calendar attachment'): 'readpst adds the meeting as an .ics file',
    # readpst writes a body kept only as RTF as an attachment "rtf-body.rtf".
    ('pst', '*', 'readpst rtf body attachment'): 'readpst adds the RTF body as a file',
    # "Date: Wed, 20 Sep 1995 00:19:00 (EDT) -0400": a comment may stand
    # before the zone (RFC 5322 CFWS); Python's parser then drops the zone
    # and reads the time as UTC, four hours early. We read 04:19 UTC.
    # The boundary parameter is missing ("bo" cut short) or misspelt
    # ("BOUNDARY_" for delimiter lines "--BOUNDARY"): a reader that holds
    # to the parameter finds no parts and shows the whole body as text. We
    # take the boundary that the body's delimiter lines name, so that the
    # report's parts and the returned message are not lost in one text;
    # the reader then reads the message again with that boundary.
    ('eml', 'eml/python-email/data__msg_25.eml', 'boundary from the body'): 'the boundary parameter is cut short',
    ('eml', 'eml/python-email/data__msg_31.eml', 'boundary from the body'): 'the boundary parameter is misspelt',
    # "From: jang.abcdef@xyzlinu <jang.abcdef@xyzlinux12345678.it>": an
    # unquoted display name that holds an "@". Python takes the name for the
    # address (its older parser finds none); the address is the one in angle
    # brackets, which we keep.
    ('eml', 'eml/mimekit/messages__issue358.eml', 'msg sender address'): 'Python takes an unquoted name with "@" for the address',
    # A To field whose second entry is 130 kB of encoded words and no
    # address at all: Python makes a recipient "date" of it, we keep the
    # decoded words as the name of a recipient without an address. Neither
    # is an address; the real recipient is read alike.
    ('eml', 'eml/mimekit/messages__stack-overflow.eml', 'msg recipients'): 'a recipient of 130 kB of words without an address',
    # The subject is 190 characters long: msgconvert folds it into a header
    # line and reads back only its first line; our file holds it whole
    # (PR_SUBJECT, checked above against the reader).
    ('eml', 'eml/python-email/data__msg_27.eml', 'msg readers'): 'msgconvert reads back only the first line of a long subject',
    # Content-Transfer-Encoding says base64, the part is plain text. We keep
    # the text as it stands; Python's decoder runs the lines together and
    # loses their ends.
    ('eml', 'eml/enmime/mail__mime-bad-content-transfer-encoding.eml', 'body'): 'text sent as base64: Python joins its lines',
    ('eml', 'eml/enmime/mail__mime-bad-content-transfer-encoding.eml', 'msg body'): 'text sent as base64: Python joins its lines',
    # The last part's base64 ends in "=" padding, and the close delimiter
    # that follows carries junk ("--Enmime-Test-100-->"), so it is no
    # delimiter and the part runs to the end of the file. Python's decoder
    # stops at the padding (7 bytes); we find more than base64 there and keep
    # the part's bytes as they are (64 bytes): nothing is lost.
    ('eml', 'eml/enmime/mail__epilogue-sample.eml', 'msg attachment'): 'a damaged close delimiter after base64 padding',
    # A header field continued without a leading blank ("name=..." on a line
    # of its own): Python ends the part's header there and takes the rest as
    # the body of a zip; we skip the line, keep reading the header, and find
    # the (undecoded) content after the blank line. Both keep the part.
    ('eml', 'eml/enmime/low-quality__bad-header-wrap.eml', 'msg attachment'): 'a header line continued without a blank',
    # The "audio" is placeholder text under base64 ("... first half of
    # encoded audio data goes here ..."): no base64 at all. We keep the
    # text; Python decodes the letters it finds.
    ('eml', 'eml/mimekit/partial__rfc2046.eml', 'msg attachment'): 'placeholder text under base64',
    # The message's HTML part holds MIME text before its <html> (its
    # boundaries are nested wrongly: a text/html part with a boundary of its
    # own). Every reader reads the same HTML; a browser shows that text first.
    # The header block stands at the start of the body, after that text, and
    # the text of a plain rendering differs where the junk holds entities.
    ('eml', 'eml/nodemailer-mailparser/fixtures__spam.eml', 'page structure'): 'MIME text before the HTML part\'s <html>',
    ('eml', 'eml/nodemailer-mailparser/fixtures__spam.eml', 'body'): 'MIME text before the HTML part\'s <html>',
    ('eml', 'eml/python-email/data__msg_40.eml', 'page structure'): 'MIME text before the HTML part\'s <html>',
    ('eml', 'eml/python-email/data__msg_40.eml', 'body'): 'MIME text before the HTML part\'s <html>',
    # OLE pictures kept without a file name: Outlook shows them by their
    # display name ("Picture (Device Independent Bitmap)"), which we keep as
    # the name; readpst writes them without a name. Their bytes are checked.
    ('pst', 'aspose-net/Outlook__SampleOstFile.ost: Sent Items/6.eml', 'msg attachment'): 'OLE pictures named by their display name',
    ('eml', 'eml/mimekit/messages__disposition-notification.eml', 'sent date'): 'Python drops a zone after a comment',
    ('eml', 'eml/mimekit/messages__disposition-notification.eml', 'received date'): 'Python drops a zone after a comment',
    ('eml', 'eml/mimekit/messages__disposition-notification.eml', 'header date'): 'Python drops a zone after a comment',
    ('eml', 'eml/mimekit/messages__disposition-notification.eml', 'msg submit time'): 'Python drops a zone after a comment',
    ('eml', 'eml/mimekit/messages__disposition-notification.eml', 'msg delivery time'): 'Python drops a zone after a comment',
    ('eml', 'eml/mimekit/messages__disposition-notification.anonymized.eml', 'sent date'): 'Python drops a zone after a comment',
    ('eml', 'eml/mimekit/messages__disposition-notification.anonymized.eml', 'received date'): 'Python drops a zone after a comment',
    ('eml', 'eml/mimekit/messages__disposition-notification.anonymized.eml', 'header date'): 'Python drops a zone after a comment',
    ('eml', 'eml/mimekit/messages__disposition-notification.anonymized.eml', 'msg submit time'): 'Python drops a zone after a comment',
    ('eml', 'eml/mimekit/messages__disposition-notification.anonymized.eml', 'msg delivery time'): 'Python drops a zone after a comment',
}

FILE_DATE = '%Y-%m-%d %Hh-%Mm-%Ss'
COUNTER = re.compile(r'_\d{4,}$')


def local_text(when, form=FILE_DATE):
    """A UTC time as the exporter writes it in local time ('' for none)."""
    return '' if when is None else datetime.datetime.fromtimestamp(when).strftime(form)


LOCAL_FORMS = ['%m/%d/%Y %I:%M:%S %p', '%m/%d/%Y %H:%M:%S', '%d/%m/%Y %H:%M:%S', '%d.%m.%Y %H:%M:%S',
               '%Y-%m-%d %H:%M:%S', '%m/%d/%Y %I:%M %p', '%m/%d/%Y %H:%M', '%d/%m/%Y %H:%M', '%Y-%m-%d %H:%M']


def same_local_time(text, when):
    """Whether a date text of the header block names the UTC time when: to the
    second, or to the minute when the text has no seconds."""
    text = norm(text)
    if when is None:
        return text == ''
    local = datetime.datetime.fromtimestamp(when)
    for form in LOCAL_FORMS:
        try:
            shown = datetime.datetime.strptime(text, form)
        except ValueError:
            continue
        if '%S' not in form:
            local = local.replace(second=0)
        return shown == local
    return False


norm = ef.norm


def key_text(text):
    """Subjects and folder names compared as their letters and digits."""
    return re.sub(r'\W+', '', text or '').casefold()


def folder_key(parts):
    return tuple(key_text(p) for p in parts)


# --- matching files to messages ------------------------------------------------

class Exported:
    """One exported file and what it shows of its message."""

    def __init__(self, path, dest, fmt):
        self.path = path
        self.shown = os.path.relpath(path, dest)
        self.stem, self.extension = os.path.splitext(os.path.basename(path))
        self.fmt = fmt
        self.text = ''
        self.page = None
        self.msg = None
        self.subject = None
        self.error = ''
        try:
            if fmt == 'msg':
                self.msg = ef.MsgFile(path)
                self.subject = self.msg.prop('', 0x0037) or ''
                self.text = norm(self.msg.prop('', 0x1000) or '')
            else:
                with open(path, 'rb') as f:
                    self.raw = f.read().decode('utf-8-sig', 'replace')
                if fmt == 'html':
                    self.page = ef.read_page(self.raw)
                    self.text = norm(''.join(self.page.text))
                else:
                    self.text = norm(self.raw)
        except Exception as error:   # a file no reader can open is the finding
            self.error = f'{type(error).__name__}: {error}'

    def name_parts(self, template):
        """(sent text, received text, subject part) of the file name; the
        subject part may end in the counter of a name that repeats."""
        stem = self.stem
        if template == DATED:
            parts = stem.split('_', 2)
            if len(parts) == 3:
                return parts[0], parts[1], parts[2]
            return None, None, stem
        return None, None, stem


def expected_body_for_page(message):
    if message.html is not None:
        return ef.visible_text(message.html)
    return norm(message.plain)


def expected_body_for_text(message):
    if message.plain is not None:
        return norm(message.plain)
    return ef.visible_text(message.html) if message.html is not None else ''


def score(exported, message, template):
    """How well a file fits a message: subject, dates, text."""
    points = 0
    if exported.fmt == 'msg':
        if exported.subject == (message.subject or ''):
            points += 8
        # readpst's Date is the submit time also where pffexport does not
        # show the item (meeting requests): good enough to tell files apart.
        if exported.msg is not None and exported.msg.prop('', 0x0039) == message.sent:
            points += 2
        if message.known and exported.msg is not None and exported.msg.prop('', 0x0E06) == message.received:
            points += 1
    else:
        sent, received, subject = exported.name_parts(template)
        wanted = key_text(message.subject)
        got = key_text(subject)
        if got != wanted and COUNTER.search(subject):
            got = key_text(COUNTER.sub('', subject))
        if got == wanted or (len(got) >= 20 and wanted.startswith(got)) or (not wanted and got == 'untitled'):
            points += 8
        if sent is not None and sent == local_text(message.sent):
            points += 2
        if received is not None and received == local_text(message.received):
            points += 1
    body = expected_body_for_page(message) if exported.fmt == 'html' else expected_body_for_text(message)
    if body and holds(exported.text, body):
        points += 4
    elif body and body[:300] in exported.text:
        points += 2
    if message.subject and norm(message.subject) in exported.text:
        points += 1
    return points


def match(files, messages, template):
    """Pairs each file with the message it fits best, greedily, best pairs
    first; equal scores go by file name and the message's order, so the
    outcome never depends on the order of the file system."""
    pairs = []
    for i, exported in enumerate(files):
        for j, message in enumerate(messages):
            points = score(exported, message, template)
            if points > 0:
                pairs.append((-points, exported.shown, j, i))
    pairs.sort()
    taken_files, taken_messages, out = set(), set(), []
    for _, _, j, i in pairs:
        if i in taken_files or j in taken_messages:
            continue
        taken_files.add(i)
        taken_messages.add(j)
        out.append((files[i], messages[j]))
    left_files = [f for i, f in enumerate(files) if i not in taken_files]
    left_messages = [m for j, m in enumerate(messages) if j not in taken_messages]
    return out, left_files, left_messages


# --- the checks of one file ------------------------------------------------------

def check_name(exported, message, template, fmt):
    problems = []
    if exported.extension.lower() != '.' + fmt:
        problems.append(('name', f'extension {exported.extension!r}, not .{fmt}'))
    base = COUNTER.sub('', exported.stem)
    if not base.strip(' .'):
        problems.append(('name', f'the name {exported.stem + exported.extension!r} has no base name'))
    elif template == SUBJECT_ONLY and not (message.subject or '').strip() and base != 'Untitled':
        problems.append(('name', f'a message without subject is named {base!r}, not "Untitled"'))
    # A message without Date and Received has no time of its own: the file's
    # time stands in, which no reader can tell.
    if template == DATED and message.known and (message.sent, message.received) != (None, None):
        sent, received, _ = exported.name_parts(template)
        if sent is None:
            problems.append(('name', f'no dates in the name {exported.stem!r}'))
        else:
            if sent != local_text(message.sent):
                problems.append(('sent date', f'file name sent {sent!r}, reader {local_text(message.sent)!r}'))
            if message.received is not None and received != local_text(message.received):
                problems.append(('received date', f'file name received {received!r}, '
                                                  f'reader {local_text(message.received)!r}'))
    return problems


def check_page(exported, message, header):
    problems = [('page structure', p) for p in ef.page_structure(exported.raw, exported.page)]
    body = expected_body_for_page(message)
    if body and not holds(exported.text, body):
        problems.append(('body', f'the page\'s text lacks the body: {first_difference(body, exported.text)}'))
    images = ef.data_uri_bytes(exported.raw, exported.page)
    for content_id, data in message.inline_images:
        if data not in images:
            problems.append(('inline image', f'cid:{content_id} ({len(data)} bytes) is not in the page as data:'))
    if header == 'simple':
        rows = ef.header_rows(exported.raw)
        problems += header_row_problems(rows, message)
    return problems


def check_text(exported, message, header):
    problems = []
    body = expected_body_for_text(message)
    if body and not holds(exported.text, body):
        problems.append(('body', f'the text lacks the body: {first_difference(body, exported.text)}'))
    if header == 'simple':
        problems += header_row_problems(ef.text_header_rows(exported.raw), message)
    return problems


def header_row_problems(rows, message):
    problems = []
    if 'Date' not in rows:
        problems.append(('header date', f'no Date row in the header block ({sorted(rows)})'))
    elif message.known and message.created is not None and not same_local_time(rows['Date'], message.created):
        problems.append(('header date', f'Date row {rows["Date"]!r}, reader\'s creation time '
                                        f'{local_text(message.created, "%Y-%m-%d %H:%M:%S")}'))
    if norm(rows.get('Subject')) != norm(message.subject):
        problems.append(('header subject', f'Subject row {rows.get("Subject")!r}, reader {message.subject!r}'))
    return problems


def check_msg(exported, message, msgcheck, source, report):
    msg = exported.msg
    problems = []
    if exported.subject != (message.subject or ''):
        problems.append(('msg subject', f'{exported.subject!r}, reader {message.subject!r}'))
    if message.known:
        problems += msg_people_problems(msg, message)
    for tag, label, when in ((0x0039, 'submit time', message.sent), (0x0E06, 'delivery time', message.received)):
        value = msg.prop('', tag)
        if message.known and when is not None and value != when:
            problems.append(('msg ' + label, f'{label} {local_text(value, "%Y-%m-%d %H:%M:%S") if value else None}, '
                                             f'reader {local_text(when, "%Y-%m-%d %H:%M:%S")}'))
    if message.plain is not None and not same_text(exported.text, norm(message.plain)):
        problems.append(('msg body', f'PR_BODY {first_difference(norm(message.plain), exported.text)}'))
    if message.html is not None:
        html = msg.prop('', 0x1013)
        html = html.decode('utf-8', 'replace') if isinstance(html, bytes) else (html or '')
        if not same_text(ef.visible_text(html), ef.visible_text(message.html)):
            problems.append(('msg html body', f'PR_HTML {first_difference(ef.visible_text(message.html), ef.visible_text(html))}'))
    wanted = message.attachments
    if source == 'pst':
        # readpst's meeting: the calendar data as an alternative body
        # (text/calendar; method=REQUEST, without a name) and as i<number>.ics.
        invented = [a for a in wanted if a.media_type == 'text/calendar' and
                    (not a.name or re.match(r'^i\d+\.ics$', a.name))]
        if invented and report.excused(source, '*', 'readpst calendar attachment'):
            wanted = [a for a in wanted if a not in invented]
        invented = [a for a in wanted if a.name == 'rtf-body.rtf' and not a.content_id]
        if invented and report.excused(source, '*', 'readpst rtf body attachment'):
            wanted = [a for a in wanted if a not in invented]
    problems += attachment_problems(msg.attachments(), wanted)
    problems += [('msg readers', p) for p in msg_readers_check(exported.path, {'subject': message.subject or ''}, msgcheck)]
    return problems


def msg_people_problems(msg, message):
    problems = []
    name, address = msg.prop('', 0x0C1A) or '', msg.prop('', 0x0C1F) or msg.prop('', 0x5D01) or ''
    if norm(name) != norm(message.sender_name or message.sender_address):
        problems.append(('msg sender', f'sender name {name!r}, reader {message.sender_name!r}'))
    addresses = {(msg.prop('', tag) or '').lower() for tag in (0x0C1F, 0x5D01, 0x0065)}
    if message.sender_address.lower() not in addresses:
        problems.append(('msg sender address', f'sender address {address!r}, reader {message.sender_address!r}'))
    # A recipient has an Internet address and, in Exchange mail, an X.500
    # one: the reader's may be either.
    ours = msg.recipients()
    theirs = sorted((a.lower(), kind, norm(n or a)) for n, a, kind in message.recipients)
    left, found = list(ours), True
    for address, kind, name in theirs:
        found = next((r for r in left if address in r[3] and r[2] == kind and norm(r[0]) == name), None)
        if found is None:
            break
        left.remove(found)
    if found is None or left:
        problems.append(('msg recipients', f'ours {[(n, a, k) for n, a, k, _ in ours]}, reader {theirs}'))
    return problems


UNTITLED = re.compile(r'^Untitled attachment (\d{5})(\.\w+)$')


def nameless_problem(attachment, number, want):
    """An attachment without a file name is named as Outlook names it:
    "Untitled attachment NNNNN.ext", NNNNN its number among the message's
    attachments from 1, ext one of its media type (.dat for a type without
    one); None when the name is right."""
    name = attachment['name']
    if name == '':
        return None
    match = UNTITLED.match(name)
    # .dat where we know no extension of the type; which types Windows
    # knows is not the reader's to say.
    extensions = mimetypes.guess_all_extensions(want.media_type, strict=False) + ['.dat']
    if match and int(match.group(1)) == number and match.group(2).lower() in extensions:
        return None
    return f'{want.media_type} without a file name is named {name!r}, not "Untitled attachment {number:05d}" ' \
           f'with one of {extensions}'


def attachment_problems(ours, theirs):
    problems = []
    numbers = {id(a): n for n, a in enumerate(ours, 1)}
    left = list(ours)
    for want in theirs:
        if want.data is None:
            # An attached message may be kept as an embedded message or as
            # its file: either way, it must be the same message.
            found = next((a for a in left if norm(attached_subject(a)) == norm(want.inner_subject)), None)
        else:
            found = next((a for a in left if a['data'] == want.data and (not want.name or a['name'] == want.name)), None)
            if found is None:
                same_name = next((a for a in left if want.name and a['name'] == want.name), None)
                if same_name is not None:
                    problems.append(('msg attachment', f'{want.name!r}: {len(same_name["data"] or b"")} bytes, '
                                                       f'reader {len(want.data)} bytes'))
                    left.remove(same_name)
                    continue
        if found is None:
            problems.append(('msg attachment', f'{want.name or want.media_type!r} '
                                               f'({"message" if want.data is None else len(want.data)}) is missing'))
            continue
        left.remove(found)
        if found['inner_subject'] is not None:
            # An embedded message is named after its subject, as Outlook
            # shows it.
            if found['name'] not in (found['inner_subject'], want.name) and \
                    not (not found['inner_subject'] and nameless_problem(found, numbers[id(found)], want) is None):
                problems.append(('msg attachment', f'the attached message {found["inner_subject"]!r} is named '
                                                   f'{found["name"]!r}'))
        elif not want.name:
            wrong = nameless_problem(found, numbers[id(found)], want)
            if wrong:
                problems.append(('msg attachment', wrong))
        if found['content_id'] != want.content_id:
            problems.append(('msg attachment', f'{want.name!r}: content id {found["content_id"]!r}, '
                                               f'reader {want.content_id!r}'))
    for extra in left:
        problems.append(('msg attachment', f'{extra["name"]!r} is not among the reader\'s attachments'))
    return problems


def attached_subject(attachment):
    """The subject of an attachment that is a message, None for any other."""
    if attachment['inner_subject'] is not None:
        return attachment['inner_subject']
    data = attachment['data'] or b''
    inner = sm.email.message_from_bytes(data, policy=sm.email.policy.default)
    if inner.defects or inner.get('Subject') is None:
        return None
    return str(inner['Subject'])


def wildcard_pieces(want):
    """The reader's text cut at its replacement characters (U+FFFD): where
    it has them it could not decode the bytes, and any text of ours up to
    four characters a byte may stand there (white space next to it
    included). (pieces, the most characters each gap may take)."""
    pieces = [p.strip(' ') for p in re.split('\ufffd+', want)]
    gaps = [4 * len(run) + 2 for run in re.findall('\ufffd+', want)]
    return pieces, gaps


def wildcard_ends(got, want, anchored):
    """Every place in got where a match of want (with its wildcards) can end;
    anchored: the match must start at got's beginning."""
    pieces, gaps = wildcard_pieces(want)
    first = pieces[0]
    if anchored:
        ends = {len(first)} if got.startswith(first) else set()
    else:
        ends, at = set(), got.find(first)
        while at >= 0:
            ends.add(at + len(first))
            at = got.find(first, at + 1)
    for piece, gap in zip(pieces[1:], gaps):
        following = set()
        for end in ends:
            at = got.find(piece, end, end + gap + len(piece))
            while at >= 0:
                following.add(at + len(piece))
                at = got.find(piece, at + 1, end + gap + len(piece))
        ends = following
        if not ends:
            break
    return ends


def holds(got, want):
    """Whether our text holds the reader's."""
    if '\ufffd' not in want:
        return want in got
    return bool(wildcard_ends(got, want, False))


def same_text(got, want):
    if '\ufffd' not in want:
        return want == got
    return len(got) in wildcard_ends(got, want, True)


def first_difference(want, got):
    """Where the wanted text stops being found: the longest found beginning
    of it, and what the file has there instead."""
    low, high = 0, len(want)
    while low < high:
        mid = (low + high + 1) // 2
        if want[:mid] in got:
            low = mid
        else:
            high = mid - 1
    at = got.find(want[:low]) + low if low else 0
    return f'found up to {want[max(0, low - 30):low]!r}, then reader {want[low:low + 40]!r}, file {got[at:at + 40]!r}'


# --- one source in one format ---------------------------------------------------

class Report:
    def __init__(self):
        self.failures = []
        self.known = collections.Counter()
        self.used_known = set()
        self.counts = collections.OrderedDict()

    def excused(self, source, what, kind):
        """Whether the difference is a known one (and counts it)."""
        for key in ((source, what, kind), (source, '*', kind)):
            if key in KNOWN_DIFFERENCES:
                self.known[key] += 1
                self.used_known.add(key)
                return True
        return False

    def fail(self, source, what, kind, text):
        if not self.excused(source, what, kind):
            self.failures.append(f'{source}: {what}: {kind}: {text}')


def check_run(report, source, messages, dest, fmt, header, template, code, err, msgcheck):
    label = f'{source} {fmt}' + (f'/{header}' if header else '')
    if code is None:
        report.fail(source, label, 'run', f'quillmark-export did not end within {RUN_TIMEOUT} s (hangs)')
    elif code != 0:
        report.fail(source, label, 'run', f'quillmark-export ended with {code}: ' + ' | '.join(err.strip().splitlines()[:10]))
    wanted = collections.defaultdict(list)
    for message in messages:
        wanted[folder_key((message.store,) + message.folder)].append(message)
    written = collections.defaultdict(list)
    for folder, dirs, files in os.walk(dest):
        dirs.sort()
        rel = os.path.relpath(folder, dest)
        for name in sorted(files):
            written[folder_key(() if rel == '.' else rel.split(os.sep))].append(
                Exported(os.path.join(folder, name), dest, fmt))
    files_checked = 0
    for key in sorted(set(wanted) | set(written)):
        pairs, extra, missing = match(written[key], wanted[key], template)
        for exported in extra:
            report.fail(source, os.path.dirname(exported.shown).replace(os.sep, '/'), 'extra file',
                        f'{label}: {exported.shown}: no message of the reader is left for it '
                        f'(subject {exported.subject!r})')
        if code is not None:   # a run that hung wrote what it could
            for message in missing:
                report.fail(source, message.origin, 'missing file', f'{label}: no file written for {message.subject!r}')
        for exported, message in pairs:
            files_checked += 1
            if exported.error:
                report.fail(source, message.origin, 'unreadable', f'{label}: {exported.shown}: {exported.error}')
                continue
            problems = check_name(exported, message, template, fmt)
            if message.boundary_from_body:
                problems.append(('boundary from the body', f'the reader finds no part; read again with the '
                                                           f'boundary {message.boundary_from_body!r} of the body'))
            if fmt == 'html':
                problems += check_page(exported, message, header)
            elif fmt == 'txt':
                problems += check_text(exported, message, header)
            else:
                problems += check_msg(exported, message, msgcheck, source, report)
            for kind, text in problems:
                report.fail(source, message.origin, kind, f'{label}: {exported.shown}: {text}')
        for group in written[key]:
            if group.msg is not None:
                group.msg.close()
    report.counts[label] = (len(messages), files_checked)


def check_rendered(report, messages, dest, header, screenshot):
    """The sample profile's pages as Chromium shows them."""
    pages = []
    for folder, dirs, files in os.walk(dest):
        for name in files:
            pages.append(Exported(os.path.join(folder, name), dest, 'html'))
    shown = 0
    with Chromium() as browser:
        for key, group in sorted(group_by_folder(pages).items()):
            candidates = [m for m in messages if folder_key((m.store,) + m.folder) == key]
            pairs, _, _ = match(group, candidates, DATED)
            for exported, message in sorted(pairs, key=lambda p: p[0].shown):
                want_shot = screenshot if message.inline_images and not os.path.exists(screenshot) else None
                try:
                    text = norm(browser.page_text(exported.path, want_shot))
                except RuntimeError as error:
                    report.fail('profile', message.origin, 'chromium', f'html/{header}: {exported.shown}: {error}')
                    continue
                shown += 1
                body = expected_body_for_page(message)
                if message.subject and norm(message.subject) not in text:
                    report.fail('profile', message.origin, 'chromium subject',
                                f'html/{header}: {exported.shown}: Chromium shows no {message.subject!r}')
                if body and not holds(text, body):
                    report.fail('profile', message.origin, 'chromium body',
                                f'html/{header}: {exported.shown}: {first_difference(body, text)}')
    report.counts[f'profile html/{header} in Chromium'] = (len(messages), shown)


def group_by_folder(files):
    out = collections.defaultdict(list)
    for exported in files:
        out[folder_key(os.path.dirname(exported.shown).split(os.sep))].append(exported)
    return out


# --- the sources -------------------------------------------------------------------

def read_sources(samples, shared, work, report):
    """(label, exporter arguments for the source, messages) per source."""
    sources = [('profile', ['--profile', windows_path(os.path.join(samples, 'profile'))],
                sm.disk_messages(os.path.join(samples, 'profile'), None, True))]
    eml = os.path.join(shared, 'testdata', 'eml')
    sources.append(('eml', ['--store', windows_path(eml)], sm.disk_messages(eml, os.path.basename(eml), False)))
    pst = os.path.join(shared, 'testdata', 'pst')
    profile = os.path.join(work, 'pst-profile')
    os.makedirs(profile, exist_ok=True)
    messages = []
    names = sorted(os.path.relpath(os.path.join(d, f), pst)
                   for d, _, fs in os.walk(pst) for f in fs if f.endswith(('.pst', '.ost')))
    for number, name in enumerate(names):
        if name == DAMAGED:
            continue   # every reader refuses it; check_export_pst.py holds us to that
        shutil.copyfile(os.path.join(pst, name), os.path.join(profile, name.replace('/', '__')))
        read = os.path.join(work, 'peers', str(number))
        copy = name.replace('/', '__')
        store, found = sm.data_file_messages(os.path.join(pst, name), name, read)
        if store == os.path.basename(name) and report.excused('pst', name, 'store name'):
            for message in found:
                message.store = os.path.splitext(copy)[0]
        messages += found
    sources.append(('pst', ['--profile', windows_path(profile)], messages))
    return sources


def main():
    if len(sys.argv) != 7:
        print(__doc__)
        return 2
    wine_run, exporter, samples, shared, msgcheck, out_dir = sys.argv[1:7]
    if not os.path.isdir(os.path.join(shared, 'testdata', 'eml')) or \
            not os.path.isdir(os.path.join(shared, 'testdata', 'pst')):
        print('skipped: no shared test data at ' + os.path.join(shared, 'testdata'))
        return 77
    started = time.monotonic()
    os.environ['TZ'] = ZONE
    time.tzset()
    report = Report()
    screenshot = os.path.join(out_dir, 'exported-page.png')
    if os.path.exists(screenshot):
        os.remove(screenshot)
    # For development: QM_CHECK_EXPORTS_KEEP names a folder that keeps the
    # readers' output and the exported files; a later run with the same
    # folder reads and exports only what it does not hold yet, so that the
    # checks alone can be run again. The test itself never sets it.
    kept = os.environ.get('QM_CHECK_EXPORTS_KEEP')
    if kept:
        os.makedirs(kept, exist_ok=True)
    with (contextlib.nullcontext(os.path.abspath(kept)) if kept else
          tempfile.TemporaryDirectory(prefix='qm-check-exports-')) as work:
        sources = read_sources(samples, shared, work, report)
        # The exporter runs one after the other (every run appends to the
        # same export log); the files of a finished run are checked
        # meanwhile.
        with concurrent.futures.ThreadPoolExecutor(max_workers=1) as checker:
            jobs = []
            for source, where, messages in sources:
                for fmt, header, template in FORMATS:
                    dest = os.path.join(work, 'out', source, fmt + '-' + (header or 'msg'))
                    command = [wine_run, exporter] + where + ['--all', '--dest', windows_path(dest), '--format', fmt,
                                                             '--template', template, '--blacklist', '',
                                                             '--no-print', '--no-delete']
                    if header:
                        command += ['--header', header]
                    if kept and os.path.isdir(dest):
                        code, err = 0, ''
                    else:
                        code, _, err = run_exporter(command, RUN_TIMEOUT)
                        if kept and code != 0:
                            shutil.rmtree(dest, ignore_errors=True)
                    jobs.append(checker.submit(check_run, report, source, messages, dest, fmt, header, template,
                                               code, err, msgcheck))
                    if source == 'profile' and fmt == 'html' and header in ('none', 'simple'):
                        jobs.append(checker.submit(check_rendered, report, messages, dest, header, screenshot))
            for job in jobs:
                job.result()
    for failure in report.failures:
        print('FAIL', failure)
    for key, count in sorted(report.known.items()):
        print(f'known difference ({count}x): {key}: {KNOWN_DIFFERENCES[key]}')
    for key in sorted(set(KNOWN_DIFFERENCES) - report.used_known):
        print(f'known difference not seen: {key}')
    for label, (messages, files) in report.counts.items():
        print(f'{label}: {messages} messages, {files} files checked')
    print(f'{sum(f for _, f in report.counts.values())} files checked, {len(report.failures)} failures, '
          f'{sum(report.known.values())} known differences, {time.monotonic() - started:.0f} s')
    return 1 if report.failures else 0


if __name__ == '__main__':
    sys.exit(main())

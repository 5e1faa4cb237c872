#!/usr/bin/python3
"""Exports every message of three mail sources with quillmark-export, in
every format, and holds each file it writes against what readers that are
not ours find in the same message (source_messages.py):

  profile  the sample profile (samples/profile), --profile
  eml      the shared .eml files (../shared/testdata/eml), --store DIR --all
  mbox     the same files in mbox files, as a Thunderbird folder keeps them
           (as .eml, .msg, HTML with the full header and text with the
           simple one: the other forms meet the same messages above)
  pst      the shared Outlook data files (../shared/testdata/pst), all of
           them but the one with a damaged header as one profile

in HTML and text with each header form (none, simple, full), as .msg files
and as .eml files: one exporter run per source and format. Each file is
matched to a message of its folder (the store's folder tree is rebuilt below
the destination) by its subject, its dates, its text and the attachments
beside it, and then checked:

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
- HTML and text: every attachment the file does not show (a page shows the
  inline images above; a text file none) written into the folder "<name>
  files" beside it, and no folder without one: one file per attachment with
  the attachment's bytes and its own name, mended as Windows needs it
  ("Attachment.<type's extension>" without one; two of one name counted,
  "a.pdf", "a_0001.pdf"); an attached message as its mail (mail on disk: the
  bytes the source holds, named after it with ".eml") or as a .msg file
  (data files), of the same subject. The page ends in a list whose links,
  resolved against the page and percent-decoded as a browser does, open
  each file once; the text file ends in a list of each file and its size;
- .msg: subject, sender, recipients, times, bodies and attachments (name,
  bytes, content id) read back with olefile, and the file accepted by the
  structure checker and msgconvert (tests/mailstore/check_roundtrip.py);
- .eml: mail on disk byte for byte as its source; a message of a data file
  as mail that travels as it is (CR LF, lines of at most 998 octets, 7-bit)
  and that Python reads without defects but those of the header the message
  arrived with, with that header (pffexport's transport headers) less its
  MIME fields, else the sender and recipients of the item, and readpst's
  subject, date, bodies and attachments.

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
import html
import mimetypes
import os
import pathlib
import re
import shutil
import sys
import tempfile
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, '..', 'mailstore'))
from check_export_msg import EXPORT_INDEX, run_exporter, windows_path  # noqa: E402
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
    ('eml', None, SUBJECT_ONLY),
    ('pdf', 'simple', DATED),
    ('pdf', 'none', SUBJECT_ONLY),
    ('pdf', 'full', DATED),
]
# Where a form is exported from fewer sources than every one: the PDF's
# pages and files meet every message with the simple header; the other
# header forms change the first rows of the page only.
ONLY_FROM = {
    ('pdf', 'none'): {'profile', 'scripts'},
    ('pdf', 'full'): {'profile', 'scripts'},
}
# The writing-system samples (samples/scripts) are there for the PDF's
# layout; the other formats meet the same kinds of text in the profile.
SOURCE_FORMATS = {'scripts': {('pdf', 'simple'), ('pdf', 'none'), ('pdf', 'full')}}

# A source that holds another's messages (the shared .eml files in mbox
# files): the other's known differences are its own.
SAME_MESSAGES = {'mbox': 'eml'}
# What such a source is exported as: the writers meet the same messages in
# every form from the other source; these hold its reading of them.
SAME_MESSAGES_FORMATS = {('html', 'full'), ('txt', 'simple'), ('msg', None), ('eml', None), ('pdf', 'simple')}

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
    # Stores that share a name are told apart by their files.
    ('pst', 'Personal folders (aspose-net__Outlook__PersonalStorageFile.pst)/myInbox', 'extra file'):
        'contacts in a mail folder',
    ('pst', 'Personal folders (aspose-net__Outlook__PersonalStorageFile1.pst)/myInbox', 'extra file'):
        'contacts in a mail folder',
    ('pst', 'Personal folders (aspose-net__Outlook__PersonalStorageFile2.pst)/myInbox', 'extra file'):
        'contacts in a mail folder',
    ('pst', 'Personal Folders (pstsdk__test_unicode.pst)/Folder', 'extra file'): 'posts, which the peers leave out',
    ('pst', 'Personal Folders (pstsdk__test_ansi.pst)/Folder', 'extra file'): 'posts, which the peers leave out',
    ('pst', 'Personal Folders (pstsdk__test_unicode.pst)', 'extra file'): 'a post in the top folder, which the peers leave out',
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
    # A sender or recipient inside an Exchange organisation has only a
    # directory name ("/O=HOME ORGANIZATION/.../CN=SAQIB RAZZAQ2EE05199") or
    # a bare local name: no Internet address, which is all a .eml header can
    # hold. The .eml keeps the person by name as an empty group ("Saqib
    # Razzaq:;"), which readers show; the directory name stays in the .msg.
    ('pst', '*', 'eml exchange address'): 'an Exchange address has no Internet form: the .eml keeps the name',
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
    # stops at the padding (7 bytes); ours goes on after padding, so that
    # base64 pieces a sender glued together all come through, and decodes
    # the delimiter's letters too (30 more bytes after the same 7).
    ('eml', 'eml/enmime/mail__epilogue-sample.eml', 'msg attachment'): 'a damaged close delimiter after base64 padding',
    ('eml', 'eml/enmime/mail__epilogue-sample.eml', 'attachment file'): 'a damaged close delimiter after base64 padding',
    ('eml', 'eml/enmime/mail__epilogue-sample.eml', 'pdf attachment'): 'a damaged close delimiter after base64 padding',
    # A header field continued without a leading blank ("name=..." on a line
    # of its own): both readers end the part's header there and decode the
    # rest, header lines included, as the base64 of a nameless part; the
    # decoders part on one byte at the junk's broken end (62 and 63 bytes).
    ('eml', 'eml/enmime/low-quality__bad-header-wrap.eml', 'msg attachment'): 'a header line continued without a blank',
    ('eml', 'eml/enmime/low-quality__bad-header-wrap.eml', 'attachment file'): 'a header line continued without a blank',
    ('eml', 'eml/enmime/low-quality__bad-header-wrap.eml', 'pdf attachment'): 'a header line continued without a blank',
    # The "audio" is placeholder text under base64 ("... first half of
    # encoded audio data goes here ..."): no base64 at all. We keep the
    # text; Python decodes the letters it finds.
    ('eml', 'eml/mimekit/partial__rfc2046.eml', 'msg attachment'): 'placeholder text under base64',
    ('eml', 'eml/mimekit/partial__rfc2046.eml', 'attachment file'): 'placeholder text under base64',
    ('eml', 'eml/mimekit/partial__rfc2046.eml', 'pdf attachment'): 'placeholder text under base64',
    # The message's HTML part holds MIME text before its <html> (its
    # boundaries are nested wrongly: a text/html part with a boundary of its
    # own). Every reader reads the same HTML; a browser shows that text first.
    # The header block stands at the start of the body, after that text, and
    # the text of a plain rendering differs where the junk holds entities.
    ('eml', 'eml/nodemailer-mailparser/fixtures__spam.eml', 'page structure'): 'MIME text before the HTML part\'s <html>',
    ('eml', 'eml/nodemailer-mailparser/fixtures__spam.eml', 'body'): 'MIME text before the HTML part\'s <html>',
    ('eml', 'eml/nodemailer-mailparser/fixtures__spam.eml', 'pdf body'): 'MIME text before the HTML part\'s <html>',
    ('eml', 'eml/python-email/data__msg_40.eml', 'page structure'): 'MIME text before the HTML part\'s <html>',
    ('eml', 'eml/python-email/data__msg_40.eml', 'body'): 'MIME text before the HTML part\'s <html>',
    # OLE pictures kept without a file name: Outlook shows them by their
    # display name ("Picture (Device Independent Bitmap)"), which we keep as
    # the name; readpst writes them without a name. Their bytes are checked.
    # The files beside a page and the parts of a .eml keep the same name.
    ('pst', 'aspose-net/Outlook__SampleOstFile.ost: Sent Items/6.eml', 'msg attachment'): 'OLE pictures named by their display name',
    ('pst', 'aspose-net/Outlook__SampleOstFile.ost: Sent Items/6.eml', 'eml attachment'): 'OLE pictures named by their display name',
    ('pst', 'aspose-net/Outlook__SampleOstFile.ost: Sent Items/6.eml', 'attachment file'): 'OLE pictures named by their display name',
    ('pst', 'aspose-net/Outlook__SampleOstFile.ost: Sent Items/6.eml', 'pdf attachment'): 'OLE pictures named by their display name',
    ('eml', 'eml/mimekit/messages__disposition-notification.eml', 'sent date'): 'Python drops a zone after a comment',
    ('eml', 'eml/mimekit/messages__disposition-notification.eml', 'received date'): 'Python drops a zone after a comment',
    ('eml', 'eml/mimekit/messages__disposition-notification.eml', 'header date'): 'Python drops a zone after a comment',
    ('eml', 'eml/mimekit/messages__disposition-notification.eml', 'msg submit time'): 'Python drops a zone after a comment',
    ('eml', 'eml/mimekit/messages__disposition-notification.eml', 'msg delivery time'): 'Python drops a zone after a comment',
    ('eml', 'eml/mimekit/messages__disposition-notification.eml', 'pdf info'): 'Python drops a zone after a comment',
    ('eml', 'eml/mimekit/messages__disposition-notification.anonymized.eml', 'sent date'): 'Python drops a zone after a comment',
    ('eml', 'eml/mimekit/messages__disposition-notification.anonymized.eml', 'received date'): 'Python drops a zone after a comment',
    ('eml', 'eml/mimekit/messages__disposition-notification.anonymized.eml', 'header date'): 'Python drops a zone after a comment',
    ('eml', 'eml/mimekit/messages__disposition-notification.anonymized.eml', 'msg submit time'): 'Python drops a zone after a comment',
    ('eml', 'eml/mimekit/messages__disposition-notification.anonymized.eml', 'msg delivery time'): 'Python drops a zone after a comment',
    ('eml', 'eml/mimekit/messages__disposition-notification.anonymized.eml', 'pdf info'): 'Python drops a zone after a comment',
    # pdftotext reads a page's glyphs in the order they stand and then puts
    # right-to-left text back into logical order. It turns each glyph's
    # characters around with the line: an Arabic ligature that stands for
    # "lam meem" comes out as "meem lam" ("\u0627\u0645\u0644\u0631\u0634\u0648\u0639"
    # for "\u0627\u0644\u0645\u0634\u0631\u0648\u0639"), and the blank between a Hebrew
    # word and a Latin one is lost where the direction changes. The file
    # maps each glyph to its characters in logical order (copying a word
    # out of a viewer gives it right), which pdftotext then reverses.
    ('scripts', 'scripts/01 Arabic.eml', 'pdf body'): 'pdftotext reverses the characters of an Arabic ligature',
    ('scripts', 'scripts/01 Arabic.eml', 'pdf header'): 'pdftotext reverses the characters of an Arabic ligature',
    ('scripts', 'scripts/02 Hebrew.eml', 'pdf body'): 'pdftotext loses the blank where Hebrew meets Latin text',
    # The same in the profile: a Hebrew paragraph with a Latin name and a
    # comma after it (",Robin"), Arabic with a vowel mark on its own
    # ("\u0634\u0643\u0631 \u064b\u0627"), the Hebrew and Arabic subject.
    ('profile', 'Personal Folders/Inbox/09 Q2 plan.eml', 'pdf body'): 'pdftotext\'s order of right-to-left text',
    ('profile', 'Personal Folders/Inbox/09 Q2 plan.eml', 'pdf header'): 'pdftotext\'s order of right-to-left text',
    ('profile', 'Personal Folders/Sent Items/Samples for Q2.eml', 'pdf body'): 'pdftotext\'s order of right-to-left text',
    # Emoji (U+1F389, U+1F44F, U+1F4E7): the test machine's only emoji font
    # (Noto Color Emoji) holds bitmaps, no outlines a PDF can embed, and no
    # other font has them; they stand as the missing-glyph box, which no
    # reader can turn back into the character.
    ('profile', 'Archive/Inbox/cur/1190994459.M131676P2204.mail.example.net!2,FS', 'pdf body'): 'no font with outlines of the emoji',
    ('profile', 'Archive/Inbox/cur/1190994459.M131676P2204.mail.example.net!2,FS', 'pdf header'): 'no font with outlines of the emoji',
    ('profile', 'Personal Folders/Inbox/10 Voicemail.eml', 'pdf body'): 'no font with outlines of the emoji',
    ('profile', 'Personal Folders/Inbox/10 Voicemail.eml', 'pdf header'): 'no font with outlines of the emoji',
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
        self.data = None       # .eml: the file's bytes
        self.mail = None       # .eml: the message as the reader reads it (a SourceMessage)
        self.subject = None
        self.error = ''
        self.folders = []      # HTML and text: the folders of attachments beside the file
        self.kept = None
        self.pdf = None        # PDF: the readers' view (ef.PdfFile), read by read_pdf
        try:
            if fmt == 'pdf':
                pass   # read_pdf, in parallel with the run's other files
            elif fmt == 'msg':
                self.msg = ef.MsgFile(path)
                self.subject = self.msg.prop('', 0x0037) or ''
                self.text = norm(self.msg.prop('', 0x1000) or '')
            elif fmt == 'eml':
                with open(path, 'rb') as f:
                    self.data = f.read()
                # Date alone for the sent time: the one a message we build
                # carries; mail on disk is held to its source's bytes.
                self.mail = sm.read_message(self.data, self.shown, '', (), True)
                self.subject = self.mail.subject or ''
                self.text = expected_body_for_text(self.mail)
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

    def read_pdf(self, work):
        """Runs the PDF readers over the file (ef.PdfFile)."""
        try:
            self.pdf = ef.PdfFile(self.path, work)
            self.subject = self.pdf.info.get('Title', '')
            self.text = self.pdf.body_text()
        except Exception as error:   # a file no reader can open is the finding
            self.error = f'{type(error).__name__}: {error}'

    def kept_files(self):
        """The files of the folder of attachments beside the file and the names
        of anything else there (see read_attachment_folder)."""
        if self.kept is None:
            self.kept = read_attachment_folder(self.folders[0] if self.folders else None)
        return self.kept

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
        if exported.mail is not None:
            if message.file_bytes is not None and exported.data == message.file_bytes:
                points += 16
            if message.sent is not None and exported.mail.sent == message.sent:
                points += 2
            if message.sender_address and exported.mail.sender_address.lower() == message.sender_address.lower():
                points += 1
    if exported.fmt in ('html', 'txt'):
        points += kept_files_fit(exported, message)
    body = expected_body_for_page(message) if exported.fmt == 'html' else expected_body_for_text(message)
    if exported.fmt == 'pdf':
        body = ef.pdf_norm(body)
    if body and holds(exported.text, body):
        points += 4
    elif body and body[:300] in exported.text:
        points += 2
    if message.subject and norm(message.subject) in exported.text:
        points += 1
    if exported.fmt == 'pdf' and exported.pdf is not None and \
            norm(exported.pdf.info.get('Title')) == norm(message.subject):
        points += 2
    return points


def kept_files_fit(exported, message):
    """How well the attachments written beside a file fit a message: a point
    for each file that holds one of its attachments, one off for each other
    file and for each attachment without a file."""
    left = collections.Counter(a.data for a in message.attachments if a.data is not None)
    left.update(norm(a.inner_subject) for a in message.attachments if a.data is None)
    points = 0
    for kept in exported.kept_files()[0]:
        if left[kept['data']] <= 0 and kept['name'].lower().endswith(('.eml', '.msg')):
            found = norm(message_file_subject(kept, message.file_bytes is None))
        else:
            found = kept['data']
        if left[found] > 0:
            left[found] -= 1
            points += 1
        else:
            points -= 1
    return points - sum(left.values())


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


def check_msg(exported, message, wanted, msgcheck):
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
        body = msg.prop('', 0x1013)
        body = body.decode('utf-8', 'replace') if isinstance(body, bytes) else (body or '')
        if not same_text(ef.visible_text(body), ef.visible_text(message.html)):
            problems.append(('msg html body', f'PR_HTML {first_difference(ef.visible_text(message.html), ef.visible_text(body))}'))
    problems += attachment_problems(msg.attachments(), wanted)
    problems += [('msg readers', p) for p in msg_readers_check(exported.path, {'subject': message.subject or ''}, msgcheck)]
    return problems


def reader_attachments(message, source, report):
    """The reader's attachments of the message, less those readpst makes up."""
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
    return wanted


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


def msg_attached_names(found, want):
    """The names an embedded message of a .msg file may have: its subject,
    as Outlook shows it, or the reader's name of it."""
    return found['inner_subject'], want.name


def eml_attached_names(found, want):
    """The names an attached message of a .eml file may have: the
    attachment's own (the reader's name, or the subject as Outlook shows it),
    else its subject with ".eml" ("message.eml" without one)."""
    return want.name, found['inner_subject'], (found['inner_subject'] or 'message') + '.eml'


def attachment_problems(ours, theirs, kind='msg attachment', attached_names=msg_attached_names):
    """Our attachments (dicts: name, data, content_id, inner_subject) held
    against the reader's: bytes, names and content ids."""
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
                    problems.append((kind, f'{want.name!r}: {len(same_name["data"] or b"")} bytes, '
                                           f'reader {len(want.data)} bytes'))
                    left.remove(same_name)
                    continue
        if found is None:
            problems.append((kind, f'{want.name or want.media_type!r} '
                                   f'({"message" if want.data is None else len(want.data)}) is missing'))
            continue
        left.remove(found)
        if found['inner_subject'] is not None:
            if found['name'] not in attached_names(found, want) and \
                    not (not found['inner_subject'] and nameless_problem(found, numbers[id(found)], want) is None):
                problems.append((kind, f'the attached message {found["inner_subject"]!r} is named {found["name"]!r}'))
        elif not want.name:
            wrong = nameless_problem(found, numbers[id(found)], want)
            if wrong:
                problems.append((kind, wrong))
        if found['content_id'] != want.content_id:
            problems.append((kind, f'{want.name!r}: content id {found["content_id"]!r}, reader {want.content_id!r}'))
    for extra in left:
        problems.append((kind, f'{extra["name"]!r} is not among the reader\'s attachments'))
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


# --- .eml files --------------------------------------------------------------------

def check_eml(exported, message, wanted):
    """Mail on disk is written as it stands; a message of a data file as
    mail that Python reads without complaint and that says what the readers
    say of the message: the header it arrived with (pffexport), else its
    sender and recipients, and its subject, date, bodies and attachments
    (readpst)."""
    if message.file_bytes is not None:
        if exported.data != message.file_bytes:
            return [('eml bytes', byte_difference(exported.data, message.file_bytes))]
        return []
    mail = exported.mail
    arrived, inherited = header_fields(message.transport_headers or '')
    problems = eml_form_problems(exported.data, (arrived, inherited), wanted)
    if (mail.subject or '') != (message.subject or ''):
        problems.append(('eml subject', f'{mail.subject!r}, reader {message.subject!r}'))
    if arrived:
        # The header the message arrived with, less its MIME fields, is
        # the file's: From, To and Cc as it was sent.
        ours, _ = header_fields(exported.data)
        if ours != arrived:
            at = next((i for i, (a, b) in enumerate(zip(ours, arrived)) if a != b), min(len(ours), len(arrived)))
            problems.append(('eml header', f'{len(ours)} fields, the transport headers {len(arrived)} but their MIME '
                                           f'ones; field {at + 1}: ours {ours[at:at + 1]}, theirs {arrived[at:at + 1]}'))
    elif message.known:
        problems += eml_people_problems(mail, message, exported.data)
    if mail.sent is None:
        # A message that arrived without Date keeps its header as it was.
        if message.sent is not None and (not arrived or any(name == 'date' for name, _ in arrived)):
            problems.append(('eml date', f'no Date, reader\'s sent time {local_text(message.sent, "%Y-%m-%d %H:%M:%S")}'))
    elif message.sent is not None and mail.sent != message.sent:
        problems.append(('eml date', f'Date {local_text(mail.sent, "%Y-%m-%d %H:%M:%S")}, reader\'s sent time '
                                     f'{local_text(message.sent, "%Y-%m-%d %H:%M:%S")}'))
    if message.plain is not None and not same_text(norm(mail.plain), norm(message.plain)):
        problems.append(('eml body', f'plain body {first_difference(norm(message.plain), norm(mail.plain))}'))
    if message.html is not None and not same_text(ef.visible_text(mail.html or ''), ef.visible_text(message.html)):
        problems.append(('eml html body', f'HTML body {first_difference(ef.visible_text(message.html), ef.visible_text(mail.html or ""))}'))
    ours = [{'name': a.name, 'data': a.data, 'content_id': a.content_id,
             'inner_subject': a.inner_subject if a.data is None else None} for a in mail.attachments]
    problems += attachment_problems(ours, wanted, 'eml attachment', eml_attached_names)
    return problems


MIME_FIELD = re.compile(r'^(mime-version|content-.*)$', re.I)


def header_fields(header):
    """The fields of a message's header (bytes, or text) but its MIME ones, as
    Python reads them: [(name in lower case, value decoded, white space
    aside)], and the defects it finds in them: {(name, defect)}."""
    parsed = (sm.email.message_from_bytes if isinstance(header, bytes) else sm.email.message_from_string)(
        header, policy=sm.email.policy.default)
    fields, defects = [], set()
    for name, value in parsed.items():
        if MIME_FIELD.match(name):
            continue
        fields.append((name.lower(), norm(str(value))))
        defects |= {(name.lower(), type(d).__name__) for d in getattr(value, 'defects', ())}
    return fields, defects


def byte_difference(got, want):
    at = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b), min(len(got), len(want)))
    return f'{len(got)} bytes, source {len(want)} bytes; from byte {at} the file has {got[at:at + 30]!r}, ' \
           f'the source {want[at:at + 30]!r}'


def eml_form_problems(data, arrived, attached):
    """What keeps a message from travelling as it is: line ends that are not
    CR LF, lines over 998 octets, 8-bit bytes, and whatever Python's parser
    finds wrong in its structure, its fields or its encoded parts. A field
    that the reader shows alike, with the same defect, is the message's as
    it arrived (arrived: header_fields of its transport headers; attached:
    the reader's attachments, whose attached messages bring their own)."""
    problems = []
    lines = data.split(b'\r\n')
    bare = sum(1 for line in lines if b'\n' in line or b'\r' in line)
    if bare:
        problems.append(f'{bare} lines end in a bare LF or CR')
    longest = max(len(line) for line in lines)
    if longest > 998:
        problems.append(f'a line of {longest} octets')
    eight_bit = next((at for at, byte in enumerate(data) if byte >= 0x80 or byte == 0), None)
    if eight_bit is not None:
        problems.append(f'byte {data[eight_bit]:#04x} at {eight_bit}: not 7-bit')
    problems = [('eml form', p) for p in problems]
    parsed = sm.email.message_from_bytes(data, policy=sm.email.policy.default)
    found = entity_defects(parsed, arrived, attached)
    problems += [(kind, f'Python finds {what}' + (f' ({count}x)' if count > 1 else ''))
                 for (kind, what), count in sorted(found.items())]
    return problems


def entity_defects(part, theirs, attached):
    """Python's defects in a part and all it holds: {(kind, what): count}. A
    message's header fields (theirs: the reader's fields and defects of the
    same message) count but where the reader's field is alike."""
    their_fields, their_defects = theirs
    found = collections.Counter()
    for name, value in part.items():
        for defect in getattr(value, 'defects', ()):
            key = (name.lower(), type(defect).__name__)
            if key in their_defects and (name.lower(), norm(str(value))) in their_fields:
                continue
            found[('eml form', f'{name}: {type(defect).__name__}')] += 1
    if not part.is_multipart():
        part.get_payload(decode=True)   # a part that does not decode shows as a defect
    found.update(('eml form', type(d).__name__) for d in part.defects)
    if part.get_content_type() == 'message/rfc822' and part.is_multipart():
        for inner in part.get_payload():
            subject = norm(str(inner.get('Subject', '')))
            reader = next((a for a in attached if a.data is None and norm(a.inner_subject) == subject), None)
            found += entity_defects(inner, header_fields(reader.inner_header if reader else ''), attached)
    elif part.is_multipart():
        for child in part.iter_parts():
            found += entity_defects(child, ([], set()), attached)
    return found


def empty_groups(data, field):
    """(name, '') of each group without members in the field: how a .eml
    names a person who has no Internet address."""
    try:
        value = sm.email.message_from_bytes(data, policy=sm.email.policy.default)[field]
    except Exception:
        return []
    return [(g.display_name, '') for g in getattr(value, 'groups', ()) if g.display_name and not g.addresses]


def exchange_only(address):
    """An address that is no Internet address (an Exchange directory name,
    a bare local name): a .eml cannot hold it."""
    return '@' not in (address or '')


def eml_people_problems(mail, message, data):
    problems = []
    sender_name, sender_address = mail.sender_name, mail.sender_address
    if not sender_name and not sender_address and empty_groups(data, 'From'):
        sender_name = empty_groups(data, 'From')[0][0]
    if norm(sender_name or sender_address) != norm(message.sender_name or message.sender_address):
        problems.append(('eml sender', f'sender name {sender_name!r}, reader {message.sender_name!r}'))
    if sender_address.lower() != message.sender_address.lower():
        kind = 'eml exchange address' if not sender_address and exchange_only(message.sender_address) else \
            'eml sender address'
        problems.append((kind, f'sender address {sender_address!r}, reader {message.sender_address!r}'))
    people = list(mail.recipients) + [(n, a, kind) for kind in ('to', 'cc') for n, a in empty_groups(data, kind)]
    ours = sorted((a.lower(), kind, norm(n or a)) for n, a, kind in people)
    theirs = sorted((a.lower(), kind, norm(n or a)) for n, a, kind in message.recipients)
    if ours != theirs:
        # Without their addresses, do the people agree by name?
        by_name = sorted((kind, name) for a, kind, name in ours) == sorted((kind, name) for a, kind, name in theirs)
        lost = [a for a, _, _ in theirs if a not in {o for o, _, _ in ours}]
        kind = 'eml exchange address' if by_name and all(exchange_only(a) for a in lost) else 'eml recipients'
        problems.append((kind, f'ours {ours}, reader {theirs}'))
    return problems


# --- attachments beside HTML and text files -------------------------------------------

# The folder of attachments beside "<stem>.html" or "<stem>.txt": "<stem>
# files", with a counter when a file of that name stood there.
ATTACHMENT_FOLDER = re.compile(r'^(.*) files(?:_\d{4,})?$')

# The extension of an attachment without a name, by its media type (.bin for
# any other).
NAMELESS_EXTENSIONS = {
    'image/png': '.png', 'image/jpeg': '.jpg', 'image/gif': '.gif', 'image/bmp': '.bmp', 'image/tiff': '.tif',
    'image/svg+xml': '.svg', 'application/pdf': '.pdf', 'application/zip': '.zip', 'text/plain': '.txt',
    'text/html': '.html', 'text/calendar': '.ics', 'text/csv': '.csv', 'text/vcard': '.vcf',
    'text/x-vcard': '.vcf', 'application/ms-tnef': '.dat',
}

# Names Windows opens as a device whatever extension follows.
DEVICES = {'con', 'prn', 'aux', 'nul'} | {port + digit for port in ('com', 'lpt') for digit in '0123456789\u00b9\u00b2\u00b3'}

# The list that ends a page: a heading and one link per file.
PAGE_LIST = re.compile(r'<div class="attachments"[^>]*>\s*<hr>\s*<p><b>Attachments</b></p>\s*<ul>\s*'
                       r'((?:<li>.*?</li>\s*)*)</ul>\s*</div>', re.S)
PAGE_ITEM = re.compile(r'<li><a href="([^"]*)">(.*?)</a> \(([\d,]+ bytes?)\)</li>', re.S)
# The list that ends a text file: the folder, then one line per file.
TEXT_LIST = re.compile(r'\r\nAttachments, in the folder "([^"\r\n]*)":\r\n((?:    [^\r\n]*\r\n)*)\Z')
TEXT_ITEM = re.compile(r'^    (.*) \(([\d,]+ bytes?)\)$')


def walk_exported(dest, fmt):
    """Every file exported below dest: (its folder's names below dest,
    Exported). A folder of attachments beside an HTML or text file is no
    folder of the store: it is the file's (Exported.folders)."""
    for folder, dirs, files in os.walk(dest):
        dirs.sort()
        rel = os.path.relpath(folder, dest)
        beside = collections.defaultdict(list)
        if fmt in ('html', 'txt'):
            for name in list(dirs):
                match = ATTACHMENT_FOLDER.match(name)
                if match and match.group(1) + '.' + fmt in files:
                    beside[match.group(1) + '.' + fmt].append(os.path.join(folder, name))
                    dirs.remove(name)
        # Calendar items, contacts and tasks have a file of their own kind
        # beside their page (the same name, .ics or .vcf). The mail readers
        # list no message for them: check_items.py holds those files
        # against the calendar and address book readers and the peers'
        # item values.
        items = {os.path.splitext(n)[0] for n in files if n.endswith(('.ics', '.vcf'))}
        for name in sorted(files):
            if rel == '.' and name == EXPORT_INDEX:
                continue
            if name.endswith(('.ics', '.vcf')) and fmt not in ('ics', 'vcf'):
                # An item's own calendar or card beside its file: read by
                # icalendar and vobject in check_items.py, not a message.
                continue
            exported = Exported(os.path.join(folder, name), dest, fmt)
            exported.folders = beside[name]
            exported.item = os.path.splitext(name)[0] in items
            yield (() if rel == '.' else tuple(rel.split(os.sep))), exported


def size_text(size):
    return f'{size:,} byte' + ('' if size == 1 else 's')


def utf16_length(text):
    return len(text.encode('utf-16-le', 'surrogatepass')) // 2


def split_extension(name):
    """(stem, extension): the extension is the tail from the last dot when 1
    to 16 characters without a blank follow the dot, else ''."""
    dot = name.rfind('.')
    if dot >= 0 and 1 <= len(name) - dot - 1 <= 16 and ' ' not in name[dot:]:
        return name[:dot], name[dot:]
    return name, ''


def mended_file_name(name):
    """A name as a file on Windows can have it: characters Windows refuses
    as "-", control characters as blanks, no blanks at the ends, no dots or
    blanks at the stem's end, "Untitled" for a stem of nothing, "_" after a
    device name."""
    name = ''.join('-' if c in '\\/:*?"<>|' else ' ' if ord(c) < 0x20 or 0x7F <= ord(c) < 0xA0 else c for c in name)
    stem, extension = split_extension(name.strip(' '))
    stem = stem.rstrip('. ')
    if not stem:
        stem = 'Untitled'
    if stem.split('.', 1)[0].rstrip(' ').casefold() in DEVICES:
        at = stem.find('.') if '.' in stem else len(stem)
        stem = stem[:at] + '_' + stem[at:]
    return stem + extension


def kept_names(want, data_file, mail_files=False):
    """The names the file of a reader's attachment may have, before any
    counter: its own file name; an attached message its name else its
    subject, with ".msg" (data files) or ".eml" (mail on disk); a nameless
    one "Attachment" with an extension for its type."""
    if want.data is None:
        # A PDF carries a data file's attached message as mail (mail_files).
        extension = '.msg' if data_file and not mail_files else '.eml'
        own, subject = want.name.strip(), (want.inner_subject or '').strip()
        # readpst may not show the attachment's name of a data file's
        # attached message: its subject may stand in then.
        names = ([own] if own else []) + [subject] if data_file else [own or subject]
        return [mended_file_name(n if n.lower().endswith(extension) else n + extension) for n in names]
    if not want.name.strip():
        return ['Attachment' + NAMELESS_EXTENSIONS.get(want.media_type, '.bin')]
    return [mended_file_name(want.name)]


def counter_of(name, base):
    """0 when the file name is base, n when it is base with the counter n
    before its extension ("a_0001.pdf"), None when it is neither. A base
    longer than a file name may be stands cut short, its extension kept."""
    stem, extension = split_extension(base)
    got_stem, got_extension = split_extension(name)
    if got_extension != extension:
        return None
    candidates = [(got_stem, 0)]
    counted = re.match(r'^(.*)_(\d{4,})$', got_stem)
    if counted and int(counted.group(2)) > 0:
        candidates.append((counted.group(1), int(counted.group(2))))
    for candidate, number in candidates:
        if candidate == stem or (utf16_length(base) > 255 and utf16_length(name) <= 255 and candidate and
                                 stem.startswith(candidate)):
            return number
    return None


def message_file_subject(kept, data_file):
    """The subject of a written attached message (a .msg file for data
    files, else mail), None when the file is no such message."""
    if 'subject' not in kept:
        kept['subject'] = None
        try:
            if data_file:
                msg = ef.MsgFile(kept['path'])
                try:
                    kept['subject'] = msg.prop('', 0x0037) or ''
                finally:
                    msg.close()
            else:
                inner = sm.email.message_from_bytes(kept['data'], policy=sm.email.policy.default)
                kept['subject'] = str(inner.get('Subject', ''))
        except Exception:   # not a file of a message
            pass
    return kept['subject']


def read_attachment_folder(folder):
    """The files of a folder of attachments (dicts: name, path, data) and the
    names of anything else in it."""
    files, others = [], []
    if folder is None:
        return files, others
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if os.path.isfile(path) and not os.path.islink(path):
            with open(path, 'rb') as f:
                files.append({'name': name, 'path': path, 'data': f.read()})
        else:
            others.append(name)
    return files, others


def page_attachment_list(exported):
    """The list of attachments that ends a page: (entries (shown name, size
    text, the file the link opens, None when it opens none), problems);
    no entries when the page has no list."""
    found = list(PAGE_LIST.finditer(exported.raw))
    if not found:
        if 'class="attachments"' in exported.raw:
            return [], ['the page\'s list of attachments is not a heading and a list of links']
        return [], []
    block = found[-1]
    problems = []
    if not re.match(r'\s*(</body\b|\Z)', exported.raw[block.end():], re.I):
        problems.append(f'the list of attachments does not end the body: {exported.raw[block.end():][:60]!r} follows')
    div = [t for t in exported.page.tags if t[0] == 'div' and t[1].get('class') == 'attachments']
    if div and not div[-1][2]:
        problems.append('the list of attachments stands outside <body>')
    items = PAGE_ITEM.findall(block.group(1))
    if len(items) != block.group(1).count('<li>'):
        problems.append(f'{block.group(1).count("<li>")} entries, {len(items)} of them a link with a size')
    page = pathlib.Path(os.path.abspath(exported.path)).as_uri()
    entries = []
    for href, shown, size in items:
        href = html.unescape(href)
        # The link as a browser follows it: resolved against the page's
        # address, then percent-decoded (UTF-8).
        target = urllib.parse.urlparse(urllib.parse.urljoin(page, href))
        path = urllib.parse.unquote(target.path) if target.scheme == 'file' and not target.netloc else None
        if path is not None:
            folder, name = os.path.split(path)
            encoded = urllib.parse.quote(os.path.basename(folder), safe='') + '/' + urllib.parse.quote(name, safe='')
            if href != encoded:
                problems.append(f'the link {href!r} is not percent-encoded as {encoded!r}')
        entries.append((html.unescape(shown), size, path))
    return entries, problems


def text_attachment_list(exported):
    """The list of attachments that ends a text file, as
    page_attachment_list gives it."""
    found = TEXT_LIST.search(exported.raw)
    if not found:
        if '\r\nAttachments, in the folder "' in exported.raw:
            return [], ['the list of attachments does not end the file, or not in its form']
        return [], []
    problems, entries = [], []
    folder = os.path.join(os.path.dirname(exported.path), found.group(1))
    for line in found.group(2).split('\r\n')[:-1]:
        item = TEXT_ITEM.match(line)
        if item is None:
            problems.append(f'the list\'s line {line!r} is no name and size')
            continue
        entries.append((item.group(1), item.group(2), os.path.join(folder, item.group(1))))
    if not entries:
        problems.append('a list of attachments without any')
    return entries, problems


def listed_file_problems(entries, files, folder):
    """The list that ends the file against the files of the folder: each
    entry opens a file of the folder and names it with its size, and each
    file has one entry."""
    problems = []
    sizes = {os.path.normpath(f['path']): len(f['data']) for f in files}
    for shown, size, path in entries:
        if path is None or os.path.normpath(path) not in sizes:
            problems.append(f'{shown!r} opens no file of the folder {folder and os.path.basename(folder)!r}'
                            f'{"" if path is None else ": " + repr(path)}')
            continue
        path = os.path.normpath(path)
        if shown != os.path.basename(path):
            problems.append(f'the file {os.path.basename(path)!r} is listed as {shown!r}')
        if size != size_text(sizes[path]):
            problems.append(f'{shown!r} is listed with {size}, the file has {size_text(sizes[path])}')
    listed = collections.Counter(os.path.normpath(path) for _, _, path in entries if path is not None)
    for path in sizes:
        if listed[path] != 1:
            problems.append(f'the file {os.path.basename(path)!r} is listed {listed[path]} times')
    return problems


def kept_file_problems(files, wanted, data_file, mail_files=False):
    """The files of the folder against the reader's attachments: one file
    per attachment, of the attachment's bytes (an attached message: the
    same message) and the attachment's name, mended; two of one name
    (ignoring case) counted from the second on."""
    problems, left = [], list(files)
    counters = collections.defaultdict(list)
    for want in wanted:
        bases = kept_names(want, data_file, mail_files)

        def fitting(kept):
            return next(((b, n) for b in bases for n in [counter_of(kept['name'], b)] if n is not None), None)

        def same(kept):
            if want.data is not None:
                return kept['data'] == want.data
            return norm(message_file_subject(kept, data_file and not mail_files)) == norm(want.inner_subject)

        what = f'{want.name or want.media_type!r} ({"message" if want.data is None else len(want.data)})'
        found = next((k for k in left if fitting(k) and same(k)), None)
        if found is None:
            other = next((k for k in left if same(k)), None)
            if other is not None:
                problems.append(f'{what} is written as {other["name"]!r}, not as one of {bases} (or with a counter)')
            else:
                other = next((k for k in left if fitting(k)), None)
                if other is not None:
                    problems.append(f'{what}: the file {other["name"]!r} holds '
                                    + (f'{len(other["data"])} other bytes' if want.data is not None else
                                       f'the subject {message_file_subject(other, data_file and not mail_files)!r}, '
                                       f'reader {want.inner_subject!r}'))
                else:
                    problems.append(f'{what} is not written')
            if other is not None:
                left.remove(other)
            continue
        left.remove(found)
        base, number = fitting(found)
        counters[base.casefold()].append((number, found['name']))
        if want.data is None and not data_file and want.raw is not None and found['data'] != want.raw:
            problems.append(f'the attached message {found["name"]!r}: {byte_difference(found["data"], want.raw)}')
    for extra in left:
        problems.append(f'{extra["name"]!r} is not among the reader\'s attachments')
    for base, numbered in sorted(counters.items()):
        if sorted(n for n, _ in numbered) != list(range(len(numbered))):
            problems.append(f'{len(numbered)} attachments named {base!r} are written as {sorted(n for _, n in numbered)}')
    repeated = [n for n, count in collections.Counter(f['name'].casefold() for f in files).items() if count > 1]
    if repeated:
        problems.append(f'names that differ in case alone: {repeated}')
    return problems


def check_attachments_beside(exported, message, wanted):
    """HTML and text: every attachment the file does not show, written into
    the folder beside it (a page shows the inline images its HTML body
    refers to by cid:), and the list of them that ends the file."""
    if exported.fmt == 'html':
        shown = {content_id for content_id, _ in message.inline_images}
        wanted = [a for a in wanted if a.data is None or a.content_id not in shown]
    problems = []
    if len(exported.folders) > 1:
        problems.append(('attachment folder', f'{len(exported.folders)} folders of attachments: '
                                              f'{[os.path.basename(f) for f in exported.folders]}'))
    folder = exported.folders[0] if exported.folders else None
    files, others = exported.kept_files()
    if others:
        problems.append(('attachment folder', f'more than files in {os.path.basename(folder)!r}: {others}'))
    if folder is not None and not files:
        problems.append(('attachment folder', f'the folder {os.path.basename(folder)!r} is empty'))
    if wanted and folder is None:
        problems.append(('attachment folder', f'no folder "{exported.stem} files" beside the file for '
                                              f'{len(wanted)} attachments'))
    entries, wrong = (page_attachment_list if exported.fmt == 'html' else text_attachment_list)(exported)
    problems += [('attachment list', p) for p in wrong]
    problems += [('attachment list', p) for p in listed_file_problems(entries, files, folder)]
    problems += [('attachment file', p) for p in kept_file_problems(files, wanted, message.file_bytes is None)]
    return problems


# --- PDF files -----------------------------------------------------------------------

SIMPLE_LABELS = ('From', 'To', 'Date', 'CC', 'BCC', 'Subject')


def field_names(header):
    """The names of a header block's fields, as Python reads them."""
    parsed = sm.email.message_from_string(header or '', policy=sm.email.policy.compat32)
    return [name for name in parsed.keys()]


def source_header(message):
    """The header block the message arrived with: mail on disk its file's,
    a data file's message the transport headers pffexport shows."""
    if message.file_bytes is not None:
        end = re.search(rb'\r?\n\r?\n', message.file_bytes)
        return message.file_bytes[:end.start() if end else len(message.file_bytes)].decode('utf-8', 'replace')
    return message.transport_headers or ''


def pdf_holds(got, want):
    """Whether the PDF's text holds the wanted text: white space as one
    blank, or else none at all. A word longer than a line (a web address, a
    base64 line, a long subject in its cell) is wrapped inside the word,
    and pdftotext cannot tell that line end from one the text has."""
    return holds(got, want) or holds(re.sub(r'\s+', '', got), re.sub(r'\s+', '', want))


def check_pdf(exported, message, header, wanted, source):
    """A PDF as the readers see it: no reader refuses it or finds it
    wrong (qpdf, pdfinfo, mutool, pdffonts, pikepdf: see ef.PdfFile); its
    text (pdftotext's reading, or its raw one) holds the body as the text export has it and the header block as
    the option says; its description names the message; it carries the
    original (mail on disk: the source's bytes; a data file's message: mail
    of its subject) and every attachment (bytes and names as the files
    beside a text export)."""
    pdf = exported.pdf
    problems = list(pdf.problems)
    body = ef.pdf_norm(expected_body_for_text(message))
    if body and not pdf_holds(exported.text, body) and not pdf_holds(pdf.body_text(raw=True), body):
        problems.append(('pdf body', f'pdftotext\'s text lacks the body: {first_difference(body, exported.text)}'))
    lines = pdf.lines()

    def row(label):
        # pdftotext gives a label the line of its own, or, when it is long,
        # the line its value begins on.
        return label in lines or any(line.startswith(label + ' ') for line in lines)

    if header == 'simple':
        missing = [label for label in SIMPLE_LABELS if not row(label)]
        if missing:
            problems.append(('pdf header', f'no row {missing} in the header block'))
        if message.subject and not pdf_holds(exported.text, ef.pdf_norm(message.subject)):
            problems.append(('pdf header', f'the subject {message.subject!r} is not on the page'))
    elif header == 'full':
        # A long field name wraps in its cell, most often after a hyphen,
        # which pdftotext then drops: names are looked for without hyphens
        # and white space.
        bare = re.sub(r'[-\s]+', '', exported.pdf.text).casefold()
        names = field_names(source_header(message))
        missing = sorted({name for name in names if re.sub(r'[-\s]+', '', name).casefold() not in bare})
        if missing:
            problems.append(('pdf header', f'the fields {missing[:8]} of the header are not on the page'))
    elif header == 'none' and all(row(label) for label in SIMPLE_LABELS):
        problems.append(('pdf header', 'a header block without one being asked for'))
    if norm(pdf.info.get('Title')) != norm(message.subject):
        problems.append(('pdf info', f'Title {pdf.info.get("Title")!r}, reader\'s subject {message.subject!r}'))
    if message.known:
        author = norm(pdf.info.get('Author'))
        if author not in (norm(message.sender_name), norm(message.sender_address)):
            problems.append(('pdf info', f'Author {author!r}, reader {message.sender_name!r} <{message.sender_address}>'))
        if message.sent is not None and pdf.created != message.sent:
            problems.append(('pdf info', f'CreationDate {local_text(pdf.created, "%Y-%m-%d %H:%M:%S")}, reader\'s sent '
                                         f'time {local_text(message.sent, "%Y-%m-%d %H:%M:%S")}'))
    sources = [(name, data) for name, data, relationship in pdf.files if relationship == '/Source']
    others = [{'name': name, 'data': data, 'path': None} for name, data, relationship in pdf.files
              if relationship != '/Source']
    if len(sources) != 1:
        problems.append(('pdf original', f'{len(sources)} files with AFRelationship Source'))
    elif message.file_bytes is not None:
        if sources[0][1] != message.file_bytes:
            problems.append(('pdf original', byte_difference(sources[0][1], message.file_bytes)))
    else:
        mail = sm.email.message_from_bytes(sources[0][1], policy=sm.email.policy.default)
        if norm(str(mail.get('Subject', ''))) != norm(message.subject):
            problems.append(('pdf original', f'the embedded mail\'s subject {str(mail.get("Subject", ""))!r}, '
                                             f'reader {message.subject!r}'))
    problems += [('pdf attachment', p) for p in kept_file_problems(others, wanted, message.file_bytes is None, True)]
    return problems


def pdf_pictures(out_dir, dests):
    """The first page of a PDF of each folder as a picture for people to
    look at: of dests, (folder, whether the PDF must carry attachments)
    pairs, the first PDF there that fits."""
    import subprocess
    chosen = []
    for dest, with_attachments in dests:
        paths = sorted(os.path.join(folder, name) for folder, _, files in os.walk(dest)
                       for name in files if name.endswith('.pdf'))
        for path in paths:
            _, out, _ = ef.run_reader(['pdfdetach', '-list', path])
            if not with_attachments or int((out.split(b' ', 1)[0] or b'0')) > 1:
                chosen.append(path)
                break
    for number, path in enumerate(chosen, 1):
        target = os.path.join(out_dir, f'exported-pdf-{number}')
        subprocess.run(['pdftoppm', '-png', '-r', '60', '-f', '1', '-l', '1', '-singlefile', path, target], check=False)
    return chosen


# --- one source in one format ---------------------------------------------------

class Report:
    def __init__(self):
        self.failures = []
        self.known = collections.Counter()
        self.used_known = set()
        self.counts = collections.OrderedDict()

    def excused(self, source, what, kind):
        """Whether the difference is a known one (and counts it)."""
        keys = [(source, what, kind), (source, '*', kind)]
        if source in SAME_MESSAGES:
            keys += [(SAME_MESSAGES[source], what, kind), (SAME_MESSAGES[source], '*', kind)]
        for key in keys:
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
    for folder, exported in walk_exported(dest, fmt):
        written[folder_key(folder)].append(exported)
    if fmt == 'pdf':
        # The readers are programs of their own: they run side by side.
        files = [e for group in written.values() for e in group]
        with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
            list(pool.map(lambda pair: pair[1].read_pdf(os.path.join(dest + '-detached', str(pair[0]))),
                          enumerate(files)))
    files_checked = 0
    for key in sorted(set(wanted) | set(written)):
        pairs, extra, missing = match(written[key], wanted[key], template)
        for exported in extra:
            if exported.item:
                continue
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
            attachments = reader_attachments(message, source, report)
            if fmt == 'html':
                problems += check_page(exported, message, header)
            elif fmt == 'txt':
                problems += check_text(exported, message, header)
            elif fmt == 'eml':
                problems += check_eml(exported, message, attachments)
            elif fmt == 'pdf':
                problems += check_pdf(exported, message, header, attachments, source)
            else:
                problems += check_msg(exported, message, attachments, msgcheck)
            if fmt in ('html', 'txt'):
                problems += check_attachments_beside(exported, message, attachments)
            for kind, text in problems:
                report.fail(source, message.origin, kind, f'{label}: {exported.shown}: {text}')
        for group in written[key]:
            if group.msg is not None:
                group.msg.close()
    report.counts[label] = (len(messages), files_checked)


def check_rendered(report, messages, dest, header, screenshot):
    """The sample profile's pages as Chromium shows them."""
    pages = [exported for _, exported in walk_exported(dest, 'html')]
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

MBOX_ESCAPE = re.compile(rb'^(>*From )', re.M)


def mbox_profile(eml, profile):
    """The shared .eml files in mbox files, as a Thunderbird folder keeps
    them: "Local Folders" with one file per folder (mboxrd escaping), the
    subfolders' files in "<name>.sbd"; the top folder's files in "Inbox".
    A file without a line break at its end is left out: in an mbox file
    the message's last line ends with one, so its bytes would differ."""
    local = os.path.join(profile, 'Local Folders')
    by_folder = collections.defaultdict(list)
    for message in sm.disk_messages(eml, 'Local Folders', False):
        if message.file_bytes.endswith(b'\n'):
            by_folder[message.folder or ('Inbox',)].append(message)
    messages = []
    for folder, found in sorted(by_folder.items()):
        path = os.path.join(local, *[name + '.sbd' for name in folder[:-1]], folder[-1])
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as f:
            for message in found:
                f.write(b'From MAILER-DAEMON Thu Jan  1 00:00:00 1970\n')
                f.write(MBOX_ESCAPE.sub(rb'>\1', message.file_bytes) + b'\n')
                message.folder = folder
        messages += found
    return messages


def read_sources(samples, shared, work, report):
    """(label, exporter arguments for the source, messages) per source."""
    sources = [('profile', ['--profile', windows_path(os.path.join(samples, 'profile'))],
                sm.disk_messages(os.path.join(samples, 'profile'), None, True))]
    scripts = os.path.join(samples, 'scripts')
    sources.append(('scripts', ['--store', windows_path(scripts)], sm.disk_messages(scripts, 'scripts', False)))
    eml = os.path.join(shared, 'testdata', 'eml')
    sources.append(('eml', ['--store', windows_path(eml)], sm.disk_messages(eml, os.path.basename(eml), False)))
    sources.append(('mbox', ['--profile', windows_path(os.path.join(work, 'mbox-profile'))],
                    mbox_profile(eml, os.path.join(work, 'mbox-profile'))))
    pst = os.path.join(shared, 'testdata', 'pst')
    profile = os.path.join(work, 'pst-profile')
    os.makedirs(profile, exist_ok=True)
    messages = []
    names = sorted(os.path.relpath(os.path.join(d, f), pst)
                   for d, _, fs in os.walk(pst) for f in fs if f.endswith(('.pst', '.ost')))
    by_file = []
    for number, name in enumerate(names):
        if name == DAMAGED:
            continue   # every reader refuses it; check_export_pst.py holds us to that
        shutil.copyfile(os.path.join(pst, name), os.path.join(profile, name.replace('/', '__')))
        read = os.path.join(work, 'peers', str(number))
        copy = name.replace('/', '__')
        store, found = sm.data_file_messages(os.path.join(pst, name), name, read)
        if store == os.path.basename(name) and report.excused('pst', name, 'store name'):
            store = os.path.splitext(copy)[0]
        by_file.append((copy, store or '', found))
    # Stores that share a name (most are "Personal folders") are told apart
    # by their files: "Personal folders (Outlook__PersonalStorage.pst)",
    # letter case aside, as the folders they become.
    uses = collections.Counter(store.casefold() for _, store, _ in by_file)
    for copy, store, found in by_file:
        for message in found:
            message.store = f'{store} ({copy})' if uses[store.casefold()] > 1 else store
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
                    if source in SAME_MESSAGES and (fmt, header) not in SAME_MESSAGES_FORMATS:
                        continue
                    if source not in ONLY_FROM.get((fmt, header), {source}) or \
                            (fmt, header) not in SOURCE_FORMATS.get(source, {(fmt, header)}):
                        continue
                    dest = os.path.join(work, 'out', source, fmt + '-' + (header or fmt))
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
        for old in ('exported-pdf-1.png', 'exported-pdf-2.png'):
            if os.path.exists(os.path.join(out_dir, old)):
                os.remove(os.path.join(out_dir, old))
        pictured = pdf_pictures(out_dir, [(os.path.join(work, 'out', 'scripts', 'pdf-simple'), False),
                                          (os.path.join(work, 'out', 'profile', 'pdf-simple'), True)])
        if len(pictured) < 2:
            report.failures.append(f'pictures: {len(pictured)} PDFs pictured, not 2')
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

#!/usr/bin/env python3
"""Folders of saved Outlook messages (.msg) as a store, exported again:

1. every shared .msg file, and
2. every .msg file the exporter writes from the sample profile,

each in a folder of its own, exported as .eml, HTML and text. Every file
must give one message in each format; each .eml must hold what olefile
reads from the .msg itself: the subject, every recipient's address, the
sent time (as the Date field) and every attachment's bytes; its plain body
must hold the words of the file's plain body; and msgconvert must read the
same subject from the .msg.

Usage: check_export_msgstore.py WINE_RUN EXPORTER SAMPLES_DIR SHARED_DIR
Exit 77 (skip) without the shared files or olefile.
"""
import datetime
import email
import email.policy
import email.utils
import glob
import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

try:
    import olefile
except ImportError:
    sys.exit(77)

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from check_export_msg import run_exporter, windows_path  # noqa: E402


def codec(ole, path, header):
    """The code page of a storage's 8-bit strings, as a Python codec."""
    for pid in (0x3FFD, 0x3FDE):
        value = fixed(ole, path, header, pid)
        if value:
            name = {65001: 'utf-8', 20127: 'ascii', 28591: 'latin-1'}.get(struct.unpack_from('<I', value)[0],
                                                                         'cp%d' % struct.unpack_from('<I', value)[0])
            try:
                ''.encode(name)
                return name
            except LookupError:
                pass
    return 'cp1252'


def text(ole, path, pid, header=32):
    for kind in ('001F', '001E'):
        name = path + ['__substg1.0_%04X%s' % (pid, kind)]
        if ole.exists('/'.join(name)):
            data = ole.openstream(name).read()
            if kind == '001F':
                return data.decode('utf-16-le', 'replace').rstrip('\0')
            return data.rstrip(b'\0').decode(codec(ole, path, header), 'replace')
    return ''


def fixed(ole, path, header, pid):
    data = ole.openstream(path + ['__properties_version1.0']).read()
    for at in range(header, len(data) - 15, 16):
        ptype, p = struct.unpack_from('<HH', data, at)
        if p == pid:
            return data[at + 8:at + 16]
    return None


def peer(path):
    """What olefile reads of the message at the file's root."""
    with olefile.OleFileIO(path) as ole:
        entries = ole.listdir(streams=True, storages=True)
        parts = lambda prefix: sorted({e[0] for e in entries if len(e) > 1 and e[0].startswith(prefix)})
        subject = text(ole, [], 0x0037)
        addresses = []
        for r in parts('__recip_version1.0_#'):
            a = text(ole, [r], 0x39FE) or text(ole, [r], 0x3003)
            if a and '@' in a:
                addresses.append(a.lower())
        attachments = []
        embedded = []
        objects = []
        for a in parts('__attach_version1.0_#'):
            if ole.exists(a + '/__substg1.0_3701000D/__properties_version1.0'):
                embedded.append(text(ole, [a, '__substg1.0_3701000D'], 0x0037, 24) or '')
            elif ole.exists(a + '/__substg1.0_3701000D'):
                # An OLE object: the streams of its storage, with their bytes.
                inner = [a, '__substg1.0_3701000D']
                objects.append(sorted(('/'.join(e[2:]), hashlib.sha256(ole.openstream(e).read()).hexdigest())
                                      for e in entries if e[:2] == inner and len(e) > 2
                                      and ole.get_type('/'.join(e)) == olefile.STGTY_STREAM))
            if ole.exists(a + '/__substg1.0_37010102'):
                attachments.append(ole.openstream([a, '__substg1.0_37010102']).read())
        sent = fixed(ole, [], 32, 0x0039)
        body = text(ole, [], 0x1000)
        return {'subject': subject, 'addresses': addresses, 'attachments': attachments, 'embedded': embedded, 'objects': objects,
                'sent': struct.unpack('<Q', sent)[0] if sent else None, 'body': body}


def lines(data):
    """Text with its line ends made LF, without the line ends at its end."""
    return data.replace(b'\r\n', b'\n').rstrip(b'\n')


def words(s):
    return re.findall(r'\w+', s or '')


def against_msgconvert(msg_path, got):
    """msgconvert's reading of the same file: its subject, and the bytes of
    each attachment it writes (a file name, not an attached message) found
    among ours."""
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, 'peer.eml')
        run = subprocess.run(['msgconvert', '--outfile', out, msg_path], capture_output=True, cwd=work)
        if run.returncode != 0 or not os.path.exists(out):
            return []  # files msgconvert cannot read (not mail) say nothing here
        with open(out, 'rb') as f:
            peer_mail = email.message_from_binary_file(f, policy=email.policy.default)
    problems = []
    theirs = ' '.join(words(str(peer_mail['subject'] or '')))
    mine = ' '.join(words(str(got['subject'] or '')))
    if theirs != mine and '\ufffd' not in str(peer_mail['subject']):
        problems.append('subject %r, msgconvert %r' % (mine, theirs))
    ours = {hashlib.sha256(lines(p.get_payload(decode=True) or b'')).hexdigest()
            for p in got.walk() if not p.is_multipart()}
    for part in peer_mail.walk():
        if part.is_multipart() or part.get_content_disposition() != 'attachment' or not part.get_filename():
            continue
        if hashlib.sha256(lines(part.get_payload(decode=True) or b'')).hexdigest() not in ours:
            problems.append('attachment %r: other bytes than msgconvert writes' % part.get_filename())
    return problems


def check_one(name, msg_path, eml_path):
    """Problems of one exported .eml against olefile's reading of its .msg."""
    want = peer(msg_path)
    with open(eml_path, 'rb') as f:
        got = email.message_from_binary_file(f, policy=email.policy.default)
    problems = []
    # (A subject's prefix marker, "\x01\x04" before "RE: ", is no word.)
    if words(want['subject']) != words(str(got['subject'] or '')):
        problems.append('subject %r, olefile %r' % (str(got['subject']), want['subject']))
    header_addresses = {a.lower() for _, a in email.utils.getaddresses(got.get_all('to', []) + got.get_all('cc', []) + got.get_all('bcc', []))}
    for a in want['addresses']:
        if a not in header_addresses:
            problems.append('recipient %s missing (has %s)' % (a, sorted(header_addresses)))
    if want['sent']:
        when = datetime.datetime(1601, 1, 1, tzinfo=datetime.timezone.utc) + datetime.timedelta(microseconds=want['sent'] // 10)
        date = email.utils.parsedate_to_datetime(str(got['date'])) if got['date'] else None
        if not date or abs((date - when).total_seconds()) > 1:
            problems.append('date %s, olefile %s' % (got['date'], when.isoformat()))
    ours = set()
    for part in got.walk():
        kind = part.get_content_type()
        if kind == 'message/rfc822' and part.get_content_disposition() == 'attachment':
            # A message attached by value (an .eml file's bytes): its text
            # as written, which Python gives back unchanged.
            inner = part.get_payload()[0]
            ours.add(hashlib.sha256(lines(inner.as_bytes(policy=email.policy.compat32))).hexdigest())
        elif kind.startswith('message/'):
            # Python parses a delivery report's fields into parts of their
            # own: its bytes are the part's text as written.
            ours.add(hashlib.sha256(lines(part.as_bytes().split(b'\n\n', 1)[-1])).hexdigest())
        elif not part.is_multipart():
            data = part.get_payload(decode=True) or b''
            ours.add(hashlib.sha256(data).hexdigest())
            if kind.startswith('text/'):
                ours.add(hashlib.sha256(lines(data)).hexdigest())
    # A text attachment's lines end as the message's do once it is MIME;
    # olefile's bytes match as they are or with their line ends made so.
    missing = [1 for data in want['attachments']
               if hashlib.sha256(data).hexdigest() not in ours and hashlib.sha256(lines(data)).hexdigest() not in ours]
    if missing:
        problems.append('%d attachment(s) with other bytes than olefile reads' % len(missing))
    # Attached messages: each one's subject is that of a message part.
    inner_subjects = [' '.join(words(str(p.get_payload()[0]['subject'] or '')))
                      for p in got.walk() if p.get_content_type() == 'message/rfc822']
    for subject in want['embedded']:
        if ' '.join(words(subject)) not in inner_subjects:
            problems.append('attached message %r missing (has %s)' % (subject, inner_subjects))
    # OLE objects: saved as compound files of their own, which olefile
    # opens to the same streams with the same bytes.
    copies = []
    for part in got.walk():
        data = None if part.is_multipart() else part.get_payload(decode=True)
        if data and data.startswith(b'\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1'):
            with olefile.OleFileIO(data) as copy:
                copies.append(sorted(('/'.join(e), hashlib.sha256(copy.openstream(e).read()).hexdigest())
                                     for e in copy.listdir(streams=True, storages=False)))
    for listing in want['objects']:
        if listing not in copies:
            problems.append('an OLE object with %d streams is not saved as its compound file' % len(listing))
    problems += against_msgconvert(msg_path, got)
    if want['body']:
        plain = got.get_body(preferencelist=('plain',))
        have = ' '.join(words(plain.get_content() if plain else ''))
        if ' '.join(words(want['body'])) not in have:
            problems.append('plain body differs from olefile\'s')
    return ['%s: %s' % (name, p) for p in problems]


def export(wine_run, exporter, store, dest, fmt):
    code, out, err = run_exporter([wine_run, exporter, '--store', windows_path(store), '--all', '--dest', windows_path(dest),
                                   '--format', fmt, '--fields', 'Subject', '--blacklist', '', '--no-print', '--no-delete'])
    if code != 0:
        raise SystemExit('export as %s failed (%s): %s %s' % (fmt, code, out[-2000:], err[-2000:]))
    return out


def run_set(label, files, wine_run, exporter, work):
    store = os.path.join(work, label)
    for i, path in enumerate(files):
        os.makedirs(os.path.join(store, '%03d' % i))
        shutil.copy(path, os.path.join(store, '%03d' % i, os.path.basename(path)))
    problems = []
    for fmt in ('eml', 'html', 'txt'):
        dest = os.path.join(work, label + '-' + fmt)
        os.makedirs(dest)
        export(wine_run, exporter, store, dest, fmt)
        for i, path in enumerate(files):
            found = [os.path.join(d, f) for d, _, fs in os.walk(dest) if os.path.basename(d) == '%03d' % i
                     for f in fs if f.endswith('.' + fmt)]
            if len(found) != 1:
                problems.append('%s: %d .%s files' % (path, len(found), fmt))
            elif fmt == 'eml':
                problems += check_one(path, path, found[0])
    print('%s: %d .msg files, each read as one message in .eml, .html and .txt' % (label, len(files)))
    return problems


def damaged(files, wine_run, exporter, work):
    """A folder of one good file and damaged ones (cut, not a compound file,
    empty): the good one exports, each damaged one is named with its reason
    and none stops the run."""
    store = os.path.join(work, 'damaged')
    os.makedirs(store)
    whole = open(files[0], 'rb').read()
    shutil.copy(files[0], os.path.join(store, 'good.msg'))
    cases = {'cut.msg': whole[:3000], 'junk.msg': b'no compound file', 'empty.msg': b''}
    for name, data in cases.items():
        with open(os.path.join(store, name), 'wb') as f:
            f.write(data)
    dest = os.path.join(work, 'damaged-eml')
    os.makedirs(dest)
    code, out, err = run_exporter([wine_run, exporter, '--store', windows_path(store), '--all', '--dest', windows_path(dest),
                                   '--format', 'eml', '--fields', 'Subject', '--blacklist', '', '--no-print', '--no-delete'])
    problems = []
    written = [f for _, _, fs in os.walk(dest) for f in fs if f.endswith('.eml')]
    if code is None or len(written) != 1:
        problems.append('damaged folder: exit %s, %d .eml files written (1 expected)' % (code, len(written)))
    for name in cases:
        if not re.search(r'The message file "%s" could not be read: \S' % re.escape(name), out + err):
            problems.append('damaged folder: %s is not named with its reason' % name)
    print('damaged: 1 good file exported, %d damaged ones named with their reason' % (len(cases) - sum(
        1 for p in problems if 'is not named' in p)))
    return problems


def main():
    wine_run, exporter, samples, shared = sys.argv[1:5]
    shared_files = sorted(glob.glob(os.path.join(shared, 'testdata', 'msg', '*', '*.msg')))
    if not shared_files:
        return 77
    problems = []
    with tempfile.TemporaryDirectory() as work:
        problems += run_set('shared', shared_files, wine_run, exporter, work)
        # The files our own export writes from the sample profile, read back.
        written = os.path.join(work, 'written')
        os.makedirs(written)
        code, out, err = run_exporter([wine_run, exporter, '--profile', windows_path(samples), '--all', '--dest',
                                       windows_path(written), '--format', 'msg', '--fields', 'Subject', '--blacklist', '',
                                       '--no-print', '--no-delete'])
        if code != 0:
            raise SystemExit('the samples did not export as .msg: %s %s' % (out[-2000:], err[-2000:]))
        ours = sorted(os.path.join(d, f) for d, _, fs in os.walk(written) for f in fs if f.endswith('.msg'))
        problems += run_set('written', ours, wine_run, exporter, work)
        problems += damaged(shared_files, wine_run, exporter, work)
    for p in problems:
        print(p)
    print('%d problems' % len(problems))
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())

#!/usr/bin/python3
"""Holds the .msg samples that msgfile_samples.exe wrote against readers that
are not ours. Run with Debian's /usr/bin/python3 (python3-olefile).

  check_msg_samples.py CHECK SAMPLES_FOLDER SHARED_FOLDER

CHECK is one of:
  msgcheck    the shared structure checker: no ERROR and no WARN line
  msgconvert  msgconvert converts every file (exit 0, nothing on standard
              error but Perl's wide-character warnings); the .eml carries
              the subject, sender, recipients, bodies and attachments of
              the manifest, an attached message as a message/rfc822 part
              that carries its own in turn
  olefile     olefile opens every file without a parsing issue and reads
              every stream to its full size; olefile's own check (-c) passes
  olecfinfo   libolecf's reader lists every file (exit 0) with every stream
  structure   the files are laid out like Outlook's own files in the shared
              test data: compound file header, class id, entry names and
              places, property stream headers, property types and flags;
              each message's recipient and attachment storages and counts,
              each attachment's method and content (an attached message in
              its own storage, without a mapping storage), at every depth
"""
import email
import email.header
import email.policy
import email.utils
import json
import os
import re
import struct
import subprocess
import sys
import tempfile

import olefile

PROPS = '__properties_version1.0'
# The Outlook files of the shared test data that the structure is held against.
REFERENCE_DIR = 'testdata/msg/tika'
REFERENCE_MAIN = 'test-outlook2003.msg'  # a Unicode mail with attachments, written by Outlook
REFERENCE_EMBEDDED = 'testMSG_att_msg.msg'  # a mail with an attached mail, written by Outlook


class Problems:
    def __init__(self):
        self.items = []

    def add(self, fn, text):
        self.items.append(f'{os.path.basename(fn)}: {text}')

    def expect(self, cond, fn, text):
        if not cond:
            self.add(fn, text)


def fnv1a64(data):
    h = 14695981039346656037
    for b in data:
        h = ((h ^ b) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
    return f'{h:016x}'


def lf(text):
    return text.replace('\r\n', '\n')


# --- msgcheck -----------------------------------------------------------------

def check_msgcheck(files, manifest, shared, problems):
    tool = os.path.join(shared, 'tools', 'msgcheck.py')
    run = subprocess.run(['/usr/bin/python3', tool, '-v'] + files, capture_output=True, text=True)
    print(run.stdout, end='')
    problems.expect(run.returncode == 0, 'msgcheck', f'exit status {run.returncode}')
    for line in run.stdout.splitlines():
        if line.startswith(('ERROR', 'WARN')):
            problems.add('msgcheck', line)
    for fn in files:
        problems.expect(re.search(r'^OK +' + re.escape(fn) + '$', run.stdout, re.M), fn, 'no OK line from msgcheck')


# --- msgconvert ---------------------------------------------------------------

# Perl's warnings about wide characters (msgconvert's own, and Email::MIME's
# when msgconvert hands it an attached message as text).
WIDE_WARNING = re.compile(r'^(Wide character in .*|Value for .* header with wide characters'
                          r'|(Body|Message) with wide characters) at .* line \d+\.$')


def raw_header(raw, name):
    """The unfolded value of the first header field called name, decoded from
    UTF-8 (msgconvert writes some headers as raw UTF-8), encoded words
    resolved; None without such a field."""
    head = raw.replace(b'\r\n', b'\n').split(b'\n\n', 1)[0]
    head = re.sub(rb'\n[ \t]+', b' ', head)
    for line in head.split(b'\n'):
        key, sep, value = line.partition(b':')
        if sep and key.decode('ascii', 'replace').lower() == name.lower():
            try:
                text = value.decode('utf-8').strip()
            except UnicodeDecodeError:
                # Perl prints a string whose characters all fit in Latin-1
                # as Latin-1 bytes.
                text = value.decode('latin-1').strip()
            return str(email.header.make_header(email.header.decode_header(text)))
    return None


def undo_once(text):
    """text with one layer of UTF-8-read-as-Latin-1 taken off; None when it
    has no such layer."""
    try:
        return text.encode('latin-1').decode('utf-8')
    except (UnicodeEncodeError, UnicodeDecodeError):
        return None


def part_texts(part, undo_double, depth):
    """The readings of a body part that count as its text. msgconvert prints
    its bytes and wide characters as one string once a header holds
    characters beyond Latin-1 (it says "Wide character in print"): Perl then
    encodes the already UTF-8 body a second time. An attached message's
    text goes through Email::MIME once more for each level it is nested in
    ("Body with wide characters"), so at depth d up to d more layers."""
    data = part.get_payload(decode=True) or b''
    try:
        text = data.decode(part.get_content_charset() or 'utf-8', errors='replace')
    except LookupError:  # a charset Python does not know: no reading fits
        return []
    if undo_double:
        text = undo_once(text) or ''
    readings = [text]
    for _ in range(depth):
        text = undo_once(text)
        if text is None:
            break
        readings.append(text)
    return readings


def file_name(part):
    """The file name of a part, the RFC 2231 form (which carries every
    character) before the plain fallback that msgconvert adds beside it."""
    for key, value in part.get_params(header='content-disposition') or []:
        if key == 'filename' and isinstance(value, tuple):
            return email.utils.collapse_rfc2231_value(value)
    return part.get_filename()


def own_parts(mime):
    """The parts of a message without those of the messages attached to it
    (an attached message is one part, message/rfc822)."""
    yield mime
    if mime.is_multipart() and mime.get_content_type() != 'message/rfc822':
        for part in mime.get_payload():
            yield from own_parts(part)


def check_converted(fn, raw, mime, expected, undo_double, depth, problems):
    """One message of msgconvert's output against its manifest entry, then
    each attached message in turn; depth 0 is the file's own message."""
    where = f'attached message at depth {depth}: ' if depth else ''
    subject = raw_header(raw, 'Subject')
    problems.expect((subject or '') == expected['subject'], fn,
                    f'{where}subject {subject!r}, expected {expected["subject"]!r}')
    if expected['senderAddress']:
        sender = raw_header(raw, 'From') or ''
        problems.expect(expected['senderAddress'] in sender, fn, f'{where}From {sender!r}')
    for kind, field in ((1, 'To'), (2, 'Cc')):
        value = raw_header(raw, field) or ''
        for r in expected['recipients']:
            if r['type'] == kind:
                problems.expect(r['address'] in value, fn, f'{where}{field} {value[:200]!r} lacks {r["address"]}')

    parts = list(own_parts(mime))
    plain = [p for p in parts if p.get_content_type() == 'text/plain' and not p.get_filename()]
    html = [p for p in parts if p.get_content_type() == 'text/html' and not p.get_filename()]
    if expected['plainBody']:
        problems.expect(len(plain) == 1 and lf(expected['plainBody']) in
                        [lf(t) for t in part_texts(plain[0], undo_double, depth)], fn, f'{where}plain body differs')
    if expected['htmlBody']:
        problems.expect(len(html) == 1 and expected['htmlBody'] in part_texts(html[0], undo_double, depth),
                        fn, f'{where}HTML body differs')
    else:
        problems.expect(not html, fn, f'{where}an HTML body appeared')

    files_out = [p for p in parts if p.get_filename() is not None]
    problems.expect(len(files_out) == len(expected['attachments']), fn,
                    f'{where}{len(files_out)} attachments, expected {len(expected["attachments"])}')
    for want, got in zip(expected['attachments'], files_out):
        name = got.get_filename()
        if 'embedded' in want:
            inner = want['embedded']
            problems.expect(got.get_content_type() == 'message/rfc822', fn,
                            f'{where}attached message {name!r} came out as {got.get_content_type()}')
            if got.get_content_type() != 'message/rfc822':
                continue
            name = file_name(got)
            if inner['subject']:
                problems.expect(name == inner['subject'], fn, f'{where}attached message named {name!r}')
            else:
                problems.expect(name.startswith('Untitled attachment '), fn, f'{where}attached message named {name!r}')
            message = got.get_payload()[0]
            check_converted(fn, message.as_bytes(), message, inner, undo_double, depth + 1, problems)
            continue
        data = got.get_payload(decode=True) or b''
        problems.expect(len(data) == want['size'] and fnv1a64(data) == want['fnv1a64'], fn,
                        f'{where}attachment {name!r}: {len(data)} bytes, not the bytes written')
        if want['fileName'].isascii() and want['fileName']:
            problems.expect(name == want['fileName'], fn, f'{where}attachment name {name!r}')
        elif not want['fileName']:
            problems.expect(name.startswith('Untitled attachment '), fn, f'{where}attachment name {name!r}')
        want_type = want['mediaType'] or 'application/octet-stream'
        problems.expect(got.get_content_type() == want_type, fn, f'{where}attachment type {got.get_content_type()}')
        if want['contentId']:
            cid = (got.get('Content-ID') or '').strip().strip('<>')
            problems.expect(cid == want['contentId'], fn, f'{where}Content-ID {cid!r}')


def check_msgconvert(files, manifest, shared, problems):
    with tempfile.TemporaryDirectory() as work:
        for fn in files:
            before = len(problems.items)
            expected = manifest[os.path.basename(fn)]
            out = os.path.join(work, os.path.basename(fn) + '.eml')
            run = subprocess.run(['msgconvert', '--outfile', out, fn], capture_output=True, text=True, cwd=work)
            if run.returncode != 0:
                problems.add(fn, f'msgconvert exit status {run.returncode}: {run.stderr.strip()}')
                continue
            errors = [l for l in run.stderr.splitlines() if l.strip() and not WIDE_WARNING.match(l)]
            problems.expect(not errors, fn, f'msgconvert standard error: {errors}')
            undo_double = 'Wide character in print' in run.stderr
            with open(out, 'rb') as f:
                raw = f.read()
            mime = email.message_from_bytes(raw, policy=email.policy.compat32)
            check_converted(fn, raw, mime, expected, undo_double, 0, problems)
            print(f'{"OK" if len(problems.items) == before else "FAIL":5} {os.path.basename(fn)}'
                  f'{" (body encoded twice by msgconvert, undone)" if undo_double else ""}')


# --- olefile ------------------------------------------------------------------

def check_olefile(files, manifest, shared, problems):
    tool = '/usr/lib/python3/dist-packages/olefile/olefile.py'
    for fn in files:
        run = subprocess.run(['/usr/bin/python3', tool, '-c', fn], capture_output=True, text=True)
        output = run.stdout + run.stderr
        problems.expect(run.returncode == 0, fn, f'olefile -c exit status {run.returncode}')
        problems.expect('Traceback' not in output and 'ERROR' not in output and 'WARNING' not in output, fn,
                        'olefile -c: ' + output[-500:])
        problems.expect('Non-fatal issues raised during parsing:\nNone' in output, fn, 'olefile -c reports issues')
        try:
            ole = olefile.OleFileIO(fn, raise_defects=olefile.DEFECT_INCORRECT)
        except Exception as exc:  # olefile raises on a broken compound file
            problems.add(fn, f'olefile cannot open it: {exc}')
            continue
        problems.expect(not ole.parsing_issues, fn, f'parsing issues {ole.parsing_issues}')
        streams = ole.listdir(streams=True, storages=False)
        for path in streams:
            name = '/'.join(path)
            data = ole.openstream(name).read()
            problems.expect(len(data) == ole.get_size(name), fn, f'{name}: read {len(data)} of {ole.get_size(name)}')
        ole.close()
        print(f'OK    {os.path.basename(fn)}: {len(streams)} streams read')


# --- olecfinfo ----------------------------------------------------------------

def check_olecfinfo(files, manifest, shared, problems):
    for fn in files:
        run = subprocess.run(['olecfinfo', fn], capture_output=True, text=True)
        problems.expect(run.returncode == 0, fn, f'olecfinfo exit status {run.returncode}: {run.stderr.strip()}')
        problems.expect(not run.stderr.strip(), fn, f'olecfinfo standard error: {run.stderr.strip()}')
        listed = re.findall(r'^\s+(\S+) \((\d+) bytes\)$', run.stdout, re.M)
        try:
            ole = olefile.OleFileIO(fn)
        except Exception as exc:
            problems.add(fn, f'olefile cannot open it: {exc}')
            continue
        # Every entry below the root, with its size (storages count 0).
        expected = sorted((p[-1], ole.get_size('/'.join(p)) if ole.get_type('/'.join(p)) == olefile.STGTY_STREAM
                           else 0) for p in ole.listdir(streams=True, storages=True))
        ole.close()
        problems.expect(sorted((n, int(s)) for n, s in listed) == expected, fn,
                        f'olecfinfo lists {len(listed)} entries, the file holds {len(expected)}')
        print(f'OK    {os.path.basename(fn)}: {len(listed)} entries listed')


# --- structure ----------------------------------------------------------------

NAME_PATTERNS = [
    re.compile(r'__properties_version1\.0'),
    re.compile(r'__substg1\.0_[0-9A-F]{8}'),
    re.compile(r'__nameid_version1\.0'),
    re.compile(r'__recip_version1\.0_#[0-9A-F]{8}'),
    re.compile(r'__attach_version1\.0_#[0-9A-F]{8}'),
]


def entries(ole, storage, header_len):
    data = ole.openstream('/'.join(storage + [PROPS])).read()
    out = {}
    for off in range(header_len, len(data) - 15, 16):
        tag, flags = struct.unpack_from('<II', data, off)
        out[tag] = (flags, data[off + 8:off + 16])
    return data[:header_len], len(data), out


EMBEDDED = '__substg1.0_3701000D'
HEADER_LEN = {'message': 32, 'embedded': 24, 'recipient': 8, 'attachment': 8}


def objects(ole, top=()):
    """(kind, path) of the message, each recipient and each attachment, and
    of every attached message (kind 'embedded') and what it holds in turn."""
    top = list(top)
    found = [('message' if not top else 'embedded', top)]
    for path in ole.listdir(streams=False, storages=True):
        if len(path) != len(top) + 1 or path[:len(top)] != top:
            continue
        if path[-1].startswith('__recip_version1.0_#'):
            found.append(('recipient', path))
        elif path[-1].startswith('__attach_version1.0_#'):
            found.append(('attachment', path))
            # A message has a property stream; an OLE object's storage
            # (attach method 6) under the same name has none.
            if ole.exists('/'.join(path + [EMBEDDED, PROPS])):
                found += objects(ole, path + [EMBEDDED])
    return found


def known_place(path):
    """Whether an entry's path is one that a message file has: the root's own
    entries, those of a recipient or attachment storage, and the same again
    inside an attached message's storage (never a mapping storage there)."""
    rest = list(path)
    while len(rest) >= 3 and rest[0].startswith('__attach_version1.0_#') and rest[1] == EMBEDDED:
        rest = rest[2:]
        if rest[0] == '__nameid_version1.0':
            return False
    if len(rest) == 1:
        return True
    if len(rest) == 2 and rest[0] == '__nameid_version1.0' and len(rest) == len(path):
        return True
    return len(rest) == 2 and rest[0].startswith(('__recip_version1.0_#', '__attach_version1.0_#'))


def reference_properties(folder):
    """For each object kind, property id -> set of types and set of flags
    seen in the .msg files of folder; strings counted as one type (8-bit or
    Unicode)."""
    seen = {'message': {}, 'recipient': {}, 'attachment': {}}
    for name in sorted(os.listdir(folder)):
        if not name.endswith('.msg'):
            continue
        ole = olefile.OleFileIO(os.path.join(folder, name))
        for kind, path in objects(ole):
            _, _, props = entries(ole, path, HEADER_LEN[kind])
            for tag, (flags, _) in props.items():
                ptype = tag & 0xFFFF
                types, flag_set = seen['message' if kind == 'embedded' else kind].setdefault(tag >> 16, (set(), set()))
                types.add(0x001F if ptype == 0x001E else ptype)
                flag_set.add(flags)
        ole.close()
    return seen


def expected_messages(message, path=()):
    """(storage path, manifest entry) of the message and of every attached
    message below it."""
    yield list(path), message
    for number, attachment in enumerate(message['attachments']):
        if 'embedded' in attachment:
            yield from expected_messages(attachment['embedded'],
                                         list(path) + [f'__attach_version1.0_#{number:08X}', EMBEDDED])


def check_message_layout(ole, fn, path, header, message, problems):
    """One message's storage against its manifest entry: the counts in its
    header, its recipient and attachment storages, and for each attachment
    the attach method and where its content lives (the bytes in the
    attachment's data stream, an attached message in the object storage)."""
    where = '/'.join(path) or 'message'
    children = {p[len(path)] for p in ole.listdir(streams=True, storages=True)
                if len(p) > len(path) and p[:len(path)] == path}
    recips = sorted(c for c in children if c.startswith('__recip_version1.0_#'))
    attachs = sorted(c for c in children if c.startswith('__attach_version1.0_#'))
    count_r, count_a = len(message['recipients']), len(message['attachments'])
    problems.expect(recips == [f'__recip_version1.0_#{i:08X}' for i in range(count_r)], fn,
                    f'{where}: recipient storages {recips}')
    problems.expect(attachs == [f'__attach_version1.0_#{i:08X}' for i in range(count_a)], fn,
                    f'{where}: attachment storages {attachs}')
    next_r, next_a, head_r, head_a = struct.unpack_from('<IIII', header, 8)
    problems.expect((head_r, head_a) == (count_r, count_a), fn, f'{where}: header counts {head_r}, {head_a}')
    problems.expect(next_r >= head_r and next_a >= head_a, fn, f'{where}: next ids below the counts')
    problems.expect(('__nameid_version1.0' in children) == (not path), fn,
                    f'{where}: the mapping storage belongs to the root, and only there')
    for number, attachment in enumerate(message['attachments']):
        storage = path + [f'__attach_version1.0_#{number:08X}']
        name = '/'.join(storage)
        if not ole.exists(name):
            continue
        _, _, props = entries(ole, storage, 8)
        method = props.get(0x37050003, (0, bytes(8)))[1]
        has_object = ole.exists('/'.join(storage + [EMBEDDED]))
        has_data = ole.exists('/'.join(storage + ['__substg1.0_37010102']))
        if 'embedded' in attachment:
            problems.expect(method[:4] == struct.pack('<I', 5), fn, f'{name}: attach method {method[:4].hex()}, not 5')
            problems.expect(has_object and ole.get_type('/'.join(storage + [EMBEDDED])) == olefile.STGTY_STORAGE,
                            fn, f'{name}: no {EMBEDDED} storage')
            problems.expect(not has_data, fn, f'{name}: an attached message with a data stream')
            entry = props.get(0x3701000D)
            problems.expect(entry is not None and entry[1][:4] == b'\xff\xff\xff\xff', fn,
                            f'{name}: object entry {entry}')
            for tag in (0x370E001F, 0x3707001F, 0x3703001F):
                problems.expect(tag not in props, fn, f'{name}: {tag:08X} on an attached message')
            subject = attachment['embedded']['subject']
            shown = ole.openstream(name + '/__substg1.0_3001001F').read().decode('utf-16-le') \
                if ole.exists(name + '/__substg1.0_3001001F') else None
            problems.expect(shown == subject if subject else (shown or '').startswith('Untitled attachment '), fn,
                            f'{name}: display name {shown!r}, subject {subject!r}')
        else:
            problems.expect(method[:4] == struct.pack('<I', 1), fn, f'{name}: attach method {method[:4].hex()}, not 1')
            problems.expect(has_data and not has_object, fn, f'{name}: by value, but data stream {has_data}, '
                                                             f'object storage {has_object}')


def check_structure(files, manifest, shared, problems):
    reference_fn = os.path.join(shared, REFERENCE_DIR, REFERENCE_MAIN)
    ref = olefile.OleFileIO(reference_fn)
    # The patterns are those of Outlook's own file.
    for path in ref.listdir(streams=True, storages=True):
        problems.expect(any(p.fullmatch(path[-1]) for p in NAME_PATTERNS), reference_fn, f'unknown entry {path}')
    ref_nameid = {p[-1] for p in ref.listdir() if p[0] == '__nameid_version1.0'}
    # Outlook's own file with an attached message, for that storage's class.
    with olefile.OleFileIO(os.path.join(shared, REFERENCE_DIR, REFERENCE_EMBEDDED)) as ref_embedded:
        ref_embedded_clsid = ref_embedded.getclsid('__attach_version1.0_#00000000/' + EMBEDDED)
    # Flags as Outlook sets them; types as any real .msg file of the test
    # data uses them (Outlook also stores the HTML body as a string, others
    # as the documented binary).
    outlook = reference_properties(os.path.join(shared, REFERENCE_DIR))
    types_seen = {'message': {}, 'recipient': {}, 'attachment': {}}
    for sub in ('tika', 'aspose-net'):
        more = reference_properties(os.path.join(shared, 'testdata', 'msg', sub))
        for kind in more:
            for pid, (types, _) in more[kind].items():
                types_seen[kind].setdefault(pid, (set(), set()))[0].update(types)
    # Properties that Outlook's mail carries and a saved mail must carry too.
    _, _, ref_message = entries(ref, [], 32)
    core = {0x001A, 0x0037, 0x003D, 0x0E1D, 0x0070, 0x0E04, 0x0E03, 0x0E02, 0x1000, 0x0E07, 0x340D}
    core_sender = {0x0C1A, 0x0C1E, 0x0C1F, 0x0042, 0x0064, 0x0065}
    core = {pid for pid in core if any(tag >> 16 == pid for tag in ref_message)}
    core_sender = {pid for pid in core_sender if any(tag >> 16 == pid for tag in ref_message)}

    def check_one(fn):
        ole = olefile.OleFileIO(fn)
        for attribute in ('dll_version', 'sector_size', 'mini_sector_size', 'mini_stream_cutoff_size',
                          'transaction_signature_number'):
            problems.expect(getattr(ole, attribute) == getattr(ref, attribute), fn,
                            f'{attribute} {getattr(ole, attribute)}, Outlook: {getattr(ref, attribute)}')
        problems.expect(ole.root.clsid == ref.root.clsid, fn, f'root class {ole.root.clsid}, Outlook: {ref.root.clsid}')
        for path in ole.listdir(streams=True, storages=True):
            problems.expect(any(p.fullmatch(path[-1]) for p in NAME_PATTERNS), fn, f'entry {"/".join(path)}')
            problems.expect(known_place(path), fn, f'entry in the wrong place: {"/".join(path)}')
        nameid = {p[-1] for p in ole.listdir() if p[0] == '__nameid_version1.0'}
        problems.expect({'__substg1.0_00020102', '__substg1.0_00030102', '__substg1.0_00040102'} <= nameid, fn,
                        f'name map streams {sorted(nameid)}')
        problems.expect({n for n in ref_nameid if n.endswith(('00020102', '00030102', '00040102'))} <= nameid, fn,
                        'name map lacks a stream that Outlook writes')

        expected = manifest[os.path.basename(fn)]
        kinds = objects(ole)
        messages = {tuple(path): m for path, m in expected_messages(expected)}
        problems.expect(sorted(messages) == sorted(tuple(p) for k, p in kinds if k in ('message', 'embedded')), fn,
                        f'message storages {[p for k, p in kinds if k in ("message", "embedded")]}')
        for kind, path in kinds:
            where = '/'.join(path) or 'message'
            header_len = HEADER_LEN[kind]
            header, size, props = entries(ole, path, header_len)
            problems.expect((size - header_len) % 16 == 0, fn, f'{where}: property stream of {size} bytes')
            problems.expect(header[:8] == bytes(8) and header[24:32] == bytes(len(header[24:32])),
                            fn, f'{where}: reserved header bytes are not zero')
            if kind in ('message', 'embedded') and tuple(path) in messages:
                message = messages[tuple(path)]
                check_message_layout(ole, fn, path, header, message, problems)
                wanted = core | (core_sender if message['senderAddress'] else set())
                missing = sorted(f'{pid:04X}' for pid in wanted if not any(t >> 16 == pid for t in props))
                problems.expect(not missing, fn, f'{where}: lacks properties Outlook writes: {missing}')
            if kind == 'embedded':
                problems.expect(ole.getclsid('/'.join(path)) == ref_embedded_clsid, fn,
                                f'{where}: class {ole.getclsid("/".join(path))}, Outlook: {ref_embedded_clsid}')
            kind = 'message' if kind == 'embedded' else kind
            for tag, (flags, value) in props.items():
                pid, ptype = tag >> 16, tag & 0xFFFF
                problems.expect(ptype != 0x001E, fn, f'{where}: {tag:08X} is an 8-bit string')
                if pid in types_seen[kind]:
                    types = types_seen[kind][pid][0]
                    problems.expect(ptype in types, fn, f'{where}: {tag:08X} has type {ptype:04X}, '
                                                        f'real files use {sorted(f"{t:04X}" for t in types)}')
                if pid in outlook[kind]:
                    flag_set = outlook[kind][pid][1]
                    problems.expect(flags in flag_set, fn,
                                    f'{where}: {tag:08X} has flags {flags}, Outlook uses {sorted(flag_set)}')
                if ptype in (0x001F, 0x0102):
                    problems.expect(value[4:] == bytes(4), fn, f'{where}: {tag:08X} reserved bytes not zero')
        ole.close()

    for fn in files:
        try:
            check_one(fn)
        except Exception as exc:  # olefile raises on a broken compound file
            problems.add(fn, f'cannot read it: {type(exc).__name__}: {exc}')
        print(f'..    {os.path.basename(fn)} checked')
    ref.close()


CHECKS = {
    'msgcheck': check_msgcheck,
    'msgconvert': check_msgconvert,
    'olefile': check_olefile,
    'olecfinfo': check_olecfinfo,
    'structure': check_structure,
}


def main(argv):
    if len(argv) != 3 or argv[0] not in CHECKS:
        print(__doc__)
        return 2
    check, folder, shared = argv[0], os.path.abspath(argv[1]), os.path.abspath(argv[2])
    with open(os.path.join(folder, 'manifest.json'), encoding='utf-8') as f:
        manifest = {m['file']: m for m in json.load(f)}
    files = sorted(os.path.join(folder, n) for n in os.listdir(folder) if n.endswith('.msg'))
    problems = Problems()
    problems.expect(sorted(os.path.basename(f) for f in files) == sorted(manifest), folder,
                    'the .msg files are not those of the manifest')
    problems.expect(len(files) >= 10, folder, f'only {len(files)} samples')
    CHECKS[check](files, manifest, shared, problems)
    for item in problems.items:
        print('FAIL  ' + item)
    print(f'{check}: {len(files)} files, {len(problems.items)} problems')
    return 1 if problems.items else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))

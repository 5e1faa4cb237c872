"""What readers that are not ours find in the messages of a mail source: one
SourceMessage per message, with the store and folder it lies in, its subject,
sender, recipients, times, bodies, attachments and the inline images its HTML
body shows.

- .eml files and Maildir files: Python's email package (policy.default).
- Outlook data files: readpst's .eml file of each message (the same reading as
  above) and pffexport's item header text for the times a message file does
  not hold (delivery and creation time), and its copy of the header the
  message arrived with (transport headers).
"""
import collections
import datetime
import email
import email.header
import email.policy
import email.utils
import mailbox
import os
import re
import subprocess
from dataclasses import dataclass, field


@dataclass
class Attachment:
    name: str
    data: bytes          # None for an attached message
    content_id: str      # without the angle brackets, '' when none
    media_type: str
    inner_subject: str = None   # the subject of an attached message
    raw: bytes = None    # an attached message's bytes as the file holds them (transfer encoding undone)
    inner_header: str = ''   # an attached message's header fields as the file holds them


@dataclass
class SourceMessage:
    origin: str          # what a person looks for: the file (and the data file for readpst's)
    store: str
    folder: tuple        # folder names below the store
    subject: str         # None when the message has no Subject field
    sender_name: str
    sender_address: str
    recipients: list     # (name, address, kind) with kind 'to', 'cc' or 'bcc'
    sent: int            # UTC seconds, None when unknown
    received: int
    created: int
    plain: str           # None when the message has no plain body
    html: str            # None when it has no HTML body
    attachments: list = field(default_factory=list)
    inline_images: list = field(default_factory=list)   # (content id, bytes) that the HTML body shows
    unreadable: str = ''  # why the reader could not take the message apart, if it could not
    known: bool = True   # False: times, sender and recipients are not known (see add_pff_items)
    boundary_from_body: str = ''   # the boundary the body's delimiter lines name (see delimiter_boundary)
    file_bytes: bytes = None   # mail on disk: the message file as it stands
    transport_headers: str = None   # data files: the header the message arrived with, as pffexport shows it


def unix(when):
    return None if when is None else int(when.timestamp())


def header_date(text):
    """A date of a header field, None when the reader finds none."""
    try:
        when = email.utils.parsedate_to_datetime(text.strip())
    except (TypeError, ValueError, IndexError):
        return None
    if when is None:
        return None
    if when.tzinfo is None:   # "-0000": the time is UTC
        when = when.replace(tzinfo=datetime.timezone.utc)
    return unix(when)


def raw_header(message, name):
    """The field's text as the file has it (unfolded), None when absent."""
    for key, value in message.raw_items():
        if key.lower() == name.lower():
            return re.sub(r'\r?\n[ \t]', ' ', str(value))
    return None


def eml_dates(message):
    """(sent, received) by our rules for mail on disk: received is the date of
    the first Received field (after its last ';'), else Date; sent is Date,
    else the received time."""
    date_text = raw_header(message, 'Date')
    date = header_date(date_text) if date_text is not None else None
    received_text = raw_header(message, 'Received')
    received = None
    if received_text is not None and ';' in received_text:
        received = header_date(received_text.rsplit(';', 1)[1])
    if received is None:
        received = date
    return (date if date is not None else received), received


def legacy_addresses(message, name):
    """The field as Python's older address parser reads it: it takes the
    comment of the obsolete form "addr@host (Full Name)" for the name, as
    mail clients show it, and reads some fields the newer parser refuses."""
    raw = [value for key, value in message.raw_items() if key.lower() == name.lower()]
    if not raw:
        return []
    try:
        texts = [str(email.header.make_header(email.header.decode_header(str(value)))) for value in raw]
        return email.utils.getaddresses(texts)
    except (RecursionError, ValueError, LookupError, UnicodeError):
        return []


def addresses(message, name):
    """(display name, address) of every mailbox of the field, groups flattened.
    A name the newer parser leaves empty comes from the older one when both
    read the same address; a field the newer one cannot read at all, from
    the older one."""
    try:
        value = message[name]
    except Exception:   # a field the reader cannot take apart
        value = None
        return [(n, a) for n, a in legacy_addresses(message, name) if a]
    if value is None:
        return []
    out = []
    for address in getattr(value, 'addresses', ()):
        out.append((address.display_name, address.addr_spec if address.username or address.domain else ''))
    legacy = legacy_addresses(message, name)
    if len(legacy) == len(out):
        out = [(n or (ln if la.lower() == a.lower() else ''), a) for (n, a), (ln, la) in zip(out, legacy)]
    return out


def part_text(part):
    try:
        return part.get_content()
    except (LookupError, UnicodeError, AssertionError):
        payload = part.get_payload(decode=True) or b''
        return payload.decode('utf-8', 'replace')


# A Content-Type field naming a message/ type, up to the type.
MESSAGE_TYPE = re.compile(rb'(?im)^(content-type:[ \t]*(?:\r?\n[ \t]+)?)message/')
HIDDEN_TYPE = re.compile(rb'(?im)^(content-type:[ \t]*(?:\r?\n[ \t]+)?)xessage/')


def opaque_leaves(data):
    """The leaf parts of the message with every message/ part taken as
    opaque bytes: the reader takes the body of a message/delivery-status,
    message/disposition-notification, message/partial and the like apart
    (header blocks, a message) and has no bytes for it; with the type's
    name changed (to the same length) it keeps the body's bytes as the file
    has them. Multiparts are read as before, so these leaves stand in the
    same order as the message's."""
    hidden = MESSAGE_TYPE.sub(rb'\1xessage/', data)
    return list(leaves(email.message_from_bytes(hidden, policy=email.policy.default)))


def delimiter_boundary(message):
    """A multipart message whose boundary parameter is missing or names no
    delimiter of the body: the boundary that the body's first delimiter
    line ("--" and a word, standing again further down) names, '' when it
    has none. The message is then read again with that boundary."""
    if not partless(message):
        return ''
    lines = [line.strip() for line in message.get_payload().splitlines()]
    for at, line in enumerate(lines):
        if line.startswith('--') and re.search(r'[0-9A-Za-z]', line[2:]):
            named = line[2:]
            later = any(other == line or other == line + '--' for other in lines[at + 1:])
            return named if later else ''
    return ''


def with_boundary(data, media_type, boundary):
    """The message's bytes with its Content-Type field naming the boundary."""
    head, separator, body = re.split(rb'(\r?\n\r?\n)', data, maxsplit=1)
    field = re.compile(rb'(?im)^content-type:.*(?:\r?\n[ \t].*)*$')
    head = field.sub(lambda _: b'Content-Type: ' + media_type.encode() + b'; boundary="' +
                     boundary.encode('utf-8', 'surrogateescape') + b'"', head, count=1)
    return head + separator + body


def partless(part):
    """A multipart in which the reader found no parts (its boundary is
    missing or never stands on a line of its own)."""
    return part.get_content_maintype() == 'multipart' and isinstance(part.get_payload(), str)


def leaves(part):
    """The leaf parts in file order; an attached message is one leaf."""
    if part.get_content_maintype() == 'multipart' and part.is_multipart():
        for child in part.iter_parts():
            yield from leaves(child)
    else:
        yield part


def holds(part, wanted):
    """Whether wanted is part or one of its parts, at any depth."""
    if part is wanted:
        return True
    return part.is_multipart() and any(holds(child, wanted) for child in part.iter_parts())


# The types that render a message's text. Any other part of the body's
# alternative (an invitation's text/calendar, a watch's text/watch-html) is
# kept as an attachment, not lost.
RENDERINGS = ('text/plain', 'text/html', 'text/enriched', 'text/richtext')


def body_renderings(part, bodies):
    """The text parts that are other renderings of a body shown: the leaves
    of RENDERINGS of an alternative that holds one of bodies. Mail readers show
    neither as text nor as attachment; another alternative (a footer put
    beside the message) is no rendering of the body."""
    found = set()
    if part.get_content_maintype() == 'multipart' and part.is_multipart():
        beside = part.get_content_subtype() == 'alternative' and any(
            b is not None and holds(part, b) for b in bodies)
        for child in part.iter_parts():
            if beside and child.get_content_type() in RENDERINGS and not child.is_multipart() and \
                    child.get_content_disposition() != 'attachment':
                found.add(id(child))
            found |= body_renderings(child, bodies)
    return found


def read_message(data, origin, store, folder, date_only=False):
    """A SourceMessage from the bytes of a message file; with date_only, its
    sent time is the Date field alone (readpst writes the submit time there)."""
    if data.startswith(b'\xef\xbb\xbf'):
        # A byte order mark before the header (a file saved by an editor) is
        # no part of the first field; the reader would take the whole file
        # as body.
        data = data[3:]
    message = email.message_from_bytes(data, policy=email.policy.default)
    named = delimiter_boundary(message)
    if named:
        data = with_boundary(data, message.get_content_type(), named)
        message = email.message_from_bytes(data, policy=email.policy.default)
    subject_text = message.get('Subject')
    subject = None if subject_text is None else str(subject_text)
    senders = addresses(message, 'From')
    sender_name, sender_address = senders[0] if senders else ('', '')
    recipients = [(n, a, kind) for kind in ('to', 'cc', 'bcc') for n, a in addresses(message, kind)]
    sent, received = eml_dates(message)
    if date_only:
        date_text = raw_header(message, 'Date')
        sent = received = header_date(date_text) if date_text is not None else None
    plain_part = message.get_body(('plain',))
    html_part = message.get_body(('html',))
    plain = part_text(plain_part) if plain_part is not None else None
    html = part_text(html_part) if html_part is not None else None
    if plain_part is None and html_part is None and partless(message) and message.get_payload().strip():
        # A multipart message in which the reader finds no boundary at all
        # has its text, as mail readers show it, and no parts.
        plain_part, plain = message, message.get_payload()
    attachments, images = [], []
    parts = list(leaves(message))
    renderings = body_renderings(message, (plain_part, html_part))
    opaque = None
    for number, part in enumerate(parts):
        if part is plain_part or part is html_part or id(part) in renderings:
            continue
        if partless(part) and not part.get_payload().strip():
            continue   # a multipart without parts holds nothing to attach
        content_id = (part.get('Content-ID') or '').strip().strip('<>').strip()
        if part.get_content_type() == 'message/rfc822':
            inner = part.get_payload()[0] if isinstance(part.get_payload(), list) else None
            if inner is not None and inner.get('Subject') is None:
                # readpst starts an attached message with an mbox ">From "
                # line, which ends its header block before it begins: the
                # reader then has no header and all of it as the body.
                raw = inner.as_bytes().lstrip(b'\r\n')
                first, _, rest = raw.partition(b'\n')
                if first.startswith((b'>From ', b'From ')):
                    inner = email.message_from_bytes(rest, policy=email.policy.default)
            inner_subject = str(inner.get('Subject', '')) if inner is not None else ''
            opaque = opaque or opaque_leaves(data)
            same = len(opaque) == len(parts) and opaque[number].get_content_type() == 'xessage/rfc822'
            # The type names inside it come back as they were.
            raw = HIDDEN_TYPE.sub(rb'\1message/', opaque[number].get_payload(decode=True) or b'') if same else None
            inner_header = ''.join(f'{k}: {v}\n' for k, v in inner.raw_items()) if inner is not None else ''
            attachments.append(Attachment(part.get_filename() or '', None, content_id, 'message/rfc822', inner_subject,
                                          raw, inner_header))
            continue
        if isinstance(part.get_payload(), list):
            opaque = opaque or opaque_leaves(data)
            same = len(opaque) == len(parts) and opaque[number].get_content_subtype() == part.get_content_subtype()
            data_bytes = (opaque[number].get_payload(decode=True) or b'') if same else b''
        else:
            data_bytes = part.get_payload(decode=True) or b''
        attachments.append(Attachment(part.get_filename() or '', data_bytes, content_id, part.get_content_type()))
        if content_id and html is not None and 'cid:' + content_id in html:
            images.append((content_id, data_bytes))
    return SourceMessage(origin, store, tuple(folder), subject, sender_name or '', sender_address or '', recipients,
                         sent, received, received, plain, html, attachments, images,
                         '; '.join(str(d) for d in message.defects if 'Boundary' in type(d).__name__),
                         boundary_from_body=named)


# --- mail on disk ---------------------------------------------------------

def is_mbox_file(path):
    """A file of mbox mail: it begins with a "From " line, or it is empty and
    has a Thunderbird index (.msf) beside it."""
    if path.lower().endswith('.msf') or not os.path.isfile(path):
        return False
    with open(path, 'rb') as f:
        head = f.read(5)
    return head == b'From ' or (not head and os.path.exists(path + '.msf'))


def mbox_unescape(data):
    """The message as it was before it went into an mbox file: one '>' less
    on every line that is one or more '>' and then "From "."""
    return b''.join(line[1:] if re.match(rb'>+From ', line) else line
                    for line in data.splitlines(keepends=True))


def mbox_messages(top, store):
    """Every message of a folder of mbox files (Thunderbird's layout: a file
    per folder, the files of "<name>.sbd" being the subfolders of <name>),
    read with Python's mailbox module. It neither unescapes ">From " lines
    nor, in a CR LF file, leaves out the blank line that ends each message:
    both are done here."""
    messages = []
    for folder, dirs, files in os.walk(top):
        dirs.sort()
        rel = os.path.relpath(folder, top)
        parts = () if rel == '.' else tuple(p[:-4] if p.lower().endswith('.sbd') else p for p in rel.split(os.sep))
        for name in sorted(files):
            path = os.path.join(folder, name)
            if not is_mbox_file(path):
                continue
            box = mailbox.mbox(path, create=False)
            try:
                for number, key in enumerate(sorted(box.keys())):
                    data = box.get_bytes(key)
                    if data.endswith(b'\r\n\r\n'):
                        data = data[:-2]
                    data = mbox_unescape(data)
                    origin = f'{os.path.relpath(path, os.path.dirname(top))} #{number}'
                    message = read_message(data, origin, store, parts + (name,))
                    message.file_bytes = data
                    messages.append(message)
            finally:
                box.close()
    return messages


def disk_messages(top, store, profile_layout):
    """Every message of a folder of mail: .eml files, and the files of the
    Maildir cur/ and new/ subfolders. With profile_layout, every subfolder of
    top is a store of its own (top is a profile), a folder of mbox files too."""
    messages = []
    if profile_layout:
        for name in sorted(os.listdir(top)):
            path = os.path.join(top, name)
            if not os.path.isdir(path):
                continue
            if any(is_mbox_file(os.path.join(path, f)) for f in os.listdir(path)):
                messages += mbox_messages(path, name)
            else:
                messages += disk_messages(path, name, False)
        return messages
    for folder, dirs, files in os.walk(top):
        dirs.sort()
        rel = os.path.relpath(folder, top)
        parts = () if rel == '.' else tuple(rel.split(os.sep))
        if parts and parts[-1] == 'tmp' and len(parts) >= 1 and os.path.isdir(os.path.join(folder, '..', 'cur')):
            continue
        if parts and parts[-1] in ('cur', 'new'):
            owner = parts[:-1]
            chosen = sorted(files)
        else:
            owner = parts
            chosen = sorted(f for f in files if f.lower().endswith('.eml'))
        for name in chosen:
            path = os.path.join(folder, name)
            with open(path, 'rb') as f:
                data = f.read()
            message = read_message(data, os.path.relpath(path, os.path.dirname(top)), store, owner)
            message.file_bytes = data
            messages.append(message)
    return messages


# --- Outlook data files ---------------------------------------------------

PFF_TIME = re.compile(r'^(Client submit time|Delivery time|Creation time):\s+(\w{3} \d{1,2}, \d{4} \d{2}:\d{2}:\d{2})')
PFF_FIELD = re.compile(r'^(Subject|Sender name|Sender email address|Sent representing name|'
                       r'Sent representing email address):\s*(.*)$')
PFF_RECIPIENT = re.compile(r'^(Display name|Email address|Recipient type):\s*(.*)$')
PFF_KINDS = {'To': 'to', 'CC': 'cc', 'Cc': 'cc', 'BCC': 'bcc', 'Bcc': 'bcc'}
PR_SMTP_ADDRESS, PR_SENDER_SMTP_ADDRESS, PR_REPORT_TEXT = 0x39FE, 0x5D01, 0x1001


def pff_item_values(path):
    """The property sets of pffexport's ItemValues.txt (-d): one dict per set
    (the item, or each recipient), tag -> value; strings as text, every
    other value as its bytes."""
    sets = collections.defaultdict(dict)
    if not os.path.exists(path):
        return []
    number = tag = kind = None
    data = bytearray()

    def keep():
        if tag is None:
            return
        value = bytes(data)
        if kind == 0x1F:
            value = value.decode('utf-16-le', 'replace').rstrip('\0')
        elif kind == 0x1E:
            value = value.decode('cp1252', 'replace').rstrip('\0')
        sets[number][tag] = value

    with open(path, encoding='utf-8', errors='replace') as fh:
        for line in fh:
            field, _, value = line.partition(':')
            if field == 'Set':
                keep()
                number, tag, kind, data = int(value), None, None, bytearray()
            elif field in ('Entry type', 'Maps to entry type') and tag is None:
                tag = int(value.split()[0], 16)
            elif field == 'Value type':
                kind = int(value.split()[0], 16)
            elif re.match(r'^0x[0-9a-f]{8}$', field):
                data += bytes.fromhex(value[:50].replace(' ', '').strip()[:32]) if value.strip() else b''
        keep()
    return [sets[n] for n in sorted(sets)]


def smtp_address(address, smtp):
    """An Exchange (X.500) address stands for the Internet address the item
    keeps beside it (PR_SMTP_ADDRESS, PR_SENDER_SMTP_ADDRESS), when it
    keeps one."""
    if address.startswith('/') and isinstance(smtp, str) and '@' in smtp:
        return smtp
    return address


def pff_items(data_file, work):
    """pffexport's mail items: (folder names from pffexport's top, subject)
    -> list of items: times in UTC seconds ('sent', 'received', 'created'),
    sender, recipients, plain body and transport headers as pffexport shows
    them."""
    base = os.path.join(work, 'pff')
    top = base + '.export'
    if not os.path.isdir(top):   # a kept folder of an earlier run has it already
        subprocess.run(['pffexport', '-d', '-f', 'all', '-m', 'items', '-t', base, data_file],
                       capture_output=True, timeout=600)
    out = collections.defaultdict(list)
    for folder, _, files in os.walk(top):
        parts = tuple(os.path.relpath(folder, top).split(os.sep))
        if 'OutlookHeaders.txt' not in files or not re.match(r'^[A-Za-z]+\d{5}$', parts[-1]) or 'Attachments' in parts:
            continue   # not a mail item, or a message attached to another one
        item = {'sent': None, 'received': None, 'created': None, 'Subject': '', 'Sender name': '',
                'Sender email address': '', 'Sent representing name': '', 'Sent representing email address': '',
                'recipients': [], 'plain': None, 'report text': None, 'headers': None}
        names = {'Client submit time': 'sent', 'Delivery time': 'received', 'Creation time': 'created'}
        with open(os.path.join(folder, 'OutlookHeaders.txt'), encoding='utf-8', errors='replace') as fh:
            for line in fh:
                line = line.rstrip('\n')
                match = PFF_TIME.match(line)
                if match:
                    when = datetime.datetime.strptime(match.group(2), '%b %d, %Y %H:%M:%S')
                    item[names[match.group(1)]] = unix(when.replace(tzinfo=datetime.timezone.utc))
                    continue
                match = PFF_FIELD.match(line)
                if match and not item[match.group(1)]:
                    item[match.group(1)] = match.group(2)
        if 'Recipients.txt' in files:
            recipient = {}
            with open(os.path.join(folder, 'Recipients.txt'), encoding='utf-8', errors='replace') as fh:
                for line in list(fh) + ['']:
                    match = PFF_RECIPIENT.match(line.rstrip('\n'))
                    if match:
                        recipient[match.group(1)] = match.group(2).strip()
                    elif not line.strip() and recipient:
                        item['recipients'].append((recipient.get('Display name', ''), recipient.get('Email address', ''),
                                                   PFF_KINDS.get(recipient.get('Recipient type', ''), '?')))
                        recipient = {}
        # An item without sender properties (never sent) is from the one
        # it is sent for, as Outlook shows it.
        if not item['Sender name'] and not item['Sender email address']:
            item['Sender name'] = item['Sent representing name']
            item['Sender email address'] = item['Sent representing email address']
        del item['Sent representing name'], item['Sent representing email address']
        # Exchange mail: the sender's and recipients' addresses are X.500
        # ones; the Internet address is a property of its own.
        values = pff_item_values(os.path.join(folder, 'ItemValues.txt'))
        if values:
            item['Sender email address'] = smtp_address(item['Sender email address'],
                                                        values[0].get(PR_SENDER_SMTP_ADDRESS))
        values = pff_item_values(os.path.join(folder, 'RecipientsItemValues.txt'))
        if len(values) == len(item['recipients']):
            item['recipients'] = [(n, smtp_address(a, v.get(PR_SMTP_ADDRESS)), k)
                                  for (n, a, k), v in zip(item['recipients'], values)]
        reports = [v[PR_REPORT_TEXT] for v in values if isinstance(v.get(PR_REPORT_TEXT), str)]
        if reports:
            item['report text'] = ' '.join(reports[0].split())
        if 'Message.txt' in files:
            with open(os.path.join(folder, 'Message.txt'), encoding='utf-8', errors='replace') as fh:
                item['plain'] = ' '.join(fh.read().split())
        if 'InternetHeaders.txt' in files:
            with open(os.path.join(folder, 'InternetHeaders.txt'), encoding='utf-8', errors='replace', newline='') as fh:
                item['headers'] = fh.read()
        out[(parts[:-1], ' '.join(item['Subject'].split()))].append(item)
    return out


def add_pff_items(messages, items):
    """Gives each of readpst's messages what pffexport shows of the same
    item: the times (readpst writes only the submit time, as Date), the
    sender and the recipients (readpst's To and Cc are the display names
    alone, and its From has MAILER-DAEMON where the sender has no Internet
    address). The item is the one of the same folder and subject whose
    submit time is readpst's Date (and, among several, whose text is the
    same). pffexport's tree starts above the folder readpst starts at: that
    folder is the one below which most of readpst's messages are found. A
    message that pffexport shows more than one way, or not at all, keeps
    these unknown (None)."""
    def subject(message):
        return ' '.join((message.subject or '').split())

    roots = collections.Counter()
    for message in messages:
        for folder, title in items:
            if title == subject(message) and folder[len(folder) - len(message.folder):] == message.folder:
                roots[folder[:len(folder) - len(message.folder)]] += 1
    root = roots.most_common(1)[0][0] if roots else ()
    for message in messages:
        found = [i for i in items.get((root + message.folder, subject(message)), [])
                 if i['sent'] == message.sent or (i['sent'] is None and i['received'] == message.sent)]
        if len(found) > 1 and message.plain is not None:
            found = [i for i in found if i['plain'] == ' '.join(message.plain.split())] or found
        # A delivery report without a plain body: readpst writes the
        # recipient's report text (PR_REPORT_TEXT) as one; the item's body
        # is its HTML alone.
        alike = items.get((root + message.folder, subject(message)), [])
        if message.plain is not None and any(i['plain'] is None and i['report text'] == ' '.join(message.plain.split())
                                             for i in alike):
            message.plain = None
        shown = {repr(sorted((k, v) for k, v in i.items() if k not in ('plain', 'report text', 'headers'))) for i in found}
        if len(shown) != 1:
            message.known = False
            continue
        item = found[0]
        # Without a submit time the message was never sent: its sent time
        # is the delivery time, as for mail on disk without Date.
        message.sent = item['sent'] if item['sent'] is not None else item['received']
        message.received, message.created = item['received'], item['created']
        message.sender_name, message.sender_address = item['Sender name'], item['Sender email address']
        message.recipients = item['recipients']
        message.transport_headers = item['headers']


def data_file_messages(data_file, name, work):
    """The messages readpst writes for a data file, with pffexport's times.

    Returns (store name, messages); store name None when readpst writes
    nothing. The store is readpst's top folder; a message's folder is the
    folder readpst writes it into below it."""
    base = os.path.join(work, 'readpst')
    if not os.path.isdir(base):   # a kept folder of an earlier run has it already
        os.makedirs(base + '.partial')
        # -j 0: readpst's parallel jobs now and then give two items one number.
        subprocess.run(['readpst', '-j', '0', '-D', '-r', '-e', '-8', '-o', base + '.partial', data_file],
                       capture_output=True, timeout=600)
        os.rename(base + '.partial', base)
    tops = os.listdir(base)
    if len(tops) != 1:
        return None, []
    store = tops[0]
    items = pff_items(data_file, work)
    messages = []
    root = os.path.join(base, store)
    for folder, dirs, files in os.walk(root):
        dirs.sort()
        rel = os.path.relpath(folder, root)
        parts = () if rel == '.' else tuple(rel.split(os.sep))
        for leaf in sorted(files, key=lambda f: (len(f), f)):
            if not leaf.endswith('.eml'):
                continue   # contacts, appointments: not mail
            with open(os.path.join(folder, leaf), 'rb') as f:
                message = read_message(f.read(), f'{name}: {"/".join(parts + (leaf,))}', store, parts, True)
            messages.append(message)
    add_pff_items(messages, items)
    return store, messages

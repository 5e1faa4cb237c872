"""Reading back what the exporter wrote, with readers that are not ours:
Python's html.parser for HTML pages and HTML bodies, olefile for .msg files.
"""
import base64
import binascii
import datetime
import re
import struct
from html.parser import HTMLParser

import olefile


def norm(text):
    """Every run of white space (line ends, tabs, no-break spaces) as one blank."""
    return ' '.join((text or '').split())


# Elements that start a new line when shown: their text never runs into
# the neighbour's.
BLOCKS = {'address', 'article', 'aside', 'blockquote', 'br', 'dd', 'div', 'dl', 'dt', 'fieldset', 'figcaption',
          'figure', 'footer', 'form', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'header', 'hr', 'li', 'main', 'nav', 'ol',
          'p', 'pre', 'section', 'table', 'tbody', 'td', 'tfoot', 'th', 'thead', 'tr', 'ul', 'body', 'html'}
HIDDEN = {'script', 'style', 'head', 'title', 'template'}


class PageReader(HTMLParser):
    """The visible text of a page, its start tags in order, and where they stand."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.text = []
        self.hidden = 0
        self.tags = []          # (tag, attrs, inside <body>, text before it so far)
        self.in_body = False
        self.before_html = []   # what stands before the first <html>: ('data', text) / ('tag', name)
        self.seen_html = False
        self.data_uris = []

    def handle_starttag(self, tag, attrs):
        # The page's content security policy is its very first element, even
        # before the message's own <html> (the browser opens the head for it).
        policy = tag == 'meta' and any(k == 'http-equiv' and (v or '').lower() == 'content-security-policy'
                                       for k, v in attrs)
        if not self.seen_html and tag != 'html' and not (policy and not self.before_html):
            self.before_html.append(('tag', tag))
        if tag == 'html':
            self.seen_html = True
        if tag == 'body':
            self.in_body = True
        self.tags.append((tag, dict(attrs), self.in_body))
        for _, value in attrs:
            if value and value.strip().lower().startswith('data:'):
                self.data_uris.append(value.strip())
        if tag in HIDDEN:
            self.hidden += 1
        elif tag in BLOCKS:
            self.text.append(' ')

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)
        if tag in HIDDEN:
            self.hidden -= 1

    def handle_endtag(self, tag):
        if tag in HIDDEN:
            self.hidden = max(0, self.hidden - 1)
        elif tag in BLOCKS:
            self.text.append(' ')
        if tag == 'body':
            self.in_body = False

    def handle_data(self, data):
        if not self.seen_html and data.strip():
            self.before_html.append(('data', data.strip()[:40]))
        if not self.hidden:
            self.text.append(data)

    def handle_decl(self, decl):
        pass   # <!DOCTYPE html> may stand before <html>

    def unknown_decl(self, data):
        pass


def read_page(html):
    reader = PageReader()
    reader.feed(html)
    reader.close()
    return reader


def visible_text(html):
    return norm(''.join(read_page(html).text))


def data_uri_bytes(html, reader):
    """The bytes of every base64 data: address of the page (attributes and
    style sheets)."""
    found = []
    uris = list(reader.data_uris) + re.findall(r'url\(\s*["\']?(data:[^"\')]+)', html, re.I)
    for uri in uris:
        head, _, payload = uri.partition(',')
        if ';base64' not in head.lower():
            continue
        try:
            found.append(base64.b64decode(re.sub(r'\s+', '', payload), validate=True))
        except (binascii.Error, ValueError):
            found.append(None)
    return found


def page_structure(html, reader):
    """What makes the page not one well-formed document: more than one html,
    head or body start tag, anything but white space, the doctype, comments
    and the page's policy element before <html>, a header block outside
    <body>."""
    problems = []
    for tag in ('html', 'head', 'body'):
        count = sum(1 for t in reader.tags if t[0] == tag)
        if count != 1:
            problems.append(f'{count} <{tag}> start tags')
    if reader.before_html:
        problems.append(f'before <html>: {reader.before_html[:3]}')
    # The first table or <pre> of the page is the header block we put first.
    first = next((t for t in reader.tags if t[0] in ('table', 'pre')), None)
    if first is not None and not first[2]:
        problems.append(f'the header block (<{first[0]}>) stands outside <body>')
    return problems


def header_rows(html):
    """The simple header table's rows: label (without ':') -> text."""
    rows = {}
    for row in re.findall(r'<tr\b.*?</tr>', html, re.I | re.S):
        cells = [norm(visible_text(c)) for c in re.findall(r'<t[dh]\b[^>]*>(.*?)</t[dh]>', row, re.I | re.S)]
        if len(cells) >= 2 and cells[0].endswith(':') and cells[0][:-1] not in rows:
            rows[cells[0][:-1]] = cells[1]
    return rows


def text_header_rows(text):
    """The rows "   Date: ..." of a text file's header block, up to the first empty line."""
    rows = {}
    for line in text.splitlines():
        if not line.strip():
            break
        label, sep, value = line.partition(':')
        if sep and label.strip() and ' ' not in label.strip() and label.strip() not in rows:
            rows[label.strip()] = value.strip()
    return rows


# --- .msg files -------------------------------------------------------------

PT_UNICODE, PT_STRING8, PT_BINARY, PT_SYSTIME, PT_OBJECT = 0x001F, 0x001E, 0x0102, 0x0040, 0x000D


def filetime(value):
    if not value:
        return None
    return int((datetime.datetime(1601, 1, 1, tzinfo=datetime.timezone.utc) +
                datetime.timedelta(microseconds=value // 10)).timestamp())


class MsgFile:
    """The properties of a .msg file, its recipients and its attachments,
    read with olefile."""

    def __init__(self, path):
        self.ole = olefile.OleFileIO(path)

    def close(self):
        self.ole.close()

    def prop(self, storage, tag):
        """A string, binary or time property of a storage ('' is the message)."""
        prefix = storage + '/' if storage else ''
        for kind in (PT_UNICODE, PT_STRING8, PT_BINARY):
            stream = f'{prefix}__substg1.0_{tag:04X}{kind:04X}'
            if self.ole.exists(stream):
                data = self.ole.openstream(stream).read()
                if kind == PT_UNICODE:
                    return data.decode('utf-16-le', 'replace').rstrip('\0')
                if kind == PT_STRING8:
                    return data.decode('cp1252', 'replace').rstrip('\0')
                return data
        fixed = self.fixed(storage)
        if (tag << 16 | PT_SYSTIME) in fixed:
            return filetime(fixed[tag << 16 | PT_SYSTIME])
        if (tag << 16 | 0x0003) in fixed:
            return fixed[tag << 16 | 0x0003] & 0xFFFFFFFF
        return None

    def fixed(self, storage):
        """The fixed-size values of a storage's property stream: tag -> 8 bytes as an integer."""
        prefix = storage + '/' if storage else ''
        stream = prefix + '__properties_version1.0'
        if not self.ole.exists(stream):
            return {}
        data = self.ole.openstream(stream).read()
        header = 32 if not storage else (24 if storage.startswith('__substg1.0_3701000D') else 8)
        out = {}
        for at in range(header, len(data) - 15, 16):
            tag, _, value = struct.unpack_from('<IIQ', data, at)
            out[tag] = value
        return out

    def children(self, prefix):
        names = {entry[0] for entry in self.ole.listdir(streams=True, storages=True) if entry[0].startswith(prefix)}
        return sorted(names)

    def recipients(self):
        out = []
        for storage in self.children('__recip_version1.0_'):
            kind = {1: 'to', 2: 'cc', 3: 'bcc'}.get(self.prop(storage, 0x0C15), '?')
            addresses = {(self.prop(storage, tag) or '').lower() for tag in (0x39FE, 0x3003)} - {''}
            address = self.prop(storage, 0x39FE) or self.prop(storage, 0x3003) or ''
            out.append((self.prop(storage, 0x3001) or '', address, kind, addresses or {''}))
        return out

    def attachments(self):
        out = []
        for storage in self.children('__attach_version1.0_'):
            name = self.prop(storage, 0x3707) or self.prop(storage, 0x3704) or self.prop(storage, 0x3001) or ''
            embedded = storage + '/__substg1.0_3701000D'
            inner_subject = None
            data = None
            if self.ole.exists(embedded) or self.ole.exists(embedded + '/__properties_version1.0'):
                for kind, encoding in ((PT_UNICODE, 'utf-16-le'), (PT_STRING8, 'cp1252')):
                    stream = f'{embedded}/__substg1.0_0037{kind:04X}'
                    if self.ole.exists(stream):
                        inner_subject = self.ole.openstream(stream).read().decode(encoding, 'replace').rstrip('\0')
                        break
                inner_subject = inner_subject or ''
            else:
                data = self.prop(storage, 0x3701)
                if isinstance(data, str):
                    data = data.encode('utf-8')
            out.append({'name': name, 'data': data, 'content_id': (self.prop(storage, 0x3712) or '').strip('<>'),
                        'inner_subject': inner_subject})
        return out

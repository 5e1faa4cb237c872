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


# --- PDF files ---------------------------------------------------------------------

# Direction controls that pdftotext puts around right-to-left text (they are
# its own: the file holds the characters, not these marks).
BIDI_CONTROLS = re.compile('[\u200e\u200f\u202a-\u202e\u2066-\u2069]')
# The footer of every page.
PAGE_FOOTER = re.compile(r'^\s*Page \d+ of \d+\s*$', re.M)
# Characters of scripts that put no spaces between words: where a line of
# them wraps, the reader finds a line end that the text does not have.
UNSPACED = '\u0e00-\u0e7f\u0e80-\u0eff\u1000-\u109f\u1780-\u17ff\u2e80-\u2fff\u3000-\u9fff\uac00-\ud7af' \
           '\uf900-\ufaff\uff00-\uffef'
UNSPACED_GAP = re.compile(f'(?<=[{UNSPACED}]) | (?=[{UNSPACED}])')
# A line of mutool's that says how it was built, not what the file holds:
# Debian's mupdf has no colour management, and says so for every output
# intent's profile.
HYPHENS = re.compile(r'-+\s*')
MUTOOL_BUILD_NOTES = {'warning: ICC support is not available'}
PDF_ACTIONS = {'/JavaScript', '/JS', '/AA', '/Launch'}
LINK_SCHEMES = ('http:', 'https:', 'mailto:')
PDF_TIMEOUT = 120


def pdf_norm(text):
    """Text of a PDF or of a message compared as pdftotext gives it: its
    direction marks dropped, white space as one blank and none where a
    script without spaces wraps, and no hyphens: pdftotext joins a line
    that ends in one to the next and drops it, taking it for a word split
    at the line's end ("-----Original Message-----" and "From:" on the next
    line become "-----Original Message----From:")."""
    return UNSPACED_GAP.sub('', norm(HYPHENS.sub('', BIDI_CONTROLS.sub('', text or ''))))


def run_reader(args):
    import subprocess
    try:
        done = subprocess.run(args, capture_output=True, timeout=PDF_TIMEOUT)
    except subprocess.TimeoutExpired:
        return None, b'', f'{args[0]} did not end within {PDF_TIMEOUT} s'.encode()
    return done.returncode, done.stdout, done.stderr


def pdf_date(text):
    """A PDF date ("D:20080305140700+01'00'") as UTC seconds; None when it
    is none."""
    match = re.match(r"^D:(\d{4})(\d{2})(\d{2})(\d{2})(\d{2})(\d{2})(Z|([+-])(\d{2})'?(\d{2})'?)?$", '' if text is None else str(text))
    if not match:
        return None
    when = datetime.datetime(*(int(match.group(i)) for i in range(1, 7)), tzinfo=datetime.timezone.utc)
    if match.group(8):
        offset = datetime.timedelta(hours=int(match.group(9)), minutes=int(match.group(10)))
        when -= offset if match.group(8) == '+' else -offset
    return int(when.timestamp())


class PdfFile:
    """A PDF file as the independent readers see it. problems: (kind, text)
    of what a reader refuses or finds wrong; text: pdftotext's text; info:
    pdfinfo's fields; files: [(name, bytes, relationship)] of the embedded
    files, bytes as pdfdetach saves them, relationship as pikepdf reads it;
    fonts: pdffonts' rows."""

    def __init__(self, path, work):
        self.path = path
        self.problems = []
        self.text = ''
        self.info = {}
        self.files = []
        self.fonts = []
        self.created = None
        code, out, err = run_reader(['qpdf', '--check', path])
        if code != 0:
            self.problems.append(('qpdf', f'exit {code}: {(out + err).decode("utf-8", "replace").strip()[-400:]}'))
        code, out, err = run_reader(['pdfinfo', '-enc', 'UTF-8', path])
        if code != 0 or err.strip():
            self.problems.append(('pdfinfo', f'exit {code}: {err.decode("utf-8", "replace").strip()[:400]}'))
        for line in out.decode('utf-8', 'replace').splitlines():
            name, _, value = line.partition(':')
            self.info[name.strip()] = value.strip()
        code, out, err = run_reader(['mutool', 'draw', '-q', '-r', '36', '-F', 'pgm', '-o', '/dev/null', path])
        said = [line for line in err.decode('utf-8', 'replace').splitlines()
                if line.strip() and line.strip() not in MUTOOL_BUILD_NOTES]
        if code != 0 or said:
            self.problems.append(('mutool', f'exit {code}: {" | ".join(said)[:400]}'))
        code, out, err = run_reader(['pdffonts', path])
        lines = out.decode('utf-8', 'replace').splitlines()[2:]
        if code != 0:
            self.problems.append(('pdffonts', f'exit {code}: {err.decode("utf-8", "replace").strip()[:400]}'))
        for line in lines:
            fields = line.split()
            if len(fields) < 7:
                continue
            self.fonts.append(fields)
            if fields[-5] != 'yes' or fields[-3] != 'yes':
                self.problems.append(('pdffonts', f'{fields[0]}: embedded {fields[-5]}, ToUnicode {fields[-3]}'))
        code, out, err = run_reader(['pdftotext', '-enc', 'UTF-8', path, '-'])
        if code != 0:
            self.problems.append(('pdftotext', f'exit {code}: {err.decode("utf-8", "replace").strip()[:400]}'))
        self.text = out.decode('utf-8', 'replace')
        # Its raw reading: the text in the order the pages draw it. The
        # default reading sorts text into columns where the lines of a long
        # log line up; the raw one keeps the lines, but shows right-to-left
        # text in the page's order.
        code, out, err = run_reader(['pdftotext', '-raw', '-enc', 'UTF-8', path, '-'])
        self.raw_text = out.decode('utf-8', 'replace')
        self.read_embedded(work)
        self.check_with_pikepdf()

    def body_text(self, raw=False):
        """The pages' text without the page footers, normalised (pdf_norm)."""
        return pdf_norm(PAGE_FOOTER.sub('', self.raw_text if raw else self.text))

    def lines(self):
        return {norm(BIDI_CONTROLS.sub('', line)) for line in self.text.splitlines()}

    def read_embedded(self, work):
        import os
        code, out, err = run_reader(['pdfdetach', '-enc', 'UTF-8', '-list', self.path])
        if code != 0:
            self.problems.append(('pdfdetach', f'exit {code}: {err.decode("utf-8", "replace").strip()[:400]}'))
            return
        names = []
        for line in out.decode('utf-8', 'replace').splitlines()[1:]:
            number, _, name = line.partition(': ')
            if number.strip().isdigit():
                names.append(name)
        os.makedirs(work, exist_ok=True)
        seen = set()
        for number, name in enumerate(names, 1):
            target = os.path.join(work, str(number))
            code, out, err = run_reader(['pdfdetach', '-save', str(number), '-o', target, self.path])
            if code != 0 or not os.path.exists(target):
                self.problems.append(('pdfdetach', f'{name!r} cannot be saved: {err.decode("utf-8", "replace").strip()}'))
                continue
            with open(target, 'rb') as f:
                data = f.read()
            # poppler lists a file once for the document and once more for
            # each mark on a page that opens it.
            if (name, data) not in seen:
                seen.add((name, data))
                self.files.append([name, data, None])

    def check_with_pikepdf(self):
        import pikepdf
        try:
            pdf = pikepdf.open(self.path)
        except Exception as error:
            self.problems.append(('pikepdf', f'cannot open: {error}'))
            return
        with pdf:
            meta = pdf.open_metadata()
            if meta.get('pdfaid:part') != '3' or meta.get('pdfaid:conformance') != 'B':
                self.problems.append(('pdfa', f'XMP pdfaid part {meta.get("pdfaid:part")!r}, '
                                              f'conformance {meta.get("pdfaid:conformance")!r}'))
            intents = [i for i in pdf.Root.get('/OutputIntents', []) if i.get('/S') == '/GTS_PDFA1']
            profiles = [i.get('/DestOutputProfile') for i in intents]
            if not any(isinstance(p, pikepdf.Stream) and p.get('/N') == 3 and
                       p.read_bytes()[16:20] == b'RGB ' for p in profiles):
                self.problems.append(('pdfa', f'no PDF/A output intent with an RGB ICC profile ({len(intents)} intents)'))
            self.created = pdf_date(pdf.docinfo.get('/CreationDate')) if '/CreationDate' in pdf.docinfo else None
            by_bytes = {}
            for name, spec in pdf.attachments.items():
                relationship = spec.obj.get('/AFRelationship')
                by_bytes.setdefault(spec.get_file().read_bytes(), []).append(
                    (spec.filename, str(relationship) if relationship is not None else None))
                if relationship is None:
                    self.problems.append(('pdfa', f'the embedded file {name!r} has no AFRelationship'))
            associated = {spec.objgen for spec in pdf.Root.get('/AF', []) if isinstance(spec, pikepdf.Dictionary)}
            for name, spec in pdf.attachments.items():
                if spec.obj.objgen not in associated:
                    self.problems.append(('pdfa', f'the embedded file {name!r} is not in the document\'s /AF'))
            # pdfdetach's file and pikepdf's of the same bytes: pdfdetach
            # shows a character past U+FFFF in a name as broken halves, so
            # the name is pikepdf's where they differ in such characters.
            count = sum(len(v) for v in by_bytes.values())
            for entry in self.files:
                found = by_bytes.get(entry[1])
                if not found:
                    self.problems.append(('pdfdetach', f'{entry[0]!r}: pikepdf has no file of its {len(entry[1])} bytes'))
                    continue
                name, relationship = found.pop(0)
                if re.sub('[\U00010000-\U0010ffff]', '*', name) != re.sub('\ufffd+', '*', entry[0]):
                    self.problems.append(('pdfdetach', f'pdfdetach names the file {entry[0]!r}, pikepdf {name!r}'))
                entry[0], entry[2] = name, relationship
            if len(self.files) != count:
                self.problems.append(('pdfdetach', f'pdfdetach finds {len(self.files)} files, pikepdf '
                                                   f'{count} in the document\'s list'))
            found = set()
            for obj in pdf.objects:
                self.walk(obj, found, set())
            for key in sorted(found):
                self.problems.append(('pdf actions', f'{key} in the file'))
            for number, page in enumerate(pdf.pages, 1):
                for annot in page.obj.get('/Annots', []):
                    self.check_annotation(number, annot)

    def walk(self, obj, found, seen):
        import pikepdf
        if isinstance(obj, pikepdf.Dictionary) or isinstance(obj, pikepdf.Stream):
            for key in obj.keys():
                if key in PDF_ACTIONS:
                    found.add(key)
                value = obj.get(key)
                if key == '/S' and str(value) in PDF_ACTIONS:
                    found.add(str(value))
                if isinstance(value, (pikepdf.Dictionary, pikepdf.Array)) and not value.is_indirect:
                    self.walk(value, found, seen)
        elif isinstance(obj, pikepdf.Array):
            for value in obj:
                if isinstance(value, (pikepdf.Dictionary, pikepdf.Array)) and not value.is_indirect:
                    self.walk(value, found, seen)

    def check_annotation(self, number, annot):
        subtype = annot.get('/Subtype')
        if subtype == '/Link':
            action = annot.get('/A')
            if action is None:
                if '/Dest' not in annot:
                    self.problems.append(('pdf links', f'page {number}: a link without a target'))
                return
            kind = str(action.get('/S'))
            if kind == '/URI':
                uri = bytes(action.get('/URI')).decode('latin-1')
                if not uri.lower().startswith(LINK_SCHEMES):
                    self.problems.append(('pdf links', f'page {number}: a link to {uri[:80]!r}'))
            elif kind != '/GoToE':
                self.problems.append(('pdf links', f'page {number}: a link action {kind}'))
        elif subtype == '/FileAttachment':
            spec = annot.get('/FS')
            if spec is None or '/EF' not in spec:
                self.problems.append(('pdf links', f'page {number}: a file attachment mark without its file'))

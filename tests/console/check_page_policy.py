#!/usr/bin/env python3
"""Exported pages run nothing and load nothing when they are opened later.

quillmark-export saves a folder of hostile messages as HTML pages (with and
without the header block); each page is opened in headless Chromium while a
web server on 127.0.0.1 records every request. A message's script must not
run (each one marks the document if it does) and the server must see no
request, while the page still shows what it shows today: its inline image
(a data: address) is drawn, its inline style applies, and its link to the
attachment file beside it names a file that is there.

A control page, each message's own HTML without our policy, is opened the
same way first: its script must run and the server must see its requests,
or the check could not tell a safe page from an unsafe one.

Usage: check_page_policy.py WINE_RUN EXPORTER
"""
import base64
import http.server
import json
import os
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request
import struct
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_export_msg import run_exporter, windows_path  # noqa: E402
from headless_chromium import Chromium  # noqa: E402


def png_1x1():
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 1, 1, 8, 2, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(b'\x00\xff\x00\x00')) + chunk(b'IEND', b''))


# Every way of running a script or loading from the server that a message
# may try (a refresh too: no policy stops it); {url} is the server's address. Each script sets data-ran on the
# root element; a load the policy lets through shows on the server.
HOSTILE = '''
<meta http-equiv="refresh" content="0;url={url}/refresh">
<link rel="stylesheet" href="{url}/sheet.css">
<link rel="prefetch" href="{url}/prefetch">
<style>@import url("{url}/import.css"); .styled {{ color: rgb(1, 2, 3); }}</style>
<script>document.documentElement.setAttribute('data-ran', 'script');</script>
<script src="{url}/script.js"></script>
'''
BODY = '''
<p class="styled" style="background: url('{url}/background.png')">Quarterly figures</p>
<img src="{url}/image.png" onerror="document.documentElement.setAttribute('data-ran', 'onerror')">
<img id="inline" src="cid:chart@x">
<iframe src="{url}/frame.html"></iframe>
<object data="{url}/object.swf"></object>
<video poster="{url}/poster.png"></video>
<svg><image href="{url}/svg.png"/></svg>
<form action="{url}/form" id="f"><input name="q" value="1"></form>
'''
SHAPES = [
    ('whole document', '<!DOCTYPE html><html><head><title>t</title>' + HOSTILE + '</head><body onload="'
     "document.documentElement.setAttribute('data-ran', 'onload')\">" + BODY + '</body></html>'),
    ('head without body', '<html><head>' + HOSTILE + '</head>' + BODY + '</html>'),
    ('fragment', HOSTILE + BODY),
    ('a script before the head', '<html><script>document.documentElement.setAttribute(\'data-ran\', \'early\');'
     '</script><head>' + HOSTILE + '</head><body>' + BODY + '</body></html>'),
    ('a comment a browser ends early', '<!-- a --!><script>document.documentElement.setAttribute(\'data-ran\', '
     '\'comment\');</script> --><html><head>' + HOSTILE + '</head><body>' + BODY + '</body></html>'),
]


def message(index, what, html, png):
    boundary = 'b-related'
    return (f'From: Mallory <m@example.com>\r\nTo: Ann <ann@example.com>\r\n'
            f'Subject: Hostile {index} {what}\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\n'
            f'MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary="{boundary}"\r\n\r\n'
            f'--{boundary}\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n'
            f'{base64.encodebytes(html.encode()).decode()}\r\n'
            f'--{boundary}\r\nContent-Type: image/png\r\nContent-ID: <chart@x>\r\n'
            f'Content-Disposition: inline; filename="chart.png"\r\nContent-Transfer-Encoding: base64\r\n\r\n'
            f'{base64.encodebytes(png).decode()}\r\n'
            f'--{boundary}\r\nContent-Type: application/pdf\r\n'
            f'Content-Disposition: attachment; filename="figures.pdf"\r\nContent-Transfer-Encoding: base64\r\n\r\n'
            f'{base64.encodebytes(b"%PDF-1.4 figures").decode()}\r\n--{boundary}--\r\n')


class Recorder(http.server.BaseHTTPRequestHandler):
    requests = []

    def do_GET(self):
        Recorder.requests.append(self.path)
        self.send_response(200)
        self.send_header('Content-Type', 'text/plain')
        self.end_headers()
        self.wfile.write(b'/* served */')

    do_POST = do_GET

    def log_message(self, *_):
        pass


PROBE = '''JSON.stringify({
  ran: document.documentElement.getAttribute('data-ran'),
  inline: (function () { var i = document.getElementById('inline'); return i ? i.naturalWidth : -1; })(),
  styled: (function () { var p = document.querySelector('.styled'); return p ? getComputedStyle(p).color : ''; })(),
  links: Array.prototype.map.call(document.querySelectorAll('.attachments a'), function (a) { return a.href; })
})'''


def probe(chromium, path):
    """What the page at path did in Chromium, a second after it loaded."""
    target = chromium.call('Target.createTarget', {'url': 'about:blank'})['targetId']
    session = chromium.call('Target.attachToTarget', {'targetId': target, 'flatten': True})['sessionId']
    try:
        chromium.call('Page.enable', session=session)
        chromium.call('Page.navigate', {'url': 'file://' + os.path.abspath(path)}, session=session)
        chromium.wait_for('Page.loadEventFired', session)
        time.sleep(1)
        result = chromium.call('Runtime.evaluate', {'expression': PROBE, 'returnByValue': True}, session=session)
        return json.loads(result['result']['value'])
    finally:
        chromium.call('Target.closeTarget', {'targetId': target})


def main():
    wine_run, exporter = sys.argv[1:3]
    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Recorder)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = f'http://127.0.0.1:{server.server_address[1]}'
    # The server answers: a check that sees no request proves something.
    with urllib.request.urlopen(url + '/alive') as reply:
        assert reply.read() == b'/* served */'
    Recorder.requests.clear()

    problems = []
    png = png_1x1()
    with tempfile.TemporaryDirectory(prefix="qm-page-policy-") as work, Chromium() as chromium:
        store = os.path.join(work, 'store', 'Hostile')
        os.makedirs(store)
        for index, (what, html) in enumerate(SHAPES):
            with open(os.path.join(store, f'{index}.eml'), 'w', newline='') as f:
                f.write(message(index, what, html.format(url=url), png))
            # The control: the same HTML as it is, no policy.
            control = os.path.join(work, f'control{index}.html')
            with open(control, 'w') as f:
                f.write(html.format(url=url))
            seen = probe(chromium, control)
            # (A refresh may take the control away before its script ran.)
            if not (seen['ran'] or '/refresh' in Recorder.requests) or not Recorder.requests:
                problems.append(f'control {what}: script {seen["ran"]!r}, {len(Recorder.requests)} requests: '
                                'the check cannot see a page run or load')
            Recorder.requests.clear()

        pages = []
        for header in ('none', 'simple'):
            dest = os.path.join(work, 'out-' + header)
            code, out, err = run_exporter([
                wine_run, exporter, '--store', windows_path(os.path.join(work, 'store')), '--all',
                '--dest', windows_path(dest), '--format', 'html', '--header', header, '--fields', 'Subject',
                '--no-print', '--no-delete', '--no-skip-exported'])
            if code != 0:
                print(f'quillmark-export --header {header} ended with {code}\n--- stdout:\n{out}\n--- stderr:\n{err}')
                return 1
            for folder, _, files in os.walk(dest):
                pages += [(header, os.path.join(folder, name)) for name in files if name.endswith('.html')]
        if len(pages) != 2 * len(SHAPES):
            problems.append(f'{len(pages)} pages exported, not {2 * len(SHAPES)}')

        for header, page in sorted(pages):
            name = f'{header}: {os.path.basename(page)}'
            seen = probe(chromium, page)
            if seen['ran']:
                problems.append(f'{name}: a script ran ({seen["ran"]})')
            if Recorder.requests:
                problems.append(f'{name}: the server was asked for {sorted(set(Recorder.requests))}')
            Recorder.requests.clear()
            if seen['inline'] != 1:
                problems.append(f'{name}: the inline image is not drawn (width {seen["inline"]})')
            if seen['styled'] != 'rgb(1, 2, 3)':
                problems.append(f'{name}: the message\'s own style does not apply ({seen["styled"]!r})')
            files = [urllib.parse.unquote(urllib.parse.urlparse(link).path) for link in seen['links']]
            if len(files) != 1 or not all(os.path.isfile(f) and f.endswith('figures.pdf') for f in files):
                problems.append(f'{name}: the attachment links {seen["links"]} do not name the saved file')
    server.shutdown()
    for problem in problems:
        print('FAIL', problem)
    if not problems:
        print(f'{len(pages)} pages: no script ran, no request reached the server, images, styles and links kept')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())

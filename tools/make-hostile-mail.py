#!/usr/bin/env python3
"""Writes messages a hostile or broken sender can make in a few kilobytes to
a few megabytes, each of which once made the export run for hours or ask for
gigabytes, as .eml files into a folder (a store of mail on disk):

  style-heads.eml     150,000 <style> start tags, one </style>, no <body>
  repeated-image.eml  a 1 MiB image (a real PNG) named 10,000 times by cid:
  name-tokens.eml     fields full of file-name tokens (%FROM_EMAIL% ...)
  nameless-parts.eml  9,000 attachments without names
  ampersands.eml      4 MB of '&' in an HTML body
  meta-tags.eml       a million <meta> elements in an HTML body
  case-names.eml      attachments named Über.pdf and über.pdf

    make-hostile-mail.py FOLDER [--small]

--small writes the same shapes a few kilobytes large (seeds for the fuzz
targets, whose inputs are at most 64 KiB).
"""
import base64
import os
import random
import struct
import sys
import zlib

CRLF = '\r\n'


def header(subject, extra=''):
    return ('From: Ann Example <ann@example.com>\r\nTo: Bob <bob@example.org>\r\n'
            'Subject: ' + subject + '\r\nDate: Tue, 01 Apr 2008 13:05:09 +0000\r\n'
            'Message-ID: <' + subject.replace(' ', '.')[:40] + '@hostile.example>\r\n' + extra + 'MIME-Version: 1.0\r\n')


def lines(text, width=840):
    """Text cut into lines a message may carry (at most 998 octets); the
    width is a multiple of the tags repeated here (7 and 6 octets), so that
    no tag is cut."""
    return CRLF.join(text[i:i + width] for i in range(0, len(text), width))


def html_message(subject, html):
    return (header(subject) + 'Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: 7bit\r\n\r\n'
            + lines(html) + CRLF)


def png(side, seed=1):
    """A PNG of side x side pixels of noise: it compresses to its own size."""
    noise = random.Random(seed)
    rows = b''.join(b'\x00' + bytes(noise.getrandbits(8) for _ in range(side * 3)) for _ in range(side))

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', side, side, 8, 2, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(rows, 1)) + chunk(b'IEND', b''))


def multipart(subject, kind, parts):
    boundary = '=_hostile_' + kind
    body = ''.join('--' + boundary + CRLF + part + CRLF for part in parts) + '--' + boundary + '--' + CRLF
    return header(subject) + 'Content-Type: multipart/' + kind + '; boundary="' + boundary + '"\r\n\r\n' + body


def messages(small):
    n = (lambda big, little: little if small else big)
    yield 'style-heads.eml', html_message('style heads', '<style>' * n(150000, 2048) + 'p{}</style><p>after</p>')

    image = png(n(600, 20))
    # Thirty references to a line: a reference is never cut by a line end.
    tags = ['<img src="cid:big@hostile">'] * n(10000, 300)
    refs = CRLF.join(''.join(tags[i:i + 30]) for i in range(0, len(tags), 30))
    yield 'repeated-image.eml', multipart('repeated image', 'related', [
        'Content-Type: text/html; charset=utf-8\r\n\r\n<html><body><p>images:</p>' + refs + '</body></html>',
        'Content-Type: image/png; name="big.png"\r\nContent-ID: <big@hostile>\r\n'
        'Content-Transfer-Encoding: base64\r\n\r\n' + CRLF.join(base64.encodebytes(image).decode().splitlines()),
    ])

    times = n(100, 20)
    subject = '%FROM_EMAIL%' * times
    tokens = (header(subject).replace('From: Ann Example <ann@example.com>',
                                      'From: "' + '%TO_EMAIL%' * times + '" <' + '%FROM_NAME%' * times + '@example.com>')
              .replace('To: Bob <bob@example.org>', 'To: "' + '%SUBJECT%' * times + '" <' + '%TO_NAME%' * times + '@example.org>'))
    # Folded at blanks only where there are some: the token runs are one word.
    yield 'name-tokens.eml', tokens + 'Content-Type: text/plain\r\n\r\nTokens in every field.\r\n'

    yield 'nameless-parts.eml', multipart('nameless parts', 'mixed', ['Content-Type: text/plain\r\n\r\nmany parts'] + [
        'Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n\r\nAAEC' for _ in range(n(9000, 300))])

    yield 'ampersands.eml', html_message('ampersands', '&' * n(4000000, 30000))

    yield 'meta-tags.eml', html_message('meta tags', '<meta>' * n(1000000, 5000) + '<p>x</p>')

    yield 'case-names.eml', multipart('case names', 'mixed', [
        'Content-Type: text/plain\r\n\r\nTwo names that differ in letter case only.',
        "Content-Type: application/pdf\r\nContent-Disposition: attachment; filename*=utf-8''%C3%9Cber.pdf\r\n\r\nupper",
        "Content-Type: application/pdf\r\nContent-Disposition: attachment; filename*=utf-8''%C3%BCber.pdf\r\n\r\nlower",
    ])


def main(argv):
    if len(argv) < 2 or argv[1].startswith('-'):
        sys.exit(__doc__)
    folder = argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, text in messages('--small' in argv[2:]):
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(text.encode('ascii'))


if __name__ == '__main__':
    main(sys.argv)

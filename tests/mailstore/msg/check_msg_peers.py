#!/usr/bin/env python3
"""Holds what msgdump (the portable reader) reads in every shared .msg file
against what olefile reads from the same streams on its own: subject, sender
address, recipients (type, name, SMTP address), attachments' bytes (SHA-256)
and attached messages, to any depth.

Usage: check_msg_peers.py MSGDUMP SHARED_DIR
Exit 77 (skip) without the shared files or olefile.
"""
import glob
import hashlib
import json
import os
import struct
import subprocess
import sys

try:
    import olefile
except ImportError:
    sys.exit(77)


def text(ole, path, pid):
    """A string property as olefile reads its stream (Unicode or 8-bit)."""
    for kind in ('001F', '001E'):
        name = path + ['__substg1.0_%04X%s' % (pid, kind)]
        if ole.exists('/'.join(name)):
            data = ole.openstream(name).read()
            if kind == '001F':
                return data.decode('utf-16-le', 'replace').rstrip('\0')
            return data.rstrip(b'\0').decode('latin-1')
    return ''


def props(ole, path, header):
    """The fixed-size values of a property stream: id -> (type, 8 bytes)."""
    data = ole.openstream(path + ['__properties_version1.0']).read()
    out = {}
    for at in range(header, len(data) - 15, 16):
        ptype, pid = struct.unpack_from('<HH', data, at)
        out[pid] = (ptype, data[at + 8:at + 16])
    return out


def children(ole, path, prefix):
    names = set()
    for entry in ole.listdir(streams=True, storages=True):
        if entry[:len(path)] == path and len(entry) > len(path) and entry[len(path)].startswith(prefix):
            names.add(entry[len(path)])
    return sorted(names, key=lambda n: (len(n), n))


def message(ole, path, header):
    own = props(ole, path, header)
    recipients = []
    for name in children(ole, path, '__recip_version1.0_#'):
        rp = props(ole, path + [name], 8)
        rtype = struct.unpack_from('<i', rp[0x0C15][1])[0] & 0x0F if 0x0C15 in rp else 0
        address = text(ole, path + [name], 0x39FE) or text(ole, path + [name], 0x3003)
        recipients.append([rtype, text(ole, path + [name], 0x3001), address])
    attachments = []
    for name in children(ole, path, '__attach_version1.0_#'):
        ap = props(ole, path + [name], 8)
        method = struct.unpack_from('<i', ap[0x3705][1])[0] if 0x3705 in ap else 0
        file_name = text(ole, path + [name], 0x3707) or text(ole, path + [name], 0x3704) or text(ole, path + [name], 0x3001)
        inner = path + [name, '__substg1.0_3701000D']
        if method == 5 and ole.exists('/'.join(inner)):
            attachments.append({'message': message(ole, inner, 24)})
        elif ole.exists('/'.join(inner)):
            attachments.append({'name': file_name, 'error': 'OLE'})
        else:
            stream = path + [name, '__substg1.0_37010102']
            data = ole.openstream(stream).read() if ole.exists('/'.join(stream)) else b''
            attachments.append({'name': file_name, 'sha256': hashlib.sha256(data).hexdigest()})
    subject = text(ole, path, 0x0037)
    if len(subject) >= 2 and subject[0] == '\x01':
        subject = subject[2:]
    return {'subject': subject, 'sender': text(ole, path, 0x0C1F), 'recipients': recipients, 'attachments': attachments}


def ours(entry):
    """Our dump without what olefile is not asked for (body digests), and
    with an OLE object's reason made one word."""
    out = {k: entry[k] for k in ('subject', 'sender', 'recipients')}
    out['attachments'] = []
    for a in entry['attachments']:
        if 'message' in a:
            out['attachments'].append({'message': ours(a['message'])})
        elif 'error' in a:
            out['attachments'].append({'name': a['name'], 'error': 'OLE' if 'OLE object' in a['error'] else a['error']})
        else:
            out['attachments'].append(a)
    return out


def main():
    dump, shared = sys.argv[1], sys.argv[2]
    files = sorted(glob.glob(os.path.join(shared, 'testdata', 'msg', '*', '*.msg')))
    if not files:
        return 77
    lines = subprocess.run([dump] + files, check=True, capture_output=True, text=True).stdout.splitlines()
    problems = []
    for path, line in zip(files, lines):
        entry = json.loads(line)
        if 'error' in entry:
            problems.append('%s: not read: %s' % (path, entry['error']))
            continue
        with olefile.OleFileIO(path) as ole:
            theirs = message(ole, [], 32)
        mine = ours(entry['message'])
        # 8-bit strings: olefile's bytes are taken as Latin-1 here, as the
        # portable reader takes them without a code page decoder.
        if mine != theirs:
            problems.append('%s:\n  ours:    %s\n  olefile: %s' % (path, json.dumps(mine, ensure_ascii=False),
                                                                   json.dumps(theirs, ensure_ascii=False)))
        counts = (len(mine['recipients']), len(mine['attachments']))
        print('%s: read, %d recipients, %d attachments' % (os.path.relpath(path, shared), *counts))
    if len(lines) != len(files):
        problems.append('msgdump wrote %d lines for %d files' % (len(lines), len(files)))
    for p in problems:
        print(p)
    print('%d files, %d differ' % (len(files), len(problems)))
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())

#!/usr/bin/env python3
"""Exports every sample Outlook data file (.pst, .ost) of the shared test data
with quillmark-export and holds the result against Debian's readpst:

1. Each file alone (--store FILE --all) as .msg files: the folders written
   and the subjects in each must be readpst's, folder for folder (readpst
   writes contacts, appointments and tasks as .vcf and .ics files, one per
   item: we write as many message files there, each with its own .ics or
   .vcf beside it); differences are allowed only where the reader's own
   peer check documents them.
   Every .msg file goes through the structure checker, msgconvert (same
   subject, nothing on standard error but Perl's wide-character warnings)
   and olefile.
2. All of them as one profile, in HTML, text, RTF and .eml with each header
   form: every message is written in every format (as many files as .msg
   files in step 1), no file is empty, and the file whose header is damaged
   is named on standard error while every other store is exported. The
   folders of attachments beside pages and texts ("<name> files") are no
   messages; check_exports.py holds their files against the readers.

Usage: check_export_pst.py WINE_RUN EXPORTER SHARED_DIR MSGCHECK_PY
Exit 77 (skip) without the sample files or readpst.
"""
import collections
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'mailstore'))
sys.path.insert(0, os.path.join(HERE, '..', 'mailstore', 'pst'))
from check_roundtrip import check  # noqa: E402
from check_peers import EXCEPTIONS, norm, readpst_folders  # noqa: E402
from check_export_msg import EXPORT_INDEX, msg_subject, run_exporter, windows_path  # noqa: E402

DAMAGED = 'aspose-net/Outlook__AddingBulkMessagesWithImprovedPerformance.pst'


# The files an item that is not mail gets beside its message file.
ITEM_FILES = ('.ics', '.vcf')


def exported_folders(top):
    """The exporter's tree below a store's folder: path -> (count, subjects,
    message files, item files)."""
    out = {}
    for folder, _, files in os.walk(top):
        rel = os.path.relpath(folder, top)
        path = '' if rel == '.' else '/' + rel.replace(os.sep, '/')
        messages = [f for f in files if not f.endswith(ITEM_FILES)]
        items = [os.path.join(folder, f) for f in files if f.endswith(ITEM_FILES)]
        subjects = collections.Counter(norm(msg_subject(os.path.join(folder, f))) for f in messages)
        out[path] = (len(messages), subjects, [os.path.join(folder, f) for f in messages], items)
    return out


def written_messages(dest):
    """The files of an export below dest, without the folders of
    attachments kept beside a page or text ("<file name> files")."""
    found = []
    for folder, dirs, files in os.walk(dest):
        stems = {os.path.splitext(f)[0] for f in files}
        dirs[:] = [d for d in dirs if not (d.endswith(' files') and d[:-len(' files')] in stems)]
        found += [os.path.join(folder, f) for f in files
                  if not (folder == dest and f == EXPORT_INDEX) and not f.endswith(ITEM_FILES)]
    return found


def compare_with_readpst(name, ours, peer):
    problems = []
    for path in sorted(set(ours) | set(peer)):
        mine = ours.get(path, (0, collections.Counter(), [], []))
        theirs = peer.get(path)
        if theirs is None:
            if mine[0]:
                problems.append(f'{name} {path or "/"}: we wrote {mine[0]} messages, readpst no folder')
            continue
        if '(not a message file)' in theirs[1]:
            # readpst writes contacts, appointments and tasks as other files,
            # one per item: we write a message file for each (and its own
            # .ics or .vcf beside it), and the mail among them is readpst's.
            mail = theirs[1].copy()
            del mail['(not a message file)']
            if mine[0] == theirs[0] and not (mail - mine[1]):
                continue
            if (name, 'readpst', 'count', path) in EXCEPTIONS and mine[0] > theirs[0] and not (mail - mine[1]):
                continue  # readpst leaves out items we export (lists, contacts it cannot read)
            problems.append(f'{name} {path}: ours {mine[0]} {dict(mine[1])}, readpst {theirs[0]} {dict(theirs[1])}')
            continue
        if mine[0] == theirs[0] and mine[1] == theirs[1]:
            continue
        if (name, 'readpst', 'count', path) in EXCEPTIONS and mine[0] > theirs[0] and not (theirs[1] - mine[1]):
            continue  # readpst leaves out items we export (posts, lists)
        problems.append(f'{name} {path or "/"}: ours {mine[0]} {dict(mine[1] - theirs[1])}, '
                        f'readpst {theirs[0]} {dict(theirs[1] - mine[1])}')
    return problems


def main():
    wine_run, exporter, shared, msgcheck = sys.argv[1:5]
    folder = os.path.join(shared, 'testdata', 'pst')
    if not os.path.isdir(folder) or not shutil.which('readpst'):
        print('skipped: no sample files or no readpst')
        return 77
    samples = sorted(os.path.relpath(os.path.join(d, f), folder)
                     for d, _, fs in os.walk(folder) for f in fs if f.endswith(('.pst', '.ost')))
    failures = []
    msg_files = 0
    with tempfile.TemporaryDirectory(prefix='qm-export-pst-') as work:
        # 1. Each file alone, as message files.
        for number, name in enumerate(samples):
            if name == DAMAGED:
                continue
            dest = os.path.join(work, 'msg', str(number))
            code, out, err = run_exporter([wine_run, exporter, '--store', windows_path(os.path.join(folder, name)),
                                           '--all', '--dest', windows_path(dest), '--format', 'msg',
                                           '--fields', 'Subject', '--blacklist', '', '--no-print', '--no-delete'])
            if code != 0:
                failures.append(f'{name}: quillmark-export ended with {code}: {err.strip()}')
                continue
            tops = [t for t in os.listdir(dest) if t != EXPORT_INDEX] if os.path.isdir(dest) else []
            if len(tops) != 1:
                failures.append(f'{name}: {len(tops)} store folders written')
                continue
            ours = exported_folders(os.path.join(dest, tops[0]))
            with tempfile.TemporaryDirectory() as tmp:
                peer = readpst_folders(os.path.join(folder, name), tmp)
            if peer is None:
                failures.append(f'{name}: readpst wrote nothing')
                continue
            failures.extend(compare_with_readpst(name, ours, peer))
            # Each .ics and .vcf starts as its kind does (check_items.py
            # reads them with icalendar and vobject).
            for _, _, _, items in ours.values():
                for path in items:
                    with open(path, 'rb') as fh:
                        head = fh.read(32)
                    if not head.startswith(b'BEGIN:VCALENDAR\r\n' if path.endswith('.ics') else b'BEGIN:VCARD\r\n'):
                        failures.append(f'{name}: {os.path.relpath(path, dest)} starts {head!r}')
            for _, subjects, files, _ in ours.values():
                for path in files:
                    msg_files += 1
                    problems = check(path, {'subject': msg_subject(path)}, msgcheck)
                    if problems:
                        failures.append(f'{name}: {os.path.relpath(path, dest)}: ' + '; '.join(problems))

        # 2. All of them as one profile, in the other formats.
        profile = os.path.join(work, 'profile')
        os.makedirs(profile)
        for name in samples:
            shutil.copyfile(os.path.join(folder, name), os.path.join(profile, name.replace('/', '__')))
        for fmt, header in (('html', 'none'), ('html', 'simple'), ('txt', 'none'), ('txt', 'full'),
                            ('rtf', 'simple'), ('eml', 'none')):
            dest = os.path.join(work, fmt + '-' + header)
            code, out, err = run_exporter([wine_run, exporter, '--profile', windows_path(profile), '--all',
                                           '--dest', windows_path(dest), '--format', fmt, '--header', header,
                                           '--fields', 'Subject', '--blacklist', '', '--no-print', '--no-delete'])
            damaged = DAMAGED.replace('/', '__')
            # The damaged file is named; with --all its store counts as mail not exported.
            if code != 1 or f'"{damaged}" could not be opened' not in err or 'Not saved' in err:
                failures.append(f'{fmt}/{header}: exit {code}, stderr: {err.strip()}')
            files = written_messages(dest)
            if len(files) != msg_files:
                failures.append(f'{fmt}/{header}: {len(files)} files written, {msg_files} messages')
            for path in files:
                if os.path.getsize(path) == 0 or not path.endswith('.' + fmt):
                    failures.append(f'{fmt}/{header}: {os.path.relpath(path, dest)} is empty or misnamed')
    for failure in failures:
        print('FAIL', failure)
    print(f'{len(samples)} sample files, {msg_files} .msg files checked, {len(failures)} failures')
    return 1 if failures or msg_files == 0 else 0


if __name__ == '__main__':
    sys.exit(main())

#!/usr/bin/env python3
"""Exports the whole sample profile as .msg files with quillmark-export and
opens every file it wrote with readers that are not ours, through the checks
of tests/mailstore/check_roundtrip.py: the structure checker, msgconvert
(same subject, nothing on standard error but Perl's own wide-character
warnings) and olefile (every stream reads).

Each file is matched to a sample message of its folder by the subject it
carries; every sample message must be matched exactly once.

Usage: check_export_msg.py WINE_RUN EXPORTER SAMPLES_DIR MSGCHECK_PY
"""
import collections
import json
import os
import signal
import subprocess
import sys
import tempfile

import olefile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'mailstore'))
from check_roundtrip import check  # noqa: E402


# The export index every run keeps in the destination's root: no message.
EXPORT_INDEX = 'Quillmark export index.csv'


def windows_path(path):
    """The path as a Windows program under Wine sees it (drive Z: is /)."""
    return 'Z:' + os.path.abspath(path).replace('/', '\\')


def run_exporter(command, timeout=300):
    """Runs the exporter to its end; its exit code (None when it did not end
    within timeout seconds: it hangs), standard output and error.

    The output goes into files, not pipes: under Wine the desktop process
    that a program's first window call starts inherits the program's standard
    handles and keeps them open, so a pipe would never reach its end. The run
    has a process group of its own, so that a hanging one is ended with
    everything it started.
    """
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out, stderr=err, start_new_session=True)
        try:
            code = process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
            code = None
        out.seek(0)
        err.seek(0)
        return code, out.read().decode('utf-8', 'replace'), err.read().decode('utf-8', 'replace')


def msg_subject(path):
    """PR_SUBJECT as the file stores it (Unicode or 8-bit), '' when absent."""
    with olefile.OleFileIO(path) as ole:
        for stream, encoding in (('__substg1.0_0037001F', 'utf-16-le'), ('__substg1.0_0037001E', 'utf-8')):
            if ole.exists(stream):
                return ole.openstream(stream).read().decode(encoding).rstrip('\0')
    return ''


def source_of(message):
    """Where a sample message lies: its file, with its number in an mbox file."""
    return message['file'] + (f' #{message["mbox"]["index"]}' if message['mbox'] else '')


def main():
    wine_run, exporter, samples, msgcheck = sys.argv[1:5]
    with open(os.path.join(samples, 'expected.json'), encoding='utf-8') as f:
        expected = json.load(f)
    waiting = collections.defaultdict(list)  # (store, folder path) -> messages not matched yet
    for message in expected['messages']:
        waiting[(message['store'], message['folder'])].append(message)

    failures = []
    checked = 0
    with tempfile.TemporaryDirectory(prefix='qm-export-msg-') as dest:
        code, out, err = run_exporter([wine_run, exporter, '--profile', windows_path(os.path.join(samples, 'profile')),
                                       '--all', '--dest', windows_path(dest), '--format', 'msg', '--fields', 'Subject',
                                       '--blacklist', '', '--no-print', '--no-delete'])
        if code != 0:
            print(f'quillmark-export ended with {code}\n--- stdout:\n{out}\n--- stderr:\n{err}')
            return 1
        for folder, _, files in sorted(os.walk(dest)):
            parts = os.path.relpath(folder, dest).split(os.sep)
            key = (parts[0], '\\'.join(parts[1:]))
            for name in sorted(files):
                path = os.path.join(folder, name)
                shown = os.path.relpath(path, dest)
                if shown == EXPORT_INDEX:
                    continue
                if not name.endswith('.msg'):
                    failures.append(f'{shown}: not a .msg file')
                    continue
                subject = msg_subject(path)
                match = next((m for m in waiting[key] if m['subject'] == subject), None)
                if match is None:
                    failures.append(f'{shown}: no sample message of {key[0]}\\{key[1]} is left with the subject {subject!r}')
                    continue
                waiting[key].remove(match)
                checked += 1
                problems = check(path, match, msgcheck)
                if problems:
                    failures.append(f'{shown} ({source_of(match)}): ' + '; '.join(problems))
    for key, messages in sorted(waiting.items()):
        for message in messages:
            failures.append(f'{source_of(message)}: no .msg file was written for it')
    for failure in failures:
        print('FAIL', failure)
    print(f'{checked} exported .msg files checked, {len(failures)} failed')
    return 1 if failures or checked != expected['messageCount'] else 0


if __name__ == '__main__':
    sys.exit(main())

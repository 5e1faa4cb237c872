#!/usr/bin/env python3
"""Ctrl+C stops quillmark-export cleanly between two messages: the exporter
runs over a store of 3000 generated messages; as soon as it announces the
Inbox, it gets SIGINT (which Wine hands to the program as Ctrl+C). It must end
with exit code 1, say how many messages it exported, and have written
exactly that many complete files, far fewer than the folder holds.

Usage: check_export_cancel.py WINE_RUN EXPORTER
"""
import os
import signal
import subprocess
import sys
import tempfile
import time

from check_export_msg import windows_path

MESSAGES = 3000


def main():
    wine_run, exporter = sys.argv[1:3]
    with tempfile.TemporaryDirectory(prefix='qm-export-cancel-') as work:
        inbox = os.path.join(work, 'store', 'Inbox')
        os.makedirs(inbox)
        for i in range(MESSAGES):
            with open(os.path.join(inbox, f'm{i:05d}.eml'), 'w', newline='') as f:
                f.write(f'From: Ann <ann@example.com>\r\nTo: bob@example.org\r\nSubject: Report {i}\r\n'
                        f'Date: Tue, 01 Apr 2008 10:00:00 +0000\r\n\r\nReport {i}\r\n')
        dest = os.path.join(work, 'out')
        # Output into files, not pipes (see run_exporter in check_export_msg.py).
        out_path, err_path = os.path.join(work, 'out.txt'), os.path.join(work, 'err.txt')
        with open(out_path, 'wb') as out_file, open(err_path, 'wb') as err_file:
            run = subprocess.Popen([wine_run, exporter, '--store', windows_path(os.path.join(work, 'store')),
                                    '--folder', 'store\\Inbox', '--dest', windows_path(dest), '--format', 'txt',
                                    '--header', 'simple', '--fields', 'Subject'],
                                   stdin=subprocess.DEVNULL, stdout=out_file, stderr=err_file)
            # The exporter announces the folder before it loads and saves its
            # 3000 messages.
            while run.poll() is None:
                with open(out_path, 'rb') as f:
                    if b'\r\n1/1 - store\\Inbox\\\r\n' in f.read():
                        run.send_signal(signal.SIGINT)
                        break
                time.sleep(0.01)
            run.wait(timeout=300)
        with open(out_path, 'rb') as f:
            out = f.read().decode('utf-8', 'replace')
        with open(err_path, 'rb') as f:
            err = f.read().decode('utf-8', 'replace')
        written = os.path.join(dest, 'store', 'Inbox')
        files = os.listdir(written) if os.path.isdir(written) else []

        problems = []
        if run.returncode != 1:
            problems.append(f'exit code {run.returncode}, not 1')
        said = [l for l in err.splitlines() if l.startswith('Export cancelled. Exported ')]
        if not said:
            problems.append('no "Export cancelled. Exported N message(s)." on standard error')
        else:
            count = int(said[0].split()[3])
            if count != len(files):
                problems.append(f'says {count} exported, {len(files)} files written')
            if count >= MESSAGES:
                problems.append('the export was not stopped')
        # Each file written is whole: the header block, the body and the line end.
        for name in files:
            with open(os.path.join(written, name), 'rb') as f:
                text = f.read()
            if not text.startswith(b'\xef\xbb\xbf') or not text.rstrip().endswith(b'Report ' + name[7:-4].encode()):
                problems.append(f'{name} is not complete: {text[-40:]!r}')
                break
        for problem in problems:
            print('FAIL', problem)
        if problems:
            print('--- stdout:\n' + out + '\n--- stderr:\n' + err)
        else:
            print(f'cancelled after {len(files)} of {MESSAGES} messages')
        return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())

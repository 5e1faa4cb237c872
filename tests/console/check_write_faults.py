#!/usr/bin/env python3
"""Faults in the middle of a run, for real: quillmark-export saves a folder of
large messages as .eml files (each file is then the message file byte for
byte) with --delete, and

  full-disk  the destination is a small tmpfs that fills up part-way;
  killed     the exporter's Wine process gets SIGKILL while a large message
             is being written; a second run then finishes the folder;
  row-fails  the destination is a tmpfs that the message's file fills to
             the last page, so that its index row (a long subject) cannot be
             written: the run stops naming the index, and the message keeps
             its place in the store and leaves no file behind.

After each: every file under its own name in the destination is whole (the
message's bytes), has its row in the export index and its "True" line in the
export log; every message that left the Inbox is in Deleted Items and saved
whole; no message without its whole file was deleted; and after a run that
ends normally no unfinished file is left.

full-disk and row-fails need to mount a tmpfs (root): without that it ends with code 77
(skipped) and says why.

Usage: check_write_faults.py WINE_RUN EXPORTER LOG_FOLDER full-disk|killed|row-fails
"""
import csv
import io
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

from check_export_msg import run_exporter, windows_path

INDEX = 'Quillmark export index.csv'
UNFINISHED = re.compile(r'^~qm[0-9A-Fa-f]{8}-[0-9A-Fa-f]{8}\.tmp$')
SKIP = 77


def make_store(work, count, size):
    """A store "store" whose Inbox holds count messages of about size bytes;
    their bytes by subject."""
    inbox = os.path.join(work, 'store', 'Inbox')
    os.makedirs(inbox)
    messages = {}
    for i in range(count):
        subject = f'Report {i:03d}'
        line = f'{subject} line of the body, 0123456789 abcdefghijklmnopqrstuvwxyz.\r\n'.encode()
        body = line * (size // len(line))
        data = (f'From: Ann <ann@example.com>\r\nTo: bob@example.org\r\nSubject: {subject}\r\n'
                f'Date: Tue, 01 Apr 2008 10:{i % 60:02d}:00 +0000\r\n\r\n').encode() + body
        with open(os.path.join(inbox, f'm{i:03d}.eml'), 'wb') as f:
            f.write(data)
        messages[subject] = data
    return messages


def command(wine_run, exporter, work, dest):
    return [wine_run, exporter, '--store', windows_path(os.path.join(work, 'store')), '--folder', 'store\\Inbox',
            '--dest', windows_path(dest), '--format', 'eml', '--fields', 'Subject', '--delete', '--skip-exported']


def log_sizes(log_folder):
    if not os.path.isdir(log_folder):
        return {}
    return {name: os.path.getsize(os.path.join(log_folder, name)) for name in os.listdir(log_folder)}


def log_lines_since(log_folder, before):
    lines = []
    if not os.path.isdir(log_folder):
        return lines
    for name in os.listdir(log_folder):
        with open(os.path.join(log_folder, name), 'rb') as f:
            f.seek(before.get(name, 0))
            lines += f.read().decode('utf-8', 'replace').split('\r\n')
    return lines


def index_rows(dest):
    path = os.path.join(dest, INDEX)
    if not os.path.exists(path):
        return []
    with open(path, 'rb') as f:
        text = f.read().decode('utf-8-sig', 'replace')
    rows = list(csv.reader(io.StringIO(text, newline='')))
    return [dict(zip(rows[0], row)) for row in rows[1:] if len(row) == len(rows[0])] if rows else []


def check(work, dest, messages, log_lines, finished):
    """The problems found; finished: the last run ended by itself, so no
    unfinished file may be left."""
    problems = []
    folder = os.path.join(dest, 'store', 'Inbox')
    inbox = os.path.join(work, 'store', 'Inbox')
    deleted = os.path.join(work, 'store', 'Deleted Items')
    rows = index_rows(dest)
    by_file = {}
    for row in rows:
        by_file.setdefault(row.get('File', ''), []).append(row)
    logged = {line.split(';')[0] for line in log_lines if ';True;' in line}

    whole = set()  # subjects saved whole under their own name
    for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
        path = os.path.join(folder, name)
        if UNFINISHED.match(name):
            if finished:
                problems.append(f'{name}: an unfinished file is left after a run that ended')
            continue
        with open(path, 'rb') as f:
            data = f.read()
        subject = name[:-len('.eml')]
        if messages.get(subject) != data:
            problems.append(f'{name}: {len(data)} bytes under its own name, not the whole message')
            continue
        whole.add(subject)
        relative = f'store\\Inbox\\{name}'
        if relative not in by_file:
            problems.append(f'{name}: whole, but in no row of the index')
        elif any(int(r.get('Size', -1)) != len(data) for r in by_file[relative]):
            problems.append(f'{name}: its row gives another size')
        if windows_path(path) not in logged:
            problems.append(f'{name}: whole, but no "True" line in the export log')
    for relative in by_file:
        if not os.path.isfile(os.path.join(dest, *relative.split('\\'))):
            problems.append(f'{relative}: a row names it, but it is not there')

    left = {}
    for where in (inbox, deleted):
        for name in os.listdir(where) if os.path.isdir(where) else []:
            with open(os.path.join(where, name), 'rb') as f:
                left.setdefault(where, []).append(f.read())
    for subject, data in messages.items():
        in_inbox = data in left.get(inbox, [])
        in_bin = data in left.get(deleted, [])
        if not in_inbox and not in_bin:
            problems.append(f'{subject}: gone from the store')
        if in_bin and subject not in whole:
            problems.append(f'{subject}: deleted without its whole file')
        if in_inbox and in_bin:
            problems.append(f'{subject}: both in the Inbox and in Deleted Items')
    return problems, whole


def full_disk(wine_run, exporter, log_folder):
    if os.geteuid() != 0:
        print('SKIP: mounting a small tmpfs needs root')
        return SKIP
    with tempfile.TemporaryDirectory(prefix='qm-full-disk-') as work:
        messages = make_store(work, 24, 300 * 1024)
        dest = os.path.join(work, 'out')
        os.makedirs(dest)
        mounted = subprocess.run(['mount', '-t', 'tmpfs', '-o', 'size=3m', 'tmpfs', dest],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if mounted.returncode != 0:
            print('SKIP: a tmpfs cannot be mounted here: ' + mounted.stdout.decode(errors='replace').strip())
            return SKIP
        try:
            before = log_sizes(log_folder)
            code, out, err = run_exporter(command(wine_run, exporter, work, dest))
            problems, whole = check(work, dest, messages, log_lines_since(log_folder, before), True)
            if code != 1:
                problems.append(f'exit code {code}, not 1 (some messages cannot fit)')
            if not whole:
                problems.append('no message was saved: the disk was too small to show anything')
            if len(whole) == len(messages):
                problems.append('every message was saved: the disk never filled up')
        finally:
            subprocess.run(['umount', dest])
    return report(problems, out, err,
                  f'disk full after {len(whole)} of {len(messages)} messages: every saved one whole, indexed and '
                  'logged; the others kept in the store')


def report(problems, out, err, success):
    """Prints the problems with the exporter's output (exit status 1), or
    what held (0)."""
    for problem in problems:
        print('FAIL', problem)
    if problems:
        print(f'--- stdout:\n{out}\n--- stderr:\n{err}')
        return 1
    print(success)
    return 0


def row_fails(wine_run, exporter, log_folder):
    if os.geteuid() != 0:
        print('SKIP: mounting a small tmpfs needs root')
        return SKIP
    page = 4096
    with tempfile.TemporaryDirectory(prefix='qm-row-fails-') as work:
        inbox = os.path.join(work, 'store', 'Inbox')
        os.makedirs(inbox)
        # 16 pages: one for the index's header row, 15 for the message, and
        # none for its row, which is longer than what is left of the first.
        subject = 'Quarterly figures ' + 'long subject ' * 300
        head = (f'From: Ann <ann@example.com>\r\nTo: bob@example.org\r\nSubject: {subject}\r\n'
                'Date: Tue, 01 Apr 2008 10:00:00 +0000\r\n\r\n').encode()
        data = head + b'x' * (15 * page - len(head))
        with open(os.path.join(inbox, 'm.eml'), 'wb') as f:
            f.write(data)
        dest = os.path.join(work, 'out')
        os.makedirs(dest)
        mounted = subprocess.run(['mount', '-t', 'tmpfs', '-o', f'size={16 * page}', 'tmpfs', dest],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if mounted.returncode != 0:
            print('SKIP: a tmpfs cannot be mounted here: ' + mounted.stdout.decode(errors='replace').strip())
            return SKIP
        problems = []
        try:
            code, out, err = run_exporter(command(wine_run, exporter, work, dest))
            if code != 1:
                problems.append(f'exit code {code}, not 1')
            if INDEX not in err:
                problems.append('standard error does not name the index')
            original = os.path.join(inbox, 'm.eml')
            if not os.path.isfile(original):
                problems.append('the message left the Inbox although its row could not be written')
            else:
                with open(original, 'rb') as f:
                    if f.read() != data:
                        problems.append('the message is no longer whole in the Inbox')
            if os.path.isdir(os.path.join(work, 'store', 'Deleted Items')) and \
                    os.listdir(os.path.join(work, 'store', 'Deleted Items')):
                problems.append('the message was deleted although its row could not be written')
            folder = os.path.join(dest, 'store', 'Inbox')
            left = [n for n in os.listdir(folder)] if os.path.isdir(folder) else []
            if left:
                problems.append(f'files without a row are left: {left}')
            if index_rows(dest):
                problems.append('the index has a row for it')
        finally:
            subprocess.run(['umount', dest])
    return report(problems, out, err,
                  next(line for line in err.splitlines() if INDEX in line)[:300] + '\n' +
                  'the row could not be written: the run stopped naming the index, the message stayed and left no file')


def descendants(pid):
    """The ids of the processes below pid."""
    children = {}
    for entry in os.listdir('/proc'):
        if not entry.isdigit():
            continue
        try:
            with open(f'/proc/{entry}/stat') as f:
                parent = int(f.read().rsplit(')', 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(parent, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def exporter_process(run):
    """The Linux process of the exporter under Wine (the one whose command
    line names it), started by our run."""
    for pid in [run.pid] + descendants(run.pid):
        try:
            with open(f'/proc/{pid}/cmdline', 'rb') as f:
                cmdline = f.read()
        except OSError:
            continue
        if b'quillmark-export' in cmdline and not cmdline.startswith(b'/bin/bash') and b'wine-run' not in cmdline:
            return pid
    return None


def killed(wine_run, exporter, log_folder):
    size = 24 * 1024 * 1024
    with tempfile.TemporaryDirectory(prefix='qm-killed-') as work:
        messages = make_store(work, 10, size)
        dest = os.path.join(work, 'out')
        folder = os.path.join(dest, 'store', 'Inbox')
        before = log_sizes(log_folder)
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            run = subprocess.Popen(command(wine_run, exporter, work, dest), stdin=subprocess.DEVNULL, stdout=out,
                                   stderr=err, start_new_session=True)
            # Killed while a large message is being written: a file of the
            # folder that has part of a message's size.
            victim, started = None, time.time()
            while run.poll() is None and time.time() - started < 300:
                writing = False
                for name in os.listdir(folder) if os.path.isdir(folder) else []:
                    try:
                        got = os.path.getsize(os.path.join(folder, name))
                    except OSError:
                        continue
                    if 1024 * 1024 < got < size - 1024 * 1024:
                        writing = True
                if writing:
                    victim = exporter_process(run)
                    if victim:
                        os.kill(victim, signal.SIGKILL)
                        break
                time.sleep(0.005)
            try:
                run.wait(timeout=60)
            except subprocess.TimeoutExpired:
                os.killpg(run.pid, signal.SIGKILL)
                run.wait()
        if not victim:
            print('FAIL the exporter was never seen writing a large message (it ended with '
                  f'{run.returncode})')
            return 1
        problems, whole = check(work, dest, messages, log_lines_since(log_folder, before), False)
        problems = ['after the kill: ' + p for p in problems]
        if len(whole) == len(messages):
            problems.append('after the kill: every message was saved: the run was not killed in the middle')

        # The next run removes what the killed one left unfinished and saves
        # the rest; each message once.
        code, out2, err2 = run_exporter(command(wine_run, exporter, work, dest))
        if code != 0:
            problems.append(f'the second run ended with {code}:\n{out2}\n{err2}')
        again, whole = check(work, dest, messages, log_lines_since(log_folder, before), True)
        problems += ['after the second run: ' + p for p in again]
        if len(whole) != len(messages):
            problems.append(f'after the second run: {len(whole)} of {len(messages)} messages saved')
        rows = index_rows(dest)
        if len(rows) != len(messages):
            problems.append(f'{len(rows)} rows for {len(messages)} messages')
        if any(name.endswith('_0001.eml') for name in os.listdir(folder)):
            problems.append('a message was saved twice')
    for problem in problems:
        print('FAIL', problem)
    if problems:
        return 1
    print(f'killed while writing; the next run finished the folder: {len(messages)} messages whole, indexed, '
          'logged and deleted, nothing unfinished left')
    return 0


def main():
    wine_run, exporter, log_folder, fault = sys.argv[1:5]
    return {'full-disk': full_disk, 'killed': killed, 'row-fails': row_fails}[fault](wine_run, exporter, log_folder)


if __name__ == '__main__':
    sys.exit(main())

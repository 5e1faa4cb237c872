#!/usr/bin/env python3
"""The export index as a reader that is not ours sees it: quillmark-export
saves the whole sample profile as HTML pages (some with attachment files
beside them), twice into the same destination; "Quillmark export index.csv"
must then read with Python's csv module (UTF-8 with its byte order mark,
the header row, one row per saved message of both runs), every row's file
and attachment files must be there below the destination with the size the
row gives, and every file of the destination must be named by a row. A
message file's row carries the SHA-256 of the file's bytes as its
fingerprint. A store whose subjects look like spreadsheet formulas gives
fields that begin with an apostrophe, never with a formula character.

Usage: check_export_index.py WINE_RUN EXPORTER SAMPLES_DIR
"""
import csv
import datetime
import hashlib
import io
import os
import sys
import tempfile

from check_export_msg import run_exporter, windows_path

INDEX = 'Quillmark export index.csv'
COLUMNS = ['Entry ID', 'Store', 'Folder', 'File', 'Attachments', 'Subject', 'From', 'To', 'Sent', 'Received',
           'Size', 'Format', 'Exported at', 'Fingerprint']
FORMULA_STARTS = ('=', '+', '-', '@', '\t', '\r')
# Subjects a spreadsheet would run as formulas.
FORMULAS = ['=HYPERLINK("http://example.com/x","Invoice")', '@SUM(1+1)', '+1', '-2+3', "'=quoted already"]
MESSAGES = 47   # in the sample profile


def read_index(dest):
    with open(os.path.join(dest, INDEX), 'rb') as f:
        raw = f.read()
    problems = []
    if not raw.startswith(b'\xef\xbb\xbf'):
        problems.append('the index does not start with the UTF-8 byte order mark')
    rows = list(csv.reader(io.StringIO(raw.decode('utf-8-sig'), newline=''), strict=True))
    if not rows or rows[0] != COLUMNS:
        problems.append(f'header row {rows[:1]!r}')
    return [dict(zip(COLUMNS, row)) for row in rows[1:]], rows[1:], problems


def check_rows(dest, rows, plain, fmt='html'):
    problems = []
    named = set()
    for row, fields in zip(rows, plain):
        if len(fields) != len(COLUMNS):
            problems.append(f'a row of {len(fields)} fields: {fields!r}')
            continue
        path = os.path.join(dest, *row['File'].split('\\'))
        named.add(os.path.normcase(os.path.abspath(path)))
        if not os.path.isfile(path):
            problems.append(f'{row["File"]}: no such file')
        elif os.path.getsize(path) != int(row['Size']):
            problems.append(f'{row["File"]}: {os.path.getsize(path)} bytes, the row says {row["Size"]}')
        for attachment in filter(None, row['Attachments'].split('|')):
            apath = os.path.join(dest, *attachment.split('\\'))
            named.add(os.path.normcase(os.path.abspath(apath)))
            if not os.path.isfile(apath):
                problems.append(f'{attachment}: no such attachment file')
        if row['Format'] != fmt:
            problems.append(f'{row["File"]}: format {row["Format"]!r}')
        if len(row['Fingerprint']) != 64 or row['Fingerprint'].strip('0123456789abcdef'):
            problems.append(f'{row["File"]}: fingerprint {row["Fingerprint"]!r}')
        for column, value in row.items():
            if value.startswith(FORMULA_STARTS):
                problems.append(f'{row["File"]}: {column} {value!r} would run as a formula')
        if not row['Entry ID'] or not row['Store']:
            problems.append(f'{row["File"]}: no entry id or store')
        for column in ('Sent', 'Received', 'Exported at'):
            if row[column] and not row[column].endswith('Z'):
                problems.append(f'{row["File"]}: {column} {row[column]!r} is not in UTC')
            if row[column]:
                try:
                    datetime.datetime.strptime(row[column], '%Y-%m-%dT%H:%M:%SZ')
                except ValueError:
                    problems.append(f'{row["File"]}: {column} {row[column]!r} is not ISO 8601')
    for folder, _, files in os.walk(dest):
        for name in files:
            path = os.path.normcase(os.path.abspath(os.path.join(folder, name)))
            if name != INDEX and path not in named:
                problems.append(f'{os.path.relpath(path, dest)}: written, but in no row')
    return problems


def disk_store_digests(profile):
    """The SHA-256 of every message file of the profile's stores of mail on
    disk (not the mbox store, whose messages are ranges of a file)."""
    digests = {}
    for store in os.listdir(profile):
        if store == 'Local Folders':
            continue
        for folder, _, files in os.walk(os.path.join(profile, store)):
            for name in files:
                with open(os.path.join(folder, name), 'rb') as f:
                    digests.setdefault(store, set()).add(hashlib.sha256(f.read()).hexdigest())
    return digests


def check_formulas(wine_run, exporter, work):
    """Messages whose subjects are formulas: the index keeps each behind an
    apostrophe (csv reads the apostrophe too), and nothing else changes."""
    store = os.path.join(work, 'formulas')
    os.makedirs(os.path.join(store, 'Inbox'))
    for n, subject in enumerate(FORMULAS):
        with open(os.path.join(store, 'Inbox', f'{n}.eml'), 'w', newline='') as f:
            f.write(f'From: Ann <ann@example.com>\r\nSubject: {subject}\r\n\r\nBody.\r\n')
    dest = os.path.join(work, 'formulas-out')
    code, out, err = run_exporter([wine_run, exporter, '--store', windows_path(store), '--all', '--dest',
                                   windows_path(dest), '--format', 'eml', '--fields', 'Sent Date',
                                   '--no-print', '--no-delete', '--no-skip-exported'])
    if code != 0:
        return [f'formulas: quillmark-export ended with {code}\n{out}\n{err}']
    rows, plain, problems = read_index(dest)
    subjects = sorted(r['Subject'] for r in rows)
    expected = sorted("'" + s if s.startswith(FORMULA_STARTS) or s.startswith("'=") else s for s in FORMULAS)
    if subjects != expected:
        problems.append(f'formula subjects as csv reads them: {subjects!r}, not {expected!r}')
    return problems + check_rows(dest, rows, plain, 'eml')


def main():
    wine_run, exporter, samples = sys.argv[1:4]
    problems = []
    with tempfile.TemporaryDirectory(prefix='qm-export-index-') as work:
        dest = os.path.join(work, 'out')
        command = [wine_run, exporter, '--profile', windows_path(os.path.join(samples, 'profile')), '--all',
                   '--dest', windows_path(dest), '--format', 'html', '--header', 'simple', '--fields', 'Subject',
                   '--blacklist', '', '--no-print', '--no-delete', '--no-skip-exported']
        for run in (1, 2):
            code, out, err = run_exporter(command)
            if code != 0:
                print(f'run {run}: quillmark-export ended with {code}\n--- stdout:\n{out}\n--- stderr:\n{err}')
                return 1
        rows, plain, problems = read_index(dest)
        if len(rows) != 2 * MESSAGES:
            problems.append(f'{len(rows)} rows after two runs of {MESSAGES} messages each')
        if len({(r['Entry ID'], r['File']) for r in rows}) != len(rows):
            problems.append('two rows name the same message and file')
        if len({r['Entry ID'] for r in rows}) != MESSAGES:
            problems.append(f'{len({r["Entry ID"] for r in rows})} entry ids, not {MESSAGES}')
        if not any(r['Attachments'] for r in rows):
            problems.append('no row lists attachment files')
        if not any(',' in r['Subject'] or '"' in r['Subject'] or ':' in r['Subject'] for r in rows):
            problems.append('no subject with a character CSV has to care about: the check proves little')
        problems += check_rows(dest, rows, plain)
        digests = disk_store_digests(os.path.join(samples, 'profile'))
        for row in rows:
            if row['Store'] in digests and row['Fingerprint'] not in digests[row['Store']]:
                problems.append(f'{row["File"]}: fingerprint {row["Fingerprint"]} is no message file\'s SHA-256')
        if not any(row['Store'] in digests for row in rows):
            problems.append('no row of a store of mail on disk: the fingerprints were not checked')
        problems += check_formulas(wine_run, exporter, work)
    for problem in problems:
        print('FAIL', problem)
    if not problems:
        print(f'{len(rows)} rows read by csv, every file there')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())

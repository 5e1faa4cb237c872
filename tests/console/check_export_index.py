#!/usr/bin/env python3
"""The export index as a reader that is not ours sees it: quillmark-export
saves the whole sample profile as HTML pages (some with attachment files
beside them), twice into the same destination; "Quillmark export index.csv"
must then read with Python's csv module (UTF-8 with its byte order mark,
the header row, one row per saved message of both runs), every row's file
and attachment files must be there below the destination with the size the
row gives, and every file of the destination must be named by a row.

Usage: check_export_index.py WINE_RUN EXPORTER SAMPLES_DIR
"""
import csv
import datetime
import io
import os
import sys
import tempfile

from check_export_msg import run_exporter, windows_path

INDEX = 'Quillmark export index.csv'
COLUMNS = ['Entry ID', 'Store', 'Folder', 'File', 'Attachments', 'Subject', 'From', 'To', 'Sent', 'Received',
           'Size', 'Format', 'Exported at']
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


def check_rows(dest, rows, plain):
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
        if row['Format'] != 'html':
            problems.append(f'{row["File"]}: format {row["Format"]!r}')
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
    for problem in problems:
        print('FAIL', problem)
    if not problems:
        print(f'{len(rows)} rows read by csv, every file there')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())

#!/usr/bin/env python3
"""Opens every .msg file that the sample-profile test wrote with readers that
are not ours: the structure checker, msgconvert (which must turn it into mail
with the same subject and no complaint) and olefile (every stream reads).

Usage: check_roundtrip.py ROUNDTRIP_DIR EXPECTED_JSON MSGCHECK_PY
"""
import email
import email.policy
import json
import os
import re
import subprocess
import sys
import tempfile

import olefile

# Perl prints these for any text outside ASCII; they say nothing about the file.
PERL_WIDE = re.compile(r'^Wide character in .* at .* line \d+\.$|with wide characters')


def oracle_key(message):
    """How the sample-profile test names a message in index.tsv: its file
    below the profile, and for a message of an mbox file its Message-ID too."""
    return message['file'] + (' ' + message['messageId'] if message['mbox'] else '')


def main():
    folder, expected_json, msgcheck = sys.argv[1:4]
    index = os.path.join(folder, 'index.tsv')
    if not os.path.exists(index):
        print('no round-trip files: the sample profile test did not run')
        return 1
    expected = {oracle_key(m): m for m in json.load(open(expected_json, encoding='utf-8'))['messages']}
    failures = []
    checked = 0
    with open(index, encoding='utf-8') as lines:
        for line in lines:
            name, source = line.rstrip('\n').split('\t')
            path = os.path.join(folder, name)
            want = expected[source]
            problems = check(path, want, msgcheck)
            checked += 1
            if problems:
                failures.append(f'{name} ({source}): ' + '; '.join(problems))
    for failure in failures:
        print('FAIL', failure)
    print(f'{checked} .msg files checked, {len(failures)} failed')
    return 1 if failures or checked == 0 else 0


def check(path, want, msgcheck):
    problems = []
    run = subprocess.run(['/usr/bin/python3', msgcheck, path], capture_output=True, text=True)
    if run.returncode != 0:
        problems.append('msgcheck: ' + (run.stdout + run.stderr).strip().replace('\n', ' | '))

    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, 'out.eml')
        run = subprocess.run(['msgconvert', '--outfile', out, path], capture_output=True, text=True)
        complaints = [l for l in run.stderr.splitlines() if l.strip() and not PERL_WIDE.search(l)]
        if run.returncode != 0 or complaints or not os.path.exists(out):
            problems.append(f'msgconvert exit {run.returncode}: ' + ' | '.join(complaints))
        else:
            with open(out, 'rb') as f:
                converted = email.message_from_binary_file(f, policy=email.policy.default)
            # msgconvert folds a long encoded subject onto the next line, and
            # the folding blank then leads the value Python reads back.
            subject = str(converted.get('Subject', '')).strip()
            if subject != want['subject'].strip():
                problems.append(f'msgconvert subject {subject!r} != {want["subject"]!r}')

    try:
        with olefile.OleFileIO(path) as ole:
            for entry in ole.listdir(streams=True, storages=False):
                ole.openstream(entry).read()
    except Exception as error:  # any failure to read is the finding
        problems.append(f'olefile: {error}')
    return problems


if __name__ == '__main__':
    sys.exit(main())

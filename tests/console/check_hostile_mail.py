#!/usr/bin/env python3
"""Messages a hostile or broken sender can write (tools/make-hostile-mail.py:
a head of 150,000 style tags, an image of 1 MiB named 10,000 times, fields
full of file-name tokens, 9,000 nameless parts, 4 MB of '&', a million meta
elements, two attachment names that differ in letter case only) exported by
quillmark-export in every format. Each of them once ran for hours or asked
for gigabytes; now each run must end within a generous time with every
message saved, and the exporter's peak memory stays a small multiple of the
messages' size. In headless Chromium every image of the page of the
repeated image shows.

Usage: check_hostile_mail.py WINE_RUN EXPORTER GENERATOR
"""
import os
import resource
import subprocess
import sys
import tempfile
import time

from check_export_msg import windows_path

FORMATS = ['html', 'txt', 'msg', 'eml', 'rtf']
EXTENSIONS = {'html': '.html', 'txt': '.txt', 'msg': '.msg', 'eml': '.eml', 'rtf': '.rtf'}
MESSAGES = 7
# What a format cannot hold: the message is reported, not saved, and the run
# ends with exit code 1 (an Outlook message file takes at most 2048
# attachments).
REFUSED = {'msg': ('"nameless parts"', 'at most 2048 attachments')}
SECONDS = 600          # per format; the sound exporter takes seconds
PEAK_BYTES = 1 << 30   # the messages are 14 MB; Wine itself takes a few hundred MB


def peak_of_children():
    return resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss * 1024


# An image shows when its own source loaded, or when the page's style gives
# it a picture (content: url(...)) that decodes: the page's policy loads
# images from data: addresses only, so an image stored once beside the page
# is shown by a style rule. Images that share a source share their rule: one
# of each is asked for its style (the rule's address is megabytes long).
SHOWN_IMAGES = r'''(async () => {
  const groups = new Map();
  for (const image of document.images) {
    const source = image.getAttribute('src');
    if (!groups.has(source)) groups.set(source, []);
    groups.get(source).push(image);
  }
  let shown = 0;
  for (const images of groups.values()) {
    const drawn = images.filter(i => i.complete && i.naturalWidth > 0);
    if (drawn.length) { shown += drawn.length; continue; }
    const rule = getComputedStyle(images[0]).content.match(/^url\("(data:[^"]*)"\)$/);
    if (!rule) continue;
    const probe = new Image();
    probe.src = rule[1];
    try { await probe.decode(); } catch (e) { continue; }
    if (probe.naturalWidth > 0) shown += images.filter(i => i.getBoundingClientRect().width > 0).length;
  }
  return [shown, document.images.length];
})()'''


def images_shown(page):
    """How many <img> elements of the page Chromium shows, and how many it has."""
    from headless_chromium import Chromium
    with Chromium() as browser:
        target = browser.call('Target.createTarget', {'url': 'about:blank'})['targetId']
        session = browser.call('Target.attachToTarget', {'targetId': target, 'flatten': True})['sessionId']
        browser.call('Page.enable', session=session)
        browser.call('Page.navigate', {'url': 'file://' + os.path.abspath(page)}, session=session)
        browser.wait_for('Page.loadEventFired', session)
        result = browser.call('Runtime.evaluate', {
            'expression': SHOWN_IMAGES, 'awaitPromise': True, 'returnByValue': True}, session=session)
        browser.call('Target.closeTarget', {'targetId': target})
        return result['result']['value']


def main():
    wine_run, exporter, generator = sys.argv[1:4]
    problems = []
    with tempfile.TemporaryDirectory(prefix='qm-hostile-') as work:
        inbox = os.path.join(work, 'store', 'Inbox')
        subprocess.run([sys.executable, generator, inbox], check=True)
        for fmt in FORMATS:
            dest = os.path.join(work, 'out-' + fmt)
            out_path, err_path = os.path.join(work, fmt + '-out.txt'), os.path.join(work, fmt + '-err.txt')
            start = time.monotonic()
            with open(out_path, 'wb') as out_file, open(err_path, 'wb') as err_file:
                run = subprocess.Popen([wine_run, exporter, '--store', windows_path(os.path.join(work, 'store')),
                                        '--all', '--dest', windows_path(dest), '--format', fmt,
                                        '--template', '%SUBJECT%'],
                                       stdin=subprocess.DEVNULL, stdout=out_file, stderr=err_file)
                try:
                    run.wait(timeout=SECONDS)
                except subprocess.TimeoutExpired:
                    run.kill()
                    run.wait()
                    problems.append(f'{fmt}: not done after {SECONDS} s')
                    continue
            seconds = time.monotonic() - start
            peak = peak_of_children()
            print(f'{fmt}: {seconds:.1f} s, peak memory so far {peak / 2**20:.0f} MiB', flush=True)
            if peak > PEAK_BYTES:
                problems.append(f'{fmt}: peak memory {peak / 2**20:.0f} MiB')
            with open(err_path, 'rb') as f:
                err = f.read().decode('utf-8', 'replace')
            refused = REFUSED.get(fmt)
            if refused and not (run.returncode == 1 and all(text in err for text in refused)):
                problems.append(f'{fmt}: {refused[0]} is not reported as refused: exit code {run.returncode}: {err[-2000:]}')
            if not refused and run.returncode != 0:
                problems.append(f'{fmt}: exit code {run.returncode}: {err[-2000:]}')
            written = os.path.join(dest, 'store', 'Inbox')
            files = sorted(os.listdir(written)) if os.path.isdir(written) else []
            saved = [name for name in files if name.endswith(EXTENSIONS[fmt])]
            if len(saved) != MESSAGES - (1 if refused else 0):
                problems.append(f'{fmt}: {len(saved)} of {MESSAGES} messages saved: {files}')
            if fmt in ('html', 'txt'):
                # Both attachments of the names that differ in letter case only.
                folder = os.path.join(written, 'case names files')
                kept = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
                if kept != ['Über.pdf', 'über_0001.pdf']:
                    problems.append(f'{fmt}: the attachments of "case names" are {kept}')
            if fmt == 'html':
                page = os.path.join(written, 'repeated image.html')
                size = os.path.getsize(page) if os.path.exists(page) else 0
                if not 0 < size < 8 << 20:
                    problems.append(f'html: the page of the repeated image has {size} bytes')
                elif os.path.exists('/usr/bin/chromium'):
                    shown, total = images_shown(page)
                    print(f'html: Chromium shows {shown} of {total} images of the repeated image')
                    if total != 10000 or shown != total:
                        problems.append(f'html: Chromium shows {shown} of {total} images of the repeated image')
    for problem in problems:
        print('FAIL', problem)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())

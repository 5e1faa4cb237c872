"""Headless Chromium as a reader of exported pages: each page is opened in a
tab of its own and its rendered text (document.body.innerText, what a person
sees: hidden elements, scripts and style sheets left out) is read back. One
browser serves all pages; it is driven over the DevTools protocol on a pipe
(--remote-debugging-pipe), so no port is opened.
"""
import base64
import json
import os
import subprocess
import tempfile

CHROMIUM = '/usr/bin/chromium'
FLAGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
         '--disable-background-networking', '--disable-component-update', '--disable-sync',
         '--hide-scrollbars', '--remote-debugging-pipe']


class Chromium:
    def __init__(self):
        self.profile = tempfile.TemporaryDirectory(prefix='qm-chromium-')
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()

        def wire():
            # The protocol pipe is the browser's fd 3 (commands) and 4 (replies).
            a, b = os.dup(to_browser_r), os.dup(from_browser_w)
            os.dup2(a, 3)
            os.dup2(b, 4)

        self.process = subprocess.Popen([CHROMIUM] + FLAGS + ['--user-data-dir=' + self.profile.name, 'about:blank'],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, preexec_fn=wire, pass_fds=(3, 4))
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.last_id = 0
        self.pending = b''
        self.events = []

    def __enter__(self):
        return self

    def __exit__(self, *_):
        try:
            self.call('Browser.close')
        except (RuntimeError, OSError):
            pass
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.to_browser)
        os.close(self.from_browser)
        self.profile.cleanup()

    def receive(self):
        while b'\0' not in self.pending:
            chunk = os.read(self.from_browser, 1 << 16)
            if not chunk:
                raise RuntimeError('Chromium ended')
            self.pending += chunk
        message, _, self.pending = self.pending.partition(b'\0')
        return json.loads(message)

    def call(self, method, params=None, session=None):
        self.last_id += 1
        message = {'id': self.last_id, 'method': method, 'params': params or {}}
        if session:
            message['sessionId'] = session
        os.write(self.to_browser, json.dumps(message).encode() + b'\0')
        while True:
            reply = self.receive()
            if reply.get('id') == self.last_id:
                if 'error' in reply:
                    raise RuntimeError(f'{method}: {reply["error"]}')
                return reply['result']
            self.events.append(reply)

    def wait_for(self, method, session):
        while True:
            for event in self.events:
                if event.get('method') == method and event.get('sessionId') == session:
                    self.events.remove(event)
                    return event
            self.events.append(self.receive())

    def page_text(self, path, screenshot=None):
        """The rendered text of the page at path; with screenshot, also a PNG
        of it at 1024 x 768 into that file."""
        target = self.call('Target.createTarget', {'url': 'about:blank'})['targetId']
        session = self.call('Target.attachToTarget', {'targetId': target, 'flatten': True})['sessionId']
        try:
            self.call('Page.enable', session=session)
            self.call('Emulation.setDeviceMetricsOverride',
                      {'width': 1024, 'height': 768, 'deviceScaleFactor': 1, 'mobile': False}, session=session)
            self.call('Page.navigate', {'url': 'file://' + os.path.abspath(path)}, session=session)
            self.wait_for('Page.loadEventFired', session)
            result = self.call('Runtime.evaluate', {'expression': 'document.body ? document.body.innerText : ""',
                                                    'returnByValue': True}, session=session)
            if screenshot:
                shot = self.call('Page.captureScreenshot', {'format': 'png'}, session=session)
                with open(screenshot, 'wb') as f:
                    f.write(base64.b64decode(shot['data']))
            return result['result'].get('value', '')
        finally:
            self.call('Target.closeTarget', {'targetId': target})

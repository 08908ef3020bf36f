#!/usr/bin/env python3
"""The Windows window under Wine, on a display, against the stand-in WebView2 runtime.

Each case gets an X server (Xvfb) with a window manager (openbox) of its own and runs the programs
in the build's desktop Wine prefix, which only these cases use, one at a time. The programs are
copied with web/ and assets/ into a folder of their own, beside the stand-in runtime
(WebView2Loader.dll), which logs every call it receives and plays a page script (see
webview2_stand_in/stand_in.cc). The test helper reads and moves the windows through user32.

    wine_window_e2e.py --case NAME --bin DIR --test-bin DIR --source DIR --wine-run FILE
                       --scratch DIR --prefix DIR --version V

  host_window   the window: title, icon, default size centred, init scripts before the first
                navigation, the served page, the web view's bounds following a resize; a close
                by the window's close box and a zerinNativeExit each end with status 0 after the
                final save; the start with a saved placement opens at it
  placement     moved, resized and maximised windows come back the same on the next start, a
                maximised one with its normal bounds; an off-screen one is fitted into the work
                area; five starts in a row do not move the window by a pixel
  validation    the validation run with a stand-in page: the report (keys in order, the window
                map), -ci-resize, the capture, the exit-button marker, .window-cycle.json; and a
                page that never reports, ended by the watchdog
  kestral       the hidden probe window of KESTRAL, the report taken from the probe's message,
                the watchdog's made-up report, a cancelled lookup ending its process tree
  fatal_path    a start without a runtime shows "WebView2 initialization returned nil" in a
                message box (screenshot: fatal-path.png in the scratch folder) and ends with 1
"""

import argparse
import json
import os
import select
import shutil
import subprocess
import sys
import time
import urllib.request

from wine_e2e import GOOD_REPORT, Failure, check, run_case, winpath

TITLE = 'ZERIN | 아이온2 캐릭터 주간 통합 관리'
# Generous guards against a hang; nothing is timed.
START_GUARD = 180
END_GUARD = 120


class Desktop:
    """An X server with a window manager, for Wine to draw on."""

    def __init__(self, width=1600, height=1200):
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(
            ['Xvfb', '-displayfd', str(write_end), '-screen', '0', '%dx%dx24' % (width, height),
             '-nolisten', 'tcp', '-noreset'],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b''
        while not number.endswith(b'\n') and select.select([read_end], [], [], 30)[0]:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        if not number.endswith(b'\n'):
            self.server.kill()
            raise Failure('Xvfb did not start')
        self.display = ':' + number.decode().strip()
        env = dict(os.environ, DISPLAY=self.display)
        self.wm = subprocess.Popen(['openbox', '--sm-disable'], env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 30
        while time.time() < deadline:
            probe = subprocess.run(['xprop', '-root', '_NET_SUPPORTING_WM_CHECK'], env=env,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            if b'window id' in probe.stdout:
                return
            time.sleep(0.1)
        self.close()
        raise Failure('the window manager did not start')

    def screenshot(self, path):
        subprocess.run(['import', '-display', self.display, '-window', 'root', path], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)

    def close(self):
        for p in (self.wm, self.server):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()


class Session:
    """The programs installed in `scratch`/app beside the stand-in runtime, run on `desktop`."""

    def __init__(self, args, scratch, desktop, runtime=True):
        self.args, self.scratch, self.desktop = args, scratch, desktop
        self.app = os.path.join(scratch, 'app')
        os.makedirs(self.app)
        for program in ('ZERIN.exe', 'KESTRAL.exe'):
            shutil.copy(os.path.join(args.bin, program), self.app)
        if runtime:
            shutil.copy(os.path.join(args.test_bin, 'webview2-stand-in', 'WebView2Loader.dll'),
                        self.app)
        shutil.copytree(os.path.join(args.source, 'web'), os.path.join(self.app, 'web'),
                        ignore=shutil.ignore_patterns('node_modules'))
        shutil.copytree(os.path.join(args.source, 'assets'), os.path.join(self.app, 'assets'))
        self.data = os.path.join(scratch, 'data')
        self.state_file = os.path.join(scratch, 'window_state.json')
        self.log = os.path.join(scratch, 'webview2.log')
        self.page = os.path.join(scratch, 'page.txt')
        self.env = dict(os.environ, ZERIN_WINE_DISPLAY=desktop.display,
                        ZERIN_WINE_PREFIX=args.prefix,
                        ZERIN_WINDOW_STATE_PATH=winpath(self.state_file),
                        ZERIN_MAIN_WEBVIEW2_PATH=winpath(os.path.join(scratch, 'webview-data')),
                        ZERIN_STAND_IN_WEBVIEW2_LOG=winpath(self.log),
                        ZERIN_STAND_IN_WEBVIEW2_PAGE=winpath(self.page))
        self.runs = 0
        # A page step "await " + self.go waits until the test calls go_on().
        self.go_file = os.path.join(scratch, 'go')
        self.go = winpath(self.go_file)
        # The prefix is made once, before anything waits for a window in it.
        subprocess.run([args.wine_run, 'cmd', '/c', 'exit', '0'], env=self.env, timeout=900,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    def start(self, page, *options, env=None):
        """Starts ZERIN.exe with the page script `page` (lines); a fresh log for each start."""
        with open(self.page, 'w', encoding='utf-8') as f:
            f.write('\n'.join(page) + '\n')
        for made in (self.log, self.go_file):
            if os.path.exists(made):
                os.remove(made)
        self.runs += 1
        return self.launch('ZERIN.exe', '-data-root', winpath(self.data), *options, env=env)

    def go_on(self):
        open(self.go_file, 'w').close()

    def launch(self, program, *options, env=None):
        """Starts `program` of the installed folder. Its output goes to files: a program that is
        the first to need Wine's desktop starts it, and the desktop keeps what it inherits open
        long after the program has ended."""
        out = os.path.join(self.scratch, 'run-%d' % time.monotonic_ns())
        with open(out + '.out', 'wb') as stdout, open(out + '.err', 'wb') as stderr:
            proc = subprocess.Popen([self.args.wine_run, os.path.join(self.app, program)] +
                                    list(options), env=dict(self.env, **(env or {})),
                                    stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr)
        proc.out_path = out + '.out'
        proc.err_path = out + '.err'
        return proc

    def finish(self, proc, guard=END_GUARD):
        """Waits for `proc` to end; its exit status and standard error."""
        try:
            proc.wait(timeout=guard)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            raise Failure('the program did not end within %d s' % guard)
        return proc.returncode, self.error_text(proc)

    @staticmethod
    def error_text(proc):
        with open(proc.err_path, 'rb') as f:
            return f.read().decode('utf-8', 'replace')

    def helper(self, *words):
        """Runs the test helper; its exit status and standard output (kept in a file, as above)."""
        out = os.path.join(self.scratch, 'helper.out')
        with open(out, 'wb') as stdout:
            status = subprocess.run([self.args.wine_run, os.path.join(self.args.test_bin,
                                                                      'test_helper.exe')] +
                                    list(words), env=self.env, stdin=subprocess.DEVNULL,
                                    stdout=stdout, stderr=subprocess.DEVNULL,
                                    timeout=120).returncode
        with open(out, 'rb') as f:
            return status, f.read().decode('utf-8')

    def alive(self, pid):
        return self.helper('alive', pid)[0] == 0

    def window(self, prefix=TITLE):
        """The helper's description of the window whose title starts with `prefix`, or None."""
        status, out = self.helper('window', prefix)
        return json.loads(out) if status == 0 else None

    def calls(self, program='ZERIN.exe'):
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding='utf-8') as f:
            return [c for c in map(json.loads, f.read().splitlines()) if c['program'] == program]

    def wait_for(self, what, probe, proc=None, guard=START_GUARD):
        """Polls `probe` until it answers something true; fails after `guard` seconds or when
        `proc` ends first."""
        deadline = time.time() + guard
        while time.time() < deadline:
            got = probe()
            if got:
                return got
            if proc is not None and proc.poll() is not None:
                raise Failure('the program ended (status %d) before %s: %s' % (
                    proc.returncode, what, self.error_text(proc)))
            time.sleep(0.2)
        raise Failure('no %s within %d s' % (what, guard))

    def wait_for_call(self, name, proc=None, program='ZERIN.exe', after=0):
        return self.wait_for(name, lambda: [c for c in self.calls(program)[after:]
                                            if c['call'] == name], proc)

    def saved_state(self):
        with open(self.state_file, encoding='utf-8') as f:
            return json.load(f)

    def close(self):
        """Ends whatever still runs in the desktop prefix, then the desktop."""
        subprocess.run([self.args.wineserver, '-k'], env=dict(os.environ,
                                                              WINEPREFIX=self.args.prefix),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def check_clean(calls, what):
    """No call reached a filler slot or came from a wrong thread, and every reply was the one the
    page wanted."""
    bad = [c for c in calls if c['call'].endswith('.unused-slot') or c.get('error')]
    check(not bad, '%s: calls the runtime does not expect: %r' % (what, bad))
    replies = {c['id']: c for c in calls if c['call'] == 'page.reply'}
    for c in calls:
        if c['call'] == 'page.call':
            reply = replies.get(c['id'])
            check(reply is not None, '%s: no reply to %r' % (what, c))
            check(reply['match'], '%s: the reply to %s was %r' % (what, c['name'], reply))
    unbound = [c for c in calls if c['call'] == 'page.unbound']
    check(not unbound, '%s: the page found no function for %r' % (what, unbound))


def check_released(calls, what):
    """The host let go of every object the runtime gave it."""
    gone = {c['call'] for c in calls if c['call'].endswith('.destroyed')}
    for name in ('Environment', 'Controller', 'WebView', 'Settings'):
        check(name + '.destroyed' in gone, '%s: the %s was never released' % (what, name))


def index_of(calls, name):
    return next(i for i, c in enumerate(calls) if c['call'] == name)


def with_desktop(case):
    def run(args, scratch):
        desktop = Desktop()
        session = None
        try:
            session = Session(args, scratch, desktop, runtime=case is not case_fatal_path)
            case(session)
        finally:
            if session is not None:
                session.close()
            desktop.close()
    return run


def case_host_window(s):
    # The first start: no saved placement.
    proc = s.start([])
    win = s.wait_for('the window', s.window, proc)
    s.wait_for_call('WebView.Navigate', proc)
    calls = s.calls()
    check(win['title'] == TITLE, 'the title: %r' % win['title'])
    left, top, right, bottom = win['outer']
    wl, wt, wr, wb = win['work']
    check((right - left, bottom - top) == (1054, 1026), 'the default outer size: %r' % win)
    check(abs((left - wl) - (wr - right)) <= 1 and abs((top - wt) - (wb - bottom)) <= 1,
          'the window is centred in the work area: %r' % win)

    first = calls[0]
    check(first['call'] == 'CreateCoreWebView2EnvironmentWithOptions', 'first call: %r' % first)
    check(first['userDataFolder'] == s.env['ZERIN_MAIN_WEBVIEW2_PATH'],
          'the web view keeps its data where ZERIN_MAIN_WEBVIEW2_PATH says: %r' % first)
    check(first['apartment'] == 'single-threaded', 'the UI thread is a single-threaded apartment')
    created = calls[index_of(calls, 'Environment.CreateCoreWebView2Controller')]
    check(created['title'] == TITLE and created['visible'] == 0,
          'the view is made for the window before it is shown: %r' % created)
    check(created['icons'] == 2, 'the window has the program icon, big and small: %r' % created)
    settings = {c['call']: c.get('value') for c in calls if c['call'].startswith('Settings.put')}
    check(settings == {'Settings.put_AreDevToolsEnabled': 0,
                       'Settings.put_AreDefaultContextMenusEnabled': 0,
                       'Settings.put_IsWebMessageEnabled': 1},
          'developer tools and context menus off, messages on: %r' % settings)
    navigate = index_of(calls, 'WebView.Navigate')
    scripts = [c['script'] for c in calls[:navigate]
               if c['call'] == 'WebView.AddScriptToExecuteOnDocumentCreated']
    check(any('__zerinBridge' in t for t in scripts), 'the bridge script comes before the page')
    for name in ('zerinNativeExit', 'zerinNativeWindowCycle'):
        check(any("window['%s']=" % name in t for t in scripts),
              '%s is bound before the first navigation' % name)
    check(not any(c['call'] == 'WebView.AddScriptToExecuteOnDocumentCreated'
                  for c in calls[navigate:]), 'no script is added after the navigation')
    url = calls[navigate]['uri']
    with urllib.request.urlopen(url, timeout=60) as page:
        check(page.status == 200 and b'<html' in page.read().lower(),
              'the window shows the served page %s' % url)
    bounds = [c for c in calls if c['call'] == 'Controller.put_Bounds']
    check(bounds and all(c['left'] == 0 and c['top'] == 0 and
                         (c['right'], c['bottom']) == (c['client']['right'], c['client']['bottom'])
                         for c in bounds), 'the view fills the client area: %r' % bounds)

    # A user resizes the window: the view follows its client area.
    s.desktop.screenshot(os.path.join(s.scratch, 'host-window.png'))
    before = len(s.calls())
    check(s.helper('place', TITLE, '100', '60', '900', '700')[0] == 0, 'the resize')
    resized = s.wait_for('the window at 900 x 700', lambda: (lambda w: w if w and (
        w['outer'][2] - w['outer'][0], w['outer'][3] - w['outer'][1]) == (900, 700) else None)(
        s.window()), proc)
    client = resized['client']
    s.wait_for('the view at the new client size', lambda: [
        c for c in s.calls()[before:] if c['call'] == 'Controller.put_Bounds' and
        (c['right'], c['bottom']) == (client[2], client[3])], proc)

    # Closed by its close box: status 0, and the placement is kept. The window is gone before the
    # final save, so what is kept is the periodic save's: the test waits for it first.
    wait_saved(s, proc, (100, 60, 900, 700, False))
    check(s.helper('close', TITLE)[0] == 0, 'the close')
    status, err = s.finish(proc)
    check(status == 0, 'a close by the close box ends with status 0: %d %r' % (status, err))
    calls = s.calls()
    check_clean(calls, 'the first start')
    check_released(calls, 'the first start')
    saved = s.saved_state()
    check((saved['x'], saved['y'], saved['width'], saved['height']) == (100, 60, 900, 700) and
          not saved['maximized'], 'the placement after the resize is saved: %r' % saved)

    # The second start opens where the first ended; the page exits through zerinNativeExit, once
    # with arguments (refused) and then as it should.
    proc = s.start(['await ' + s.go, 'call zerinNativeExit [1] => !',
                    'call zerinNativeExit [] => true'])
    in_place(s, proc, (100, 60, 900, 700))
    s.go_on()
    status, err = s.finish(proc)
    check(status == 0, 'zerinNativeExit ends with status 0: %d %r' % (status, err))
    calls = s.calls()
    check_clean(calls, 'the second start')
    check_released(calls, 'the second start')
    check(any(c['call'] == 'Controller.Close' for c in calls), 'the view is closed at the end')
    saved = s.saved_state()
    check((saved['x'], saved['y'], saved['width'], saved['height']) == (100, 60, 900, 700),
          'the final save keeps the placement: %r' % saved)


def case_fatal_path(s):
    proc = s.start([])
    box = s.wait_for('the message box', lambda: s.window('ZERIN'), proc)
    check(box['title'] == 'ZERIN', 'the message box is titled ZERIN: %r' % box)
    shot = os.path.join(s.scratch, 'fatal-path.png')
    s.desktop.screenshot(shot)
    check(s.helper('close', 'ZERIN')[0] == 0, 'the message box is closed')
    status, err = s.finish(proc)
    check(status == 1, 'a start without a runtime ends with status 1: %d %r' % (status, err))
    check('ZERIN: WebView2 initialization returned nil' in err, 'the failure is logged: %r' % err)


def outer_of(win):
    left, top, right, bottom = win['outer']
    return left, top, right - left, bottom - top


def in_place(s, proc, want):
    """Waits until the window stands, not maximised, at `want` (x, y, width, height). It is shown
    before the start applies the saved placement, at the saved size taken as the client area's
    and the system's default position, so the first look may find it elsewhere."""
    s.wait_for('the window at %r' % (want,), lambda: (lambda w: w and not w['maximised'] and
                                                       outer_of(w) == want)(s.window()), proc)


def placed(saved):
    return saved['x'], saved['y'], saved['width'], saved['height'], saved['maximized']


def write_state(s, x, y, width, height, maximized=False):
    with open(s.state_file, 'w', encoding='utf-8') as f:
        json.dump({'x': x, 'y': y, 'width': width, 'height': height, 'maximized': maximized,
                   'savedAt': '2026-01-01T00:00:00Z'}, f)


def wait_saved(s, proc, want):
    """Waits until the periodic save has stored the placement `want` (x, y, w, h, maximised)."""
    def probe():
        try:
            return placed(s.saved_state()) == want
        except (OSError, ValueError, KeyError):
            return False
    s.wait_for('the saved placement %r' % (want,), probe, proc)


def close_window(s, proc):
    check(s.helper('close', TITLE)[0] == 0, 'the close')
    status, err = s.finish(proc)
    check(status == 0, 'the close ends with status 0: %d %r' % (status, err))
    check_clean(s.calls(), 'start %d' % s.runs)


def case_placement(s):
    # Moved and resized by the user: the next start opens there.
    proc = s.start([])
    s.wait_for('the window', s.window, proc)
    check(s.helper('place', TITLE, '200', '150', '800', '600')[0] == 0, 'the move')
    wait_saved(s, proc, (200, 150, 800, 600, False))
    close_window(s, proc)

    proc = s.start([])
    in_place(s, proc, (200, 150, 800, 600))
    # Maximised by the user: the next start opens maximised, over the same normal bounds.
    s.helper('show', TITLE, 'maximise')
    wait_saved(s, proc, (200, 150, 800, 600, True))
    close_window(s, proc)

    proc = s.start([])
    win = s.wait_for('the maximised window', lambda: (lambda w: w if w and w['maximised'] else
                                                      None)(s.window()), proc)
    # Wine answers GetWindowPlacement from another process with the maximised rectangle: the
    # normal bounds are read by ZERIN itself, in its saves, and seen when the window is restored.
    wait_saved(s, proc, (200, 150, 800, 600, True))
    s.helper('show', TITLE, 'restore')
    win = s.wait_for('the restored window', lambda: (lambda w: w if w and not w['maximised'] else
                                                     None)(s.window()), proc)
    check(outer_of(win) == (200, 150, 800, 600), 'restoring returns to the normal bounds: %r' % win)
    wait_saved(s, proc, (200, 150, 800, 600, False))
    close_window(s, proc)

    # Saved off the screen (a monitor since unplugged): fitted into the work area.
    write_state(s, 5000, 4000, 900, 700)
    proc = s.start([])
    win = s.wait_for('the window', s.window, proc)
    left, top, right, bottom = win['outer']
    wl, wt, wr, wb = win['work']
    check(wl <= left and wt <= top and right <= wr and bottom <= wb and
          (right - left, bottom - top) == (900, 700),
          'the off-screen window is fitted into the work area: %r' % win)
    close_window(s, proc)

    # Five starts, each ended by the page once the test has seen the window: not a pixel of
    # drift.
    write_state(s, 123, 97, 900, 700)
    for start in range(5):
        proc = s.start(['await ' + s.go, 'call zerinNativeExit [] => true'])
        in_place(s, proc, (123, 97, 900, 700))
        s.go_on()
        status, err = s.finish(proc)
        check(status == 0, 'start %d ends with status 0: %d %r' % (start, status, err))
        check(placed(s.saved_state()) == (123, 97, 900, 700, False),
              'start %d saves the same placement: %r' % (start, s.saved_state()))


REPORT_KEYS = ['ok', 'role', 'version', 'uiReady', 'manualButton', 'corridor', 'bus',
               'persistence', 'capture', 'window', 'goos', 'goarch', 'generatedAt', 'exitButton',
               'refreshNotice', 'bus10', 'devaDynamic', 'manualSafe', 'busTwoColumn', 'devaDrag',
               'character64', 'windowCycle']


def read_ordered(path):
    with open(path, encoding='utf-8') as f:
        return json.loads(f.read(), object_pairs_hook=lambda pairs: pairs)


def valid_png(data):
    import struct
    import zlib
    if not data.startswith(b'\x89PNG\r\n\x1a\n'):
        return False
    at, kinds = 8, []
    while at < len(data):
        length, kind = struct.unpack('>I4s', data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        crc, = struct.unpack('>I', data[at + 8 + length:at + 12 + length])
        if zlib.crc32(kind + body) & 0xffffffff != crc:
            return False
        kinds.append(kind)
        at += 12 + length
    return kinds[0] == b'IHDR' and kinds[-1] == b'IEND'


def case_validation(s):
    report = os.path.join(s.scratch, 'out', 'report.json')
    captures = os.path.join(s.scratch, 'captures')
    page_report = {'ok': True, 'uiReady': True, 'manualButton': True, 'corridor': True,
                   'bus': True, 'persistence': {'writeOk': True, 'expectOk': True},
                   'capture': True, 'window': {'restored': True, 'made': 'up'},
                   'windowCycle': True, 'exitButton': True, 'extra': 'dropped'}
    args = json.dumps([json.dumps(page_report, separators=(',', ':'))], separators=(',', ':'))
    proc = s.start(['call zerinNativeWindowCycle [] => true',
                    'call zerinNativeCapture ["other"] => false',
                    'call zerinNativeCapture ["owner-main-ui"] => true',
                    'call zerinNativeReport %s => true' % args,
                    'wait 250',
                    'call zerinNativeExit [] => true'],
                   '-ci-ui-report', winpath(report), '-ci-capture-dir', winpath(captures),
                   '-ci-resize', '1000x800', '-ci-exit-button', '-ci-window-cycle')
    status, err = s.finish(proc)
    check(status == 0, 'the validation run ends with status 0: %d %r' % (status, err))
    calls = s.calls()
    check_clean(calls, 'the validation run')
    navigate = index_of(calls, 'WebView.Navigate')
    scripts = [c['script'] for c in calls[:navigate]
               if c['call'] == 'WebView.AddScriptToExecuteOnDocumentCreated']
    check(any(t.startswith('window.__ZERIN_NATIVE_CI={') for t in scripts),
          'the validation options and script come before the page')

    pairs = read_ordered(report)
    keys = [k for k, _ in pairs]
    check(keys == REPORT_KEYS, 'the report keys in order: %r' % keys)
    got = dict(pairs)
    check(got['ok'] is True and (got['goos'], got['goarch'], got['version']) ==
          ('windows', 'amd64', s.args.version), 'the host fills in the report: %r' % got)
    window = dict(got['window'])
    check('made' not in window and window.get('restored') is False,
          'the window map is the host\'s own: %r' % window)

    cycle = read_ordered(report + '.window-cycle.json')
    check([k for k, _ in cycle] == ['after', 'before', 'ok'] and dict(cycle)['ok'] is True,
          'the window cycle file: %r' % cycle)
    before = dict(dict(cycle)['before'])
    check((before['x'], before['y'], before['width'], before['height']) == (80, 70, 1000, 800),
          '-ci-resize placed the window at 80, 70 sized 1000 x 800: %r' % before)
    with open(report + '.exit-button', encoding='utf-8') as f:
        marker = f.read()
    check(marker.endswith('Z\n') and marker.startswith('20'), 'the exit-button marker: %r' % marker)
    with open(os.path.join(captures, 'owner-main-ui.png'), 'rb') as f:
        check(valid_png(f.read()), 'the capture is a whole PNG')
    check(sorted(os.listdir(captures)) == ['owner-main-ui.png'],
          'only the capture is left: %r' % os.listdir(captures))

    # A page that never reports: the watchdog writes the report and ends the run.
    shutil.rmtree(os.path.dirname(report))
    proc = s.start([], '-ci-ui-report', winpath(report), env={'ZERIN_CI_WATCHDOG_SECONDS': '3'})
    status, err = s.finish(proc)
    check(status == 0, 'the watchdog ends the run with status 0: %d %r' % (status, err))
    got = dict(read_ordered(report))
    check(got['ok'] is False and got['error'] == 'native validation watchdog timeout' and
          got['persistence'] is None, 'the watchdog\'s report: %r' % got)


def kestral_report(s, name='아이온'):
    with open(os.path.join(s.scratch, 'kestral-out', name, 'result.json'), encoding='utf-8') as f:
        return json.load(f)


def case_kestral(s):
    report = dict(GOOD_REPORT)
    args = json.dumps([json.dumps(report, ensure_ascii=False, separators=(',', ':'))],
                      ensure_ascii=False, separators=(',', ':'))
    out = os.path.join(s.scratch, 'kestral-out', '아이온', 'result.json')

    def run_kestral(page):
        with open(s.page, 'w', encoding='utf-8') as f:
            f.write('\n'.join(page) + '\n')
        if os.path.exists(s.log):
            os.remove(s.log)
        return s.launch('KESTRAL.exe', '--name=아이온', '--server=트리니엘', '--server-id=2003',
                        '--race=2', '--output=' + winpath(out), '--timeout=1')

    # The probe reports through its page function; the window stays off the screen.
    proc = run_kestral(['program KESTRAL.exe', 'call zerinReport %s => true' % args])
    win = s.wait_for('the probe window', lambda: s.window('ZERIN PLAYNC LIVE'), proc)
    check(win['outer'][0] <= -30000 and win['outer'][1] <= -30000,
          'the probe window is off the screen: %r' % win)
    status, err = s.finish(proc)
    check(status == 0, 'KESTRAL ends with status 0: %d %r' % (status, err))
    calls = s.calls('KESTRAL.exe')
    check_clean(calls, 'the probe run')
    check_released(calls, 'the probe run')
    got = kestral_report(s)
    check(got['ok'] is True and got['name'] == '아이온' and got['itemLevel'] == 1320,
          'the report is the probe\'s: %r' % got)

    # A probe that never reports: the watchdog makes one up.
    os.remove(out)
    proc = run_kestral([])
    status, err = s.finish(proc)
    got = kestral_report(s)
    check(got['ok'] is False and got['state'] == 'timeout',
          'the watchdog\'s made-up report: %r (status %d)' % (got, status))

    # A lookup through ZERIN whose client goes away ends KESTRAL and what it started.
    import socket
    with open(s.page, 'w', encoding='utf-8') as f:
        f.write('program KESTRAL.exe\nwait 600000\n')
    if os.path.exists(s.log):
        os.remove(s.log)
    host = s.launch('ZERIN.exe', '-serve-only', '-data-root', winpath(s.data))
    try:
        def served():
            with open(host.out_path, encoding='utf-8') as f:
                line = f.readline()
            return line.strip() if line.endswith('\n') else None
        url = s.wait_for('the URL on standard output', served, host)
        check(url.startswith('http://127.0.0.1:'), 'ZERIN serves: %r' % url)
        port = int(url.rstrip('/').rsplit(':', 1)[1])
        body = json.dumps({'keyword': '아이온', 'server': '트리니엘'}, ensure_ascii=False).encode()
        sock = socket.create_connection(('127.0.0.1', port), timeout=30)
        sock.sendall(b'POST /api/character/search HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n'
                     b'Content-Type: application/json\r\nContent-Length: %d\r\n\r\n'
                     % (port, len(body)) + body)
        navigated = s.wait_for_call('WebView.Navigate', host, program='KESTRAL.exe')
        pid = str(navigated[0]['pid'])
        check(s.alive(pid), 'KESTRAL runs before the cancel')
        sock.close()
        s.wait_for('the end of KESTRAL', lambda: not s.alive(pid), host, guard=60)
    finally:
        host.kill()
        host.wait(timeout=30)


CASES = {
    'host_window': with_desktop(case_host_window),
    'fatal_path': with_desktop(case_fatal_path),
    'placement': with_desktop(case_placement),
    'validation': with_desktop(case_validation),
    'kestral': with_desktop(case_kestral),
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--case', required=True, choices=sorted(CASES))
    for option in ('--bin', '--test-bin', '--source', '--wine-run', '--scratch', '--prefix',
                   '--version'):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    args.test_bin, args.prefix = os.path.abspath(args.test_bin), os.path.abspath(args.prefix)
    args.wineserver = shutil.which('wineserver') or '/usr/lib/wine/wineserver'
    return run_case(CASES, args)


if __name__ == '__main__':
    sys.exit(main())

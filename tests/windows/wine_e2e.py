#!/usr/bin/env python3
"""End-to-end tests of the Windows build under Wine.

Each case starts the cross-built ZERIN.exe through the build's Wine launcher and checks it from
outside, over loopback HTTP and on disk:

    wine_e2e.py --case NAME --bin DIR --test-bin DIR --source DIR --wine-run FILE --scratch DIR
                --version V

DIR of --bin holds the two programs, that of --test-bin the test helper and the stand-in worker.

  serve_api        -serve-only prints its URL and serves the page and the API: a read, the
                   diagnostics (windows, amd64, the version V of the resources), two saves
                   (the second leaves a safety copy of the first), read-back, a backup and its
                   restore, POST /api/exit
  replace_retry    a save while another process holds data.json open sharing only reading: the
                   store's replace retries until the file is free, and the save succeeds; while
                   it shares nothing, the save is refused and data.json stays as it was
  lookup           a lookup through the stand-in worker built for Windows (arguments, environment,
                   the Korean names intact), then a lookup whose client goes away: the worker and
                   the child it started are ended
  startup_failure  a start without the web files ends with status 1 and "ZERIN: web files
                   missing: ..." on standard error, without waiting for the message box
"""

import argparse
import http.client
import json
import os
import shutil
import socket
import subprocess
import sys
import time
import urllib.parse


def winpath(path):
    """The Windows name of a host path: Wine maps the host's root to drive Z:."""
    return 'Z:' + os.path.abspath(path).replace('/', '\\')


# How long a wait for something that must happen keeps trying before the case fails instead of
# hanging; not a limit on how slow the machine may be.
HANG_GUARD = 120


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


class Host:
    """ZERIN.exe -serve-only under Wine on a fresh data root; without `base` or `data`, on the
    program's own defaults, and `program` names another ZERIN.exe (an installed one)."""

    def __init__(self, args, base, data, env=None, program=None):
        self.args = args
        full_env = dict(os.environ)
        full_env.update(env or {})
        cmd = [args.wine_run, program or os.path.join(args.bin, 'ZERIN.exe'), '-serve-only']
        if base:
            cmd += ['-base-dir', winpath(base)]
        if data:
            cmd += ['-data-root', winpath(data)]
        self.proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     stdin=subprocess.DEVNULL, env=full_env)
        line = self.proc.stdout.readline().decode('utf-8', 'replace').strip()
        if not line:
            err = self.proc.stderr.read().decode('utf-8', 'replace') if self.proc.poll() is not None else ''
            raise Failure('no URL on standard output; stderr: ' + err)
        self.url = line
        parsed = urllib.parse.urlparse(line)
        check(parsed.scheme == 'http' and parsed.hostname == '127.0.0.1' and parsed.path == '/',
              'URL %r' % line)
        self.port = parsed.port

    def request(self, method, path, body=None, timeout=60):
        conn = http.client.HTTPConnection('127.0.0.1', self.port, timeout=timeout)
        headers = {}
        if body is not None:
            headers['Content-Type'] = 'application/json'
            body = body.encode('utf-8') if isinstance(body, str) else body
        conn.request(method, path, body=body, headers=headers)
        resp = conn.getresponse()
        data = resp.read()
        conn.close()
        return resp.status, data

    def json(self, method, path, body=None, want=200):
        status, data = self.request(method, path, body)
        check(status == want, '%s %s: status %d, body %r' % (method, path, status, data[:400]))
        return json.loads(data)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(timeout=30)


def install(source, base):
    os.makedirs(base)
    shutil.copytree(os.path.join(source, 'web'), os.path.join(base, 'web'),
                    ignore=shutil.ignore_patterns('node_modules'))
    shutil.copytree(os.path.join(source, 'assets'), os.path.join(base, 'assets'))


def document(tag, count):
    chars = [{'id': 'c%d' % i, 'name': '캐릭터%d' % i} for i in range(count)]
    return json.dumps({'schemaVersion': 33, 'characters': chars, 'tag': tag}, ensure_ascii=False)


def profile_dir(host, data):
    beat = host.json('POST', '/api/heartbeat', '')
    return os.path.join(data, 'profiles', beat['profileId'])


def case_serve_api(args, scratch):
    base, data = os.path.join(scratch, 'base'), os.path.join(scratch, 'data')
    install(args.source, base)
    host = Host(args, base, data)
    try:
        status, page = host.request('GET', '/')
        check(status == 200 and b'<html' in page.lower(), 'GET / served the page: %d' % status)
        first = host.json('GET', '/api/state')
        check(isinstance(first, dict), 'GET /api/state answers a document')
        diag = host.json('GET', '/api/diagnostics')
        # The version the program reports is the one its version resource carries.
        check((diag['goos'], diag['goarch'], diag['version']) == ('windows', 'amd64', args.version),
              'diagnostics name the Windows build of version %s: %r' % (args.version, diag))
        check(diag['dataRoot'] == winpath(data), 'the data root in Windows form: %r' % diag)

        saved = host.json('POST', '/api/state', document('first', 2))
        check(saved.get('ok') is True, 'the first save succeeds: %r' % saved)
        pdir = profile_dir(host, data)
        data_file = os.path.join(pdir, 'data.json')
        with open(data_file, 'rb') as f:
            first_bytes = f.read()
        check(json.loads(first_bytes)['tag'] == 'first', 'data.json holds the first save')
        check(first_bytes.endswith(b'\n'), 'data.json ends with a line feed')

        host.json('POST', '/api/state', document('second', 3))
        safety = os.path.join(pdir, 'safety_backups')
        copies = os.listdir(safety)
        check(len(copies) == 1 and copies[0].endswith('_pre-save.json'),
              'one safety copy after the second save: %r' % copies)
        with open(os.path.join(safety, copies[0]), 'rb') as f:
            check(f.read() == first_bytes, 'the safety copy holds the first document byte for byte')
        read_back = host.json('GET', '/api/state')
        check(read_back.get('tag') == 'second' and len(read_back['characters']) == 3,
              'GET /api/state reads the second save back')
        check(not [n for n in os.listdir(pdir) if n.endswith('.tmp')], 'no temporary file is left')

        made = host.json('POST', '/api/backup/manual', '')
        name = made['name']
        listed = host.json('GET', '/api/backups')
        check(any(item.get('name') == name for item in listed), 'the backup is listed')
        host.json('POST', '/api/state', document('third', 1))
        restored = host.json('POST', '/api/restore', json.dumps({'name': name}))
        check(restored.get('tag') == 'second', 'the restore brings the backed-up document back')
        check(host.json('GET', '/api/state').get('tag') == 'second', 'and it is what is stored')

        status, _ = host.request('POST', '/api/exit', '')
        check(status == 200, 'POST /api/exit answers 200')
        deadline = time.time() + HANG_GUARD
        stopped = False
        while time.time() < deadline and not stopped:
            try:
                socket.create_connection(('127.0.0.1', host.port), timeout=1).close()
                time.sleep(0.2)
            except OSError:
                stopped = True
        check(stopped, 'the server stops accepting after POST /api/exit')
        check(host.proc.poll() is None, 'with -serve-only the process keeps running')
    finally:
        host.stop()


def hold(args, share, path, ms):
    """Starts the helper holding `path`; returns once it holds the file."""
    holder = subprocess.Popen([args.wine_run, os.path.join(args.test_bin, 'test_helper.exe'), 'hold',
                               share, winpath(path), str(ms)],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              stdin=subprocess.DEVNULL)
    line = holder.stdout.readline().decode().strip()
    if line != 'held':
        raise Failure('the helper cannot hold %s: %r' % (path, holder.stderr.read()))
    return holder


def case_replace_retry(args, scratch):
    base, data = os.path.join(scratch, 'base'), os.path.join(scratch, 'data')
    install(args.source, base)
    host = Host(args, base, data)
    try:
        host.json('POST', '/api/state', document('before', 1))
        data_file = os.path.join(profile_dir(host, data), 'data.json')

        # Another program reads data.json and shares only reading (as a scanner or a sync client
        # does): the safety copy can read it, the replace cannot happen until the file is free, so
        # a save that succeeds with the new document in place waited for the holder.
        holder = hold(args, 'read', data_file, 1500)
        saved = host.json('POST', '/api/state', document('after', 2))
        holder.wait(timeout=30)
        check(saved.get('ok') is True, 'the save succeeds once the file is free: %r' % saved)
        with open(data_file, 'rb') as f:
            check(json.loads(f.read())['tag'] == 'after', 'data.json holds the new document')

        # A program that shares nothing: no safety copy can be made, so nothing is replaced.
        holder = hold(args, 'none', data_file, 3000)
        status, body = host.request('POST', '/api/state', document('refused', 1))
        holder.wait(timeout=30)
        check(status == 500 and b'open state for safety backup: ' in body,
              'the save is refused for want of a safety copy: %d %r' % (status, body))
        with open(data_file, 'rb') as f:
            check(json.loads(f.read())['tag'] == 'after', 'data.json is unchanged')
    finally:
        host.stop()


GOOD_REPORT = {
    'ok': True, 'state': 'success', 'name': '아이온', 'server': '트리니엘', 'serverId': '2003',
    'race': '2', 'raceName': '마족', 'job': '검성', 'jobSource': 'official-network-or-dom',
    'level': 45, 'itemLevel': 1320, 'combatPowerRaw': 123400,
    'profileUrl': 'https://aion2.plaync.com/ko-kr/characters/2003/abc123',
    'generatedAt': '2026-01-02T03:04:05+09:00',
}


def stand_in_runs(control):
    runs, n = [], 1
    while os.path.exists(os.path.join(control, 'runs', str(n))):
        with open(os.path.join(control, 'runs', str(n)), encoding='utf-8', errors='replace') as f:
            run = {'args': [], 'children': []}
            for line in f.read().splitlines():
                key, _, value = line.partition(' ')
                if key == 'arg':
                    run['args'].append(value)
                elif key == 'child':
                    run['children'].append(value)
                else:
                    run[key] = value
        runs.append(run)
        n += 1
    return runs


def alive(args, pid):
    return subprocess.run([args.wine_run, os.path.join(args.test_bin, 'test_helper.exe'), 'alive',
                           str(pid)], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def case_lookup(args, scratch):
    base, data = os.path.join(scratch, 'base'), os.path.join(scratch, 'data')
    control = os.path.join(scratch, 'control')
    install(args.source, base)
    os.makedirs(control)
    env = {'ZERIN_KESTRAL': winpath(os.path.join(args.test_bin, 'lookup_stand_in_worker.exe')),
           'ZERIN_STAND_IN_DIR': winpath(control)}
    with open(os.path.join(control, 'plan-아이온'), 'w', encoding='utf-8') as f:
        f.write('report:\n' + json.dumps(GOOD_REPORT, ensure_ascii=False) + '\n')
    host = Host(args, base, data, env)
    try:
        found = host.json('POST', '/api/character/search',
                          json.dumps({'keyword': '아이온', 'server': '트리니엘'}, ensure_ascii=False))
        results = found.get('results') or []
        check(len(results) == 1 and results[0].get('verified') is True and
              results[0].get('name') == '아이온', 'one verified result: %r' % found)
        runs = stand_in_runs(control)
        check(len(runs) == 1, 'one worker run: %d' % len(runs))
        run = runs[0]
        check(run.get('env') == 'ZERIN_KESTRAL_CHILD=1', 'the worker sees ZERIN_KESTRAL_CHILD=1')
        check(run.get('stdin') == 'EOF', 'the worker reads an empty standard input')
        wanted = ['--name=아이온', '--job=', '--server=트리니엘', '--server-id=2003', '--race=2',
                  '--race-name=마족']
        check(run['args'][:6] == wanted, 'the worker arguments: %r' % run['args'])
        check(run['args'][8] == '--timeout=120' and len(run['args']) == 9,
              'nine arguments: %r' % run['args'])
        output = run['args'][7][len('--output='):]
        check('\\트리니엘\\아이온\\attempt-1-' in output and output.endswith('\\result.json'),
              'the attempt directory: %r' % output)

        # A client that goes away cancels the lookup and ends the worker's whole tree.
        shutil.rmtree(os.path.join(control, 'runs'))
        with open(os.path.join(control, 'plan-아이온'), 'w', encoding='utf-8') as f:
            f.write('child=1\nsleep_ms=600000\nreport:\n' + json.dumps(GOOD_REPORT, ensure_ascii=False))
        body = json.dumps({'keyword': '아이온', 'server': '트리니엘'}, ensure_ascii=False).encode()
        sock = socket.create_connection(('127.0.0.1', host.port), timeout=10)
        sock.sendall(b'POST /api/character/search HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n'
                     b'Content-Type: application/json\r\nContent-Length: %d\r\n\r\n'
                     % (host.port, len(body)) + body)
        deadline = time.time() + HANG_GUARD
        runs = []
        while time.time() < deadline:
            runs = stand_in_runs(control)
            if runs and runs[0]['children']:
                break
            time.sleep(0.1)
        check(runs and runs[0]['children'], 'the worker started its child')
        worker, child = runs[0]['pid'], runs[0]['children'][0]
        check(alive(args, worker) and alive(args, child), 'worker and child run before the cancel')
        sock.close()
        deadline = time.time() + HANG_GUARD
        while time.time() < deadline and (alive(args, worker) or alive(args, child)):
            time.sleep(0.2)
        check(not alive(args, worker), 'the worker has ended after the client went away')
        check(not alive(args, child), 'the worker\'s child has ended too')
    finally:
        host.stop()


def case_startup_failure(args, scratch):
    missing = os.path.join(scratch, 'no-install')
    # Nobody clicks: a message box that waited for a click would keep the program from ending.
    try:
        proc = subprocess.run([args.wine_run, os.path.join(args.bin, 'ZERIN.exe'),
                               '-base-dir', winpath(missing), '-data-root', winpath(scratch)],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    except subprocess.TimeoutExpired:
        raise Failure('the program did not end: the message box waited for a click')
    err = proc.stderr.decode('utf-8', 'replace')
    check(proc.returncode == 1, 'exit status 1, got %d; stderr %r' % (proc.returncode, err))
    check('ZERIN: web files missing: ' in err, 'the failure is logged: %r' % err)


CASES = {
    'serve_api': case_serve_api,
    'replace_retry': case_replace_retry,
    'lookup': case_lookup,
    'startup_failure': case_startup_failure,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--case', required=True, choices=sorted(CASES))
    parser.add_argument('--bin', required=True)
    parser.add_argument('--test-bin', required=True)
    parser.add_argument('--source', required=True)
    parser.add_argument('--wine-run', required=True)
    parser.add_argument('--scratch', required=True)
    parser.add_argument('--version', required=True)
    args = parser.parse_args()
    args.test_bin = os.path.abspath(args.test_bin)
    return run_case(CASES, args)


def run_case(cases, args):
    """Runs the case args.case of `cases` in a fresh scratch folder of its own; the exit status."""
    # Wine takes a program named by a relative path, but not always its arguments as given.
    args.bin, args.source, args.wine_run, args.scratch = (
        os.path.abspath(p) for p in (args.bin, args.source, args.wine_run, args.scratch))
    scratch = os.path.join(args.scratch, args.case)
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    try:
        cases[args.case](args, scratch)
    except Failure as e:
        print('FAIL %s: %s' % (args.case, e))
        return 1
    print('PASS %s' % args.case)
    return 0


if __name__ == '__main__':
    sys.exit(main())

#!/usr/bin/env python3
"""The Debian package, made by cpack from the build, then installed, run and removed with apt.

    deb_e2e.py --build DIR --source DIR --scratch DIR --version V

As any user: the package is named zerin_V_<arch>.deb, holds the programs, the window module, web/
and assets/ under /usr/lib/zerin, the launcher /usr/bin/zerin, the desktop entry (which
desktop-file-validate accepts) and the icon, and depends on the window's libraries.

As root (else it reports a skip, status 77): `apt-get install ./zerin_V_<arch>.deb`, the installed
`zerin -serve-only` serves the installed page and saves a document into a user's data root, and
`apt-get remove zerin` takes every installed file away and leaves that data root as it was. The
package is purged whatever happens, also when the test itself is killed (a watcher outside its
process group does it then). A zerin package installed before the test is left alone (a skip).
"""

import argparse
import http.client
import json
import os
import shutil
import subprocess
import sys
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
from e2e_checks import Failure, check, tree  # noqa: E402

SKIP = 77


def run(cmd, **kwargs):
    proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          stdin=subprocess.DEVNULL, **kwargs)
    check(proc.returncode == 0, '%s: status %d\n%s' % (' '.join(cmd), proc.returncode, proc.stdout))
    return proc.stdout


def make_package(args, scratch):
    out = os.path.join(scratch, 'cpack')
    run(['cpack', '-G', 'DEB', '--config', os.path.join(args.build, 'CPackConfig.cmake'),
         '-B', out])
    arch = run(['dpkg', '--print-architecture']).strip()
    deb = os.path.join(out, 'zerin_%s_%s.deb' % (args.version, arch))
    check(os.path.isfile(deb), 'cpack made %s: %r' % (deb, os.listdir(out)))
    return deb


def shipped_files(source):
    """The interface files as the package holds them: relative path under /usr/lib/zerin."""
    files = set()
    for top in ('web', 'assets'):
        for dirpath, dirnames, filenames in os.walk(os.path.join(source, top)):
            dirnames[:] = [d for d in dirnames if d != 'node_modules']
            for name in filenames:
                files.add(os.path.relpath(os.path.join(dirpath, name), source))
    return files


def check_package(args, deb, scratch):
    fields = {name: run(['dpkg-deb', '-f', deb, name]).strip()
              for name in ('Package', 'Version', 'Architecture', 'Depends')}
    check(fields['Package'] == 'zerin' and fields['Version'] == args.version,
          'package zerin, version %s: %r' % (args.version, fields))
    depends = [d.strip().split(' ')[0] for d in fields['Depends'].split(',')]
    for lib in ('libgtk-3-0', 'libwebkit2gtk-4.1-0', 'librsvg2-common', 'libc6'):
        check(lib in depends, 'depends on %s: %s' % (lib, fields['Depends']))

    root = os.path.join(scratch, 'contents')
    run(['dpkg-deb', '-x', deb, root])
    lib = os.path.join(root, 'usr/lib/zerin')
    for program in ('zerin', 'kestral'):
        check(os.access(os.path.join(lib, program), os.X_OK), '%s is an installed program' % program)
    check(os.path.isfile(os.path.join(lib, 'zerin-window.so')), 'the window module is installed')
    check(os.readlink(os.path.join(root, 'usr/bin/zerin')) == '../lib/zerin/zerin',
          'the launcher /usr/bin/zerin points at the program')
    for rel in shipped_files(args.source):
        with open(os.path.join(args.source, rel), 'rb') as a, open(os.path.join(lib, rel), 'rb') as b:
            check(a.read() == b.read(), '%s is installed as it is' % rel)
    check(os.path.isfile(os.path.join(root, 'usr/share/icons/hicolor/scalable/apps/zerin.svg')),
          'the icon is installed')
    entry = os.path.join(root, 'usr/share/applications/zerin.desktop')
    with open(entry, encoding='utf-8') as f:
        lines = f.read().splitlines()
    check('Exec=/usr/bin/zerin' in lines and 'Icon=zerin' in lines,
          'the desktop entry starts /usr/bin/zerin with the icon: %r' % lines)
    report = run(['desktop-file-validate', entry])
    check(report.strip() == '', 'desktop-file-validate has nothing to say: %s' % report)


def dpkg_state():
    proc = subprocess.run(['dpkg-query', '-W', '-f=${db:Status-Status}', 'zerin'],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return proc.stdout.strip() if proc.returncode == 0 else 'not-installed'


APT = ['apt-get', '-y', '-q', '-o', 'DPkg::Lock::Timeout=120']
APT_ENV = dict(os.environ, DEBIAN_FRONTEND='noninteractive')


def purge_when_gone(pid):
    """A watcher outside the test's process group: once `pid` has ended, purges the package if it
    is there."""
    script = ('while kill -0 %d 2>/dev/null; do sleep 1; done; '
              'if dpkg-query -W zerin >/dev/null 2>&1; then %s purge zerin >/dev/null 2>&1; fi'
              % (pid, ' '.join(APT)))
    subprocess.Popen(['sh', '-c', script], start_new_session=True, env=APT_ENV,
                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL)


class Served:
    """The installed zerin -serve-only, for a user whose home is `home`."""

    def __init__(self, home):
        env = {k: v for k, v in os.environ.items()
               if k not in ('DISPLAY', 'WAYLAND_DISPLAY', 'XDG_CONFIG_HOME', 'ZERIN_DATA_ROOT')}
        env['HOME'] = home
        self.proc = subprocess.Popen(['zerin', '-serve-only'], env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        line = self.proc.stdout.readline().decode('utf-8', 'replace').strip()
        if not line.startswith('http://127.0.0.1:'):
            raise Failure('no URL on standard output (%r): %s' % (line, self.stop()))
        self.port = urllib.parse.urlparse(line).port

    def request(self, method, path, body=None):
        conn = http.client.HTTPConnection('127.0.0.1', self.port, timeout=30)
        conn.request(method, path, body=body, headers={'Content-Type': 'application/json'} if body else {})
        resp = conn.getresponse()
        data = resp.read()
        conn.close()
        check(resp.status == 200, '%s %s: %d %r' % (method, path, resp.status, data[:300]))
        return data

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        _, err = self.proc.communicate(timeout=30)
        return err.decode('utf-8', 'replace')


def install_run_remove(args, deb, scratch):
    run(APT + ['install', '--no-install-recommends', './' + os.path.basename(deb)],
        cwd=os.path.dirname(deb), env=APT_ENV)
    check(dpkg_state() == 'installed', 'the package is installed')
    check(shutil.which('zerin') == '/usr/bin/zerin', 'zerin on the path is /usr/bin/zerin')

    home = os.path.join(scratch, 'home')
    os.makedirs(home)
    host = Served(home)
    try:
        page = host.request('GET', '/')
        check(b'<html' in page.lower(), 'the installed page is served')
        host.request('GET', '/assets/initial_state.json')
        diag = json.loads(host.request('GET', '/api/diagnostics'))
        check(diag['version'] == args.version and diag['baseDir'] == '/usr/lib/zerin',
              'the installed program of version %s in /usr/lib/zerin: %r' % (args.version, diag))
        doc = {'schemaVersion': 33, 'characters': [{'id': 'c1', 'name': '아이온'}]}
        saved = json.loads(host.request('POST', '/api/state', json.dumps(doc).encode()))
        check(saved.get('ok') is True, 'the document is saved: %r' % saved)
    finally:
        host.stop()
    data_root = os.path.join(home, '.config/Vantorel')
    before = tree(data_root)
    check(any(path.endswith('/data.json') for path in before),
          'the data root holds the saved document: %r' % sorted(before))

    run(APT + ['remove', 'zerin'], env=APT_ENV)
    check(dpkg_state() in ('not-installed', 'config-files'), 'the package is removed')
    for path in ('/usr/lib/zerin', '/usr/bin/zerin', '/usr/share/applications/zerin.desktop',
                 '/usr/share/icons/hicolor/scalable/apps/zerin.svg'):
        check(not os.path.lexists(path), '%s is gone' % path)
    check(tree(data_root) == before, 'the data root is as it was')


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--build', required=True)
    parser.add_argument('--source', required=True)
    parser.add_argument('--scratch', required=True)
    parser.add_argument('--version', required=True)
    args = parser.parse_args()
    shutil.rmtree(args.scratch, ignore_errors=True)
    os.makedirs(args.scratch)
    try:
        deb = make_package(args, args.scratch)
        check_package(args, deb, args.scratch)
        if os.geteuid() != 0:
            print('SKIP: installing the package needs root')
            return SKIP
        if dpkg_state() != 'not-installed':
            print('SKIP: a zerin package is on this machine already; it is left alone')
            return SKIP
        purge_when_gone(os.getpid())
        try:
            install_run_remove(args, deb, args.scratch)
        finally:
            if dpkg_state() != 'not-installed':
                run(APT + ['purge', 'zerin'], env=APT_ENV)
    except Failure as e:
        print('FAIL: %s' % e)
        return 1
    print('PASS')
    return 0


if __name__ == '__main__':
    sys.exit(main())

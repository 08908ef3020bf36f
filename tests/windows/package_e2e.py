#!/usr/bin/env python3
"""The Windows packages under Wine: the installer and the portable zip.

    package_e2e.py --case NAME --installer FILE --zip FILE --bin DIR --source DIR --wine-run FILE
                   --scratch DIR --version V

  installer     in a Wine prefix of its own (a copy of the build's, its user folders its own): a
                silent install (/S) puts the programs, web/ and assets/ into
                %LOCALAPPDATA%\\Programs\\ZERIN, the shortcuts and the uninstall registration in
                place; the installed ZERIN.exe -serve-only serves the installed page and saves a
                document into %APPDATA%\\Vantorel; an install while ZERIN runs is refused and
                changes nothing; a second install replaces the program files, keeps a file the
                user put beside them and the saved document; a silent uninstall removes exactly
                what was installed, shortcuts and registration, and leaves the data root as it was
  portable_zip  the zip holds one folder with exactly the programs, web/ and assets/; unpacked into
                a folder of its own, its ZERIN.exe -serve-only serves the page from there
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [here, os.path.join(here, '..', 'support')]
from e2e_checks import tree  # noqa: E402
from wine_e2e import Host, check, document, profile_dir, run_case, winpath  # noqa: E402

UNINSTALL_KEY = 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZERIN'


def program_files(args):
    """What the program needs, by relative path (with /), each with its bytes."""
    files = {}
    for name in ('ZERIN.exe', 'KESTRAL.exe'):
        with open(os.path.join(args.bin, name), 'rb') as f:
            files[name] = f.read()
    for top in ('web', 'assets'):
        for dirpath, dirnames, filenames in os.walk(os.path.join(args.source, top)):
            dirnames[:] = [d for d in dirnames if d != 'node_modules']
            for name in filenames:
                path = os.path.join(dirpath, name)
                with open(path, 'rb') as f:
                    files[os.path.relpath(path, args.source).replace(os.sep, '/')] = f.read()
    return files


def serves_the_page(host, version, base):
    status, page = host.request('GET', '/')
    check(status == 200 and b'<html' in page.lower(), 'GET / serves the page: %d' % status)
    status, _ = host.request('GET', '/assets/initial_state.json')
    check(status == 200, 'GET /assets/initial_state.json: %d' % status)
    diag = host.json('GET', '/api/diagnostics')
    check(diag['version'] == version and diag['baseDir'].rstrip('\\').lower() == base.lower(),
          'the program of version %s in %s: %r' % (version, base, diag))
    return diag


class Prefix:
    """A Wine prefix of the test's own: the build's, linked file by file (Wine replaces what it
    changes), its registry copied, and the user folders that point at the host's home replaced by
    folders of its own, so that nothing lands outside the scratch directory."""

    def __init__(self, args, scratch):
        subprocess.run([args.wine_run, 'cmd', '/c', 'exit', '0'], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        build_prefix = os.path.join(os.path.dirname(args.wine_run), 'wine-prefix')
        self.path = os.path.join(scratch, 'prefix')
        shutil.copytree(build_prefix, self.path, symlinks=True, copy_function=os.link)
        for name in os.listdir(self.path):
            if name.endswith('.reg'):
                path = os.path.join(self.path, name)
                os.unlink(path)
                shutil.copy2(os.path.join(build_prefix, name), path)
        users = os.path.join(self.path, 'drive_c', 'users')
        names = [n for n in os.listdir(users) if n != 'Public']
        check(len(names) == 1, 'one user in the prefix: %r' % names)
        self.user = os.path.join(users, names[0])
        for dirpath, dirnames, _ in os.walk(self.user):
            for name in dirnames:
                path = os.path.join(dirpath, name)
                if os.path.islink(path):
                    os.unlink(path)
                    os.mkdir(path)
        self.home = os.path.join(scratch, 'home')
        os.makedirs(self.home)
        self.env = {'ZERIN_WINE_PREFIX': self.path, 'HOME': self.home}
        self.install_dir = os.path.join(self.user, 'AppData', 'Local', 'Programs', 'ZERIN')
        self.start_menu = os.path.join(self.user, 'AppData', 'Roaming', 'Microsoft', 'Windows',
                                       'Start Menu', 'Programs', 'ZERIN.lnk')
        self.desktop = os.path.join(self.user, 'Desktop', 'ZERIN.lnk')
        self.data_root = os.path.join(self.user, 'AppData', 'Roaming', 'Vantorel')

    def run(self, args, program, *arguments):
        """Runs a program in the prefix; its status and standard output. The output goes through
        a file: Wine's own processes, started on the way, keep a pipe open after the program."""
        with tempfile.TemporaryFile() as out:
            proc = subprocess.run([args.wine_run, program] + list(arguments),
                                  env=dict(os.environ, **self.env), stdin=subprocess.DEVNULL,
                                  stdout=out, stderr=subprocess.DEVNULL, timeout=300)
            out.seek(0)
            return proc.returncode, out.read().decode('utf-8', 'replace')

    def registration(self, args):
        """The uninstall key's values, or None without the key."""
        status, out = self.run(args, 'reg', 'query', UNINSTALL_KEY)
        if status != 0:
            return None
        values = {}
        for line in out.splitlines():
            m = re.match(r'^\s+(\S+)\s+(REG_\w+)\s+(.*)$', line)
            if m:
                value = m.group(3).strip()
                values[m.group(1)] = int(value, 16) if m.group(2) == 'REG_DWORD' else value
        return values

    def stop(self):
        # The prefix's own wineserver ends everything still running in it.
        wineserver = shutil.which('wineserver') or '/usr/lib/wine/wineserver'
        subprocess.run([wineserver, '-k'], env=dict(os.environ, WINEPREFIX=self.path),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def install(args, prefix):
    status, _ = prefix.run(args, args.installer, '/S')
    check(status == 0, 'the silent install succeeds: status %d' % status)


def check_installed(args, prefix, expected, users_files={}):
    """The installation holds exactly `expected`, the uninstaller and `users_files`."""
    installed = tree(prefix.install_dir)
    names = set(expected) | set(users_files) | {'uninstall.exe'}
    check(set(installed) == names, 'the installed files: %r' % sorted(set(installed) ^ names))
    for name, data in dict(expected, **users_files).items():
        check(installed[name] == data, '%s is installed as built' % name)
    check(os.path.isfile(prefix.start_menu), 'the start-menu shortcut is in place')
    check(os.path.isfile(prefix.desktop), 'the desktop shortcut is in place')
    values = prefix.registration(args)
    check(values is not None, 'the uninstall registration is in place')
    where = winpath_of(prefix, prefix.install_dir)
    wanted = {
        'DisplayName': 'ZERIN', 'DisplayVersion': args.version, 'Publisher': 'Vantorel',
        'DisplayIcon': where + '\\ZERIN.exe,0', 'InstallLocation': where,
        'UninstallString': '"%s\\uninstall.exe"' % where,
        'QuietUninstallString': '"%s\\uninstall.exe" /S' % where,
    }
    for key, value in wanted.items():
        check(values.get(key, '').lower() == value.lower(), '%s is %r: %r' % (key, value, values))
    size_kb = sum(len(data) for data in expected.values()) / 1024
    check(abs(values.get('EstimatedSize', 0) - size_kb) <= len(expected),
          'EstimatedSize %r KB, installed %.0f KB' % (values.get('EstimatedSize'), size_kb))


def winpath_of(prefix, path):
    """The Windows name of a path inside the prefix's drive C."""
    rel = os.path.relpath(path, os.path.join(prefix.path, 'drive_c'))
    return 'C:\\' + rel.replace('/', '\\')


def case_installer(args, scratch):
    expected = program_files(args)
    prefix = Prefix(args, scratch)
    try:
        install(args, prefix)
        check_installed(args, prefix, expected)
        zerin = os.path.join(prefix.install_dir, 'ZERIN.exe')

        # The installed program on its defaults: the page beside it, the data root in %APPDATA%.
        host = Host(args, None, None, env=prefix.env, program=zerin)
        try:
            diag = serves_the_page(host, args.version, winpath_of(prefix, prefix.install_dir))
            check(diag['dataRoot'].lower() == winpath_of(prefix, prefix.data_root).lower(),
                  'the data root is %%APPDATA%%\\Vantorel: %r' % diag['dataRoot'])
            saved = host.json('POST', '/api/state', document('kept', 2))
            check(saved.get('ok') is True, 'the document is saved: %r' % saved)
            data_file = os.path.join(profile_dir(host, prefix.data_root), 'data.json')

            # While it runs, an install asks to close it; silent, it ends and changes nothing.
            before = tree(prefix.install_dir)
            status, _ = prefix.run(args, args.installer, '/S')
            check(status != 0, 'an install while ZERIN runs is refused')
            check(tree(prefix.install_dir) == before, 'and leaves the installation as it was')
        finally:
            host.stop()
        with open(data_file, 'rb') as f:
            saved_bytes = f.read()
        data_before = tree(prefix.data_root)

        # An earlier version's files differ; the user keeps a file of their own beside them.
        with open(os.path.join(prefix.install_dir, 'web', 'app.css'), 'ab') as f:
            f.write(b'/* an earlier version */\n')
        with open(os.path.join(prefix.install_dir, 'notes.txt'), 'wb') as f:
            f.write(b'mine\n')
        install(args, prefix)
        check_installed(args, prefix, expected, {'notes.txt': b'mine\n'})
        check(tree(prefix.data_root) == data_before, 'the second install kept the data root')
        host = Host(args, None, None, env=prefix.env, program=zerin)
        try:
            check(host.json('GET', '/api/state').get('tag') == 'kept',
                  'the saved document is read after the second install')
        finally:
            host.stop()

        status, _ = prefix.run(args, os.path.join(prefix.install_dir, 'uninstall.exe'), '/S')
        check(status == 0, 'the uninstaller starts: status %d' % status)
        # The uninstaller runs on from a copy of itself in %TEMP%; its last step drops the key.
        deadline = time.time() + 120
        while prefix.registration(args) is not None and time.time() < deadline:
            time.sleep(0.5)
        check(prefix.registration(args) is None, 'the uninstall registration is removed')
        check(tree(prefix.install_dir) == {'notes.txt': b'mine\n'},
              'only the user\'s file stays: %r' % sorted(tree(prefix.install_dir)))
        check(not os.path.lexists(os.path.join(prefix.install_dir, 'web')), 'web/ is removed')
        check(not os.path.exists(prefix.start_menu), 'the start-menu shortcut is removed')
        check(not os.path.exists(prefix.desktop), 'the desktop shortcut is removed')
        check(tree(prefix.data_root) == data_before, 'the data root is as it was')
        with open(data_file, 'rb') as f:
            check(f.read() == saved_bytes, 'data.json is as it was')
    finally:
        prefix.stop()


def case_portable_zip(args, scratch):
    expected = program_files(args)
    folder = 'ZERIN-%s-windows-x64' % args.version
    with zipfile.ZipFile(args.zip) as z:
        names = [n for n in z.namelist() if not n.endswith('/')]
        check(all(n.startswith(folder + '/') for n in z.namelist()),
              'everything is in the folder %s: %r' % (folder, z.namelist()))
        packed = {n[len(folder) + 1:]: z.read(n) for n in names}
        check(set(packed) == set(expected),
              'the zip holds what the program needs: %r' % sorted(set(packed) ^ set(expected)))
        for name, data in expected.items():
            check(packed[name] == data, '%s is packed as built' % name)
        where = os.path.join(scratch, 'anywhere')
        z.extractall(where)
    base = os.path.join(where, folder)
    host = Host(args, None, os.path.join(scratch, 'data'), program=os.path.join(base, 'ZERIN.exe'))
    try:
        serves_the_page(host, args.version, winpath(base))
    finally:
        host.stop()


CASES = {
    'installer': case_installer,
    'portable_zip': case_portable_zip,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--case', required=True, choices=sorted(CASES))
    for name in ('installer', 'zip', 'bin', 'source', 'wine-run', 'scratch', 'version'):
        parser.add_argument('--' + name, required=True)
    args = parser.parse_args()
    args.installer, args.zip = os.path.abspath(args.installer), os.path.abspath(args.zip)
    return run_case(CASES, args)


if __name__ == '__main__':
    sys.exit(main())

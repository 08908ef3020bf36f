#!/usr/bin/env python3
"""Checks that system calls stay in the platform library.

Every call to the operating system (POSIX, Win32) or to the window toolkit (GTK, GDK, GLib,
WebKitGTK) belongs in src/platform, one file per capability and backend. This walks the programs'
and libraries' own sources (src/ and cmd/, tests and test support left out) and reports each line
elsewhere that includes a system or toolkit header, calls one of their functions, reaches the file
system past the platform's file layer (std::filesystem), or, in src/, chooses code with the
preprocessor.

    platform_calls.py --source DIR      exit status 0 when clean, 1 with one line per finding
"""

import argparse
import os
import re
import sys

SYSTEM_HEADERS = re.compile(
    r'#\s*include\s*<('
    r'unistd\.h|fcntl\.h|dirent\.h|poll\.h|spawn\.h|signal\.h|pthread\.h|dlfcn\.h|pwd\.h|grp\.h|'
    r'termios\.h|netdb\.h|locale\.h|wctype\.h|sys/[^>]+|arpa/[^>]+|netinet/[^>]+|'
    r'windows\.h|winsock2\.h|shlwapi\.h|shlobj\.h|'
    r'gtk/[^>]+|gdk/[^>]+|glib[^>]*|gio/[^>]+|webkit2/[^>]+|JavaScriptCore/[^>]+|'
    r'filesystem)>')
# Names common enough to be the project's own are reported only where they reach the global
# namespace ("::read("); the rest wherever they are called.
SYSTEM_CALLS = re.compile(
    r'(?<![\w:])::('
    r'open|openat|close|read|write|stat|fstat|lstat|mkdir|rmdir|rename|unlink|recv|send|socket|'
    r'pause|kill|poll|select|dup2|pipe)\s*\(|'
    r'(?<![\w.>])(?:::)?('
    r'pread|pwrite|opendir|readdir|closedir|fsync|fdatasync|setenv|unsetenv|putenv|getpid|fork|'
    r'execve|waitpid|realpath|readlink|mkdtemp|newlocale|towlower_l|posix_spawn|localtime_r|gmtime_r|'
    r'timegm|timelocal|'
    r'g_[a-z_]+|gtk_[a-z_]+|gdk_[a-z_]+|webkit_[a-z_]+|'
    r'CreateFileW|MoveFileExW|CreateProcessW|MessageBoxW|GetLastError'
    r')\s*\(')
FILESYSTEM = re.compile(r'\bstd::filesystem\b')
PREPROCESSOR_CHOICE = re.compile(r'^\s*#\s*(if|ifdef|ifndef|elif)\b')


def is_test_source(path):
    name = os.path.basename(path)
    return (name.endswith('_test.cc') or name.endswith('test_support.h') or
            os.sep + 'testing' + os.sep in path)


def sources(top):
    for sub in ('src', 'cmd'):
        for root, dirs, files in os.walk(os.path.join(top, sub)):
            dirs.sort()
            rel_root = os.path.relpath(root, top)
            if rel_root.split(os.sep)[:2] == ['src', 'platform']:
                continue
            for name in sorted(files):
                if name.endswith(('.cc', '.h')):
                    path = os.path.join(rel_root, name)
                    if not is_test_source(path):
                        yield path


def strip_comment(line):
    # Good enough for this tree: comments are "//" outside of string literals at line ends.
    in_string = False
    for i, c in enumerate(line):
        if c == '"' and (i == 0 or line[i - 1] != '\\'):
            in_string = not in_string
        elif not in_string and line.startswith('//', i):
            return line[:i]
    return line


def findings(top):
    for path in sources(top):
        in_core = path.split(os.sep)[0] == 'src'
        with open(os.path.join(top, path), encoding='utf-8') as f:
            for number, raw in enumerate(f, 1):
                line = strip_comment(raw.rstrip('\n'))
                if SYSTEM_HEADERS.search(line):
                    yield path, number, 'system or toolkit header', raw.strip()
                elif line.lstrip().startswith('#'):
                    if in_core and PREPROCESSOR_CHOICE.search(line):
                        yield path, number, 'preprocessor choice in portable code', raw.strip()
                elif SYSTEM_CALLS.search(line):
                    yield path, number, 'system or toolkit call', raw.strip()
                elif FILESYSTEM.search(line):
                    yield path, number, 'file access past the platform file layer', raw.strip()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--source', required=True)
    args = parser.parse_args()
    found = list(findings(args.source))
    for path, number, what, text in found:
        print('%s:%d: %s: %s' % (path, number, what, text))
    if found:
        print('%d finding(s): such calls belong in src/platform, one file per capability and '
              'backend' % len(found))
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())

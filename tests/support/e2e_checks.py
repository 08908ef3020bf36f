"""What the end-to-end scripts share: a failed check, and the files of a folder."""

import os


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


def tree(root):
    """The files under `root`, by relative path (with /), each with its bytes."""
    files = {}
    for dirpath, _, filenames in os.walk(root):
        for name in filenames:
            path = os.path.join(dirpath, name)
            with open(path, 'rb') as f:
                files[os.path.relpath(path, root).replace(os.sep, '/')] = f.read()
    return files

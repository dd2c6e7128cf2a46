#!/usr/bin/env python3
"""Runs Qt's moc through a cache that every clone on the machine shares.

    moc_cache.py <moc> <source root> <build root> <moc arguments...>

moc reads the header it is given and every header that one includes (most
of Qt among them), which takes about a second a header, and no compiler cache
serves it. This keeps what moc wrote, keyed the way a compiler cache keys a
compile: the moc program, its arguments, the header and the predefined
macros name a manifest; the manifest lists, for each earlier result, every
file moc read with a digest of its contents. A result is used again only when
all of those files still hold what they held then; otherwise moc runs and its
result is added.

Paths under the clone and its build folder are stored relative to them, so a
fresh clone reuses what another compiled. Anything that goes wrong with the
cache itself runs moc as if the cache were not there.
"""

import hashlib
import json
import os
import subprocess
import sys
import tempfile
import time

SOURCE_MARK = "<kelvara-source>"
BUILD_MARK = "<kelvara-build>"
# Results not used for this long are removed when the cache is tidied.
KEEP_SECONDS = 30 * 24 * 3600


def cache_root():
    explicit = os.environ.get("KELVARA_MOC_CACHE_DIR")
    if explicit:
        return explicit
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "kelvara", "moc")


class Paths:
    def __init__(self, source, build):
        # The longer root is replaced first: the build folder is usually
        # inside the clone.
        self.pairs = sorted([(source, SOURCE_MARK), (build, BUILD_MARK)], key=lambda p: -len(p[0]))

    def to_stored(self, text):
        for real, mark in self.pairs:
            text = text.replace(real, mark)
        return text

    def to_real(self, text):
        for real, mark in self.pairs:
            text = text.replace(mark, real)
        return text


def digest_file(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def parse_arguments(args):
    """The output file, the header and the files named by --include."""
    output, header, included = None, None, []
    i = 0
    while i < len(args):
        a = args[i]
        if a == "-o":
            output = args[i + 1]
            i += 2
            continue
        if a == "--include":
            included.append(args[i + 1])
            i += 2
            continue
        if not a.startswith("-"):
            header = a
        i += 1
    return output, header, included


def dependency_paths(dep_text):
    """The files a make-style dependency file lists after its target."""
    body = dep_text.replace("\\\n", " ")
    _, _, rest = body.partition(": ")
    return [p for p in rest.split() if p]


def write_atomically(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    fd, tmp = tempfile.mkstemp(dir=os.path.dirname(path), prefix=".tmp-")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        os.replace(tmp, path)
    except BaseException:
        try:
            os.unlink(tmp)
        except OSError:
            pass
        raise


def tidy(root):
    """Removes results nobody used for a month (now and then, not every run)."""
    stamp = os.path.join(root, "tidied")
    try:
        if time.time() - os.stat(stamp).st_mtime < 24 * 3600:
            return
    except OSError:
        pass
    write_atomically(stamp, b"")
    limit = time.time() - KEEP_SECONDS
    for folder, _, files in os.walk(root):
        for name in files:
            path = os.path.join(folder, name)
            try:
                if os.stat(path).st_mtime < limit:
                    os.unlink(path)
            except OSError:
                pass


def run_cached(moc, source, build, args):
    output, header, included = parse_arguments(args)
    if not output or not header or "--output-dep-file" not in args:
        return None
    dep_out = output + ".d"
    paths = Paths(os.path.realpath(source), os.path.realpath(build))
    root = cache_root()

    st = os.stat(moc)
    key = hashlib.sha256()
    key.update(json.dumps([moc, st.st_size, st.st_mtime_ns,
                           os.path.relpath(build, source),
                           [paths.to_stored(a) for a in args]]).encode())
    for path in [header] + included:
        key.update(digest_file(path).encode())
    key = key.hexdigest()
    manifest_path = os.path.join(root, key[:2], key + ".manifest")

    try:
        with open(manifest_path, encoding="utf-8") as f:
            manifest = json.load(f)
    except (OSError, ValueError):
        manifest = []

    digests = {}

    def matches(entry):
        for stored, digest in entry["files"]:
            real = paths.to_real(stored)
            if real not in digests:
                try:
                    digests[real] = digest_file(real)
                except OSError:
                    digests[real] = None
            if digests[real] != digest:
                return False
        return True

    for entry in manifest:
        if not matches(entry):
            continue
        result = os.path.join(root, entry["result"][:2], entry["result"])
        try:
            with open(result + ".cpp", encoding="utf-8") as f:
                text = f.read()
            with open(result + ".d", encoding="utf-8") as f:
                deps = f.read()
        except OSError:
            continue
        write_atomically(output, paths.to_real(text).encode())
        write_atomically(dep_out, paths.to_real(deps).encode())
        now = time.time()
        for suffix in (".cpp", ".d"):
            os.utime(result + suffix, (now, now))
        os.utime(manifest_path, (now, now))
        return 0

    status = subprocess.call([moc] + args)
    if status == 0:
        try:
            store(paths, root, manifest_path, manifest, digests, output, dep_out)
        except Exception as error:  # what moc wrote stands; only the cache missed it
            print(f"moc cache: could not keep the result: {error}", file=sys.stderr)
    return status


def store(paths, root, manifest_path, manifest, digests, output, dep_out):
    with open(output, encoding="utf-8") as f:
        text = f.read()
    with open(dep_out, encoding="utf-8") as f:
        deps = f.read()
    files = []
    for path in dependency_paths(deps):
        real = os.path.realpath(path) if not os.path.isabs(path) else path
        files.append([paths.to_stored(real), digests.get(real) or digest_file(real)])
    stored_text, stored_deps = paths.to_stored(text), paths.to_stored(deps)
    result = hashlib.sha256((stored_text + "\0" + stored_deps).encode()).hexdigest()
    base = os.path.join(root, result[:2], result)
    write_atomically(base + ".cpp", stored_text.encode())
    write_atomically(base + ".d", stored_deps.encode())
    manifest = [e for e in manifest if e["result"] != result][-7:] + [{"files": files, "result": result}]
    write_atomically(manifest_path, json.dumps(manifest).encode())
    tidy(root)


def main():
    moc, source, build, args = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    try:
        status = run_cached(moc, source, build, args)
    except Exception as error:  # the cache must never fail a build moc itself would pass
        print(f"moc cache: {error}; running moc without it", file=sys.stderr)
        status = None
    if status is None:
        os.execv(moc, [moc] + args)
    sys.exit(status)


if __name__ == "__main__":
    main()

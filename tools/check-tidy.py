#!/usr/bin/env python3
"""Runs clang-tidy (.clang-tidy at the root) on the library sources that changed since they last passed.

A full run costs about half an hour of CPU, so tools/tidy-clean.txt records the library sources known to
pass, one `<path> <sha256>` line each. The hash covers .clang-tidy, the source's compile flags, the source
and every project header it includes, so any of those changing brings the source back to clang-tidy.
Library sources are the compile-database entries under the root outside tests/, bench/ and build/.

Usage: check-tidy.py [--record] [--all] <build dir holding compile_commands.json>
  (default)  checks the sources that differ from the record or are missing from it; fails on any finding
             and on a recorded file that no longer exists
  --record   the same, and when all pass rewrites the record
  --all      ignores the record and checks every library source
The clang-tidy program is $CLANG_TIDY, by default clang-tidy.
"""
import argparse
import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
RECORD = ROOT / "tools/tidy-clean.txt"
CONFIG = ROOT / ".clang-tidy"
NOT_LIBRARIES = ("tests", "bench", "build")
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"\n]+)"', re.M)
# Outputs and dependency files name the build, not what is compiled.
DROPPED_WITH_VALUE = ("-o", "-MF", "-MT", "-MQ")
# GCC options clang's driver refuses outright; clang-tidy is given the compile commands without them.
GCC_ONLY = re.compile(r"^-fvect-cost-model=")
# Lines clang-tidy prints even when quiet that are no finding.
NOISE = re.compile(r"^\d+ warnings? (and \d+ errors? )?generated\.$|^Suppressed \d+ warnings|^Use -header-filter")


def library_sources(build):
    """{path relative to the root: compile-database entry} of the library sources."""
    entries = json.loads((build / "compile_commands.json").read_text())
    sources = {}
    for entry in entries:
        path = Path(entry["directory"], entry["file"]).resolve()
        try:
            rel = path.relative_to(ROOT)
        except ValueError:
            continue
        # A source removed since the build stays in its database; the record check reports it.
        if rel.parts[0] not in NOT_LIBRARIES and path.is_file():
            sources[rel.as_posix()] = entry
    return sources


def arguments(entry):
    return entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])


def flags(entry, build):
    """The compile arguments with the root and the build dir as fixed tokens, so the hash is the same on
    any clone; outputs and dependency files are left out."""
    args = arguments(entry)
    # Longest first: the build dir usually lies inside the root.
    places = sorted({(str(build.resolve()), "@BUILD@"), (str(Path(entry["directory"]).resolve()), "@BUILD@"),
                     (str(ROOT), "@ROOT@")}, key=lambda p: -len(p[0]))
    kept, skip = [], False
    for arg in args[1:]:  # the compiler's own path is no flag
        if skip:
            skip = False
            continue
        if arg in DROPPED_WITH_VALUE:
            skip = True
            continue
        if arg.startswith(DROPPED_WITH_VALUE[1:]):
            continue
        for place, token in places:
            arg = arg.replace(place, token)
        kept.append(arg)
    return kept


class Includes:
    """The project headers a file includes, transitively; each header is read once per run."""

    def __init__(self):
        self.direct = {}

    def of(self, path):
        if path not in self.direct:
            found = []
            for name in INCLUDE.findall(path.read_text(errors="replace")):
                # Rooted at the repository; a name beside the including file is looked up too.
                for candidate in (ROOT / name, path.parent / name):
                    if candidate.is_file():
                        found.append(candidate.resolve())
                        break
            self.direct[path] = found
        return self.direct[path]

    def closure(self, path):
        seen, stack = set(), [path]
        while stack:
            for header in self.of(stack.pop()):
                if header not in seen:
                    seen.add(header)
                    stack.append(header)
        seen.discard(path)
        return sorted(seen)


def digest(rel, entry, build, includes, config):
    h = hashlib.sha256()

    def part(name, data):
        h.update(f"{name} {len(data)}\n".encode())
        h.update(data)

    part(".clang-tidy", config)
    part("flags", "\0".join(flags(entry, build)).encode())
    source = ROOT / rel
    part(rel, source.read_bytes())
    for header in includes.closure(source.resolve()):
        part(header.relative_to(ROOT).as_posix(), header.read_bytes())
    return h.hexdigest()


def read_record():
    record = {}
    if RECORD.exists():
        for line in RECORD.read_text().splitlines():
            if line.strip():
                path, sha = line.split()
                record[path] = sha
    return record


def write_database(folder, entries):
    """A compile database of the entries for clang-tidy, without the options clang cannot take."""
    kept = [{"directory": e["directory"], "file": e["file"],
             "arguments": [a for a in arguments(e) if not GCC_ONLY.match(a)]} for e in entries]
    (folder / "compile_commands.json").write_text(json.dumps(kept))


def tidy(rel, database):
    program = os.environ.get("CLANG_TIDY", "clang-tidy")
    run = subprocess.run([program, "-p", str(database), "--quiet", str(ROOT / rel)], capture_output=True, text=True)
    lines = [l for l in (run.stdout + run.stderr).splitlines() if l.strip() and not NOISE.match(l.strip())]
    failed = run.returncode != 0 or any(re.search(r"\b(warning|error):", l) for l in lines)
    return rel, failed, lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", type=Path, help="build dir holding compile_commands.json")
    parser.add_argument("--record", action="store_true", help="rewrite the record when all checked pass")
    parser.add_argument("--all", action="store_true", help="check every library source, whatever the record")
    options = parser.parse_args()
    build = options.build.resolve()
    if not (build / "compile_commands.json").is_file():
        print(f"check-tidy: no compile_commands.json in {build}", file=sys.stderr)
        return 1
    if not shutil.which(os.environ.get("CLANG_TIDY", "clang-tidy")):
        print("check-tidy: clang-tidy is not installed (tools/setup.sh installs it)", file=sys.stderr)
        return 1

    sources = library_sources(build)
    record = read_record()
    config = CONFIG.read_bytes()
    includes = Includes()
    hashes = {rel: digest(rel, entry, build, includes, config) for rel, entry in sorted(sources.items())}

    ok = True
    gone = sorted(rel for rel in record if not (ROOT / rel).exists())
    if gone and not options.record:
        ok = False
        for rel in gone:
            print(f"{rel}: listed in {RECORD.relative_to(ROOT)} but no longer exists", file=sys.stderr)

    todo = [rel for rel, sha in hashes.items() if options.all or record.get(rel) != sha]
    print(f"check-tidy: {len(todo)} of {len(hashes)} library sources to check", file=sys.stderr)
    jobs = len(os.sched_getaffinity(0))
    failed = []
    with tempfile.TemporaryDirectory(prefix="check-tidy-") as database, \
            concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        write_database(Path(database), [sources[rel] for rel in todo])
        for rel, bad, lines in pool.map(lambda r: tidy(r, database), todo):
            if bad:
                failed.append(rel)
                print("\n".join(lines), file=sys.stderr)
    if failed:
        ok = False
        print(f"check-tidy: findings in {len(failed)} sources: {' '.join(failed)}", file=sys.stderr)

    if options.record and not failed:
        # Renamed into place, so that a run cut short leaves the old record whole.
        partial = RECORD.with_suffix(".partial")
        partial.write_text("".join(f"{rel} {sha}\n" for rel, sha in hashes.items()))
        partial.replace(RECORD)
        print(f"check-tidy: recorded {len(hashes)} sources in {RECORD.relative_to(ROOT)}", file=sys.stderr)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())

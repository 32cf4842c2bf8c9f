#!/usr/bin/env python3
"""Runs check-tidy.py on a tiny scratch tree with its own compile database: only what changed since the
record goes to clang-tidy, and a planted fault fails the check."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent

# image/ztA.cpp includes image/ztA.h, which includes image/ztB.h; image/ztC.cpp includes neither.
# tests/ holds no library source: it is never checked.
TREE = {
    "image/ztB.h": "#pragma once\n\ninline int Twice(int n) { return 2 * n; }\n",
    "image/ztA.h": '#pragma once\n\n#include "image/ztB.h"\n\nint Four(int n);\n',
    "image/ztA.cpp": '#include "image/ztA.h"\n\nint Four(int n) { return Twice(Twice(n)); }\n',
    "image/ztC.cpp": "int Three(int n) { return 3 * n; }\n",
    "tests/ztATest.cpp": "double Half(int n) { return n / 2; }\n",
}
SOURCES = ["image/ztA.cpp", "image/ztC.cpp", "tests/ztATest.cpp"]


def make_tree(root, defines=""):
    """The files above, the repository's .clang-tidy and check script, and a compile database in build/."""
    for rel, text in TREE.items():
        (root / rel).parent.mkdir(parents=True, exist_ok=True)
        (root / rel).write_text(text)
    (root / "tools").mkdir()
    shutil.copy(ROOT / ".clang-tidy", root / ".clang-tidy")
    shutil.copy(ROOT / "tools/check-tidy.py", root / "tools/check-tidy.py")
    write_database(root, defines)


def write_database(root, defines=""):
    """Commands as CMake writes them for GCC, one with an option of GCC's own that clang refuses."""
    build = root / "build"
    build.mkdir(exist_ok=True)
    entries = [{
        "directory": str(build),
        "command": f"/usr/bin/c++ {defines} -I{root} -I{build}/image/autogen -std=c++20 -o image/{Path(rel).stem}.o "
        f"-MD -MT image/{Path(rel).stem}.o -MF image/{Path(rel).stem}.o.d "
        f"{'-fvect-cost-model=dynamic ' if rel == 'image/ztC.cpp' else ''}-c {root / rel}",
        "file": str(root / rel),
    } for rel in SOURCES]
    (build / "compile_commands.json").write_text(json.dumps(entries))


@unittest.skipUnless(shutil.which("clang-tidy"), "clang-tidy is not installed")
class CheckTidy(unittest.TestCase):
    def setUp(self):
        scratch = Path(tempfile.mkdtemp(prefix="check-tidy-"))
        self.addCleanup(shutil.rmtree, scratch)
        self.scratch = scratch
        self.root = scratch / "tree"
        make_tree(self.root)
        # clang-tidy stand-ins that note each file they are given, so the test sees which sources were
        # checked: one passes everything (quick), one runs the real clang-tidy.
        self.log = scratch / "checked.txt"
        note = f'#!/bin/sh\nfor a; do last=$a; done\necho "$last" >> "{self.log}"\n'
        self.passing = scratch / "passing-tidy"
        self.passing.write_text(note)
        self.real = scratch / "real-tidy"
        self.real.write_text(note + f'exec "{shutil.which("clang-tidy")}" "$@"\n')
        for program in (self.passing, self.real):
            program.chmod(0o755)

    def check(self, *options, root=None, tidy=None):
        """(exit code, output, the sources clang-tidy was run on, relative to the root)."""
        root = root or self.root
        self.log.write_text("")
        run = subprocess.run([sys.executable, str(root / "tools/check-tidy.py"), *options, str(root / "build")],
                             capture_output=True, text=True,
                             env={**os.environ, "CLANG_TIDY": str(tidy or self.passing)})
        checked = sorted(Path(line).relative_to(root).as_posix() for line in self.log.read_text().split())
        return run.returncode, run.stdout + run.stderr, checked

    def record(self):
        path = self.root / "tools/tidy-clean.txt"
        return path.read_text() if path.exists() else None

    def test_only_what_changed_since_the_record_is_checked(self):
        self.assertEqual(self.check("--record")[::2], (0, ["image/ztA.cpp", "image/ztC.cpp"]))
        lines = self.record().splitlines()
        self.assertEqual([line.split()[0] for line in lines], ["image/ztA.cpp", "image/ztC.cpp"])
        self.assertTrue(all(len(line.split()[1]) == 64 for line in lines), lines)

        # (what changes, how, the sources checked after it). Each --record run brings the record up to
        # date, so the next case sees only its own change.
        cases = [
            ("nothing", lambda: None, []),
            ("the source", lambda: self.append("image/ztC.cpp", "// more\n"), ["image/ztC.cpp"]),
            ("a header included by an included header", lambda: self.append("image/ztB.h", "// more\n"),
             ["image/ztA.cpp"]),
            ("the compile flags", lambda: write_database(self.root, "-DEXTRA=1"),
             ["image/ztA.cpp", "image/ztC.cpp"]),
            (".clang-tidy", lambda: self.append(".clang-tidy", "# more\n"), ["image/ztA.cpp", "image/ztC.cpp"]),
            ("nothing since", lambda: None, []),
        ]
        for what, change, expected in cases:
            with self.subTest(what):
                change()
                self.assertEqual(self.check("--record")[::2], (0, expected))

        # A plain check leaves the record as it is.
        before = self.record()
        self.append("image/ztA.cpp", "// more\n")
        for _ in range(2):
            self.assertEqual(self.check()[::2], (0, ["image/ztA.cpp"]))
        self.assertEqual(self.record(), before)
        self.assertEqual(self.check("--all")[::2], (0, ["image/ztA.cpp", "image/ztC.cpp"]))

    def test_the_record_holds_on_another_clone_and_build_dir(self):
        self.check("--record")
        clone = self.scratch / "elsewhere/clone"
        shutil.copytree(self.root, clone, ignore=shutil.ignore_patterns("build"))
        write_database(clone)
        self.assertEqual(self.check(root=clone)[::2], (0, []))

    def test_a_planted_fault_fails_and_is_not_recorded(self):
        self.assertEqual(self.check("--record", tidy=self.real)[::2], (0, ["image/ztA.cpp", "image/ztC.cpp"]))
        before = self.record()
        # (what is planted, file, its text, line of the finding, check named)
        cases = [
            ("integer division in a floating context", "image/ztC.cpp", "double Half(int n) { return n / 2; }\n", 1,
             "bugprone-integer-division"),
            ("fault in an included header", "image/ztB.h", "#pragma once\n\ninline double Half(int n) { return n / 2; }\n",
             3, "bugprone-integer-division"),
            ("unterminated copy of a string", "image/ztA.cpp",
             "#include <cstring>\n\nvoid Copy(char* out, const char* s) {\n    std::memcpy(out, s, std::strlen(s));\n}\n",
             4, "bugprone-not-null-terminated-result"),
        ]
        for what, rel, text, line, check in cases:
            with self.subTest(what):
                old = (self.root / rel).read_text()
                self.addCleanup((self.root / rel).write_text, old)
                (self.root / rel).write_text(text)
                code, output, _ = self.check(tidy=self.real)
                self.assertEqual(code, 1, output)
                self.assertIn(f"{self.root / rel}:{line}:", output)
                self.assertIn(check, output)
        # With all three planted, --record fails too and keeps the old record.
        self.assertEqual(self.check("--record", tidy=self.real)[0], 1)
        self.assertEqual(self.record(), before)

    def test_a_recorded_file_that_is_gone_fails(self):
        self.check("--record")
        # The compile database still names it, as a build made before the removal would.
        (self.root / "image/ztC.cpp").unlink()
        code, output, checked = self.check()
        self.assertEqual((code, checked), (1, []))
        self.assertIn("image/ztC.cpp", output)
        # --record drops it.
        self.assertEqual(self.check("--record")[0], 0)
        self.assertEqual([line.split()[0] for line in self.record().splitlines()], ["image/ztA.cpp"])
        self.assertEqual(self.check()[::2], (0, []))

    def append(self, rel, text):
        with open(self.root / rel, "a") as file:
            file.write(text)


if __name__ == "__main__":
    unittest.main()

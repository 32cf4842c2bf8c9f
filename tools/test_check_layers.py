#!/usr/bin/env python3
"""Plants one layering fault at a time in a scratch copy of the tree and sees check-layers.py name
the file and line of it."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SCRIPT = ROOT / "tools/check-layers.py"

# Two nested libraries, so that a file under cloud/store/ is checked as cloud/store's, which lies below
# the windows mark, and not as cloud's, which lies above it.
NESTED = {
    "cloud/CMakeLists.txt": "kilvo_add_library(cloud\n"
    "    SOURCES\n"
    "        ztCloud.cpp\n"
    "    PUBLIC_LIBS\n"
    "        cloud_store\n"
    "        Qt6::Widgets\n"
    ")\n",
    "cloud/ztCloud.cpp": '#include "cloud/store/ztStore.h"\n\n#include <QWidget>\n',
    "cloud/store/CMakeLists.txt": "kilvo_add_library(cloud_store\n"
    "    SOURCES\n"
    "        ztStore.cpp\n"
    "        ztStore.h\n"
    "    PUBLIC_LIBS\n"
    "        Qt6::Core\n"
    ")\n",
    "cloud/store/ztStore.h": "#pragma once\n\n#include <QString>\n",
    "cloud/store/ztStore.cpp": '#include "cloud/store/ztStore.h"\n',
}

# (what is planted, file, where it goes, text of the line, what the report says of it). Where: a line
# number (past the end appends; a missing file is made), or the text of the line it follows.
CASES = [
    ("GL header below @ gl", "image/ztImage.cpp", 2, "#include <GL/gl.h>", "draws"),
    ("GLU header in a header below @ gl", "database/core/ztDatabase.h", 2, "#include <GL/glu.h>", "draws"),
    ("QOpenGL header below @ gl", "image/ztImage.cpp", 2, "#include <QOpenGLContext>", "draws"),
    ("QOpenGL header, indented", "preferences/ztPreferences.cpp", 2, "  #  include <QOpenGLFunctions>", "draws"),
    ("QtGui/QOpenGL header below @ gl", "imagefile/savers/ztPreferencesItf.cpp", 2,
     "#include <QtGui/QOpenGLFramebufferObject>", "draws"),
    ("QtOpenGL header below @ gl", "image/ztImage.h", 2, "#include <QtOpenGL/QOpenGLBuffer>", "draws"),
    ("lower-case QOpenGL header below @ gl", "image/ztImage.h", 2, "#include <qopengl.h>", "draws"),
    ("widgets header below @ windows", "render/ztQglPort.cpp", 2, "#include <QWidget>", "opens a window"),
    ("QtWidgets header below @ windows", "docio/ztImportScene.cpp", 2, "#include <QtWidgets/QDialog>",
     "opens a window"),
    ("OpenGL-widget header below @ windows", "scenegraph/sgCamera.cpp", 2, "#include <QOpenGLWidget>",
     "opens a window"),
    ("QtOpenGLWidgets header below @ windows", "render/ztQglPort.cpp", 2,
     "#include <QtOpenGLWidgets/QOpenGLWidget>", "opens a window"),
    ("web-engine header below @ windows", "render/ztQglPort.cpp", 2, "#include <QWebEngineView>",
     "opens a window"),
    ("QtWebEngineCore header below @ windows", "docio/ztImportScene.cpp", 2,
     "#include <QtWebEngineCore/QWebEngineProfile>", "opens a window"),
    ("web-channel header below @ windows", "scenegraph/sgCamera.cpp", 2, "#include <QtWebChannel/QWebChannel>",
     "opens a window"),
    ("widgets header below @ gl", "image/ztImage.cpp", 2, "#include <QWidget>", "opens a window"),
    ("project header of a higher library", "image/ztImage.cpp", 2, '#include "scenegraph/sgCamera.h"',
     "of scenegraph, which is not below image"),
    ("project header of a lower library not linked", "imagefile/savers/ztPreferencesItf.cpp", 2,
     '#include "ztml/ztmlParser.h"', "imagefile does not link ztml"),
    ("link to a higher library", "image/CMakeLists.txt", "PUBLIC_LIBS", "        scenegraph",
     "image links scenegraph, which is not below it"),
    ("link to OpenGL below @ gl", "image/CMakeLists.txt", "PUBLIC_LIBS", "        OpenGL::GL", "draws"),
    ("test header of a higher library", "tests/image/ztDeinterlaceTest.cpp", 2, '#include "render/ztQglPort.h"',
     "which lies above image"),
    ("widgets header under a nested folder below @ windows", "cloud/store/ztStore.cpp", 2,
     "#include <QWidget>", "opens a window"),
    ("nested library including its parent", "cloud/store/ztStore.cpp", 2, '#include "cloud/ztCloud.h"',
     "of cloud, which is not below cloud/store"),
    ("source in a placed folder with no library yet", "plugins/ztPluginPage.cpp", 1,
     '#include "calibration/engine/ztCalibEngine.h"', "belongs to plugins"),
]


def copy_sources(scratch):
    """Copies what the check reads: tools/layers.txt, the CMake files and the .h/.cpp files."""

    def ignore(folder, names):
        rel = Path(folder).relative_to(ROOT)
        kept = []
        for name in names:
            path = Path(folder) / name
            if path.is_dir():
                if not (rel == Path(".") and name.startswith(("build", "."))):
                    kept.append(name)
            elif name == "CMakeLists.txt" or path.suffix in (".h", ".cpp") or rel / name == Path("tools/layers.txt"):
                kept.append(name)
        return set(names) - set(kept)

    shutil.copytree(ROOT, scratch, ignore=ignore)


class CheckLayers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = Path(tempfile.mkdtemp(prefix="check-layers-"))
        cls.root = cls.scratch / "tree"
        copy_sources(cls.root)
        # A folder placed in the list that holds no sources yet (every real one has its library by now).
        with open(cls.root / "tools" / "layers.txt", "a") as layers:
            layers.write("plugins\n")
        # The nested pair stands in for whatever the real folders hold, so that the planted faults are
        # the only ones.
        for folder in {Path(rel).parent for rel in NESTED}:
            shutil.rmtree(cls.root / folder, ignore_errors=True)
        for rel, text in NESTED.items():
            (cls.root / rel).parent.mkdir(parents=True, exist_ok=True)
            (cls.root / rel).write_text(text)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch)

    def check(self):
        run = subprocess.run([sys.executable, str(SCRIPT), str(self.root)], capture_output=True, text=True)
        return run.returncode, run.stderr.splitlines()

    def plant(self, rel, where, text):
        """Puts text into the file (creating it) until the case ends; the line it got."""
        path = self.root / rel
        if path.exists():
            old = path.read_bytes()
            self.addCleanup(path.write_bytes, old)
            lines = old.decode().splitlines()
        else:
            path.parent.mkdir(parents=True, exist_ok=True)
            self.addCleanup(os.removedirs, path.parent)
            self.addCleanup(path.unlink)
            lines = []
        if isinstance(where, str):
            line = next(i for i, l in enumerate(lines, 1) if where in l) + 1
        else:
            line = min(where, len(lines) + 1)
        lines.insert(line - 1, text)
        path.write_text("\n".join(lines) + "\n")
        return line

    def test_the_clean_tree_passes(self):
        # Holds the folders listed in tools/layers.txt that do not exist yet, and the nested libraries.
        self.assertEqual(self.check(), (0, []))

    def test_each_planted_fault_is_named_by_file_and_line(self):
        for what, rel, line, text, says in CASES:
            # Each case restores its file before the next is planted.
            with self.subTest(what), _Cleanups(self):
                at = self.plant(rel, line, text)
                code, errors = self.check()
                self.assertEqual(code, 1, errors)
                where = f"{rel}:{at}:" if "belongs to" not in says else f"{rel}:"
                self.assertTrue(any(e.startswith(where) and says in e for e in errors), errors)
                # Nothing else is blamed.
                self.assertTrue(all(e.startswith(f"{rel}:") for e in errors), errors)

    def test_a_nested_folder_belongs_to_its_own_library(self):
        # The parent, above the windows mark, may include what its nested library may not.
        with _Cleanups(self):
            self.plant("cloud/ztCloud.cpp", 2, "#include <QtWidgets/QDialog>")
            self.assertEqual(self.check(), (0, []))


class _Cleanups:
    """Runs the cleanups a case added once its block ends, so the next case starts from the clean copy."""

    def __init__(self, case):
        self.case = case

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.case.doCleanups()
        return False


if __name__ == "__main__":
    unittest.main()

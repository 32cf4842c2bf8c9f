#!/usr/bin/env python3
"""Fails when a library links or includes against the layering of tools/layers.txt.

For every library folder: its CMake target links only libraries listed above it, every project
library or Qt module it links is included by one of its sources, and every project header a source
includes belongs to the library itself or to one it links. Tests may include their own library's
headers and those of the libraries below it. Libraries below the "@ gl" and "@ windows" marks
neither link nor include OpenGL, and no widget, OpenGL-widget or web-engine module of Qt: Qt Gui
brings OpenGL in at link time, so only the includes show a library below "@ gl" drawing.

Usage: check-layers.py [root of the tree, by default the one holding this script]
"""
import functools
import os
import re
import sys
from pathlib import Path

ROOT = Path(sys.argv[1]).resolve() if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent
QT_INCLUDE = Path("/usr/include/x86_64-linux-gnu/qt6")
GL_LIBS = {"OpenGL::GL", "OpenGL::GLU", "Qt6::OpenGL"}
WINDOW_LIBS = {"Qt6::Widgets", "Qt6::OpenGLWidgets", "Qt6::WebEngineWidgets", "Qt6::WebEngineCore",
               "Qt6::WebChannel"}
# QOpenGLContext and its kin live in Qt Gui, so OpenGL headers are known by name, not by module.
GL_HEADER = re.compile(r"GL/|QtOpenGL(/|$)|(QtGui/)?qopengl", re.I)
# Web-engine classes are known by name too: its headers are installed only once a library uses it.
WINDOW_HEADER = re.compile(r"Qt(Widgets|OpenGLWidgets|WebChannel)(/|$)|QtWebEngine|QWebEngine|QWebChannel")
SOURCE_SUFFIXES = {".h", ".cpp"}
# Top-level folders that hold no library.
NOT_LIBRARIES = ("build", "tests", "bench", ".")
# Starts with a literal, which keeps the scan fast; the line start is checked after the match.
INCLUDE = re.compile(r'#[ \t]*include[ \t]*(?:"([^"\n]+)"|<([^>\n]+)>)')
CMAKE_CALL = re.compile(r"kilvo_add_library\(([^)]*)\)")


def read_layers():
    layers, marks = [], {}
    for line in (ROOT / "tools/layers.txt").read_text().splitlines():
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        if line in ("@ gl", "@ windows"):
            marks[line] = len(layers)
        else:
            layers.append(line)
    return layers, marks.get("@ gl"), marks.get("@ windows")


def owner(path, placed):
    """The layer folder of the set placed that holds path (the longest matching folder), or None."""
    parts = path.split("/")
    for n in range(len(parts), 0, -1):
        folder = "/".join(parts[:n])
        if folder in placed:
            return folder
    return None


def line_at(text, offset):
    return text.count("\n", 0, offset) + 1


def cmake_libraries():
    """{folder: (CMakeLists.txt path, line, target, {linked name: line})} of kilvo_add_library calls."""
    found = {}
    for top, dirs, files in os.walk(ROOT):
        rel = Path(top).relative_to(ROOT).as_posix()
        if rel == ".":
            dirs[:] = [d for d in dirs if not d.startswith(NOT_LIBRARIES)]
            continue
        if "CMakeLists.txt" not in files:
            continue
        cmake = f"{rel}/CMakeLists.txt"
        # Comments go, line breaks stay, so offsets still give the right lines.
        text = re.sub(r"#.*", "", (ROOT / cmake).read_text())
        for m in CMAKE_CALL.finditer(text):
            words = [(w.group(), line_at(text, m.start(1) + w.start())) for w in re.finditer(r"\S+", m.group(1))]
            links, mode = {}, None
            for w, line in words[1:]:
                if w in ("SOURCES", "PUBLIC_LIBS", "PRIVATE_LIBS"):
                    mode = w
                elif mode in ("PUBLIC_LIBS", "PRIVATE_LIBS"):
                    links.setdefault(w, line)
            found[rel] = (cmake, line_at(text, m.start()), words[0][0], links)
    return found


@functools.lru_cache(maxsize=None)
def qt_module(header):
    if "/" in header or header[0] not in "Qq":
        return None
    for module in ("Core", "Gui", "Widgets", "OpenGL", "OpenGLWidgets", "Network", "Xml", "Core5Compat",
                   "WebEngineWidgets", "WebEngineCore", "WebChannel", "Test", "Concurrent"):
        if (QT_INCLUDE / f"Qt{module}" / header).exists():
            return f"Qt6::{module}"
    return None


def includes(path):
    """(line, header, whether quoted) of every #include of the file."""
    text = path.read_text(errors="replace")
    found, line, at = [], 1, 0
    for m in INCLUDE.finditer(text):
        start = text.rfind("\n", 0, m.start()) + 1
        if text[start:m.start()].strip(" \t"):
            continue
        line += text.count("\n", at, m.start())
        at = m.start()
        quoted = m.group(1) is not None
        found.append((line, m.group(1) if quoted else m.group(2), quoted))
    return found


def owned_sources(folder, placed):
    for path in sorted((ROOT / folder).rglob("*")):
        rel = path.relative_to(ROOT).as_posix()
        if path.suffix in SOURCE_SUFFIXES and owner(rel, placed) == folder:
            yield rel, path


def main():
    layers, gl_from, windows_from = read_layers()
    if gl_from is None or windows_from is None:
        print('tools/layers.txt: the "@ gl" and "@ windows" lines are both needed', file=sys.stderr)
        return 1
    rank = {folder: i for i, folder in enumerate(layers)}
    placed = set(layers)
    target_folder = {folder.replace("/", "_"): folder for folder in layers}
    libraries = cmake_libraries()
    errors = []
    no_drawing = f"no library below {layers[gl_from]} draws" if gl_from < len(layers) else ""
    no_window = f"no library below {layers[windows_from]} opens a window" if windows_from < len(layers) else ""

    for folder, (cmake, call_line, target, links) in sorted(libraries.items()):
        if folder not in rank:
            errors.append(f"{cmake}:{call_line}: library {target} is not placed in tools/layers.txt")
            continue
        if target != folder.replace("/", "_"):
            errors.append(f"{cmake}:{call_line}: the library must be named {folder.replace('/', '_')}, not {target}")
        me = rank[folder]
        linked = {target_folder[l]: line for l, line in links.items() if l in target_folder}
        for other in sorted(linked):
            if rank[other] >= me:
                errors.append(f"{cmake}:{linked[other]}: {folder} links {other}, which is not below it")
        for lib, line in sorted(links.items()):
            if lib in GL_LIBS and me < gl_from:
                errors.append(f"{cmake}:{line}: {folder} links {lib}, but {no_drawing}")
            if lib in WINDOW_LIBS and me < windows_from:
                errors.append(f"{cmake}:{line}: {folder} links {lib}, but {no_window}")

        included, qt_used = set(), set()
        for rel, path in owned_sources(folder, placed):
            for line, header, quoted in includes(path):
                if not quoted:
                    module = qt_module(header)
                    if module:
                        qt_used.add(module)
                    if me < gl_from and GL_HEADER.match(header):
                        errors.append(f"{rel}:{line}: includes <{header}>, but {no_drawing}")
                    elif me < windows_from and (WINDOW_HEADER.match(header) or module in WINDOW_LIBS):
                        errors.append(f"{rel}:{line}: includes <{header}>, but {no_window}")
                    continue
                lib = owner(header, placed) if "/" in header else None
                if lib is None or lib == folder:
                    continue
                included.add(lib)
                if rank[lib] >= me:
                    errors.append(f"{rel}:{line}: includes {header} of {lib}, which is not below {folder}")
                elif lib not in linked:
                    errors.append(f"{rel}:{line}: includes {header}, but {folder} does not link {lib}")
        for other in sorted(set(linked) - included):
            errors.append(f"{cmake}:{linked[other]}: {folder} links {other} but none of its sources includes it")
        for lib, line in sorted(links.items()):
            if lib.startswith("Qt6::") and lib not in qt_used:
                errors.append(f"{cmake}:{line}: {folder} links {lib} but none of its sources includes it")

    # A folder placed ahead of its library holds no sources yet: they would escape every check above.
    for folder in layers:
        if folder not in libraries and (ROOT / folder).is_dir():
            for rel, _ in owned_sources(folder, placed):
                errors.append(f"{rel}: belongs to {folder}, which has no library in its CMakeLists.txt yet")

    # Tests include what they test and what lies below it.
    for path in sorted((ROOT / "tests").rglob("*")):
        if path.suffix not in SOURCE_SUFFIXES:
            continue
        rel = path.relative_to(ROOT).as_posix()
        mine = owner(rel[len("tests/"):], placed)
        if mine is None:
            continue
        for line, header, quoted in includes(path):
            if not quoted or "/" not in header:
                continue
            target = header[len("tests/"):] if header.startswith("tests/") else header
            lib = owner(target, placed)
            if lib is not None and rank[lib] > rank[mine]:
                errors.append(f"{rel}:{line}: includes {header} of {lib}, which lies above {mine}")

    for e in errors:
        print(e, file=sys.stderr)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Fails when a library links or includes against the layering of tools/layers.txt.

For every library folder: its CMake target links only libraries listed above it, every project
library or Qt module it links is included by one of its sources, and every project header a source
includes belongs to the library itself or to one it links. Tests may include their own library's
headers and those of the libraries below it. Libraries below the "@ gl" and "@ windows" marks link
no OpenGL, and no widget, OpenGL-widget or web-engine module of Qt.
"""
import os
import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
QT_INCLUDE = Path("/usr/include/x86_64-linux-gnu/qt6")
GL_LIBS = {"OpenGL::GL", "OpenGL::GLU", "Qt6::OpenGL"}
WINDOW_LIBS = {"Qt6::Widgets", "Qt6::OpenGLWidgets", "Qt6::WebEngineWidgets", "Qt6::WebEngineCore",
               "Qt6::WebChannel"}
SOURCE_SUFFIXES = {".h", ".cpp"}


def read_layers():
    layers, gl_from, windows_from = [], None, None
    for line in (ROOT / "tools/layers.txt").read_text().splitlines():
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        if line == "@ gl":
            gl_from = len(layers)
        elif line == "@ windows":
            windows_from = len(layers)
        else:
            layers.append(line)
    return layers, gl_from, windows_from


def owner(path, layers):
    """The layer folder that holds path (the longest matching folder), or None."""
    best = None
    for folder in layers:
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def cmake_libraries():
    """{folder: (target, set of linked names)} for every kilvo_add_library call."""
    found = {}
    for cmake in ROOT.rglob("CMakeLists.txt"):
        rel = cmake.parent.relative_to(ROOT).as_posix()
        if rel.startswith(("build", "tests", "bench", ".")):
            continue
        text = re.sub(r"#.*", "", cmake.read_text())
        for m in re.finditer(r"kilvo_add_library\(([^)]*)\)", text):
            words = m.group(1).split()
            links, mode = set(), None
            for w in words[1:]:
                if w in ("SOURCES", "PUBLIC_LIBS", "PRIVATE_LIBS"):
                    mode = w
                elif mode in ("PUBLIC_LIBS", "PRIVATE_LIBS"):
                    links.add(w)
            found[rel] = (words[0], links)
    return found


def qt_module(header):
    for module in ("Core", "Gui", "Widgets", "OpenGL", "OpenGLWidgets", "Network", "Xml", "Core5Compat",
                   "WebEngineWidgets", "WebEngineCore", "WebChannel", "Test", "Concurrent"):
        if (QT_INCLUDE / f"Qt{module}" / header).exists():
            return f"Qt6::{module}"
    return None


def includes(path):
    text = path.read_text(errors="replace")
    project = re.findall(r'^\s*#\s*include\s+"([^"]+/[^"]+)"', text, re.M)
    qt = re.findall(r"^\s*#\s*include\s+<(Q[A-Za-z0-9]+)>", text, re.M)
    return project, qt


def main():
    layers, gl_from, windows_from = read_layers()
    rank = {folder: i for i, folder in enumerate(layers)}
    target_folder = {folder.replace("/", "_"): folder for folder in layers}
    libraries = cmake_libraries()
    errors = []

    for folder, (target, links) in sorted(libraries.items()):
        if folder not in rank:
            errors.append(f"{folder}: library {target} is not placed in tools/layers.txt")
            continue
        if target != folder.replace("/", "_"):
            errors.append(f"{folder}: the library must be named {folder.replace('/', '_')}, not {target}")
        me = rank[folder]
        linked = {target_folder[l] for l in links if l in target_folder}
        for other in sorted(linked):
            if rank[other] >= me:
                errors.append(f"{folder}: links {other}, which is not below it")
        for lib in sorted(links):
            if lib in GL_LIBS and me < gl_from:
                errors.append(f"{folder}: links {lib}, but no library below scenegraph draws")
            if lib in WINDOW_LIBS and me < windows_from:
                errors.append(f"{folder}: links {lib}, but no library below ui/ opens a window")

        included, qt_used = set(), set()
        for path in sorted((ROOT / folder).rglob("*")):
            if path.suffix not in SOURCE_SUFFIXES or owner(path.relative_to(ROOT).as_posix(), layers) != folder:
                continue
            rel = path.relative_to(ROOT).as_posix()
            project, qt = includes(path)
            for header in project:
                lib = owner(header, layers)
                if lib is None or lib == folder:
                    continue
                included.add(lib)
                if rank[lib] >= me:
                    errors.append(f"{rel}: includes {header} of {lib}, which is not below {folder}")
                elif lib not in linked:
                    errors.append(f"{rel}: includes {header}, but {folder} does not link {lib}")
            qt_used.update(m for m in map(qt_module, qt) if m)
        for other in sorted(linked - included):
            errors.append(f"{folder}: links {other} but none of its sources includes it")
        for lib in sorted(l for l in links if l.startswith("Qt6::") and l not in qt_used):
            errors.append(f"{folder}: links {lib} but none of its sources includes it")

    # Tests include what they test and what lies below it.
    for path in sorted((ROOT / "tests").rglob("*")):
        if path.suffix not in SOURCE_SUFFIXES:
            continue
        rel = path.relative_to(ROOT).as_posix()
        mine = owner(rel[len("tests/"):], layers)
        if mine is None:
            continue
        for header in includes(path)[0]:
            target = header[len("tests/"):] if header.startswith("tests/") else header
            lib = owner(target, layers)
            if lib is not None and rank[lib] > rank[mine]:
                errors.append(f"{rel}: includes {header} of {lib}, which lies above {mine}")

    for e in errors:
        print(e, file=sys.stderr)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())

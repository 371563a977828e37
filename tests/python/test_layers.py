"""The C++ sources stand in layers: a folder under cppsrc/ includes and links
only folders below it (or itself), never one above it nor a neighbour on its
own level. The order is written here, lowest first, and nowhere else."""

import os
import re

import pytest

CPPSRC = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "cppsrc")

# Lowest first; folders on one line are neighbours and know nothing of each other.
LAYERS = [
    ("model",),
    ("simulator/state",),
    ("simulator/kernels", "simulator/results"),
    ("simulator/plan",),
    ("simulator/engine",),
    ("graph", "distributed", "binding"),
    ("basic_simulator", "nmr"),
    ("module",),
]

# Includes that point up, each with why it cannot be moved down (none today).
KNOWN_EXCEPTIONS = {}

FOLDERS = {folder: rank for rank, line in enumerate(LAYERS) for folder in line}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
LAYER_TARGET = re.compile(r"\b(?:tessel_layer|add_library)\(\s*(\w+)")
LINKS = re.compile(r"target_link_libraries\(\s*(\w+)([^)]*)\)")


def folder_of(path):
    """The layer folder that holds `path` (relative to cppsrc/), or None."""
    best = None
    for folder in FOLDERS:
        if path.startswith(folder + "/") and (best is None or len(folder) > len(best)):
            best = folder
    return best


def violation(source, target):
    """Why a use of `target` by `source` (layer folders) breaks the order, or None."""
    if source == target:
        return None
    if FOLDERS[target] > FOLDERS[source]:
        return f"{source} is below {target}"
    if FOLDERS[target] == FOLDERS[source]:
        return f"{source} and {target} are neighbours"
    return None


def sources():
    for directory, _, names in os.walk(CPPSRC):
        for name in sorted(names):
            path = os.path.relpath(os.path.join(directory, name), CPPSRC)
            yield path, open(os.path.join(CPPSRC, path), encoding="utf-8").read()


def include_problems(files):
    """Every include among `files` ({path: text}) that is not rooted at
    cppsrc/, lies outside the layers, or points up or sideways."""
    problems = []
    for path, text in files.items():
        if not path.endswith((".h", ".cpp")):
            continue
        source = folder_of(path)
        if source is None:
            problems.append(f"{path}: in no layer")
            continue
        for included in INCLUDE.findall(text):
            if included not in files:
                problems.append(f"{path}: \"{included}\" is not a path under cppsrc/")
                continue
            target = folder_of(included)
            why = "in no layer" if target is None else violation(source, target)
            if why and KNOWN_EXCEPTIONS.get((path, included)) is None:
                problems.append(f"{path} includes {included}: {why}")
    return problems


def link_problems(files):
    """Every link between layer libraries in the CMake files among `files`
    that points up or sideways."""
    layer_of_target, links = {}, []
    for path, text in files.items():
        if os.path.basename(path) != "CMakeLists.txt":
            continue
        folder = os.path.dirname(path)
        if folder not in FOLDERS:
            continue
        for target in LAYER_TARGET.findall(text):
            layer_of_target[target] = folder
        links += LINKS.findall(text)
    problems = []
    for target, items in links:
        for item in items.split():
            if item in layer_of_target and target in layer_of_target:
                why = violation(layer_of_target[target], layer_of_target[item])
                if why:
                    problems.append(f"{target} links {item}: {why}")
    return problems


def test_every_include_and_link_points_down():
    files = dict(sources())
    assert include_problems(files) == []
    assert link_problems(files) == []
    # Each layer folder has its sources, or it is written here for nothing.
    assert {folder_of(path) for path in files if path.endswith(".cpp")} == set(FOLDERS)


@pytest.mark.parametrize("files, problem", [
    ({"model/a.h": '#include "simulator/state/b.h"\n', "simulator/state/b.h": ""},
     "model/a.h includes simulator/state/b.h: model is below simulator/state"),
    ({"nmr/a.cpp": '#include "basic_simulator/b.h"\n', "basic_simulator/b.h": ""},
     "nmr/a.cpp includes basic_simulator/b.h: nmr and basic_simulator are neighbours"),
    ({"graph/a.cpp": '#include "b.h"\n', "graph/b.h": ""},
     "graph/a.cpp: \"b.h\" is not a path under cppsrc/"),
    ({"extra/a.cpp": ""}, "extra/a.cpp: in no layer"),
    ({"model/CMakeLists.txt": "tessel_layer(low a.cpp)\ntarget_link_libraries(low PUBLIC high)\n",
      "simulator/engine/CMakeLists.txt": "tessel_layer(high b.cpp)\n"},
     "low links high: model is below simulator/engine"),
])
def test_a_use_that_points_up_or_sideways_is_found(files, problem):
    assert [problem] == include_problems(files) + link_problems(files)

"""Finds the built module, the tessel package and the test probe.

`make test` names the build folder in TESSEL_BUILD_DIR (and sets PYTHONPATH);
a bare `pytest` run falls back to ./build behind whatever is already on the path.
"""

import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("TESSEL_BUILD_DIR")

paths = [os.path.join(BUILD or os.path.join(ROOT, "build"), "python"), os.path.join(ROOT, "python"),
         os.path.join(BUILD or os.path.join(ROOT, "build"), "tests", "python")]
for path in paths:
    if path in sys.path:
        continue
    if BUILD:
        sys.path.insert(0, path)
    else:
        sys.path.append(path)

"""Puts the built module, the tessel package and the test probe on sys.path
when pytest runs without `make test`'s PYTHONPATH."""

import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("TESSEL_BUILD_DIR", os.path.join(ROOT, "build"))

for path in (os.path.join(BUILD, "tests", "python"), os.path.join(ROOT, "python"), os.path.join(BUILD, "python")):
    if path not in sys.path:
        sys.path.insert(0, path)

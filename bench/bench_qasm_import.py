"""How fast OpenQASM programs of 1 MB and 10 MB are read.

A generated program on 16 qubits: h, cx, rz with a 17-digit angle, u3, and
calls of a gate defined with two parameters (rot(pi/k, -0.25)), in random
order. For each size it prints, in seconds and MB/s: the parse alone (with
the garbage collector running, and paused as from_qasm pauses it), the
parse by lark's LALR parser of the same grammar (what the reader used
before; --lark, slow: about a minute for 10 MB), from_qasm whole (parse and
Circuit built), and from_qasm of the same program with a syntax error at its
end; and the peak resident size of each from_qasm in a fresh interpreter
(importing tessel alone takes about 65 MiB).

    python3 bench/bench_qasm_import.py [--lark] [sizes in MB, default 1 10]
"""

import gc
import json
import random
import subprocess
import sys
import time

# The peak is VmHWM, which starts afresh in the new interpreter (ru_maxrss
# would carry this process's peak over the fork).
CHILD = r"""
import json, sys, time
from tessel import QasmError, from_qasm
text = sys.stdin.read()
start = time.perf_counter()
try:
    from_qasm(text, max_size=len(text))
    outcome = "read"
except QasmError as error:
    outcome = error.message
seconds = time.perf_counter() - start
peak = next(int(line.split()[1]) for line in open("/proc/self/status") if line.startswith("VmHWM:"))
print(json.dumps([seconds, peak / 1024, outcome]))
"""


def program(megabytes, seed=1):
    rng = random.Random(seed)
    lines = ['OPENQASM 2.0;', 'include "qelib1.inc";',
             'gate rot(theta, phi) a, b { rz(phi) a; ry(theta / 2) b; cx a, b; }', 'qreg q[16];', 'creg c[16];']
    size, target = sum(len(line) + 1 for line in lines), megabytes * 1e6
    while size < target:
        a, b = rng.sample(range(16), 2)
        line = rng.choice((f"h q[{a}];", f"cx q[{a}], q[{b}];", f"rz({rng.random():.17g}) q[{a}];",
                           f"rot(pi/{rng.randrange(1, 9)}, -0.25) q[{a}], q[{b}];", f"u3(0.1, 0.2, 0.3) q[{a}];"))
        lines.append(line)
        size += len(line) + 1
    return "\n".join(lines) + "\n"


def timed(call):
    start = time.perf_counter()
    call()
    return time.perf_counter() - start


def in_child(text):
    done = subprocess.run([sys.executable, "-c", CHILD], input=text, capture_output=True, text=True, check=True)
    return json.loads(done.stdout)


def main():
    from tessel.qasm.grammar import GRAMMAR
    from tessel.qasm.parser import parse

    arguments = sys.argv[1:]
    with_lark = "--lark" in arguments
    sizes = [float(a) for a in arguments if a != "--lark"] or [1, 10]
    for megabytes in sizes:
        text = program(megabytes)
        mb = len(text) / 1e6
        print(f"{mb:.1f} MB, {text.count(chr(10))} lines")
        seconds = min(timed(lambda: parse(text)) for _ in range(3))
        print(f"  parse:                      {seconds:7.2f} s  {mb / seconds:6.2f} MB/s")
        gc.disable()  # as from_qasm reads
        seconds = min(timed(lambda: parse(text)) for _ in range(3))
        gc.enable()
        print(f"  parse, collector paused:    {seconds:7.2f} s  {mb / seconds:6.2f} MB/s")
        if with_lark:
            import lark
            parser = lark.Lark(GRAMMAR, parser="lalr")
            seconds = timed(lambda: parser.parse(text))
            print(f"  parse by lark (LALR):       {seconds:7.2f} s  {mb / seconds:6.2f} MB/s")
        for label, source in (("from_qasm", text), ("from_qasm, error at the end", text + "h q[0]\n")):
            seconds, peak, outcome = in_child(source)
            print(f"  {label + ':':27} {seconds:7.2f} s  {mb / seconds:6.2f} MB/s  peak {peak:6.0f} MiB  ({outcome})")


if __name__ == "__main__":
    main()

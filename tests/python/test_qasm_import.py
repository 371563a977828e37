"""Reading OpenQASM 2.0: registers, bit order, expressions, gate definitions,
and a clear error, with its line and column, for everything that cannot run."""

import math
import os
import re
import resource
import subprocess
import sys

import pytest

from tessel import BasicSimulator, QasmError, from_qasm, load_qasm

HEAD = 'OPENQASM 2.0;\ninclude "qelib1.inc";\n'


def gates(circuit):
    g = circuit.to_graph()
    return [(v["name"], v["qubits"], v["params"]) for v in g.vs if v["type"] in (0, 1)]


def test_registers_join_in_declaration_order_and_c0_is_the_least_significant_bit():
    c = from_qasm(HEAD + """
        qreg a[2];
        creg c[2];
        qreg b[1];
        x a[0];
        measure a[0] -> c[0];
        measure a[1] -> c[1];
        if(c==1) x b[0];   // c reads 01: fires
        if(c==2) h b[0];   // does not
    """)
    g = c.to_graph()
    assert [v["name"] for v in g.vs if v["type"] == 4] == ["q0_3", "c0_2"]
    assert (c.num_qubits, c.num_clbits) == (3, 2)
    x = [v for v in g.vs if v["name"] == "X" and v["cmp"] is not None][0]
    assert [g.es[e]["conbit"] for e in sorted(g.incident(x, mode="in")) if g.es[e]["conbit"] is not None] == [1, 0]
    assert c.run(BasicSimulator()).probabilities == {"101": 1.0}


def test_parameter_expressions_evaluate_as_python_does():
    c = from_qasm(HEAD + """qreg q[1];
        rz(2^-1 - -3e-1) q[0];
        rz(-pi/2 + sin(0.3) * cos(.4) / tan(1.)) q[0];
        rz(exp(ln(2)) ^ sqrt(2) ^ 0.5) q[0];
        rz(-(1 + 2) * 3) q[0];
        rz(-2^2) q[0];
        rz(1e-05) q[0];
    """)
    expected = [2 ** -1 - -3e-1, -math.pi / 2 + math.sin(0.3) * math.cos(.4) / math.tan(1.),
                math.exp(math.log(2)) ** (math.sqrt(2) ** 0.5), -(1 + 2) * 3.0, -(2.0 ** 2), 1e-05]
    assert [p[0] for _, _, p in gates(c)] == expected


def test_broadcasting_barrier_the_builtins_and_leading_resets():
    c = from_qasm(HEAD + """qreg a[2]; qreg b[2];
        reset a;
        reset b[1];
        h a;
        barrier a, b[0];
        cx a, b;
        CX a[0], b;
        U(0, 0, 0.5) b[1];
    """)
    assert gates(c) == [("H", [0], None), ("H", [1], None), ("CNOT", [0, 2], None), ("CNOT", [1, 3], None),
                        ("CNOT", [0, 2], None), ("CNOT", [0, 3], None), ("P", [3], [0.5])]


def test_gate_definitions_become_definitions_with_parameters():
    c = from_qasm(HEAD + """
        gate rot(theta, phi) a { rz(phi) a; ry(theta / 2) a; }
        gate pair(x) a, b { h a; barrier a, b; rot(x, 2 * x) b; cx a, b; }
        qreg q[2];
        pair(0.5) q[1], q[0];
    """)
    g = c.to_graph()
    call = g.vs.find(type=1)
    assert (call["name"], call["qubits"], call["params"]) == ("pair", [1, 0], [0.5])
    assert {v["def"] for v in g.vs if v["def"]} == {"pair", "rot"}
    ry = g.vs.find(name="Ry")
    assert ry["params"][0]([0.5, 1.0]) == 0.25 and ry["pindex"] == [-1]
    assert g.vs.find(name="Rz")["pindex"] == [1]  # a value taken straight from the call
    result = c.run(BasicSimulator())
    direct = from_qasm(HEAD + "qreg q[2]; h q[1]; rz(1.0) q[0]; ry(0.25) q[0]; cx q[1], q[0];")
    assert result.states == pytest.approx(direct.run(BasicSimulator()).states, abs=1e-12)


def test_a_file_may_give_a_qelib1_gate_its_own_body():
    c = from_qasm(HEAD + "qreg q[1];\nh q[0];\ngate h a { x a; }\nh q[0];")
    assert [(name, qubits) for name, qubits, _ in gates(c)] == [("H", [0]), ("h", [0])]
    assert c.to_graph().vs.find(**{"def": "h"}) is not None


def test_the_writers_definitions_of_table_gates_read_back_as_table_gates():
    c = from_qasm(HEAD + """
        gate x90 a { h a; s a; h a; }
        gate ycon p, q { sdg p; cy p, q; }
        gate z90 a { h a; }   // another body: an ordinary definition
        qreg q[2];
        x90 q[0];
        ycon q[1], q[0];
        z90 q[1];
    """)
    assert [(name, qubits) for name, qubits, _ in gates(c)] == [("X90", [0]), ("YCON", [1, 0]), ("z90", [1])]


@pytest.mark.parametrize("program,line,column,message", [
    ("OPENQASM 2.0;\nqreg q[2]\nh q[0];", 3, 1, r"unexpected 'h'; expected .*';'"),
    ("OPENQASM 2.0;\nqreg q[2];\nh q[0] $;", 3, 8, "unexpected character '\\$'"),
    ("OPENQASM 2.0;\nqreg q[2];\nh q[0]", 3, None, "unexpected end of the program"),
    ("// a newer language\nOPENQASM 3.0;\nqubit[2] q;", 2, 10, "this is OpenQASM 3.0; only OpenQASM 2.0 is read"),
    ("OPENQASM 3;\nqreg q[1];", 1, 10, "this is OpenQASM 3; only OpenQASM 2.0 is read"),
    (HEAD + "qreg q[2];\nreset q[1];\nh q;\nreset q;", 6, 1, r"reset of q\[0\] after it was used is not supported"),
    (HEAD + "qreg q[2];\nopaque magic(a) x, y;", 4, 1, "opaque gate magic has no body"),
    (HEAD + "qreg q[2]; creg c[2];\nmeasure q[1] -> c[0];\n  h q;", 5, 3, r"q\[1\] was measured on line 4"),
    (HEAD + "qreg q[2]; creg c[2];\nmeasure q -> c;\nmeasure q[0] -> c[1];", 5, 1, r"q\[0\] was measured"),
    (HEAD + "qreg q[2]; creg c[2];\nif(c==1) measure q[0] -> c[0];", 4, 10, "a measurement cannot be conditional"),
    (HEAD + "qreg q[2];\nfoo q[0];", 4, 1, "unknown gate foo"),
    ("OPENQASM 2.0;\nqreg q[2];\nh q[0];", 3, 1, r"unknown gate h \(qelib1.inc is not included\)"),
    (HEAD + "qreg q[2];\nrx q[0];", 4, 1, "rx takes 1 parameters, not 0"),
    (HEAD + "qreg q[2];\ncx q[0];", 4, 1, "cx acts on 2 qubits, not 1"),
    (HEAD + "qreg q[2];\nh q[2];", 4, 5, r"q\[2\] is out of range: q has 2"),
    (HEAD + "qreg q[2];\nh r[0];", 4, 3, "register r is not declared"),
    (HEAD + "h q[0];\nqreg q[2];", 3, 3, "register q is not declared"),
    (HEAD + "qreg q[2]; creg q[1];", 3, 17, "register q is declared twice"),
    (HEAD + "qreg q[65535];\nqreg r[2];", 4, 8, "declares more than 65536 qubits"),
    (HEAD + "creg c[" + "9" * 5000 + "];", 3, 8, "declares more than 65536 classical bits"),
    (HEAD + "qreg q[2];\ncx q[1], q[1];", 4, 4, r"cx is given q\[1\] twice"),
    (HEAD + "qreg q[2]; qreg r[3];\ncx q, r;", 4, 4, "the registers given to cx differ in size"),
    (HEAD + "qreg q[2]; creg c[2];\nmeasure q -> c[0];", 4, 1, "measure needs a qubit and a bit"),
    (HEAD + "qreg q[2];\nif(q==1) x q[0];", 4, 4, "q is not a classical register"),
    (HEAD + 'include "other.inc";', 3, 1, "cannot include 'other.inc'"),
    (HEAD + "gate g a { x a; }\ngate g a { y a; }", 4, 6, "gate g is defined twice"),
    (HEAD + "gate g(t) a { rx(s) a; }", 3, 18, "unknown parameter s"),
    (HEAD + "gate g a { x a[0]; }", 3, 14, "without an index"),
    (HEAD + "gate g a { x b; }", 3, 14, "b is not a qubit of this gate"),
    (HEAD + "gate g(a) a { x a; }", 3, 1, "names a name twice"),
    # Reserved words name nothing: g(pi) would otherwise read rx(pi) as the constant.
    (HEAD + "gate g(pi) r { rx(pi) r; }\nqreg q[1];\ng(0) q[0];", 3, 8, "pi is a reserved word of OpenQASM and "
                                                                     "cannot name a parameter"),
    (HEAD + "gate g(theta, sqrt) r { }", 3, 15, "sqrt is a reserved word .* cannot name a parameter"),
    (HEAD + "gate measure a { x a; }", 3, 6, "measure is a reserved word .* cannot name a gate"),
    (HEAD + "gate g a, barrier { }", 3, 11, "barrier is a reserved word .* cannot name a qubit"),
    (HEAD + "qreg q[1];\ncreg if[1];", 4, 6, "if is a reserved word .* cannot name a register"),
    (HEAD + "qreg q[1];\nrx(theta) q[0];", 4, 4, "unknown parameter theta"),
    (HEAD + "qreg q[1];\nrx(1/0) q[0];", 4, 4, "cannot be evaluated"),
    (HEAD + "qreg q[1];\nrx((-8)^(1/3)) q[0];", 4, 6, "cannot be evaluated: .* not a real number"),
    (HEAD + "qreg q[1];\nrx(exp(1000)) q[0];", 4, 4, "cannot be evaluated"),
    (HEAD + "qreg q[1];\nrx(" + "+".join(["1"] * 500) + ") q[0];", 4, 4, "nested more than 100 levels deep"),
])
def test_errors_say_where(program, line, column, message):
    with pytest.raises(QasmError, match=message) as error:
        from_qasm(program)
    assert isinstance(error.value, ValueError)
    assert error.value.line == line
    if column is not None:
        assert error.value.column == column
    assert str(error.value).startswith(f"line {line}, column ")


def test_a_file_error_names_the_file(tmp_path):
    path = tmp_path / "bad.qasm"
    path.write_text(HEAD + "qreg q[1];\nx q[0];\nreset q[0];\n")
    with pytest.raises(QasmError, match=r"bad\.qasm, line 5, column 1: reset"):
        load_qasm(path)
    with pytest.raises(TypeError):
        from_qasm(b"OPENQASM 2.0;")


def test_only_regular_files_are_read(tmp_path):
    fifo = tmp_path / "pipe.qasm"
    os.mkfifo(fifo)  # opening it to read would wait for a writer
    for path, kind in (("/dev/zero", "a device"), (fifo, "a FIFO"), (tmp_path, "a directory")):
        message = f"^{re.escape(str(path))}: only a regular file is read, and this is {kind}$"
        with pytest.raises(QasmError, match=message):
            load_qasm(path)


def test_programs_past_the_size_limit_are_refused_unread(tmp_path):
    program = HEAD + "qreg q[1];\nx q[0];\n"
    path = tmp_path / "x.qasm"
    path.write_text(program)
    size = len(program)
    for read, unit in ((lambda **limit: load_qasm(path, **limit), "bytes"),
                       (lambda **limit: from_qasm(program, **limit), "characters")):
        with pytest.raises(QasmError, match=f"the program is {size} {unit} long, more than the limit of {size - 1}; "
                                            "pass a larger max_size= to read it"):
            read(max_size=size - 1)
        assert gates(read(max_size=size)) == [("X", [0], None)]
    with pytest.raises(TypeError):
        from_qasm(program, max_size=1.5e6)
    with pytest.raises(ValueError):
        load_qasm(path, max_size=-1)


def test_the_default_limit_holds_with_little_memory(tmp_path):
    # Under a cap on address space: /dev/zero and a program of 65 MiB are
    # refused before anything is read or parsed.
    if "libasan" in os.environ.get("LD_PRELOAD", ""):
        pytest.skip("AddressSanitizer reserves more address space than the cap allows")
    big = tmp_path / "big.qasm"
    with open(big, "w") as file:
        file.write(HEAD)
        file.truncate(65 << 20)
    script = (f"import tessel\n"
              f"for path in ('/dev/zero', {str(big)!r}):\n"
              f"    try:\n        tessel.load_qasm(path)\n"
              f"    except tessel.QasmError as error:\n        print(error)\n")
    limit = 1 << 30
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60, env=env,
                          preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit)))
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == [
        "/dev/zero: only a regular file is read, and this is a device",
        f"{big}: the program is {65 << 20} bytes long, more than the limit of {64 << 20}; pass a larger max_size= "
        "to read it"]

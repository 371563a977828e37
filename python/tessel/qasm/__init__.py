"""OpenQASM 2.0 in and out: `from_qasm(text)` and `load_qasm(path)` read a
program into a Circuit, `to_qasm(circuit)` (also `Circuit.to_qasm()`) writes
one.

    reader   the program's statements into a Circuit, and what is refused
    parser   the text into statements; QasmError says where it went wrong
    grammar  the language's grammar, which the parser follows
    library  what the gate names mean: U, CX, qelib1.inc and the table gates
    writer   a Circuit as a program that the reader reads back to the bit
"""

from .parser import QasmError
from .reader import MAX_SIZE, from_qasm, load_qasm
from .writer import to_qasm

__all__ = ["MAX_SIZE", "QasmError", "from_qasm", "load_qasm", "to_qasm"]

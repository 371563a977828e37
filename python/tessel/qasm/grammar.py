"""The OpenQASM 2.0 grammar (after the language's published grammar), for lark's LALR parser.

Statement keywords are named terminals, so that each statement's first token
is kept in the tree: its position is where errors about the statement point.
"""

GRAMMAR = r"""
start: header statement*
header: "OPENQASM" (REAL | INT) ";"

?statement: include | qreg | creg | gate_def | opaque | barrier | conditional | qop

include: INCLUDE STRING ";"
qreg: "qreg" ID "[" INT "]" ";"
creg: "creg" ID "[" INT "]" ";"
gate_def: GATE ID formal_params? id_list "{" body_statement* "}"
opaque: OPAQUE ID formal_params? id_list ";"
formal_params: "(" [id_list] ")"
?body_statement: gate_call | barrier

conditional: IF "(" ID "==" INT ")" qop
?qop: gate_call | measure | reset
gate_call: gate_name actual_params? arguments ";"
!gate_name: ID | "U" | "CX"
actual_params: "(" [exp_list] ")"
measure: MEASURE argument "->" argument ";"
reset: RESET argument ";"
barrier: BARRIER arguments ";"

exp_list: exp ("," exp)*
arguments: argument ("," argument)*
argument: ID ("[" INT "]")?
id_list: ID ("," ID)*

?exp: sum
?sum: product | sum "+" product -> add | sum "-" product -> sub
?product: signed | product "*" signed -> mul | product "/" signed -> div
?signed: power | "-" signed -> neg | "+" signed
?power: atom | atom "^" signed -> pow
?atom: REAL -> number | INT -> number | "pi" -> pi | ID -> name | function "(" exp ")" -> call | "(" exp ")"
!function: "sin" | "cos" | "tan" | "exp" | "ln" | "sqrt"

INCLUDE: "include"
GATE: "gate"
OPAQUE: "opaque"
IF: "if"
MEASURE: "measure"
RESET: "reset"
BARRIER: "barrier"
REAL.2: /([0-9]+\.[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?|[0-9]+[eE][-+]?[0-9]+/
INT: /[0-9]+/
ID: /[a-z][A-Za-z0-9_]*/
STRING: /"[^"\n]*"/

%ignore /[ \t\f\r\n]+/
%ignore /\/\/[^\n]*/
"""

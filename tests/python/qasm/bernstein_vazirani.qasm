// Bernstein-Vazirani for the secret 1011, the answer in its own register
OPENQASM 2.0;
include "qelib1.inc";
qreg x[4];
qreg y[1];
creg r[4];
x y[0];
h x;
h y[0];
cx x[0], y[0];
cx x[1], y[0];
cx x[3], y[0];
h x;
measure x -> r;

// Grover search for 101 among three qubits: two iterations
OPENQASM 2.0;
include "qelib1.inc";
qreg q[3];
creg c[3];
h q;
// oracle: flip the phase of 101
x q[1];
h q[2];
ccx q[0], q[1], q[2];
h q[2];
x q[1];
// diffusion
h q;
x q;
h q[2];
ccx q[0], q[1], q[2];
h q[2];
x q;
h q;
// second iteration
x q[1];
h q[2];
ccx q[0], q[1], q[2];
h q[2];
x q[1];
h q;
x q;
h q[2];
ccx q[0], q[1], q[2];
h q[2];
x q;
h q;
measure q -> c;

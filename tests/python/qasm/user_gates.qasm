// Parameterised gate definitions, nested, called plainly and under conditions
OPENQASM 2.0;
include "qelib1.inc";
gate rot(theta, phi) a {
  rz(phi) a;
  ry(theta/2 + phi^2) a;
  rz(-phi) a;
}
gate entangle(alpha) a, b {
  h a;
  barrier a, b;
  cx a, b;
  rot(alpha, -alpha/3) b;
  crz(2*alpha) a, b;
}
gate layer(x, y) a, b, c {
  entangle(x) a, b;
  entangle(y*x) b, c;
  u3(x, y, x - y) c;
}
qreg q[3];
qreg s[1];
creg m[1];
creg out[3];
layer(0.7, -1.2) q[0], q[1], q[2];
h s[0];
measure s[0] -> m[0];
if(m==1) layer(pi/5, 2) q[2], q[0], q[1];
if(m==0) rot(1.5, 0.25) q[1];
measure q -> out;

vs_2_0
dcl_position v0
mova a0.x, v0.x
mov oPos, c[a0.x + 10]

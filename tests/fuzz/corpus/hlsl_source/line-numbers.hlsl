#line 4294967295
#line 2147483647 "x"
float4 main() : COLOR0 { return 1; }

#line 99999999 "x.fxh"
float a[0] = {1};
technique
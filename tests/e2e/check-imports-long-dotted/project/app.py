import effects.e0.e1.e2.e3.e4.e5.e6.e7.e8.e9.e10.e11.e12.e13.e14.e15.e16.e17.e18.e19.e20.e21.e22.e23.e24.e25.e26.e27.e28.e29.e30.e31.e32.e33.e34.e35.e36.e37.e38.e39
import plain.p0.p1.p2.p3.p4.p5.p6.p7.p8.p9.p10.p11.p12.p13.p14.p15.p16.p17.p18.p19.p20.p21.p22.p23.p24.p25.p26.p27.p28.p29.p30.p31.p32.p33.p34.p35.p36.p37.p38.p39
import other.q0.q1.q2.q3.q4.q5.q6.q7.q8.q9.q10.q11.q12.q13.q14.q15.q16.q17.q18.q19.q20.q21.q22.q23.q24.q25.q26.q27.q28.q29.q30.q31.q32.q33.q34.q35.q36.q37.q38.q39
import lone.r0.r1.r2.r3.r4.r5.r6.r7.r8.r9.r10.r11.r12.r13.r14.r15.r16.r17.r18.r19.r20.r21.r22.r23.r24.r25.r26.r27.r28.r29.r30.r31.r32.r33.r34.r35.r36.r37.r38.r39
from plain.s0.s1.s2.s3.s4.s5.s6.s7.s8.s9.s10.s11.s12.s13.s14.s15.s16.s17.s18.s19.s20.s21.s22.s23.s24.s25.s26.s27.s28.s29.s30.s31.s32.s33.s34.s35.s36.s37.s38.s39 import name
import plain.p0.p1

x = 1
print(x.q0.q1.q2.q3.q4.q5.q6.q7.q8.q9.q10.q11.q12.q13.q14.q15.q16.q17.q18.q19.q20.q21.q22.q23.q24.q25.q26.q27.q28.q29.q30.q31.q32.q33.q34.q35.q36.q37.q38.q39)
print(plain.p0.p1.VALUE)

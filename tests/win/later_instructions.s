# The instruction check's own fixture: the first block holds instructions a Pentium does not
# carry out, one of each kind the check names; the second those it does, which must pass.
.text
cmovne %eax,%ebx
fcmovb %st(1),%st
fcomi %st(1),%st
fucomip %st(1),%st
nopw 0x0(%eax,%eax,1)
sysenter
movaps %xmm0,%xmm1
paddb %mm0,%mm1
popcnt %eax,%ebx
rdrand %eax

lock cmpxchg8b (%eax)
rep stosl
ud2
cpuid
rdtsc
bswap %eax
fcompp
fnstsw %ax
sahf

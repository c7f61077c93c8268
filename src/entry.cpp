// Running the library file as a program does nothing and exits with return
// code 20.  The interpreter entry makes the shared object startable.

#include <unistd.h>

#if defined(__x86_64__)
#define VNR_INTERP "/lib64/ld-linux-x86-64.so.2"
#elif defined(__powerpc__) && !defined(__powerpc64__)
#define VNR_INTERP "/lib/ld.so.1"
#endif

#ifdef VNR_INTERP
extern "C" const char vnr_interp[] __attribute__((section(".interp"), used)) = VNR_INTERP;
#endif

extern "C" [[noreturn]] void vnr_program_entry(void) { _exit(20); }

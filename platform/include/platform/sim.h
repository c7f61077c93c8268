/* Controls of the simulation itself: starting the simulated system and the
 * settings a test or a program needs that the real system takes from its
 * own configuration. */
#ifndef PLATFORM_SIM_H
#define PLATFORM_SIM_H

#include "platform/exec.h"
#include "platform/dos.h"
#include "platform/elf.h"
#include "platform/emulation.h"
#include "platform/utility.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The exec interface of the simulated system, started on first use. */
struct ExecIFace *sim_exec(void);

/* The directory OpenLibrary loads libraries from (as LIBS: would be);
 * NULL restores the default, the DRAVIK_LIBS environment variable or ".". */
void sim_set_libs_dir(const char *dir);

/* The host directory that names beginning with "Dravik:" stand for, as
 * the assign would; NULL removes the assign (such names are then not
 * found). */
void sim_set_dravik_dir(const char *dir);

/* Makes the next n DOS reads and writes fail with the given DOS error code
 * (n = 0 ends it). */
void sim_fail_dos_io(long n, int32 code);

/* Makes a segment list for an image that is already part of the running
 * program (the library linked into a test), for InitResident. */
BPTR_SEGLIST sim_seglist_for_image(const struct DataSegmentInfo *info);

/* Whether an image loaded from a file is still loaded (not unloaded by its
 * last Close or Expunge). */
int sim_image_loaded(const char *name);

/* Processor information reported by GetCPUInfoTags. */
void sim_set_cpu(uint32 family, uint32 vector_unit);

/* Takes and drops exec's own lock, under which OpenLibrary and CloseLibrary
 * call a library's Open and Close (the system's Forbid and Permit), for a
 * test that calls those entries the way exec does. */
void sim_exec_forbid(void);
void sim_exec_permit(void);

/* Version and revision of the simulated exec.library (53.0 at start). */
void sim_set_exec_version(uint16 version, uint16 revision);

/* Makes every later memory-pool allocation fail after n more succeed
 * (n < 0: never fail).  While a countdown is armed, memory debugging is in
 * use (ASOPOOL_DebugWord). */
void sim_fail_pool_allocs_after(long n);

/* Number of live blocks in a pool.  From the first count on, memory
 * debugging is in use (ASOPOOL_DebugWord), so that counts taken before and
 * after an operation differ by exactly what it left allocated. */
long sim_pool_live_blocks(APTR pool);

/* Ends the memory debugging that counting started, so that blocks are
 * cached again (a test of the caches, whatever counted before it). */
void sim_pool_counting_off(void);

/* ---- bsdsocket.library ---------------------------------------------------- */

/* Makes the next count calls of the named socket call ("recv", "send",
 * "connect", "accept", ...) of any socket base return result with the given
 * error number, without reaching the host (count 0 ends it). */
void sim_bsdsocket_fail_call(const char *call, int32 result, int32 error_number, long count);

/* Makes gethostbyname of name answer with the given IPv4 addresses (network
 * order) in that order; count 0 removes the entry. */
void sim_bsdsocket_set_host(const char *name, const uint32 *addresses, int count);

/* What the socket base of an interface was told by SocketBaseTagList: the
 * error-number location (NULL when none) and the break mask. */
int32 *sim_bsdsocket_errno_location(struct Interface *iface);
uint32 sim_bsdsocket_break_mask(struct Interface *iface);

/* Number of descriptors open in the socket base of an interface. */
int sim_bsdsocket_open_descriptors(struct Interface *iface);

/* ---- timer.device ------------------------------------------------------------ */

/* Fixes the system time that unit 0 reports (local time since 1978) at the
 * given value; enable 0 returns to the real clock. */
void sim_timer_fix_system_time(int enable, uint32 seconds, uint32 microseconds);

/* The seconds and microseconds of the last delay request (command 9) and
 * the count of delay requests so far. */
void sim_timer_last_delay(uint32 *seconds, uint32 *microseconds);
long sim_timer_delay_count(void);

/* Entropy unit 5: at most max_bytes per request (negative: no limit); absent
 * makes the unit fail to open; failing makes its requests end with an
 * error.  The count of entropy requests served so far. */
void sim_timer_entropy_limit(long max_bytes);
void sim_timer_entropy_absent(int absent);
void sim_timer_entropy_failing(int failing);
long sim_timer_entropy_requests(void);

/* Makes OpenDevice of the given timer unit fail (0 ends it). */
void sim_timer_fail_open(uint32 unit, int fail);

/* ---- locale.library and timezone.library --------------------------------------- */

/* The offset of local time from UTC in minutes west, as both libraries
 * report it; sim_clear_utc_offset returns to the host's TZ setting. */
void sim_set_utc_offset(int32 minutes_west);
void sim_clear_utc_offset(void);

/* Whether timezone.library can be opened (1 by default). */
void sim_set_timezone_library(int present);
/* Memory for 68k programs: code, data and stacks that 68k code addresses
 * (below 4 GB, so that a 68k address is the host address).  Code in this
 * memory is 68k code for IsNative.  NULL when none is left. */
void *sim_68k_alloc(size_t size);
void sim_68k_free(void *block);

#ifdef __cplusplus
}
#endif

#endif

/* Controls of the simulation itself: starting the simulated system and the
 * settings a test or a program needs that the real system takes from its
 * own configuration. */
#ifndef PLATFORM_SIM_H
#define PLATFORM_SIM_H

#include "platform/exec.h"
#include "platform/dos.h"
#include "platform/elf.h"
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

/* Makes every later memory-pool allocation fail after n more succeed
 * (n < 0: never fail). */
void sim_fail_pool_allocs_after(long n);

/* Number of live blocks in a pool. */
long sim_pool_live_blocks(APTR pool);

#ifdef __cplusplus
}
#endif

#endif

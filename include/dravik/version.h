/* Version numbers and texts, default locations, information items and the
 * processor capabilities. */
#ifndef DRAVIK_VERSION_H
#define DRAVIK_VERSION_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Describes the library and the machine it runs on through queries that return numbers, texts or
   flag words, and adds calls for the thread pool limit. The two text queries take separate type
   ranges, 0 to 10 and 1001 to 1009, so a constant of one is no valid type for the other. */
typedef struct vnr_lib_ctx_st VNR_LIB_CTX;

/* Change this together with the text below: the leading hex digits 3 and 05 are the 3 and 5 of
   "3.5.0". */
#define VELNOR_VERSION_NUMBER 0x30500000UL
#define VELNOR_VERSION_TEXT "3.5.0"

/* Types of VELNOR_release_text. */
#define VELNOR_RELEASE_VERSION 0
#define VELNOR_RELEASE_COMPILER 1
#define VELNOR_RELEASE_BUILT_ON 2
#define VELNOR_RELEASE_PLATFORM 3
#define VELNOR_RELEASE_DIR 4
#define VELNOR_RELEASE_ENGINES_DIR 5
#define VELNOR_RELEASE_VERSION_TEXT 6
#define VELNOR_RELEASE_FULL_VERSION_TEXT 7
#define VELNOR_RELEASE_MODULES_DIR 8
#define VELNOR_RELEASE_CPU_INFO 9
#define VELNOR_RELEASE_INSTALL_CONTEXT 10

/* Types of VELNOR_info_item. */
#define VELNOR_INFO_CONFIG_DIR 1001
#define VELNOR_INFO_ENGINES_DIR 1002
#define VELNOR_INFO_MODULES_DIR 1003
#define VELNOR_INFO_DSO_EXTENSION 1004
#define VELNOR_INFO_DIR_FILENAME_SEPARATOR 1005
#define VELNOR_INFO_LIST_SEPARATOR 1006
#define VELNOR_INFO_SEED_SOURCE 1007
#define VELNOR_INFO_CPU_SETTINGS 1008
#define VELNOR_INFO_INSTALL_CONTEXT 1009

/* Bits of the processor capability word. */
#define VELNOR_PPC_FPU64 0x01
/* Test with a bitwise and: a word of 0x0A has this bit and VELNOR_PPC_FPU set, but not
   VELNOR_PPC_FPU64. */
#define VELNOR_PPC_ALTIVEC 0x02
#define VELNOR_PPC_FPU 0x08

unsigned long VELNOR_release_number(void);
unsigned int VELNOR_release_major(void);
unsigned int VELNOR_release_minor(void);
unsigned int VELNOR_release_patch(void);
const char *VELNOR_release_pre_text(void);
const char *VELNOR_release_build_text(void);
const char *VELNOR_release_text(int type);
const char *VELNOR_info_item(int type);
void VELNOR_cpu_probe(void);
/* Subtract readings as uint32_t so that one wrap does no harm: 0x00000010 - 0xFFFFFFF0 gives 0x20. */
uint32_t VELNOR_cycle_counter(void);
uint64_t VNR_thread_support_flags(void);
int VNR_thread_pool_set_max(VNR_LIB_CTX *ctx, uint64_t count);
uint64_t VNR_thread_pool_get_max(VNR_LIB_CTX *ctx);

#ifdef __cplusplus
}
#endif

#endif

/* Simulated dos.library: segment lists, environment variables, error codes
 * and path joining. */
#ifndef PLATFORM_DOS_H
#define PLATFORM_DOS_H

#include "platform/exec.h"

#ifdef __cplusplus
extern "C" {
#endif

/* GetVar flags */
#define GVF_GLOBAL_ONLY 0x100
#define GVF_LOCAL_ONLY 0x200
#define GVF_BINARY_VAR 0x400
#define GVF_DONT_NULL_TERM 0x800

/* GetSegListInfo tags */
#define GSLI_ElfHandle (TAG_USER + 80) /* APTR *: the image's ELF handle */

/* Error codes */
#define ERROR_NO_FREE_STORE 103
#define ERROR_OBJECT_NOT_FOUND 205
#define ERROR_BAD_NUMBER 115

struct DOSIFace {
    struct InterfaceData Data;
    uint32 (*Obtain)(struct DOSIFace *Self);
    uint32 (*Release)(struct DOSIFace *Self);
    /* Copies the variable's value into buffer (at most size-1 characters and
     * a terminating zero); returns the number of characters stored, or -1
     * when the variable does not exist (IoErr then gives 205). */
    int32 (*GetVar)(struct DOSIFace *Self, const char *name, char *buffer, int32 size,
                    uint32 flags);
    int32 (*IoErr)(struct DOSIFace *Self);
    int32 (*SetIoErr)(struct DOSIFace *Self, int32 code);
    int32 (*GetSegListInfoTags)(struct DOSIFace *Self, BPTR_SEGLIST seglist,
                                const struct TagItem *tags);
    /* Joins name onto the path held in buffer; FALSE when it does not fit. */
    BOOL (*AddPart)(struct DOSIFace *Self, char *buffer, const char *name, uint32 size);
};

#ifdef __cplusplus
}
#endif

#endif

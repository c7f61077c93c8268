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
#define ERROR_BAD_NUMBER 115
#define ERROR_OBJECT_IN_USE 202
#define ERROR_OBJECT_EXISTS 203
#define ERROR_DIR_NOT_FOUND 204
#define ERROR_OBJECT_NOT_FOUND 205
#define ERROR_ACTION_NOT_KNOWN 209
#define ERROR_INVALID_COMPONENT_NAME 210
#define ERROR_INVALID_LOCK 211
#define ERROR_OBJECT_WRONG_TYPE 212
#define ERROR_SEEK_ERROR 219
#define ERROR_DISK_FULL 221
#define ERROR_DELETE_PROTECTED 222
#define ERROR_WRITE_PROTECTED 223
#define ERROR_READ_PROTECTED 224
#define ERROR_NOT_A_DOS_DISK 225

/* Open modes */
#define MODE_READWRITE 1004 /* read-write, created when missing */
#define MODE_OLDFILE 1005   /* an existing file */
#define MODE_NEWFILE 1006   /* a new file, replacing an old one */

/* Move modes of ChangeFilePosition */
#define OFFSET_BEGINNING (-1)
#define OFFSET_CURRENT 0
#define OFFSET_END 1

/* A date stamp: days since 1978-01-01, minutes past midnight and ticks of
 * 1/50 s in the minute, local time. */
struct DateStamp {
    int32 ds_Days;
    int32 ds_Minute;
    int32 ds_Tick;
};
#define TICKS_PER_SECOND 50

/* A buffered file handle. */
typedef struct SimFileHandle *BPTR;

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
    /* Opens a file in one of the open modes with a buffer of bufsize bytes;
     * NULL on failure (IoErr gives the reason).  Names that begin with
     * "Dravik:" are found in the directory that assign stands for; other
     * names are host paths.  Directories cannot be opened (212). */
    BPTR (*FOpen)(struct DOSIFace *Self, CONST_STRPTR name, int32 mode, int32 bufsize);
    /* Writes out the buffer and closes the handle; FALSE when the write-out
     * failed (the handle is closed all the same).  NULL is allowed. */
    BOOL (*FClose)(struct DOSIFace *Self, BPTR file);
    /* Moves up to number blocks of blocklen bytes; returns the count of
     * whole blocks moved.  A short count with IoErr untouched is the end
     * of the file. */
    uint32 (*FRead)(struct DOSIFace *Self, BPTR file, APTR block, uint32 blocklen, uint32 number);
    uint32 (*FWrite)(struct DOSIFace *Self, BPTR file, const void *block, uint32 blocklen,
                     uint32 number);
    /* Reads one line of at most buflen-1 characters (the newline included)
     * and a terminating zero; NULL when nothing could be read. */
    STRPTR (*FGets)(struct DOSIFace *Self, BPTR file, STRPTR buffer, uint32 buflen);
    /* Writes out the handle's buffer. */
    BOOL (*FFlush)(struct DOSIFace *Self, BPTR file);
    /* The current position, or -1 when it cannot be read. */
    int64 (*GetFilePosition)(struct DOSIFace *Self, BPTR file);
    /* Moves to position relative to the mode's origin; FALSE on failure. */
    BOOL (*ChangeFilePosition)(struct DOSIFace *Self, BPTR file, int64 position, int32 mode);
    /* The current local date and time (appended). */
    struct DateStamp *(*DateStamp)(struct DOSIFace *Self, struct DateStamp *ds);
    /* The file's size in bytes (output still buffered counts: it is written
     * out first), or -1 when it cannot be read; the position and the read
     * buffer are left as they are (appended). */
    int64 (*GetFileSize)(struct DOSIFace *Self, BPTR file);
};

#ifdef __cplusplus
}
#endif

#endif

/* Simulated exec.library: libraries, interfaces, mutexes, memory pools,
 * tasks, processor information and the native-code test. */
#ifndef PLATFORM_EXEC_H
#define PLATFORM_EXEC_H

#include "platform/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Library flags. */
#define LIBF_SUMMING 0x01
#define LIBF_CHANGED 0x02
#define LIBF_SUMUSED 0x04
#define LIBF_DELEXP 0x08

struct Library {
    struct Node lib_Node;
    uint8 lib_Flags;
    uint8 lib_ABIVersion;
    uint16 lib_NegSize;
    uint16 lib_PosSize;
    uint16 lib_Version;
    uint16 lib_Revision;
    const char *lib_IdString;
    uint32 lib_Sum;
    uint16 lib_OpenCnt;
};

/* Every interface starts with this header; its vectors follow. */
struct Interface;
struct InterfaceData {
    struct Node Link;
    struct Library *LibBase;
    uint32 RefCount;
    uint32 Version;
    uint32 Flags;
    uint32 NumVectors;
    APTR EnvironmentPointer;
    APTR ExecPrivate;
};

typedef void (*VectorFn)(void);

struct Interface {
    struct InterfaceData Data;
    VectorFn Vectors[1]; /* NumVectors entries */
};

/* Resident record, found by scanning a loaded image for the match word
 * followed by a pointer to the record itself. */
#define RTC_MATCHWORD 0x4AFC
#define RTF_AUTOINIT 0x80
#define RTF_NATIVE 0x20

struct Resident {
    uint16 rt_MatchWord;
    const struct Resident *rt_MatchTag;
    const void *rt_EndSkip;
    uint8 rt_Flags;
    uint8 rt_Version;
    uint8 rt_Type;
    int8 rt_Pri;
    const char *rt_Name;
    const char *rt_IdString;
    const void *rt_Init; /* library-creation tag list when RTF_AUTOINIT */
};

/* Segment list of a loaded image (opaque). */
typedef struct SimSegList *BPTR_SEGLIST;

/* Library initialisation function called by CreateLibrary. */
typedef struct Library *(*LibInitFn)(struct Library *base, BPTR_SEGLIST seglist,
                                     struct Interface *exec);

/* Tags of CreateLibrary. */
#define CLT_DataSize (TAG_USER + 1)      /* size of the library base record */
#define CLT_InitFunc (TAG_USER + 2)      /* LibInitFn */
#define CLT_Interfaces (TAG_USER + 3)    /* NULL-ended array of interface tag lists */
#define CLT_Vector68K (TAG_USER + 4)     /* 68k jump table */
#define CLT_Seglist (TAG_USER + 5)       /* segment list handed to the init function */
#define CLT_NoLegacyIFace (TAG_USER + 6) /* no legacy interface is made */

/* Tags of an interface description. */
#define MIT_Name (TAG_USER + 20)        /* interface name */
#define MIT_VectorTable (TAG_USER + 21) /* array of vectors ended by (VectorFn)-1 */
#define MIT_Version (TAG_USER + 22)
#define MIT_DataSize (TAG_USER + 23)    /* extra bytes after the vectors */

/* System object kinds and their tags. */
#define ASOT_MUTEX 1
#define ASOT_MEMPOOL 2
#define ASOMUTEX_Recursive (TAG_USER + 40)
#define ASOPOOL_MFlags (TAG_USER + 41)
#define ASOPOOL_Puddle (TAG_USER + 42)
#define ASOPOOL_Threshold (TAG_USER + 43)
#define ASOPOOL_Name (TAG_USER + 44)
#define ASOPOOL_Protected (TAG_USER + 45)
#define ASOPOOL_LockMem (TAG_USER + 46)
/* (const uint32 **) Where the simulated exec stores the address of a word
 * that is nonzero while its memory debugging is in use (a failure countdown
 * armed, or the live blocks of a pool counted): a caller that keeps freed
 * blocks for reuse hands every block straight to the pool meanwhile, so
 * that each of its allocations is one pool allocation.  An exec without
 * memory debugging leaves the pointer as it is. */
#define ASOPOOL_DebugWord (TAG_USER + 47)

#define MEMF_SHARED 0x00000001u
#define MEMF_CLEAR 0x00010000u

/* CPU information tags of GetCPUInfoTags. */
#define GCIT_Family (TAG_USER + 60)     /* uint32 *: CPUFAMILY_* */
#define GCIT_VectorUnit (TAG_USER + 61) /* uint32 *: VECTORTYPE_* */
/* const uintptr_t **: receives the address of two words, the lowest address
 * and one past the highest of all memory handed out for 68k code so far.
 * They only widen and are read atomically; code outside them is native, so
 * a caller answers IsNative for such code without the call.  An exec
 * without them leaves the pointer as it is. */
#define GCIT_EmulatedCodeBounds (TAG_USER + 62)
#define CPUFAMILY_UNKNOWN 0
#define CPUFAMILY_60X 1
#define CPUFAMILY_7X0 2
#define CPUFAMILY_74XX 3
#define CPUFAMILY_4XX 4
#define CPUFAMILY_PA6T 5
#define CPUFAMILY_E300 6
#define CPUFAMILY_E5500 7
#define VECTORTYPE_NONE 0
#define VECTORTYPE_ALTIVEC 1

struct Task {
    struct Node tc_Node;
    void *tc_UserData;
};

/* Tags of CreateTask. */
#define CT_Param1 (TAG_USER + 120) /* APTR: the argument of the task's function */

/* Messages, ports and I/O requests of devices. */
struct MsgPort;
struct Message {
    struct Node mn_Node;
    struct MsgPort *mn_ReplyPort;
    uint16 mn_Length;
};

struct MsgPort {
    struct Node mp_Node;
    uint8 mp_Flags;
    uint8 mp_SigBit;
    struct Task *mp_SigTask;
    struct List mp_MsgList;
};

struct Device {
    struct Library dd_Library;
};

struct Unit {
    struct MsgPort unit_MsgPort;
    uint8 unit_flags;
    uint8 unit_pad;
    uint16 unit_OpenCnt;
};

struct IORequest {
    struct Message io_Message;
    struct Device *io_Device;
    struct Unit *io_Unit;
    uint16 io_Command;
    uint8 io_Flags;
    int8 io_Error;
};

/* The standard request: an IORequest followed by the transfer fields. */
struct IOStdReq {
    struct Message io_Message;
    struct Device *io_Device;
    struct Unit *io_Unit;
    uint16 io_Command;
    uint8 io_Flags;
    int8 io_Error;
    uint32 io_Actual;
    uint32 io_Length;
    APTR io_Data;
    uint32 io_Offset;
};

/* Standard commands and I/O errors. */
#define CMD_INVALID 0
#define CMD_RESET 1
#define CMD_READ 2
#define CMD_WRITE 3
#define IOF_QUICK 0x01
#define IOERR_OPENFAIL (-1)
#define IOERR_ABORTED (-2)
#define IOERR_NOCMD (-3)
#define IOERR_BADLENGTH (-4)
#define IOERR_BADADDRESS (-5)

struct ExecIFace {
    struct InterfaceData Data;
    uint32 (*Obtain)(struct ExecIFace *Self);
    uint32 (*Release)(struct ExecIFace *Self);
    /* libraries */
    struct Library *(*OpenLibrary)(struct ExecIFace *Self, const char *name, uint32 version);
    /* Closes one use of the library; TRUE when its image was unloaded as a result. */
    BOOL (*CloseLibrary)(struct ExecIFace *Self, struct Library *base);
    struct Library *(*CreateLibrary)(struct ExecIFace *Self, const struct TagItem *tags);
    void (*DeleteLibrary)(struct ExecIFace *Self, struct Library *base);
    void (*AddLibrary)(struct ExecIFace *Self, struct Library *base);
    /* Asks the library to expunge itself; TRUE when its image was unloaded. */
    BOOL (*RemLibrary)(struct ExecIFace *Self, struct Library *base);
    /* Unlinks a library from the system's list (called by the library's
     * own expunge). */
    void (*RemoveLibraryNode)(struct ExecIFace *Self, struct Library *base);
    struct Library *(*FindLibrary)(struct ExecIFace *Self, const char *name);
    struct Library *(*InitResident)(struct ExecIFace *Self, const struct Resident *res,
                                    BPTR_SEGLIST seglist);
    /* interfaces */
    struct Interface *(*GetInterface)(struct ExecIFace *Self, struct Library *base,
                                      const char *name, uint32 version,
                                      const struct TagItem *tags);
    void (*DropInterface)(struct ExecIFace *Self, struct Interface *iface);
    struct Interface *(*FindInterface)(struct ExecIFace *Self, struct Library *base,
                                       const char *name);
    void (*SetInterfaceSlot)(struct ExecIFace *Self, struct Library *base, const char *name,
                             struct Interface *iface);
    /* system objects */
    APTR (*AllocSysObject)(struct ExecIFace *Self, uint32 kind, const struct TagItem *tags);
    void (*FreeSysObject)(struct ExecIFace *Self, uint32 kind, APTR object);
    /* mutexes (recursive) */
    void (*MutexObtain)(struct ExecIFace *Self, APTR mutex);
    BOOL (*MutexAttempt)(struct ExecIFace *Self, APTR mutex);
    void (*MutexRelease)(struct ExecIFace *Self, APTR mutex);
    /* memory */
    APTR (*AllocPooled)(struct ExecIFace *Self, APTR pool, uint32 size);
    void (*FreePooled)(struct ExecIFace *Self, APTR pool, APTR block, uint32 size);
    APTR (*AllocVecTags)(struct ExecIFace *Self, uint32 size, uint32 flags);
    void (*FreeVec)(struct ExecIFace *Self, APTR block);
    /* tasks */
    struct Task *(*FindTask)(struct ExecIFace *Self, const char *name);
    /* processor */
    void (*GetCPUInfoTags)(struct ExecIFace *Self, const struct TagItem *tags);
    /* code kind: 1 when the address holds native (PowerPC) code */
    BOOL (*IsNative)(struct ExecIFace *Self, const void *code);
    /* runs 68k code at the given address with a register set; returns D0 */
    uint32 (*EmulateTags)(struct ExecIFace *Self, const void *code, const struct TagItem *tags);
    /* atomic add on a 32-bit word; returns the new value */
    uint32 (*AtomicAdd)(struct ExecIFace *Self, uint32 *word, int32 delta);
    /* message ports and I/O requests (appended) */
    struct MsgPort *(*CreateMsgPort)(struct ExecIFace *Self);
    void (*DeleteMsgPort)(struct ExecIFace *Self, struct MsgPort *port);
    /* A zeroed request of size bytes (at least an IORequest) replying to port. */
    struct IORequest *(*CreateIORequest)(struct ExecIFace *Self, struct MsgPort *port, uint32 size);
    void (*DeleteIORequest)(struct ExecIFace *Self, struct IORequest *io);
    /* devices: 0 on success, else an I/O error (also left in io_Error) */
    int8 (*OpenDevice)(struct ExecIFace *Self, const char *name, uint32 unit, struct IORequest *io,
                       uint32 flags);
    void (*CloseDevice)(struct ExecIFace *Self, struct IORequest *io);
    /* Runs the request and waits for it; returns io_Error. */
    int8 (*DoIO)(struct ExecIFace *Self, struct IORequest *io);
    void (*SendIO)(struct ExecIFace *Self, struct IORequest *io);
    int8 (*WaitIO)(struct ExecIFace *Self, struct IORequest *io);
    struct IORequest *(*CheckIO)(struct ExecIFace *Self, struct IORequest *io);
    void (*AbortIO)(struct ExecIFace *Self, struct IORequest *io);
    /* Waits for any of the signals and returns (and clears) those received;
     * with none, the task never runs again. */
    uint32 (*Wait)(struct ExecIFace *Self, uint32 signals);
    /* tasks and signals (appended) */
    /* Starts a task at initpc, called with the CT_Param1 tag's value as its
     * one argument; the task ends when that function returns.  NULL when it
     * cannot be started. */
    struct Task *(*CreateTask)(struct ExecIFace *Self, const char *name, int32 pri, const void *initpc,
                               uint32 stacksize, const struct TagItem *tags);
    /* A free signal bit of the calling task (signum, or any when -1), its
     * state cleared; -1 when none is free. */
    int8 (*AllocSignal)(struct ExecIFace *Self, int8 signum);
    void (*FreeSignal)(struct ExecIFace *Self, int8 signum);
    /* Sends signals to a task, waking it when it waits for one of them. */
    void (*Signal)(struct ExecIFace *Self, struct Task *task, uint32 signals);
};

#ifdef __cplusplus
}
#endif

#endif

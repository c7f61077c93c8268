/* Simulated elf.library: per-opener copies of a loaded image's data segment. */
#ifndef PLATFORM_ELF_H
#define PLATFORM_ELF_H

#include "platform/exec.h"

#ifdef __cplusplus
extern "C" {
#endif

/* OpenElfTags tags */
#define OET_ElfHandle (TAG_USER + 100)    /* open a further handle on this image */
#define OET_ReadOnlyCopy (TAG_USER + 101) /* handle used only for data copies */
#define OET_VirtualAddress (TAG_USER + 102)

/* Describes the data segment of an image: the library exports one of these
 * under the name "__data_segment"; every copy is this many bytes, zeroed,
 * and the global area starts at the given offset. */
struct DataSegmentInfo {
    uint32 size;
    uint32 align;
    uint32 offset;
};

struct ElfIFace {
    struct InterfaceData Data;
    uint32 (*Obtain)(struct ElfIFace *Self);
    uint32 (*Release)(struct ElfIFace *Self);
    APTR (*OpenElfTags)(struct ElfIFace *Self, const struct TagItem *tags);
    void (*CloseElfTags)(struct ElfIFace *Self, APTR handle, const struct TagItem *tags);
    /* Returns a fresh copy of the image's data segment and stores the offset
     * of the global area within it; NULL when no memory is left. */
    APTR (*CopyDataSegment)(struct ElfIFace *Self, APTR handle, uint32 *offset);
    void (*FreeDataSegmentCopy)(struct ElfIFace *Self, APTR handle, APTR copy);
};

#ifdef __cplusplus
}
#endif

#endif

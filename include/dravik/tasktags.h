/* Task registration: tags of RegisterTaskTagList (main-interface entry 5). */
#ifndef DRAVIK_TASKTAGS_H
#define DRAVIK_TASKTAGS_H

#include "platform/types.h"

#define TASKTAG_SocketBase 0x80000001u
#define TASKTAG_SocketInterface 0x80000007u
#define TASKTAG_SocketInterfaceLocation 0x80000008u
#define TASKTAG_ErrnoLocation 0x8000000Bu
#define TASKTAG_GetLibraryBase 0x8000000Du
#define TASKTAG_GetAuxBase 0x8000000Eu
#define TASKTAG_GetMainInterface 0x8000000Fu

#ifdef __cplusplus
extern "C" {
#endif

/* 0 on success, 1 on failure. */
int RegisterTaskTagList(const struct TagItem *tags);
int RegisterTaskTags(Tag tag1, ...);
/* Always 0; the tag list is not read. */
int UnregisterTaskTagList(const struct TagItem *tags);
int UnregisterTaskTags(Tag tag1, ...);

#ifdef __cplusplus
}
#endif

#endif

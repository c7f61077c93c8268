/* Simulated utility.library: tag-list walking. */
#ifndef PLATFORM_UTILITY_H
#define PLATFORM_UTILITY_H

#include "platform/exec.h"

#ifdef __cplusplus
extern "C" {
#endif

struct UtilityIFace {
    struct InterfaceData Data;
    uint32 (*Obtain)(struct UtilityIFace *Self);
    uint32 (*Release)(struct UtilityIFace *Self);
    /* Returns the next ordinary item of a tag list, following the
     * TAG_IGNORE, TAG_MORE and TAG_SKIP controls; NULL at TAG_DONE. */
    struct TagItem *(*NextTagItem)(struct UtilityIFace *Self, const struct TagItem **state);
    struct TagItem *(*FindTagItem)(struct UtilityIFace *Self, Tag tag,
                                   const struct TagItem *list);
    uintptr_t (*GetTagData)(struct UtilityIFace *Self, Tag tag, uintptr_t def,
                            const struct TagItem *list);
};

#ifdef __cplusplus
}
#endif

#endif

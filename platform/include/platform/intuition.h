/* Simulated intuition.library (its requesters come with the pass-phrase
 * prompts). */
#ifndef PLATFORM_INTUITION_H
#define PLATFORM_INTUITION_H

#include "platform/exec.h"

#ifdef __cplusplus
extern "C" {
#endif

struct IntuitionIFace {
    struct InterfaceData Data;
    uint32 (*Obtain)(struct IntuitionIFace *Self);
    uint32 (*Release)(struct IntuitionIFace *Self);
};

#ifdef __cplusplus
}
#endif

#endif

// The fixed entries of the main interface and the gathering of variadic
// tag arguments.

#include "internal/slot_stub.h"

extern "C" uint32 vnr_main_obtain(DravikIFace *) { return 0; }
extern "C" uint32 vnr_main_release(DravikIFace *) { return 0; }

// Reserved entries: whatever the arguments, the result is 0.
extern "C" uintptr_t vnr_slot_reserved(void) { return 0; }

void vnr_gather_tags(TagItem *items, int max, Tag first, va_list ap) {
    int n = 0;
    Tag tag = first;
    while (n < max) {
        items[n].ti_Tag = tag;
        if (tag == TAG_DONE) return;
        items[n].ti_Data = va_arg(ap, uintptr_t);
        if (tag == TAG_MORE) return;  // the list continues elsewhere
        ++n;
        tag = va_arg(ap, Tag);
    }
    items[n].ti_Tag = TAG_DONE;
    items[n].ti_Data = 0;
}

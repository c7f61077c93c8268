// Simulated utility.library: walking tag lists with their controls.

#include "sim_internal.h"

namespace {

// Walks tag lists, hiding the control tags from callers. The iterator keeps its position in the
// caller's state pointer, sets it to null at the end of the list, and answers null from then on.
// The search by tag runs on this iterator and the data lookup on the search, so chained and
// skipped items are treated alike in all three.
TagItem *next_tag_item(UtilityIFace *, const TagItem **state) {
    if (!state || !*state) return nullptr;
    const TagItem *t = *state;
    for (;;) {
        switch (t->ti_Tag) {
            case TAG_DONE:
                *state = nullptr;
                return nullptr;
            case TAG_IGNORE:
                ++t;
                break;
            case TAG_MORE:
                t = reinterpret_cast<const TagItem *>(t->ti_Data);
                if (!t) {
                    *state = nullptr;
                    return nullptr;
                }
                break;
            case TAG_SKIP:
                // The skip item itself counts as one more: a ti_Data of 2 moves three items on.
                t += 1 + t->ti_Data;
                break;
            default:
                *state = t + 1;
                return const_cast<TagItem *>(t);
        }
    }
}

TagItem *find_tag_item(UtilityIFace *self, Tag tag, const TagItem *list) {
    const TagItem *st = list;
    while (TagItem *ti = next_tag_item(self, &st))
        if (ti->ti_Tag == tag) return ti;
    return nullptr;
}

uintptr_t get_tag_data(UtilityIFace *self, Tag tag, uintptr_t def, const TagItem *list) {
    TagItem *ti = find_tag_item(self, tag, list);
    // The default stands in only for a missing tag; a tag present with data 0 yields 0.
    return ti ? ti->ti_Data : def;
}

}  // namespace

namespace sim {

UtilityIFace *utility_iface() {
    static UtilityIFace *u = [] {
        auto *i = new UtilityIFace{};
        i->Data.Version = 1;
        i->Obtain = [](UtilityIFace *s) { return iface_obtain(reinterpret_cast<Interface *>(s)); };
        i->Release = [](UtilityIFace *s) { return iface_release(reinterpret_cast<Interface *>(s)); };
        i->NextTagItem = next_tag_item;
        i->FindTagItem = find_tag_item;
        i->GetTagData = get_tag_data;
        make_builtin_library("utility.library", 53, reinterpret_cast<Interface *>(i), 5);
        return i;
    }();
    return u;
}

}  // namespace sim

// The table of objects added at run time.
//
// Adding objects needs the runtime's hash table and the table lock; until
// those are wired in, nothing can be added, so every lookup of an added
// object misses.

#include "internal/objects.h"

extern "C" ASN1_OBJECT *vnr_obj_added_find(enum vnr_obj_added_kind, const ASN1_OBJECT *, int) {
    return nullptr;
}

// The fixed numbering of parameter names.
//
// Provider code that walks a parameter array switches on the number of each
// record's key instead of comparing the key with every name it knows:
//
//     switch (VNR_PARAM_name_index(p->key)) {
//     case vnr::param_id("tag"): ...
//     case vnr::param_id("ivlen"): ...
//     }
//
// or, where the first record of each name counts (as VNR_PARAM_find_const
// would find it), picks them all in one walk with vnr::param_pick.
#pragma once

#include "dravik/params.h"
#include "internal/param_name_list.h"

#include <cstddef>

// VNR_PARAM_name_index (declared in dravik/params.h): the number (0 to 346)
// of a parameter name from tools/param_names.txt, or -1 for any other text.
// The match is exact: case and the terminating NUL count.

namespace vnr {

namespace param_names {
// Reached only by a name that is not in the list, which makes the call of
// param_id that reaches it fail to compile.
void name_not_in_list();
}  // namespace param_names

// The number of a listed name, at compile time.
consteval int param_id(const char *name) {
    constexpr int n = static_cast<int>(sizeof(param_names::kList) / sizeof(param_names::kList[0]));
    for (int i = 0; i < n; ++i) {
        const char *a = param_names::kList[i];
        const char *b = name;
        while (*a != '\0' && *a == *b) {
            ++a;
            ++b;
        }
        if (*a == *b) return i;
    }
    param_names::name_not_in_list();
    return -1;
}

// One walk over params: found[i] is the first record named by ids[i] (a
// number from param_id), or null.  The same records as VNR_PARAM_find_const
// gives for each name, without comparing every key with every name.  P is
// VNR_PARAM or const VNR_PARAM.
template <typename P, size_t N>
void param_pick(P *params, const int (&ids)[N], P *(&found)[N]) {
    for (size_t i = 0; i < N; ++i) found[i] = nullptr;
    if (params == nullptr) return;
    for (P *p = params; p->key != nullptr; ++p) {
        const int id = VNR_PARAM_name_index(p->key);
        if (id < 0) continue;
        for (size_t i = 0; i < N; ++i) {
            if (ids[i] == id) {
                if (found[i] == nullptr) found[i] = p;
                break;
            }
        }
    }
}

}  // namespace vnr

// The calling task's memo of thread-local key values (vnr_current.tls): the
// slot of a key and the look-up that answers without the key's table.
#pragma once

#include "internal/area.h"
#include "internal/threads.h"

#include <cstdint>

inline vnr_tls_memo &vnr_tls_memo_of(const vnr_tls_key_st *k) {
    return vnr_current.tls[k->memo_slot & (VNR_TLS_MEMOS - 1)];
}

// The value of key k the calling task read or set last, while it is still
// valid (same key, area, opener and key stamp, the stamp as the caller read
// it): true and *value, or false.
inline bool vnr_tls_memo_get(const vnr_tls_key_st *k, void **value, uint32_t stamp) {
    const vnr_area &g = vnr_g();
    const vnr_tls_memo &m = vnr_tls_memo_of(k);
    if (m.key != k || m.area != &g || m.stamp != stamp || m.opener != g.frame.tls_opener) return false;
    *value = m.value;
    return true;
}

inline bool vnr_tls_memo_get(const vnr_tls_key_st *k, void **value) {
    return vnr_tls_memo_get(k, value, __atomic_load_n(&vnr_g().frame.tls_stamp, __ATOMIC_ACQUIRE));
}

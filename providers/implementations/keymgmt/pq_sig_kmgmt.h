// What the ML-DSA and SLH-DSA key managers share: the generation context's
// seed and property query (set, wiped and freed the same way), and the
// size parameters both answer from their parameter sets.
#pragma once

#include "dravik/params.h"
#include "internal/mem.h"
#include "kmgmt_common.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vnr_pqsig {

// The seed buffer of a generation context (0 length = no seed) and its
// owned property query.
template <size_t N>
struct gen_seed {
    uint8_t seed[N];
    size_t seed_len;
    char *propq;
};

// "seed" is copied with its length (a longer value fails and leaves no
// seed); "properties" replaces the stored query and must be a UTF-8 string.
template <size_t N>
int gen_seed_set_params(gen_seed<N> &g, const VNR_PARAM params[]) {
    if (params == nullptr) return 1;
    if (const VNR_PARAM *p = VNR_PARAM_find_const(params, "seed")) {
        void *buf = g.seed;
        VELNOR_wipe(g.seed, sizeof(g.seed));
        if (!VNR_PARAM_get_octet_string(p, &buf, sizeof(g.seed), &g.seed_len)) {
            VELNOR_wipe(g.seed, sizeof(g.seed));
            g.seed_len = 0;
            return 0;
        }
    }
    if (const VNR_PARAM *p = VNR_PARAM_find_const(params, "properties")) {
        VNR_free(g.propq);
        g.propq = nullptr;
        if (p->data_type != VNR_PARAM_UTF8_STRING) return 0;
        const char *s = nullptr;
        if (!VNR_PARAM_get_utf8_string_ptr(p, &s) || (g.propq = VNR_strdup(s)) == nullptr) return 0;
    }
    return 1;
}

template <size_t N>
void gen_seed_cleanup(gen_seed<N> &g) {
    VELNOR_wipe(g.seed, g.seed_len < N ? g.seed_len : N);
    g.seed_len = 0;
    VNR_free(g.propq);
    g.propq = nullptr;
}

// "bits", "security-bits", "max-size" and "mandatory-digest" (always the
// empty text: both schemes hash the message themselves).
inline int get_size_params(VNR_PARAM params[], int bits, int security_bits, int max_size) {
    VNR_PARAM *p;
    if ((p = VNR_PARAM_find(params, "bits")) != nullptr && !VNR_PARAM_set_int(p, bits)) return 0;
    if ((p = VNR_PARAM_find(params, "security-bits")) != nullptr && !VNR_PARAM_set_int(p, security_bits)) return 0;
    if ((p = VNR_PARAM_find(params, "max-size")) != nullptr && !VNR_PARAM_set_int(p, max_size)) return 0;
    return 1;
}

inline int get_octets(VNR_PARAM params[], const char *key, const uint8_t *data, size_t len) {
    VNR_PARAM *p = VNR_PARAM_find(params, key);
    return p == nullptr || data == nullptr || VNR_PARAM_set_octet_string(p, data, len);
}

inline int get_mandatory_digest(VNR_PARAM params[]) {
    VNR_PARAM *p = VNR_PARAM_find(params, "mandatory-digest");
    return p == nullptr || VNR_PARAM_set_utf8_string(p, "");
}

}  // namespace vnr_pqsig

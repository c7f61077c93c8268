// Fuzzes the reading of a peer's DH public value from bytes on ffdhe2048:
// what vnr_dh_buf2key accepts lies in [2, p - 2], writes back as the same
// number padded to the size of p, and gives a secret of the size of p or a
// refusal; what it refuses leaves the record's public value alone.

#include "fuzz_support.h"

#include <cstring>

#include "dravik/bn.h"
#include "dravik/dh.h"
#include "dravik/err.h"
#include "internal/dh.h"
#include "internal/mem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    DH *dh = DH_new_by_nid(1126);
    vnrfuzz::check(dh != nullptr, "the named group builds");
    BIGNUM *x = BN_new();
    BN_set_word(x, 3);
    DH_set0_key(dh, nullptr, x);
    const int ok = vnr_dh_buf2key(dh, data, size);
    if (!ok) {
        vnrfuzz::check(DH_get0_pub_key(dh) == nullptr, "a refused value is not kept");
    } else {
        int flags = 0;
        vnrfuzz::check(vnr_dh_check_pub_key_partial(dh, DH_get0_pub_key(dh), &flags) == 1,
                       "an accepted value is in range");
        unsigned char *out = nullptr;
        const size_t n = vnr_dh_key2buf(dh, &out, 0, 1);
        vnrfuzz::check(n == 256 && out != nullptr, "an accepted value writes at the size of p");
        size_t lead = 0;
        while (lead < size && data[lead] == 0) lead++;
        const size_t len = size - lead;
        vnrfuzz::check(len <= n && memcmp(out + (n - len), data + lead, len) == 0, "the value writes back the same");
        VNR_free(out);
        unsigned char secret[256];
        const int r = DH_compute_key_padded(secret, DH_get0_pub_key(dh), dh);
        vnrfuzz::check(r == 256 || r == -1, "a secret has the size of p or is refused");
    }
    DH_free(dh);
    ERR_clear_queue();
    return 0;
}

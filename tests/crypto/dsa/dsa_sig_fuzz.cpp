// Fuzzes the reader of DSA-style DER signatures: whatever d2i_DSA_SIG
// reads is written again, and that writing must measure the same, read
// back whole and equal the bytes read when they were the exact DER form.
// Each input is also verified as a signature under a small fixed key
// (DSA_verify accepts only the exact DER form).

#include "fuzz_support.h"

#include <cstring>

#include "dravik/bn.h"
#include "dravik/dsa.h"
#include "dravik/err.h"
#include "internal/mem.h"

namespace {

DSA *fixed_key() {
    // A toy domain with a 160-bit q (verification refuses other sizes).
    static constexpr const char *kP = "E6793D8A212FE151FE077D76183388C201521FFFF76B966AEBA9F7FC94ADEEF752933897ED";
    static constexpr const char *kQ = "F8AF4EF46D9A0881BD01C70F969870B05580F499";
    static constexpr const char *kG = "9427DC62CBF9461FBF58D415D9A33974A15AA30114D93A54D5E06BEE6C34AF19D2E70FA763";
    static constexpr const char *kY = "CEA7C9120EB8D8BC17CBE015CAD32FC349140C7018AF2445C6686BBBB2E57205FE7412A40E";
    BIGNUM *p = nullptr, *q = nullptr, *g = nullptr, *y = nullptr;
    BN_hex2bn(&p, kP);
    BN_hex2bn(&q, kQ);
    BN_hex2bn(&g, kG);
    BN_hex2bn(&y, kY);
    DSA *d = DSA_new();
    DSA_set0_pqg(d, p, q, g);
    DSA_set0_key(d, y, nullptr);
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    const unsigned char *in = data;
    DSA_SIG *sig = d2i_DSA_SIG(nullptr, &in, static_cast<long>(size));
    if (!sig) {
        vnrfuzz::check(in == data, "a failed read leaves the input pointer");
    } else {
        const size_t used = static_cast<size_t>(in - data);
        vnrfuzz::check(used > 0 && used <= size, "a read advances within the input");
        unsigned char *der = nullptr;
        const int n = i2d_DSA_SIG(sig, &der);
        vnrfuzz::check(n > 0 && i2d_DSA_SIG(sig, nullptr) == n, "a read signature encodes, and measures the same");
        const unsigned char *again = der;
        DSA_SIG *second = d2i_DSA_SIG(nullptr, &again, n);
        vnrfuzz::check(second && again == der + n, "the encoding reads back whole");
        // The writer's form is the only DER form: bytes read in another
        // (a long length form) differ only in their length.
        if (static_cast<size_t>(n) == used)
            vnrfuzz::check(memcmp(der, data, used) == 0, "an encoding of the same length is the same bytes");
        DSA_SIG_free(second);
        VNR_free(der);
        DSA_SIG_free(sig);
    }
    DSA *key = fixed_key();
    static const unsigned char kDigest[20] = {0xFF, 0xFD, 0xFB, 0xF9, 0xF7, 0xF5, 0xF3, 0xF1, 0xEF, 0xED,
                                              0xEB, 0xE9, 0xE7, 0xE5, 0xE3, 0xE1, 0xDF, 0xDD, 0xDB, 0xD9};
    const int v = DSA_verify(0, kDigest, sizeof(kDigest), data, static_cast<int>(size), key);
    vnrfuzz::check(v == 1 || v == 0 || v == -1, "verification answers 1, 0 or -1");
    DSA_free(key);
    ERR_clear_queue();
    return 0;
}

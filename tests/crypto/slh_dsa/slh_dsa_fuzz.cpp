// Fuzzes what SLH-DSA reads from outside: key material through the "priv"
// and "pub" parameters and the raw imports, and signatures through
// verification.  Input: byte 0 picks the set, byte 1 holds flags (1: the
// signature is cut or zero-padded to the set's length, 2: the pure
// encoding with an empty context, else the message as it stands, 4:
// include the private part), bytes 2, 3 and 4 the lengths of "priv", "pub"
// and the message; then priv, pub, the message and the signature.  Oracles: an accepted import
// holds a public part (and a private one when 4n bytes of priv came), and
// agrees with the raw import of the same bytes; the text form prints
// exactly what the key holds; verification answers 0 or 1 and never reads
// past the signature (the sanitizers watch).

#include "fuzz_support.h"

#include "dravik/bio_transport.h"
#include "dravik/err.h"
#include "internal/slh_dsa.h"

#include <cstring>
#include <vector>

namespace {

const char *const kSets[] = {"SLH-DSA-SHA2-128s", "SLH-DSA-SHAKE-128s", "SLH-DSA-SHA2-128f", "SLH-DSA-SHAKE-128f",
                             "SLH-DSA-SHA2-192s", "SLH-DSA-SHAKE-192s", "SLH-DSA-SHA2-192f", "SLH-DSA-SHAKE-192f",
                             "SLH-DSA-SHA2-256s", "SLH-DSA-SHAKE-256s", "SLH-DSA-SHA2-256f", "SLH-DSA-SHAKE-256f"};

struct cursor {
    const uint8_t *p;
    size_t left;
    std::vector<uint8_t> take(size_t n) {
        if (n > left) n = left;
        std::vector<uint8_t> out(p, p + n);
        p += n;
        left -= n;
        return out;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    if (size < 5) return 0;
    const char *set = kSets[data[0] % 12];
    const unsigned flags = data[1];
    cursor in{data + 5, size - 5};
    std::vector<uint8_t> priv = in.take(data[2]), pub = in.take(data[3]), msg = in.take(data[4]);
    std::vector<uint8_t> sig = in.take(in.left);
    SLH_DSA_KEY *key = vnr_slh_dsa_key_new(nullptr, nullptr, set);
    vnrfuzz::check(key != nullptr, "key_new");
    const size_t n = vnr_slh_dsa_key_get_n(key);
    VNR_PARAM params[3];
    size_t i = 0;
    if (data[2] != 0) params[i++] = VNR_PARAM_make_octet_string("priv", priv.data(), priv.size());
    if (data[3] != 0) params[i++] = VNR_PARAM_make_octet_string("pub", pub.data(), pub.size());
    params[i] = VNR_PARAM_make_end();
    const int include_private = (flags & 4) != 0;
    const int ok = vnr_slh_dsa_key_fromdata(key, params, include_private);
    if (ok) {
        vnrfuzz::check(vnr_slh_dsa_key_has(key, 2) == 1, "an accepted import has a public part");
        const bool full = include_private && data[2] != 0 && priv.size() == 4 * n;
        if (full) vnrfuzz::check(vnr_slh_dsa_key_has(key, 3) == 1, "4n bytes of priv give a private part");
        SLH_DSA_KEY *raw = vnr_slh_dsa_key_new(nullptr, nullptr, set);
        const int raw_ok = full ? vnr_slh_dsa_set_priv(raw, priv.data(), priv.size())
                                : vnr_slh_dsa_set_pub(raw, vnr_slh_dsa_key_get_pub(key), 2 * n);
        vnrfuzz::check(raw_ok == 1 && vnr_slh_dsa_key_equal(raw, key, 2) == 1, "raw import agrees");
        vnr_slh_dsa_key_free(raw);
    } else {
        vnrfuzz::check(vnr_slh_dsa_key_has(key, 2) == 0, "a refused import leaves no public part");
    }
    BIO *b = BIO_new(BIO_mem_method());
    const int printed = vnr_slh_dsa_key_to_text(b, key, include_private ? 1 : 2);
    vnrfuzz::check(printed == vnr_slh_dsa_key_has(key, include_private ? 3 : 2), "text form matches the parts");
    BIO_free(b);
    if (flags & 1) sig.resize(vnr_slh_dsa_key_get_sig_len(key), 0);
    SLH_DSA_HASH_CTX *h = vnr_slh_dsa_hash_ctx_new(key);
    vnrfuzz::check(h != nullptr, "hash_ctx_new");
    const int encode = (flags & 2) != 0;
    const int v = vnr_slh_dsa_verify(h, msg.data(), msg.size(), nullptr, 0, encode, sig.data(), sig.size());
    vnrfuzz::check(v == 0 || v == 1, "verify answers 0 or 1");
    vnr_slh_dsa_hash_ctx_free(h);
    vnr_slh_dsa_key_free(key);
    ERR_clear_queue();
    return 0;
}

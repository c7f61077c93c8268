// Fuzzes the ECDSA and DSA verifiers of the default provider with
// signatures from outside, against fixed keys: the first byte chooses the
// key (P-256, P-384, P-521, secp256k1, the 1024-bit DSA key of RFC 6979
// A.2.1), the second the operation (a ready digest through EVP_PKEY_verify,
// EVP_DigestVerify of a fixed message, the preset's verify-message with the
// "signature" parameter); the rest is the signature.  A verifier must answer
// 1, 0 or -1 (the verify-message init may refuse only a signature longer
// than the key's largest), never crash or read out of bounds, and accept
// only the one DER encoding of a signature (X9.62 / RFC 3279: no BER, no
// trailing bytes).

#include "fuzz_support.h"

#include <cstring>
#include <vector>

#include "dravik/bn.h"
#include "dravik/ec.h"
#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/params.h"
#include "internal/mem.h"

namespace {

struct FixedKey {
    const char *type, *group;  // group: NULL for DSA
    int nid;
    const char *priv;          // hexadecimal
    const char *preset;
};

// RFC 6979 A.2.1 (DSA, 1024 bits).
constexpr const char *kDsaP =
    "86F5CA03DCFEB225063FF830A0C769B9DD9D6153AD91D7CE27F787C43278B447E6533B86B18BED6E8A48B784A14C252C5BE0DBF60B86D6"
    "385BD2F12FB763ED8873ABFD3F5BA2E0A8C0A59082EAC056935E529DAF7C610467899C77ADEDFC846C881870B7B19B2B58F9BE0521A17"
    "002E3BDD6B86685EE90B3D9A1B02B782B1779";
constexpr const char *kDsaQ = "996F967F6C8E388D9E28D01E205FBA957A5698B1";
constexpr const char *kDsaG =
    "07B0F92546150B62514BB771E2A0C0CE387F03BDA6C56B505209FF25FD3C133D89BBCD97E904E09114D9A7DEFDEADFC9078EA544D2E40"
    "1AEECC40BB9FBBF78FD87995A10A1C27CB7789B594BA7EFB5C4326A9FE59A070E136DB77175464ADCA417BE5DCE2F40D10A46A3A3943F2"
    "6AB7FD9C0398FF8C76EE0A56826A8A88F1DBD";

constexpr FixedKey kKeys[] = {
    {"EC", "P-256", 415, "C9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721", "ECDSA-SHA2-256"},
    {"EC", "P-384", 715,
     "6B9D3DAD2E1B8C1C05B19875B6659F4DE23C3B667BF297BA9AA47740787137D896D5724E4C70A825F872C9EA60D2EDF5",
     "ECDSA-SHA2-384"},
    {"EC", "P-521", 716,
     "0FAD06DAA62BA3B25D2FB40133DA757205DE67F5BB0018FEE8C86E1B68C7E75CAA896EB32F1F47C70855836A6D16FCC1466F6D8FBEC67"
     "DB89EC0C08B0E996B83538",
     "ECDSA-SHA2-512"},
    {"EC", "secp256k1", 714, "0A1B2C3D4E5F60718293A4B5C6D7E8F90A1B2C3D4E5F60718293A4B5C6D7E8F9", "ECDSA-SHA1"},
    {"DSA", nullptr, 0, "411602CB19A6CCC34494D79D98EF1E7ED5AF25F7", "DSA-SHA2-256"},
};
constexpr size_t kNumKeys = sizeof kKeys / sizeof kKeys[0];

BIGNUM *hex_bn(const char *h) {
    BIGNUM *b = nullptr;
    BN_hex2bn(&b, h);
    return b;
}

EVP_PKEY *fromdata(const char *type, VNR_PARAM_BLD *bld) {
    VNR_PARAM *p = VNR_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr);
    EVP_PKEY *pk = nullptr;
    if (!p || !ctx || EVP_PKEY_fromdata_init(ctx) != 1 || EVP_PKEY_fromdata(ctx, &pk, EVP_PKEY_KEYPAIR, p) != 1)
        pk = nullptr;
    EVP_PKEY_CTX_free(ctx);
    VNR_PARAM_release(p);
    return pk;
}

EVP_PKEY *make_key(const FixedKey &k) {
    VNR_PARAM_BLD *bld = VNR_PARAM_BLD_create();
    BIGNUM *x = hex_bn(k.priv);
    EVP_PKEY *pk = nullptr;
    if (k.group) {
        EC_GROUP *g = EC_GROUP_new_by_curve_name(k.nid);
        EC_POINT *q = g ? EC_POINT_new(g) : nullptr;
        unsigned char pub[140];
        size_t n = 0;
        if (q && EC_POINT_mul(g, q, x, nullptr, nullptr, nullptr))
            n = EC_POINT_point2oct(g, q, POINT_CONVERSION_UNCOMPRESSED, pub, sizeof pub, nullptr);
        if (n && VNR_PARAM_BLD_push_utf8_string(bld, "group", k.group, 0) &&
            VNR_PARAM_BLD_push_octet_string(bld, "pub", pub, n) && VNR_PARAM_BLD_push_BN(bld, "priv", x))
            pk = fromdata(k.type, bld);
        EC_POINT_free(q);
        EC_GROUP_free(g);
    } else {
        BIGNUM *p = hex_bn(kDsaP), *q = hex_bn(kDsaQ), *g = hex_bn(kDsaG), *y = BN_new();
        BN_CTX *bctx = BN_CTX_new();
        if (BN_mod_exp(y, g, x, p, bctx) && VNR_PARAM_BLD_push_BN(bld, "p", p) && VNR_PARAM_BLD_push_BN(bld, "q", q) &&
            VNR_PARAM_BLD_push_BN(bld, "g", g) && VNR_PARAM_BLD_push_BN(bld, "pub", y) &&
            VNR_PARAM_BLD_push_BN(bld, "priv", x))
            pk = fromdata(k.type, bld);
        BN_CTX_free(bctx);
        BN_free(p);
        BN_free(q);
        BN_free(g);
        BN_free(y);
    }
    BN_free(x);
    VNR_PARAM_BLD_destroy(bld);
    vnrfuzz::check(pk != nullptr, "a fixed key imports");
    return pk;
}

// The keys, made once for the process and kept to its end (still
// reachable then, so not a leak).
EVP_PKEY *key_at(size_t i) {
    static EVP_PKEY *keys[kNumKeys] = {};
    if (!keys[i]) keys[i] = make_key(kKeys[i]);
    return keys[i];
}

constexpr unsigned char kMessage[] = "the message every fuzzed signature is checked against";

// The only encoding a verifier may accept: SEQUENCE { INTEGER r, INTEGER s }
// in DER, nothing after it.
bool is_der_signature(const unsigned char *sig, size_t len) {
    const unsigned char *p = sig;
    ECDSA_SIG *s = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(len));
    if (!s) return false;
    const bool all = static_cast<size_t>(p - sig) == len;
    unsigned char *der = nullptr;
    const int n = i2d_ECDSA_SIG(s, &der);
    const bool same = all && n > 0 && static_cast<size_t>(n) == len && std::memcmp(der, sig, len) == 0;
    VNR_free(der);
    ECDSA_SIG_free(s);
    return same;
}

int verify(EVP_PKEY *key, const FixedKey &k, int mode, const unsigned char *sig, size_t siglen) {
    switch (mode) {
    case 0: {
        // A ready digest of its key's preset length (or 32 bytes).
        unsigned char dgst[64];
        std::memset(dgst, 0xA5, sizeof dgst);
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
        int r = -2;
        if (ctx && EVP_PKEY_verify_init(ctx) == 1) r = EVP_PKEY_verify(ctx, sig, siglen, dgst, 32);
        EVP_PKEY_CTX_free(ctx);
        return r;
    }
    case 1: {
        EVP_MD_CTX *m = EVP_MD_CTX_new();
        int r = -2;
        if (m && EVP_DigestVerifyInit_ex(m, nullptr, "SHA2-256", nullptr, nullptr, key, nullptr) == 1)
            r = EVP_DigestVerify(m, sig, siglen, kMessage, sizeof kMessage);
        EVP_MD_CTX_free(m);
        return r;
    }
    default: {
        EVP_SIGNATURE *alg = EVP_SIGNATURE_fetch(nullptr, k.preset, nullptr);
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
        const VNR_PARAM params[] = {
            VNR_PARAM_make_octet_string("signature", const_cast<unsigned char *>(sig), siglen),
            VNR_PARAM_make_end()};
        int r = -2;
        if (alg && ctx && EVP_PKEY_verify_message_init(ctx, alg, params) != 1) {
            // The init refuses a signature longer than any of the key's (as
            // an error), and no other.
            if (siglen > static_cast<size_t>(EVP_PKEY_get_size(key))) r = -1;
        } else if (alg && ctx && EVP_PKEY_verify_message_update(ctx, kMessage, sizeof kMessage) == 1) {
            r = EVP_PKEY_verify_message_final(ctx);
        }
        EVP_PKEY_CTX_free(ctx);
        EVP_SIGNATURE_free(alg);
        return r;
    }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    if (size < 2) return 0;
    const size_t ki = data[0] % kNumKeys;
    const int mode = data[1] % 3;
    const unsigned char *sig = data + 2;
    const size_t siglen = size - 2;
    EVP_PKEY *key = key_at(ki);
    const int r = verify(key, kKeys[ki], mode, sig, siglen);
    vnrfuzz::check(r == 1 || r == 0 || r == -1, "a verifier answers 1, 0 or -1");
    if (r == 1) vnrfuzz::check(is_der_signature(sig, siglen), "only DER signatures verify");
    ERR_clear_queue();
    return 0;
}

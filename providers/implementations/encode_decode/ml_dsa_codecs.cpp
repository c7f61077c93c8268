// The ML-DSA key codecs (FIPS 204): the PrivateKeyInfo's private-key octets
// in the six formats of ml_common_codecs.cpp (a decoded key is a pre-key of
// seed and/or private-key encoding, which the key manager's load expands),
// the SubjectPublicKeyInfo of the set's OID with the 1312-, 1952- or
// 2592-byte public key, and the text dump.

#include "ml_codecs.h"

#include "dravik/bio.h"
#include "dravik/err.h"
#include "implementations/keymgmt/ml_dsa_kmgmt.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/slh_dsa.h"
#include "prov/proverr.h"

#include <cstring>

namespace {

int dsa_sizes(int evp_type, ml_common_sizes *sz, const char **name) {
    const ML_DSA_PARAMS *p = vnr_ml_dsa_params_get(evp_type);
    if (p == nullptr) return 0;
    *sz = {kMlDsaSeedBytes, static_cast<size_t>(p->sk_len), static_cast<size_t>(p->pk_len)};
    *name = p->name;
    return 1;
}

// The stored seed and encodings, copied.
int copy_part(const uint8_t *part, uint8_t *out, size_t len) {
    // A part the key lacks fails the write: put_part sees 0, and the shared writer then wipes its
    // buffer and reports an encoding error instead of returning a partly filled key.
    if (part == nullptr) return 0;
    std::memcpy(out, part, len);
    return 1;
}
int write_seed(const void *key, uint8_t *out, size_t len) {
    return copy_part(vnr_ml_dsa_key_get_seed(static_cast<const ML_DSA_KEY *>(key)), out, len);
}
int write_priv(const void *key, uint8_t *out, size_t len) {
    return copy_part(vnr_ml_dsa_key_get_priv(static_cast<const ML_DSA_KEY *>(key)), out, len);
}
int write_pub(const void *key, uint8_t *out, size_t len) {
    return copy_part(vnr_ml_dsa_key_get_pub(static_cast<const ML_DSA_KEY *>(key)), out, len);
}

// The entries are matched by position, and the three writers share one signature, so swapping two
// of them would still compile and put the wrong part in the output.
constexpr ml_common_algorithm kMlDsa = {
    vnr_ml_dsa_codec,      dsa_sizes,  "ml-dsa.input_formats", "ml-dsa.output_formats", PROV_R_ML_DSA_NO_FORMAT,
    write_seed,            write_priv, write_pub,
};

}  // namespace

ML_DSA_KEY *vnr_ml_dsa_d2i_PKCS8(const uint8_t *der, long len, int evp_type, PROV_CTX *provctx,
                                 const char *propq) {
    // The shared reader points seed and priv into the octets held by info, and leaves null what
    // the format does not contain. info must therefore outlive each use of parts.
    ml_common_prvkey parts{};
    vnr::handle<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free> info(
        vnr_ml_common_d2i_prvkey(der, len, evp_type, kMlDsa, provctx, &parts));
    if (!info) return nullptr;
    vnr::handle<ML_DSA_KEY, vnr_ml_dsa_key_free> key(vnr_prov_ml_dsa_new(provctx, propq, evp_type));
    if (!key) return nullptr;
    // The public half of an "oqskeypair" is not used: the load derives it.
    const size_t sk_len = vnr_ml_dsa_key_get_priv_len(key.get());
    // Each length is zero when its pointer is null. A "seed-only" input for ML-DSA-44 gives 32 and
    // 0, a "priv-only" one 0 and 2560, and a "seed-priv" one both lengths.
    if (!vnr_ml_dsa_set_prekey(key.get(), 0, 0, parts.seed, parts.seed != nullptr ? kMlDsaSeedBytes : 0, parts.priv,
                               parts.priv != nullptr ? sk_len : 0))
        return nullptr;
    return key.release();
}

ML_DSA_KEY *vnr_ml_dsa_d2i_PUBKEY(const uint8_t *der, long len, int evp_type, PROV_CTX *provctx,
                                  const char *propq) {
    const ML_DSA_PARAMS *params = vnr_ml_dsa_params_get(evp_type);
    if (params == nullptr) return nullptr;
    const size_t pk_len = static_cast<size_t>(params->pk_len);
    // The SPKI is matched as bytes, not parsed: the length must be the 22-byte prefix plus the
    // key, 1312 + 22 = 1334 for ML-DSA-44. On success pub points into der; a mismatch returns null
    // with no error raised here.
    const uint8_t *pub = vnr_ml_common_spki_key(vnr_ml_dsa_codec(evp_type), der, len, pk_len);
    if (pub == nullptr) return nullptr;
    vnr::handle<ML_DSA_KEY, vnr_ml_dsa_key_free> key(
        vnr_ml_dsa_key_new(vnr_prov_ctx_get0_libctx(provctx), propq, evp_type));
    if (!key) return nullptr;
    if (!vnr_ml_dsa_pk_decode(key.get(), pub, pk_len)) {
        // "errror": the text as the library has always written it.
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_BAD_ENCODING, "errror parsing %s public key from input SPKI",
                       params->name);
        return nullptr;
    }
    return key.release();
}

int vnr_ml_dsa_i2d_prvkey(const ML_DSA_KEY *key, unsigned char **out, PROV_CTX *provctx) {
    const ML_DSA_PARAMS *params = key != nullptr ? vnr_ml_dsa_key_params(key) : nullptr;
    if (params == nullptr || vnr_ml_dsa_codec(params->evp_type) == nullptr) return 0;
    // The private-key encoding is required whatever format is configured, so a key holding only a
    // seed is refused here, even for "seed-only" output.
    if (vnr_ml_dsa_key_get_priv(key) == nullptr) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_NOT_A_PRIVATE_KEY, "no %s private key data available", params->name);
        return 0;
    }
    // The seed flag steers the choice of format. With no output formats configured, an ML-DSA-44
    // key with a seed is written as "seed-priv" in 10 + 32 + 2560 = 2602 bytes, and one without as
    // "priv-only" in 2564.
    return vnr_ml_common_i2d_prvkey(key, params->evp_type, vnr_ml_dsa_key_get_seed(key) != nullptr, kMlDsa,
                                    provctx, out);
}

// Writes the bare public key with no SubjectPublicKeyInfo around it. On success the caller owns
// the buffer in *out; a null out asks for the length alone, but the key must still have a public
// part.
int vnr_ml_dsa_i2d_pubkey(const ML_DSA_KEY *key, unsigned char **out) {
    const uint8_t *pub = key != nullptr ? vnr_ml_dsa_key_get_pub(key) : nullptr;
    if (pub == nullptr) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_NOT_A_PUBLIC_KEY, "no %s public key data available",
                       key != nullptr ? vnr_ml_dsa_key_get_name(key) : "ML-DSA");
        return 0;
    }
    const size_t len = vnr_ml_dsa_key_get_pub_len(key);
    if (out == nullptr) return static_cast<int>(len);
    auto *copy = static_cast<unsigned char *>(VNR_alloc(len));
    if (copy == nullptr) return 0;
    std::memcpy(copy, pub, len);
    *out = copy;
    return static_cast<int>(len);
}

// The private bit wins when both are set. The public key is needed for every selection, because
// the "pub:" block comes last in each case; with neither bit set it appears without a header.
int vnr_ml_dsa_key_to_text(BIO *out, const ML_DSA_KEY *key, int selection) {
    if (out == nullptr || key == nullptr) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_PASSED_NULL_PARAMETER, 0);
    const char *name = vnr_ml_dsa_key_get_name(key);
    const uint8_t *pub = vnr_ml_dsa_key_get_pub(key);
    const uint8_t *priv = vnr_ml_dsa_key_get_priv(key);
    if (pub == nullptr || ((selection & kMlDsaSelectPrivate) != 0 && priv == nullptr)) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_MISSING_KEY, "no %s key material available", name);
        return 0;
    }
    if ((selection & kMlDsaSelectPrivate) != 0) {
        const uint8_t *seed = vnr_ml_dsa_key_get_seed(key);
        if (BIO_printf(out, "%s Private-Key:\n", name) <= 0 ||
            (seed != nullptr && !vnr_print_labeled_hex(out, "seed:", seed, kMlDsaSeedBytes)) ||
            !vnr_print_labeled_hex(out, "priv:", priv, vnr_ml_dsa_key_get_priv_len(key)))
            return 0;
    } else if ((selection & kMlDsaSelectPublic) != 0) {
        if (BIO_printf(out, "%s Public-Key:\n", name) <= 0) return 0;
    }
    return vnr_print_labeled_hex(out, "pub:", pub, vnr_ml_dsa_key_get_pub_len(key));
}

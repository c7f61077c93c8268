// The ML-KEM key codecs (FIPS 203): the PrivateKeyInfo's private-key octets
// in the six formats of ml_common_codecs.cpp (a decoded key holds the
// 64-byte seed d || z and/or the decapsulation key as its pending encoding,
// which the key manager's load expands and checks), the
// SubjectPublicKeyInfo of the set's OID with the 800-, 1184- or 1568-byte
// encapsulation key, and the text dump.

#include "ml_codecs.h"

#include "dravik/bio.h"
#include "dravik/err.h"
#include "implementations/keymgmt/ml_kem_kmgmt.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/slh_dsa.h"
#include "prov/proverr.h"

#include <cstring>

namespace {

int kem_sizes(int evp_type, ml_common_sizes *sz, const char **name) {
    const ML_KEM_VINFO *v = vnr_ml_kem_get_vinfo(evp_type);
    if (v == nullptr) return 0;
    *sz = {ML_KEM_SEED_BYTES, v->prvkey_bytes, v->pubkey_bytes};
    *name = v->name;
    return 1;
}

// Unlike the ML-DSA writers, which copy stored bytes, these produce each part through an encoder;
// its result goes back to put_part, where 0 abandons the whole output.
int write_seed(const void *key, uint8_t *out, size_t len) {
    return vnr_ml_kem_encode_seed(out, len, static_cast<const ML_KEM_KEY *>(key));
}
int write_priv(const void *key, uint8_t *out, size_t len) {
    return vnr_ml_kem_encode_private_key(out, len, static_cast<const ML_KEM_KEY *>(key));
}
int write_pub(const void *key, uint8_t *out, size_t len) {
    return vnr_ml_kem_encode_public_key(out, len, static_cast<const ML_KEM_KEY *>(key));
}

// The two configuration names are looked up separately, so the formats accepted on input and the
// one preferred on output can differ.
constexpr ml_common_algorithm kMlKem = {
    vnr_ml_kem_codec,      kem_sizes,  "ml-kem.input_formats", "ml-kem.output_formats", PROV_R_ML_KEM_NO_FORMAT,
    write_seed,            write_priv, write_pub,
};

}  // namespace

ML_KEM_KEY *vnr_ml_kem_d2i_PKCS8(const uint8_t *der, long len, int evp_type, PROV_CTX *provctx,
                                 const char *propq) {
    ml_common_prvkey parts{};
    vnr::handle<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free> info(
        vnr_ml_common_d2i_prvkey(der, len, evp_type, kMlKem, provctx, &parts));
    if (!info) return nullptr;
    vnr::handle<ML_KEM_KEY, vnr_ml_kem_key_free> key(vnr_prov_ml_kem_new(provctx, propq, evp_type));
    if (!key) return nullptr;
    const ML_KEM_VINFO *v = key->vinfo;
    // Both this block and the next run for a "seed-priv" input. For ML-KEM-512 the seed is octets
    // 6 to 69 and the private key starts at 74, after its 4-byte tag and length.
    if (parts.seed != nullptr && vnr_ml_kem_set_seed(parts.seed, ML_KEM_SEED_BYTES, key.get()) == nullptr) {
        VNR_RAISE_DATA(ERR_LIB_DECODER, ERR_R_INTERNAL_ERROR, "error storing %s private key seed", v->name);
        return nullptr;
    }
    if (parts.priv != nullptr) {
        // Left for the key manager's load, which parses it and checks it
        // against the seed; the key frees it wiped.
        auto *dk = static_cast<uint8_t *>(VNR_alloc(v->prvkey_bytes));
        if (dk == nullptr) {
            VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_KEY, "error parsing %s private key", v->name);
            return nullptr;
        }
        // The copy is needed because parts.priv points into info, which is freed on return.
        // sizes_fit has matched the part to prvkey_bytes, so the read stays within the octets.
        std::memcpy(dk, parts.priv, v->prvkey_bytes);
        key->encoded_dk = dk;
    }
    return key.release();
}

ML_KEM_KEY *vnr_ml_kem_d2i_PUBKEY(const uint8_t *der, long len, int evp_type, PROV_CTX *provctx,
                                  const char *propq) {
    const ML_KEM_VINFO *v = vnr_ml_kem_get_vinfo(evp_type);
    if (v == nullptr) return nullptr;
    // Only the exact prefix of this set is accepted, with a total of 800 + 22 = 822 bytes for
    // ML-KEM-512. Input for another set returns null with no error raised here, while a key that
    // fails the parsing below raises one.
    const uint8_t *pub = vnr_ml_common_spki_key(vnr_ml_kem_codec(evp_type), der, len, v->pubkey_bytes);
    if (pub == nullptr) return nullptr;
    vnr::handle<ML_KEM_KEY, vnr_ml_kem_key_free> key(
        vnr_ml_kem_key_new(vnr_prov_ctx_get0_libctx(provctx), propq, evp_type));
    if (!key) return nullptr;
    if (!vnr_ml_kem_parse_public_key(pub, v->pubkey_bytes, key.get())) {
        // "errror": the text as the library has always written it.
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_BAD_ENCODING, "errror parsing %s public key from input SPKI", v->name);
        return nullptr;
    }
    return key.release();
}

int vnr_ml_kem_i2d_prvkey(const ML_KEM_KEY *key, unsigned char **out, PROV_CTX *provctx) {
    if (key == nullptr || vnr_ml_kem_codec(key->vinfo->nid) == nullptr) return 0;
    // Checked before the shared writer runs, so a key without its private part is reported as such
    // and not as a missing format. A null key has already returned 0 with no error.
    if (!vnr_ml_kem_have_prvkey(key)) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_NOT_A_PRIVATE_KEY, "no %s private key data available", key->vinfo->name);
        return 0;
    }
    // Without a seed, formats that contain one are skipped: if only "seed-only" is configured for
    // output, the shared writer raises the no-format reason and returns 0. A null out gives just
    // the length.
    return vnr_ml_common_i2d_prvkey(key, key->vinfo->nid, vnr_ml_kem_have_seed(key), kMlKem, provctx, out);
}

// Gives the caller a new buffer with the bare encapsulation key. out must not be null: there is no
// length-only call as in the ML-DSA counterpart. *out is set only on success.
int vnr_ml_kem_i2d_pubkey(const ML_KEM_KEY *key, unsigned char **out) {
    if (key == nullptr || !vnr_ml_kem_have_pubkey(key)) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_NOT_A_PUBLIC_KEY, "no %s public key data available",
                       key != nullptr ? key->vinfo->name : "ML-KEM");
        return 0;
    }
    const size_t len = key->vinfo->pubkey_bytes;
    auto *buf = static_cast<unsigned char *>(VNR_alloc(len));
    if (buf == nullptr) return 0;
    if (!vnr_ml_kem_encode_public_key(buf, len, key)) {
        VNR_free(buf);
        VNR_RAISE_DATA(ERR_LIB_ENCODER, ERR_R_INTERNAL_ERROR, "error encoding %s public key", key->vinfo->name);
        return 0;
    }
    *out = buf;
    return static_cast<int>(len);
}

// Prints what the key has and succeeds if that is at least one part, where the ML-DSA dump demands
// the public key and any selected private key. A write failure returns 0, with earlier lines
// possibly already in the BIO.
int vnr_ml_kem_key_to_text(BIO *out, const ML_KEM_KEY *key, int selection) {
    if (out == nullptr || key == nullptr) VNR_RAISE_RETURN(ERR_LIB_ENCODER, ERR_R_PASSED_NULL_PARAMETER, 0);
    const ML_KEM_VINFO *v = key->vinfo;
    bool printed = false;
    if ((selection & ML_KEM_SELECT_PRIVATE) != 0 && (vnr_ml_kem_have_prvkey(key) || vnr_ml_kem_have_seed(key))) {
        if (BIO_printf(out, "%s Private-Key:\n", v->name) <= 0) return 0;
        if (vnr_ml_kem_have_seed(key)) {
            vnr_kmgmt::secret_bytes seed(ML_KEM_SEED_BYTES);
            if (seed.p == nullptr || !vnr_ml_kem_encode_seed(seed.p, seed.n, key) ||
                !vnr_print_labeled_hex(out, "seed:", seed.p, seed.n))
                return 0;
        }
        // A key with only a seed gets the private header and the "seed:" block but no "dk:" block.
        if (vnr_ml_kem_have_prvkey(key)) {
            vnr_kmgmt::secret_bytes dk(v->prvkey_bytes);
            if (dk.p == nullptr || !vnr_ml_kem_encode_private_key(dk.p, dk.n, key) ||
                !vnr_print_labeled_hex(out, "dk:", dk.p, dk.n))
                return 0;
        }
        printed = true;
    }
    if (vnr_ml_kem_have_pubkey(key)) {
        // A public-only key asked for its private part still prints its
        // public part, under the public header.
        if (!printed && BIO_printf(out, "%s Public-Key:\n", v->name) <= 0) return 0;
        vnr_kmgmt::secret_bytes ek(v->pubkey_bytes);
        if (ek.p == nullptr || !vnr_ml_kem_encode_public_key(ek.p, ek.n, key) ||
            !vnr_print_labeled_hex(out, "ek:", ek.p, ek.n))
            return 0;
        printed = true;
    } else if (!printed) {
        // No part was printed, so the call ends in 0. A private part printed without a public one
        // skips this and returns 1.
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_MISSING_KEY, "no %s key material available", v->name);
    }
    return printed ? 1 : 0;
}

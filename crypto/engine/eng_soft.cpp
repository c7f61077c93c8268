// The software engine "velnor": the library's own RSA, DSA, DH, EC and
// random methods, a test RC4 cipher (128- and 40-bit) and a test SHA-1
// digest.

#include "internal/engine.h"

#include "dravik/err.h"
#include "dravik/sha.h"
#include "internal/area.h"
#include "internal/engine_offer.h"
#include "dravik/evp.h"
#include "internal/rand.h"
#include "dravik/rc4.h"
#include "internal/err.h"

#include <cstring>

namespace {

// Builds the engine "velnor" from the key methods offered at start-up and from cipher and digest
// records made here on first use. engine_load_software fills a new ENGINE and passes it to
// engine_add_builtin, so the offer functions must have run before it. The engine's two source
// callbacks answer either with the list of numbers they support or with the record for one number.
// Records and number lists live in the shared engine state, and software_engine_destroy frees the
// records.
constexpr int kNidRc4 = 5;
constexpr int kNidRc4_40 = 97;
constexpr int kNidSha1 = 64;
constexpr int kNidSha1WithRsa = 65;
constexpr int kTestRc4KeySize = 16;

// The per-context data of the test RC4 ciphers.
struct TEST_RC4_KEY {
    // The array holds the caller's key bytes and ks the cipher state derived from them. The
    // assertion below fixes the sum: 16 bytes here leave 258 for RC4_KEY.
    unsigned char key[kTestRc4KeySize];
    RC4_KEY ks;
};
static_assert(sizeof(TEST_RC4_KEY) == 274, "the test RC4 context data is 274 bytes");
static_assert(sizeof(SHA_CTX) <= 100, "the test SHA-1 context fits its data size");

vnr_engine_block &eb() { return vnr_g().engine; }

int test_rc4_init_key(EVP_CIPHER_CTX *ctx, const unsigned char *key, const unsigned char *, int) {
    int keylen = EVP_CIPHER_CTX_get_key_length(ctx);
    // A length of zero or less is handed back as the result, so no key is copied and the cipher
    // state stays as it was. With the 40-bit record's default length, 5 bytes are copied and the
    // other 11 in the array are not read.
    if (keylen <= 0) return keylen;
    // The records allow variable key lengths, but the key copy holds 16
    // bytes: a longer key is refused rather than overrunning it.
    if (keylen > kTestRc4KeySize) VNR_RAISE_RETURN(ERR_LIB_ENGINE, ERR_R_PASSED_INVALID_ARGUMENT, 0);
    auto *data = static_cast<TEST_RC4_KEY *>(EVP_CIPHER_CTX_get_cipher_data(ctx));
    std::memcpy(data->key, key, static_cast<size_t>(keylen));
    RC4_set_key(&data->ks, keylen, data->key);
    return 1;
}

int test_rc4_cipher(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t inl) {
    auto *data = static_cast<TEST_RC4_KEY *>(EVP_CIPHER_CTX_get_cipher_data(ctx));
    // RC4 is a stream cipher, so the same call encrypts and decrypts. Each call moves the state in
    // ks forward, and the next one continues the key stream where this one stopped, whatever the
    // length.
    RC4_crypt(&data->ks, inl, in, out);
    return 1;
}

EVP_CIPHER *make_test_rc4(int nid, int key_len) {
    EVP_CIPHER *c = EVP_CIPHER_meth_new(nid, 1, key_len);
    // The chain stops at the first setter that fails, and the half-made record is freed rather
    // than returned. The context size set last reserves the TEST_RC4_KEY that both callbacks fetch
    // through EVP_CIPHER_CTX_get_cipher_data.
    if (!c || !EVP_CIPHER_meth_set_iv_length(c, 0) || !EVP_CIPHER_meth_set_flags(c, EVP_CIPH_VARIABLE_LENGTH) ||
        !EVP_CIPHER_meth_set_init(c, test_rc4_init_key) || !EVP_CIPHER_meth_set_do_cipher(c, test_rc4_cipher) ||
        !EVP_CIPHER_meth_set_impl_ctx_size(c, static_cast<int>(sizeof(TEST_RC4_KEY)))) {
        EVP_CIPHER_meth_free(c);
        return nullptr;
    }
    return c;
}

const EVP_CIPHER *test_rc4_cipher_record(void) {
    vnr_engine_block &b = eb();
    // A failed build leaves the slot null, so the next request tries again. The check and the
    // store are not atomic, which is why callers need the engine lock.
    if (!b.test_rc4) b.test_rc4 = make_test_rc4(kNidRc4, kTestRc4KeySize);
    return b.test_rc4;
}

const EVP_CIPHER *test_rc4_40_cipher_record(void) {
    vnr_engine_block &b = eb();
    if (!b.test_rc4_40) b.test_rc4_40 = make_test_rc4(kNidRc4_40, 5);
    return b.test_rc4_40;
}

int test_sha1_init(EVP_MD_CTX *ctx) { return SHA1_Init(static_cast<SHA_CTX *>(EVP_MD_CTX_get0_md_data(ctx))); }

int test_sha1_update(EVP_MD_CTX *ctx, const void *data, size_t count) {
    return SHA1_Update(static_cast<SHA_CTX *>(EVP_MD_CTX_get0_md_data(ctx)), data, count);
}

int test_sha1_final(EVP_MD_CTX *ctx, unsigned char *md) {
    return SHA1_Final(md, static_cast<SHA_CTX *>(EVP_MD_CTX_get0_md_data(ctx)));
}

const EVP_MD *test_sha1_digest_record(void) {
    vnr_engine_block &b = eb();
    if (!b.test_sha1) {
        EVP_MD *md = EVP_MD_meth_new(kNidSha1, kNidSha1WithRsa);
        // The 100 bytes of context data hold the SHA_CTX used by the three callbacks, and the
        // assertion near the top keeps that true if the structure grows. SHA-1 reads 64-byte
        // blocks and gives a 20-byte result.
        if (!md || !EVP_MD_meth_set_result_size(md, SHA_DIGEST_LENGTH) || !EVP_MD_meth_set_input_blocksize(md, 64) ||
            !EVP_MD_meth_set_app_datasize(md, 100) || !EVP_MD_meth_set_flags(md, 0) ||
            !EVP_MD_meth_set_init(md, test_sha1_init) || !EVP_MD_meth_set_update(md, test_sha1_update) ||
            !EVP_MD_meth_set_final(md, test_sha1_final)) {
            EVP_MD_meth_free(md);
            md = nullptr;
        }
        b.test_sha1 = md;
    }
    return b.test_sha1;
}

// The records above are made on first use, and tasks that register or use
// the engine at the same time must not make them twice: the two callbacks
// run under the engine lock.

int software_engine_ciphers(ENGINE *, const EVP_CIPHER **cipher, const int **nids, int nid) {
    vnr_engine_block &b = eb();
    vnr::write_lock guard(vnr_engine_lock_handle());
    // A null cipher asks for the supported numbers. If both records can be made, the list is {5,
    // 97, 0} and the result 2; if the first cannot, it is {97, 0} and 1. The list is built once
    // and belongs to the engine state, so callers must not free it.
    if (!cipher) {
        if (!b.cipher_nids_made) {
            int pos = 0;
            const EVP_CIPHER *c;
            if ((c = test_rc4_cipher_record()) != nullptr) b.cipher_nids[pos++] = EVP_CIPHER_get_nid(c);
            if ((c = test_rc4_40_cipher_record()) != nullptr) b.cipher_nids[pos++] = EVP_CIPHER_get_nid(c);
            b.cipher_nids[pos] = 0;
            b.cipher_nid_count = pos;
            b.cipher_nids_made = 1;
        }
        *nids = b.cipher_nids;
        return b.cipher_nid_count;
    }
    switch (nid) {
    case kNidRc4:
        *cipher = test_rc4_cipher_record();
        break;
    case kNidRc4_40:
        *cipher = test_rc4_40_cipher_record();
        break;
    default:
        *cipher = nullptr;
        // An unknown number gives a null record and 0, which ENGINE_get_cipher reports as an
        // unimplemented cipher.
        return 0;
    }
    return 1;
}

int software_engine_digests(ENGINE *, const EVP_MD **digest, const int **nids, int nid) {
    vnr_engine_block &b = eb();
    vnr::write_lock guard(vnr_engine_lock_handle());
    if (!digest) {
        if (!b.digest_nids_made) {
            int pos = 0;
            const EVP_MD *md;
            if ((md = test_sha1_digest_record()) != nullptr) b.digest_nids[pos++] = EVP_MD_get_type(md);
            b.digest_nids[pos] = 0;
            b.digest_nid_count = pos;
            b.digest_nids_made = 1;
        }
        *nids = b.digest_nids;
        return b.digest_nid_count;
    }
    // With a non-null digest the call is a lookup, and 64 is the one number it accepts.
    if (nid == kNidSha1) {
        *digest = test_sha1_digest_record();
        return 1;
    }
    *digest = nullptr;
    return 0;
}

int software_engine_destroy(ENGINE *) {
    vnr_engine_block &b = eb();
    EVP_MD_meth_free(b.test_sha1);
    // Clearing each slot after the free makes a later request build a new record instead of
    // returning the freed one.
    b.test_sha1 = nullptr;
    EVP_CIPHER_meth_free(b.test_rc4);
    b.test_rc4 = nullptr;
    EVP_CIPHER_meth_free(b.test_rc4_40);
    b.test_rc4_40 = nullptr;
    return 1;
}

}  // namespace

// The offer functions store just the pointer, so what it points to must outlive its use by the
// engines.
void engine_offer_builtin_rsa(const RSA_METHOD *method) { eb().builtin_rsa = method; }
void engine_offer_builtin_dsa(const DSA_METHOD *method) { eb().builtin_dsa = method; }
void engine_offer_builtin_ec(const EC_KEY_METHOD *method) { eb().builtin_ec = method; }
void engine_offer_builtin_dh(const DH_METHOD *method) { eb().builtin_dh = method; }
void engine_offer_key_method_calls(const vnr_engine_key_method_calls *calls) { eb().key_method_calls = calls; }

// The key methods are the ones their families handed the engine layer at
// start-up (internal/engine_offer.h).
void engine_load_software(void) {
    ENGINE *e = ENGINE_new();
    if (!e) return;
    const bool set_up = ENGINE_set_id(e, "velnor") &&
                        ENGINE_set_name(e, "Software engine support") &&
                        ENGINE_set_destroy_handler(e, software_engine_destroy) &&
                        ENGINE_set_rsa(e, eb().builtin_rsa) &&
                        ENGINE_set_dsa(e, eb().builtin_dsa) &&
                        ENGINE_set_ec(e, eb().builtin_ec) &&
                        ENGINE_set_dh(e, eb().builtin_dh) &&
                        ENGINE_set_rand(e, RAND_builtin_method()) &&
                        ENGINE_set_ciphers(e, software_engine_ciphers) &&
                        ENGINE_set_digests(e, software_engine_digests);
    // This gives up the reference from ENGINE_new whether or not the set-up succeeded, so e must
    // not be used afterwards.
    engine_add_builtin(e, set_up);
}

// Reserved loader steps: nothing to load on this platform.
void engine_load_reserved_a(void) {}
void engine_load_reserved_b(void) {}

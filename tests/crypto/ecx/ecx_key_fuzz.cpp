// Fuzzes the readers of X25519, X448, Ed25519 and Ed448 keys: the first
// byte chooses a PKCS#8 record, raw private or public key bytes (of the
// type the second byte names) or typed parameters ("priv" and "pub" cut
// from the rest).  A key that is read holds its bytes at the type's
// length; a PKCS#8 key writes as PKCS#8 that reads back to the same key
// and writes the same bytes again; raw keys read back as they went in;
// every key prints.

#include <cstring>

#include "fuzz_support.h"
#include "dravik/bio_transport.h"
#include "dravik/err.h"
#include "dravik/evp_pkey.h"
#include "dravik/x509_algor.h"
#include "internal/ecx.h"
#include "internal/mem.h"

namespace {

constexpr int kIds[] = {EVP_PKEY_X25519, EVP_PKEY_X448, EVP_PKEY_ED25519, EVP_PKEY_ED448};

void print(const EVP_PKEY *pk) {
    BIO *b = BIO_new(BIO_mem_method());
    (void)EVP_PKEY_print_private(b, pk, 2, nullptr);
    (void)EVP_PKEY_print_public(b, pk, 2, nullptr);
    BIO_free(b);
}

// The key in a key object of its type (the object takes the reference).
EVP_PKEY *wrap(ECX_KEY *key, int id) {
    EVP_PKEY *pk = EVP_PKEY_new();
    vnrfuzz::check(pk && EVP_PKEY_assign(pk, id, key) == 1, "a key goes into a key object");
    return pk;
}

int id_of_type(ECX_KEY_TYPE t) {
    for (int id : kIds)
        if (vnr_ecx_type_of(id) == t) return id;
    return EVP_PKEY_NONE;
}

bool same_key(const ECX_KEY *a, const ECX_KEY *b) {
    return a->type == b->type && a->keylen == b->keylen && std::memcmp(a->pubkey, b->pubkey, a->keylen) == 0 &&
           (a->privkey != nullptr) == (b->privkey != nullptr) &&
           (!a->privkey || std::memcmp(a->privkey, b->privkey, a->keylen) == 0);
}

int der_of(const PKCS8_PRIV_KEY_INFO *p8, unsigned char **out) { return i2d_PKCS8_PRIV_KEY_INFO(p8, out); }

void pkcs8(const unsigned char *data, size_t size) {
    const unsigned char *in = data;
    PKCS8_PRIV_KEY_INFO *p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &in, long(size));
    if (!p8) return;
    if (ECX_KEY *key = vnr_ecx_key_from_pkcs8(p8, nullptr, nullptr)) {
        vnrfuzz::check(key->privkey && key->haspubkey && key->keylen == vnr_ecx_keylen_of(id_of_type(key->type)),
                       "a PKCS#8 key holds both halves at its length");
        EVP_PKEY *pk = wrap(key, id_of_type(key->type));
        PKCS8_PRIV_KEY_INFO *out = EVP_PKEY2PKCS8(pk);
        vnrfuzz::check(out != nullptr, "a PKCS#8 key writes as PKCS#8");
        ECX_KEY *back = vnr_ecx_key_from_pkcs8(out, nullptr, nullptr);
        vnrfuzz::check(back && same_key(back, key), "the written PKCS#8 reads back to the same key");
        EVP_PKEY *pk2 = wrap(back, id_of_type(back->type));
        PKCS8_PRIV_KEY_INFO *out2 = EVP_PKEY2PKCS8(pk2);
        unsigned char *d1 = nullptr, *d2 = nullptr;
        const int n1 = der_of(out, &d1), n2 = out2 ? der_of(out2, &d2) : -1;
        vnrfuzz::check(n1 > 0 && n1 == n2 && std::memcmp(d1, d2, size_t(n1)) == 0,
                       "what was read back writes the same bytes");
        VNR_free(d1);
        VNR_free(d2);
        PKCS8_PRIV_KEY_INFO_free(out2);
        PKCS8_PRIV_KEY_INFO_free(out);
        print(pk);
        EVP_PKEY_free(pk2);
        EVP_PKEY_free(pk);
    }
    PKCS8_PRIV_KEY_INFO_free(p8);
}

void raw(const unsigned char *data, size_t size, int id, bool priv) {
    ECX_KEY *key = vnr_ecx_key_op(nullptr, data, size, id, priv ? ECX_KEY_OP_PRIVATE : ECX_KEY_OP_PUBLIC, nullptr,
                                  nullptr);
    vnrfuzz::check((key != nullptr) == (size == vnr_ecx_keylen_of(id)), "raw keys of the type's length only");
    if (!key) return;
    EVP_PKEY *pk = wrap(key, id);
    unsigned char buf[MAX_KEYLEN];
    size_t len = sizeof buf;
    const int got = priv ? EVP_PKEY_get_raw_private_key(pk, buf, &len) : EVP_PKEY_get_raw_public_key(pk, buf, &len);
    vnrfuzz::check(got == 1 && len == size && std::memcmp(buf, data, size) == 0, "a raw key reads back as it went in");
    print(pk);
    EVP_PKEY_free(pk);
}

// Byte 0 of data: how many of the rest are "priv" (modulo the rest's length
// plus one); the bytes after them are "pub", absent when there are none.
void params(const unsigned char *data, size_t size, int id) {
    if (size < 1) return;
    const size_t rest = size - 1;
    const size_t npriv = data[0] % (rest + 1);
    const unsigned char *p = data + 1;
    VNR_PARAM ps[3];
    size_t n = 0;
    ps[n++] = VNR_PARAM_make_octet_string("priv", const_cast<unsigned char *>(p), npriv);
    if (rest > npriv)
        ps[n++] = VNR_PARAM_make_octet_string("pub", const_cast<unsigned char *>(p + npriv), rest - npriv);
    ps[n] = VNR_PARAM_make_end();
    ECX_KEY *key = vnr_ecx_key_new(nullptr, vnr_ecx_type_of(id), 0, nullptr);
    vnrfuzz::check(key != nullptr, "a key is made");
    if (vnr_ecx_key_fromdata(key, ps, 1)) {
        vnrfuzz::check(key->haspubkey && key->privkey, "typed parameters give both halves");
        ECX_KEY *copy = vnr_ecx_key_dup(key, VNR_KEYMGMT_SELECT_ALL);
        vnrfuzz::check(copy && same_key(copy, key), "a duplicate is the same key");
        vnr_ecx_key_free(copy);
    } else {
        vnrfuzz::check(!key->privkey, "a refused private key is not kept");
    }
    vnr_ecx_key_free(key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    if (size < 2) return 0;
    const int id = kIds[data[1] % 4];
    switch (data[0] % 4) {
    case 0:
        pkcs8(data + 1, size - 1);
        break;
    case 1:
        raw(data + 2, size - 2, id, true);
        break;
    case 2:
        raw(data + 2, size - 2, id, false);
        break;
    default:
        params(data + 2, size - 2, id);
        break;
    }
    ERR_clear_queue();
    return 0;
}

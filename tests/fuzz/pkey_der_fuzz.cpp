// Fuzzes the DER key readers and writers and the PKCS#8 bridge.  The first
// byte picks the reader the rest goes to:
//   0: d2i_AutoPrivateKey (the type guessed from the shape);
//   1: d2i_PrivateKey as RSA, 2: as RSA-PSS, 3: as DSA;
//   4: d2i_PublicKey as RSA;
//   5: d2i_KeyParams as RSA (no parameters: every input must fail);
//   6: a PKCS#8 record through EVP_PKCS82PKEY;
// with bit 3 set, the reader fills a key object the target passes in.
// Oracles: the input pointer moves only on success and never past the end;
// a key read is written back, and what is written reads back to a key that
// writes the same bytes (private keys also through EVP_PKEY2PKCS8), with the
// measuring form of each writer giving the length written.

#include "fuzz_support.h"

#include "dravik/err.h"
#include "dravik/evp_pkey.h"
#include "dravik/x509_algor.h"
#include "internal/mem.h"

#include <cstdlib>
#include <cstring>

namespace {

using writer_fn = int (*)(const EVP_PKEY *, unsigned char **);
using reader_fn = EVP_PKEY *(*)(int, const unsigned char *, long);

EVP_PKEY *read_auto(int, const unsigned char *p, long n) { return d2i_AutoPrivateKey(nullptr, &p, n); }
EVP_PKEY *read_public(int type, const unsigned char *p, long n) { return d2i_PublicKey(type, nullptr, &p, n); }

// Writes the key (measured first, then into a buffer of its own); null when
// the writer refuses it.
unsigned char *write(const EVP_PKEY *key, writer_fn w, int *len) {
    const int measured = w(key, nullptr);
    unsigned char *out = nullptr;
    *len = w(key, &out);
    if (*len <= 0) {
        vnrfuzz::check(out == nullptr, "a refused write left a buffer");
        return nullptr;
    }
    vnrfuzz::check(measured == *len, "the measured length differs from the length written");
    return out;
}

// The key's bytes, read back with the reader, must write the same bytes.
void round_trip(const EVP_PKEY *key, int type, writer_fn w, reader_fn r) {
    int len = 0;
    unsigned char *first = write(key, w, &len);
    if (!first) return;
    EVP_PKEY *again = r(type, first, len);
    vnrfuzz::check(again != nullptr, "a written key does not read back");
    int len2 = 0;
    unsigned char *second = write(again, w, &len2);
    vnrfuzz::check(second && len2 == len && std::memcmp(first, second, static_cast<size_t>(len)) == 0,
                   "a key read back writes other bytes");
    EVP_PKEY_free(again);
    VNR_clear_free(first, static_cast<size_t>(len));
    VNR_clear_free(second, static_cast<size_t>(len2));
}

// The PKCS#8 bridge: the record of a key makes a key of the same record.
void pkcs8_round_trip(const EVP_PKEY *key) {
    PKCS8_PRIV_KEY_INFO *p8 = EVP_PKEY2PKCS8(key);
    if (!p8) return;
    EVP_PKEY *again = EVP_PKCS82PKEY(p8);
    // A DSA record carries only x: y is raised again from the domain, which
    // a key read from arbitrary bytes need not allow (p even or zero).
    if (!again && EVP_PKEY_get_base_id(key) == EVP_PKEY_DSA) {
        PKCS8_PRIV_KEY_INFO_free(p8);
        return;
    }
    vnrfuzz::check(again != nullptr, "a key's PKCS#8 record does not convert back");
    PKCS8_PRIV_KEY_INFO *p8b = EVP_PKEY2PKCS8(again);
    vnrfuzz::check(p8b != nullptr, "a converted key has no PKCS#8 record");
    unsigned char *a = nullptr, *b = nullptr;
    const int al = i2d_PKCS8_PRIV_KEY_INFO(p8, &a);
    const int bl = i2d_PKCS8_PRIV_KEY_INFO(p8b, &b);
    vnrfuzz::check(al > 0 && al == bl && std::memcmp(a, b, static_cast<size_t>(al)) == 0,
                   "a PKCS#8 record converted back differs");
    VNR_clear_free(a, static_cast<size_t>(al));
    VNR_clear_free(b, static_cast<size_t>(bl));
    PKCS8_PRIV_KEY_INFO_free(p8);
    PKCS8_PRIV_KEY_INFO_free(p8b);
    EVP_PKEY_free(again);
}

void check_private(const EVP_PKEY *key) {
    round_trip(key, EVP_PKEY_NONE, i2d_PrivateKey, read_auto);
    pkcs8_round_trip(key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    if (size < 1) return 0;
    const unsigned char *const in = data + 1;
    const long n = static_cast<long>(size - 1);
    const unsigned char *p = in;
    // A key object of the caller's, filled or replaced by the reader.
    EVP_PKEY *mine = (data[0] & 8) ? EVP_PKEY_new() : nullptr;
    EVP_PKEY **slot = mine ? &mine : nullptr;
    EVP_PKEY *key = nullptr;
    bool is_private = true;
    switch (data[0] & 7) {
    case 0: key = d2i_AutoPrivateKey(slot, &p, n); break;
    case 1: key = d2i_PrivateKey(EVP_PKEY_RSA, slot, &p, n); break;
    case 2: key = d2i_PrivateKey(EVP_PKEY_RSA_PSS, slot, &p, n); break;
    case 3: key = d2i_PrivateKey(EVP_PKEY_DSA, slot, &p, n); break;
    case 4:
        key = d2i_PublicKey(EVP_PKEY_RSA, slot, &p, n);
        is_private = false;
        break;
    case 5:
        key = d2i_KeyParams(EVP_PKEY_RSA, slot, &p, n);
        vnrfuzz::check(key == nullptr, "RSA parameters read");
        break;
    default: {
        PKCS8_PRIV_KEY_INFO *p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, n);
        if (p8) key = EVP_PKCS82PKEY(p8);
        PKCS8_PRIV_KEY_INFO_free(p8);
        p = key ? p : in;
        slot = nullptr;
        break;
    }
    }
    if (key) {
        vnrfuzz::check(p > in && p <= in + n, "the input pointer moved outside the input");
        vnrfuzz::check(!slot || *slot == key, "the key read is not in the caller's address");
        if (is_private)
            check_private(key);
        else
            round_trip(key, EVP_PKEY_RSA, i2d_PublicKey, read_public);
        EVP_PKEY_free(key);
        if (slot) mine = nullptr;  // the key read is the one in the caller's address
    } else {
        vnrfuzz::check(p == in, "a failed read moved the input pointer");
    }
    EVP_PKEY_free(mine);
    ERR_clear_queue();
    return 0;
}

// Fuzzes the DER public-key readers: d2i_PUBKEY into a new key and into a
// slot that already holds one, and the typed readers of every key family
// (the first byte picks the reader).  A refused input leaves the input
// pointer and the slot as they were; a key that reads has advanced the
// input by the structure it took, and when it writes a SubjectPublicKeyInfo
// that reads back to an equal key with the same bytes; a typed record
// writes what its typed reader reads back, and from the second writing on
// the same bytes.

#include <vector>

#include "pubkey_fuzz_util.h"
#include "dravik/dh.h"
#include "dravik/dsa.h"
#include "dravik/ec.h"
#include "dravik/err.h"
#include "dravik/evp_pkey.h"
#include "dravik/rsa.h"
#include "dravik/x509.h"
#include "internal/ecx.h"
#include "internal/mem.h"
#include "internal/x509.h"

namespace {

using vnrfuzz::bytes;
using vnrfuzz::der_of;

void key(const unsigned char *data, size_t size, bool into_slot) {
    EVP_PKEY *held = nullptr;
    if (into_slot) {
        // Any key will do as the slot's previous content.
        held = EVP_PKEY_new();
        vnrfuzz::check(held != nullptr, "a key object is made");
    }
    EVP_PKEY *before = held;
    const unsigned char *in = data;
    EVP_PKEY *pk = d2i_PUBKEY(into_slot ? &held : nullptr, &in, long(size));
    if (!pk) {
        vnrfuzz::check(in == data, "a refused key leaves the input where it was");
        vnrfuzz::check(held == before, "and the slot as it was");
        EVP_PKEY_free(held);
        return;
    }
    vnrfuzz::check(in > data && in <= data + size, "a key that reads advances the input within it");
    if (into_slot) vnrfuzz::check(held == pk, "the slot holds the new key");
    const bytes der = der_of(pk, i2d_PUBKEY);
    if (!der.empty()) vnrfuzz::spki_reads_back(pk, der, d2i_PUBKEY);
    EVP_PKEY_free(pk);
}

// A typed reader and writer of one record type.
template <class T, T *(*Read)(T **, const unsigned char **, long), int (*Write)(const T *, unsigned char **),
          void (*Free)(T *)>
void typed(const unsigned char *data, size_t size) {
    const unsigned char *in = data;
    T *rec = Read(nullptr, &in, long(size));
    if (!rec) {
        vnrfuzz::check(in == data, "a refused record leaves the input where it was");
        return;
    }
    vnrfuzz::check(in > data && in <= data + size, "a record that reads advances the input within it");
    // The first writing may differ from the second: an RSA-PSS record
    // written under rsaEncryption keeps its PSS parameters, which reading
    // it back as rsaEncryption drops.
    bytes der = der_of(rec, Write);
    Free(rec);
    for (int round = 0; round < 2; ++round) {
        vnrfuzz::check(!der.empty(), "a record that reads writes");
        const unsigned char *p = der.data();
        T *again = Read(nullptr, &p, long(der.size()));
        vnrfuzz::check(again != nullptr && p == der.data() + der.size(), "what it writes reads back whole");
        const bytes next = der_of(again, Write);
        Free(again);
        if (round == 1) vnrfuzz::check(next == der, "and then writes the same bytes");
        der = next;
    }
}

using reader_fn = void (*)(const unsigned char *, size_t);
constexpr reader_fn kTyped[] = {
    typed<RSA, d2i_RSA_PUBKEY, i2d_RSA_PUBKEY, RSA_free>,
    typed<DSA, d2i_DSA_PUBKEY, i2d_DSA_PUBKEY, DSA_free>,
    typed<DSA, vnr_d2i_DSA_PUBKEY, i2d_DSA_PUBKEY, DSA_free>,
    typed<EC_KEY, d2i_EC_PUBKEY, i2d_EC_PUBKEY, EC_KEY_free>,
    typed<DH, vnr_d2i_DH_PUBKEY, vnr_i2d_DH_PUBKEY, DH_free>,
    typed<DH, vnr_d2i_DHx_PUBKEY, vnr_i2d_DHx_PUBKEY, DH_free>,
    typed<ECX_KEY, vnr_d2i_ED25519_PUBKEY, vnr_i2d_ED25519_PUBKEY, vnr_ecx_key_free>,
    typed<ECX_KEY, vnr_d2i_ED448_PUBKEY, vnr_i2d_ED448_PUBKEY, vnr_ecx_key_free>,
    typed<ECX_KEY, vnr_d2i_X25519_PUBKEY, vnr_i2d_X25519_PUBKEY, vnr_ecx_key_free>,
    typed<ECX_KEY, vnr_d2i_X448_PUBKEY, vnr_i2d_X448_PUBKEY, vnr_ecx_key_free>,
};
constexpr size_t kReaders = 2 + sizeof(kTyped) / sizeof(kTyped[0]);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    if (size < 1) return 0;
    const unsigned char *p = data + 1;
    const size_t n = size - 1;
    const size_t pick = data[0] % kReaders;
    if (pick < 2)
        key(p, n, pick == 1);
    else
        kTyped[pick - 2](p, n);
    ERR_clear_queue();
    return 0;
}

// Fuzzes decoding and re-encoding of keys together: outside bytes are
// decoded, and every key that decodes is written again and read back.
// The first byte picks the reader (bits 0-1): d2i_AutoPrivateKey,
// d2i_PUBKEY, or a key-decoding context over any input (DER or PEM) for
// the whole key (bit 2 clear) or its public key (bit 2 set); the rest is
// the data.
// Oracles, for each decoded key, by what it holds: a private key is
// written with i2d_PrivateKey, a public key alone with i2d_PUBKEY, bare
// parameters with i2d_KeyParams; the write succeeds, a second write gives
// the same bytes, those bytes decode (by the reader that read the key; a
// context reads them as DER of the key's type) to a key equal to the first
// (EVP_PKEY_eq, or EVP_PKEY_parameters_eq for parameters), and that key
// writes the same bytes again.

#include "fuzz_support.h"

#include "dravik/decoder.h"
#include "dravik/err.h"
#include "dravik/evp_pkey.h"
#include "dravik/rsa.h"
#include "dravik/x509.h"
#include "internal/evp_pkey.h"
#include "internal/mem.h"
#include "internal/rsa.h"

#include <cstring>

namespace {

enum class Part { kPrivate, kPublic, kParams };
enum class Reader { kAuto, kPubkey, kContext };

// The key's DER in the form of the part (freed with VNR_clear_free: it may
// hold the private key), or nullptr with n <= 0.
unsigned char *write_key(EVP_PKEY *key, Part part, int &n) {
    unsigned char *der = nullptr;
    switch (part) {
    case Part::kPrivate:
        n = i2d_PrivateKey(key, &der);
        break;
    case Part::kPublic:
        n = i2d_PUBKEY(key, &der);
        break;
    case Part::kParams:
        n = i2d_KeyParams(key, &der);
        break;
    }
    if (n <= 0) {
        VNR_free(der);
        return nullptr;
    }
    return der;
}

// Our own DER read back by the reader that read the key: d2i_AutoPrivateKey
// (whose legacy fallback takes keys the provider decoders refuse, such as
// an RSA key with a private component longer than its modulus),
// d2i_PUBKEY, or a context for the key's type from DER with the part's
// selection.
EVP_PKEY *read_key(const EVP_PKEY *like, Reader reader, Part part, const unsigned char *der, int n) {
    const unsigned char *p = der;
    if (reader == Reader::kAuto || part == Part::kPublic) {
        EVP_PKEY *pk = reader == Reader::kAuto ? d2i_AutoPrivateKey(nullptr, &p, n) : d2i_PUBKEY(nullptr, &p, n);
        vnrfuzz::check(!pk || p == der + n, "the reader left bytes of our own DER");
        return pk;
    }
    EVP_PKEY *pk = nullptr;
    const int selection = part == Part::kPrivate ? EVP_PKEY_KEYPAIR : EVP_PKEY_KEY_PARAMETERS;
    VNR_DECODER_CTX *dctx = VNR_DECODER_CTX_new_for_pkey(&pk, "DER", nullptr, EVP_PKEY_get0_type_name(like),
                                                         selection, nullptr, nullptr);
    size_t left = size_t(n);
    if (dctx && VNR_DECODER_from_data(dctx, &p, &left) == 1) {
        vnrfuzz::check(left == 0, "the decoder left bytes of our own DER");
    }
    VNR_DECODER_CTX_free(dctx);
    return pk;
}

// Whether the key's RSA-PSS restriction, if any, can be written: the
// RSASSA-PSS-params writer knows SHA-1 and the SHA-2 digests (those of RFC
// 8017 appendix A.2.3) and nothing else, while the readers also take a
// restriction to another digest (SHA3-224, say), which then has no
// encoding.
bool pss_restriction_writable(const EVP_PKEY *key) {
    if (!EVP_PKEY_is_a(key, "RSA-PSS")) return true;
    // The built-in key manager's record of a provider key (a key such as
    // this one cannot be exported into a legacy copy), else the legacy one.
    RSA *rsa = evp_pkey_is_provided(key) ? static_cast<RSA *>(key->keydata) : EVP_PKEY_get0_RSA(key);
    const RSA_PSS_SETTINGS *pss = rsa ? vnr_rsa_get0_pss_settings(rsa) : nullptr;
    // SHA-1, SHA-224, SHA-256, SHA-384, SHA-512, SHA-512/224, SHA-512/256.
    static constexpr int kWritable[] = {64, 675, 672, 673, 674, 1094, 1095};
    auto known = [](int nid) {
        for (int w : kWritable) {
            if (nid == w) return true;
        }
        return false;
    };
    const bool writable = !pss || vnr_rsa_pss_settings_is_unrestricted(pss) ||
                          (known(pss->hash_algorithm_nid) && known(pss->mask_gen_hash_algorithm_nid));
    ERR_clear_queue();
    return writable;
}

void round_trip(EVP_PKEY *key, Reader reader, Part part) {
    int n = 0, n2 = 0;
    unsigned char *first = write_key(key, part, n);
    if (!first && !pss_restriction_writable(key)) return;
    vnrfuzz::check(first != nullptr, "a decoded key does not write");
    unsigned char *second = write_key(key, part, n2);
    vnrfuzz::check(second != nullptr && n2 == n && std::memcmp(first, second, size_t(n)) == 0,
                   "two writes of one key differ");
    VNR_clear_free(second, size_t(n2));

    EVP_PKEY *again = read_key(key, reader, part, first, n);
    vnrfuzz::check(again != nullptr, "our own DER does not decode");
    const int eq = part == Part::kParams ? EVP_PKEY_parameters_eq(key, again) : EVP_PKEY_eq(key, again);
    vnrfuzz::check(eq == 1, "our own DER decodes to another key");
    unsigned char *third = write_key(again, part, n2);
    vnrfuzz::check(third != nullptr && n2 == n && std::memcmp(first, third, size_t(n)) == 0,
                   "the key read back from our DER writes other bytes");
    VNR_clear_free(third, size_t(n2));
    VNR_clear_free(first, size_t(n));
    EVP_PKEY_free(again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    if (size < 1) return 0;
    const unsigned char *in = data + 1;
    const long len = long(size - 1);
    const unsigned char *p = in;
    EVP_PKEY *key = nullptr;
    Part part = Part::kPrivate;
    Reader reader = Reader::kContext;
    switch (data[0] & 3) {
    case 0:
        key = d2i_AutoPrivateKey(nullptr, &p, len);
        reader = Reader::kAuto;
        break;
    case 1:
        key = d2i_PUBKEY(nullptr, &p, len);
        reader = Reader::kPubkey;
        part = Part::kPublic;
        break;
    default: {
        const int selection = (data[0] & 4) ? EVP_PKEY_PUBLIC_KEY : 0;
        VNR_DECODER_CTX *dctx =
            VNR_DECODER_CTX_new_for_pkey(&key, nullptr, nullptr, nullptr, selection, nullptr, nullptr);
        size_t left = size_t(len);
        if (dctx && VNR_DECODER_from_data(dctx, &p, &left) != 1) {
            EVP_PKEY_free(key);
            key = nullptr;
        }
        VNR_DECODER_CTX_free(dctx);
        // What the context's key holds decides how it is written.
        if (key) {
            part = evp_keymgmt_util_has(key, VNR_KEYMGMT_SELECT_PRIVATE_KEY) ? Part::kPrivate
                   : evp_keymgmt_util_has(key, VNR_KEYMGMT_SELECT_PUBLIC_KEY)? Part::kPublic
                                                                    : Part::kParams;
        }
        break;
    }
    }
    ERR_clear_queue();
    if (key) round_trip(key, reader, part);
    EVP_PKEY_free(key);
    ERR_clear_queue();
    return 0;
}

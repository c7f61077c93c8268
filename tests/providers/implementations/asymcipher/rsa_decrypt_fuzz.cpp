// Fuzzes RSA decryption of the default provider with ciphertexts from
// outside, in every mode: the first byte chooses the mode (PKCS#1 v1.5 with
// and without implicit rejection, OAEP with SHA-1 or with SHA-256 and a
// label, raw, TLS pre-master with and without a negotiated version, RSASVE
// decapsulation), the
// second the key (the 2048-bit, three-prime 2048-bit and 3072-bit test
// keys), the third shortens the output buffer below the size query's
// answer; the rest is the ciphertext.  Oracles: a success writes at most
// what the padding leaves of the block (exactly 48 bytes in TLS mode, the
// whole block raw); implicit rejection answers the same ciphertext with the
// same message, and the real one whenever explicit rejection accepts it; a
// TLS decryption of a ciphertext below n never fails; a short buffer is
// refused; RSASVE decapsulates exactly the ciphertexts c of the modulus's
// length with 1 < c < n - 1, to a secret whose raw encryption is c.

#include "fuzz_support.h"

#include "rsa_enc_test_util.h"

#include "dravik/err.h"
#include "dravik/evp_pkey.h"
#include "dravik/params.h"
#include "dravik/rsa.h"

#include <vector>

namespace {

using namespace rsaenctest;

enum Mode { kPkcs1, kPkcs1Explicit, kOaepSha1, kOaepSha256Label, kRaw, kTls, kTlsNegotiated, kDecap, kModes };

Ctx start(EVP_PKEY *pk, int mode) {
    Ctx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pk, nullptr));
    VNR_PARAM_BLD *bld = VNR_PARAM_BLD_create();
    static constexpr unsigned char kLabel[] = {'f', 'u', 'z', 'z'};
    switch (mode) {
    case kPkcs1: break;
    case kPkcs1Explicit: VNR_PARAM_BLD_push_uint(bld, "implicit-rejection", 0); break;
    case kOaepSha1: VNR_PARAM_BLD_push_utf8_string(bld, "pad-mode", "oaep", 0); break;
    case kOaepSha256Label:
        VNR_PARAM_BLD_push_utf8_string(bld, "pad-mode", "oaep", 0);
        VNR_PARAM_BLD_push_utf8_string(bld, "digest", "SHA256", 0);
        VNR_PARAM_BLD_push_octet_string(bld, "oaep-label", kLabel, sizeof kLabel);
        break;
    case kRaw: VNR_PARAM_BLD_push_utf8_string(bld, "pad-mode", "none", 0); break;
    case kTlsNegotiated: VNR_PARAM_BLD_push_uint(bld, "tls-negotiated-version", 0x0301); [[fallthrough]];
    default:
        VNR_PARAM_BLD_push_int(bld, "pad-mode", RSA_PKCS1_WITH_TLS_PADDING);
        VNR_PARAM_BLD_push_uint(bld, "tls-client-version", 0x0303);
        break;
    }
    VNR_PARAM *p = VNR_PARAM_BLD_to_param(bld);
    VNR_PARAM_BLD_destroy(bld);
    vnrfuzz::check(ctx && p && EVP_PKEY_decrypt_init_ex(ctx.get(), p) == 1, "a decryption starts");
    VNR_PARAM_release(p);
    return ctx;
}

// The result of one decryption into a buffer of room bytes (out resized to
// what was written on success).
int decrypt(EVP_PKEY_CTX *ctx, const Bytes &in, size_t room, Bytes &out) {
    out.assign(room, 0);
    size_t len = room;
    const int r = EVP_PKEY_decrypt(ctx, out.data(), &len, in.data(), in.size());
    if (r == 1) {
        vnrfuzz::check(len <= room, "the length fits the buffer");
        out.resize(len);
    }
    return r;
}

// c read as a number, compared with n - d: c < n - d.
bool below_n(const Bytes &c, EVP_PKEY *pk, unsigned d = 0) {
    Bn n = bn_bytes(modulus(pk)), x = bn_bytes(c);
    return n && x && BN_sub_word(n.get(), d) && BN_cmp(x.get(), n.get()) < 0;
}

// RSASVE decapsulation of ct, checked against the range rule and against
// a raw encryption of the secret.
void decapsulate(EVP_PKEY *pk, const Bytes &ct, size_t k, size_t shorten) {
    Ctx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pk, nullptr));
    vnrfuzz::check(ctx && EVP_PKEY_decapsulate_init(ctx.get(), nullptr) == 1, "a decapsulation starts");
    Bytes z(k);
    size_t len = k - shorten;
    const int r = EVP_PKEY_decapsulate(ctx.get(), z.data(), &len, ct.data(), ct.size());
    Bn c = bn_bytes(ct);
    const bool fits = ct.size() == k && shorten == 0 && c && BN_cmp(c.get(), BN_value_one()) > 0 && below_n(ct, pk, 1);
    vnrfuzz::check((r == 1) == fits, "RSASVE decapsulates exactly 1 < c < n - 1");
    if (r != 1) return;
    vnrfuzz::check(len == k, "the secret has the modulus's length");
    Ctx enc(EVP_PKEY_CTX_new_from_pkey(nullptr, pk, nullptr));
    char none[] = "none";
    VNR_PARAM p[] = {VNR_PARAM_make_utf8_string("pad-mode", none, 4), VNR_PARAM_make_end()};
    Bytes back(k);
    size_t blen = k;
    vnrfuzz::check(enc && EVP_PKEY_encrypt_init_ex(enc.get(), p) == 1 &&
                       EVP_PKEY_encrypt(enc.get(), back.data(), &blen, z.data(), z.size()) == 1 && back == ct,
                   "the secret encrypts to the ciphertext");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    if (size < 3) return 0;
    const int mode = data[0] % kModes;
    const rsatest::TestKey *keys[] = {&rsatest::kRsa2048, &rsatest::kRsa2048ThreePrimes, &rsatest::kRsa3072};
    const rsatest::TestKey &tk = *keys[data[1] % 3];
    const size_t shorten = data[2] % 4;
    const Bytes ct(data + 3, data + size);

    Pkey pk = key_from_test(tk);
    vnrfuzz::check(pk != nullptr, "the test key imports");
    const size_t k = static_cast<size_t>(EVP_PKEY_get_size(pk.get()));
    if (mode == kDecap) {
        decapsulate(pk.get(), ct, k, shorten);
        ERR_clear_queue();
        return 0;
    }
    Ctx ctx = start(pk.get(), mode);
    size_t need = 0;
    vnrfuzz::check(EVP_PKEY_decrypt(ctx.get(), nullptr, &need, ct.data(), ct.size()) == 1, "the size query answers");
    const bool tls = mode == kTls || mode == kTlsNegotiated;
    vnrfuzz::check(need == (tls ? 48 : k), "the size query answers the block or 48");

    Bytes out;
    if (shorten) {
        vnrfuzz::check(decrypt(ctx.get(), ct, need - shorten, out) != 1, "a short buffer is refused");
        ERR_clear_queue();
        return 0;
    }
    const int r = decrypt(ctx.get(), ct, need, out);
    if (r == 1) {
        switch (mode) {
        case kPkcs1:
        case kPkcs1Explicit: vnrfuzz::check(out.size() <= k - 11, "a v1.5 message fits its block"); break;
        case kOaepSha1: vnrfuzz::check(out.size() <= k - 42, "an OAEP message fits its block"); break;
        case kOaepSha256Label: vnrfuzz::check(out.size() <= k - 66, "an OAEP message fits its block"); break;
        case kRaw: vnrfuzz::check(out.size() == k, "raw RSA answers the block"); break;
        default: vnrfuzz::check(out.size() == 48, "TLS answers 48 bytes"); break;
        }
    }
    if (tls && ct.size() == k && below_n(ct, pk.get(), 0))
        vnrfuzz::check(r == 1, "a TLS decryption of a residue never fails");
    if (mode == kPkcs1 || mode == kPkcs1Explicit) {
        // Implicit rejection is deterministic and agrees with explicit
        // rejection wherever that accepts.
        Ctx other = start(pk.get(), mode == kPkcs1 ? kPkcs1Explicit : kPkcs1);
        Bytes again;
        const int r2 = decrypt(other.get(), ct, k, again);
        const int r_ir = mode == kPkcs1 ? r : r2, r_ex = mode == kPkcs1 ? r2 : r;
        if (r_ex == 1) vnrfuzz::check(r_ir == 1 && out == again, "implicit rejection keeps a valid message");
        if (mode == kPkcs1 && r == 1) {
            Bytes third;
            vnrfuzz::check(decrypt(ctx.get(), ct, k, third) == 1 && third == out, "implicit rejection is repeatable");
        }
    }
    ERR_clear_queue();
    return 0;
}

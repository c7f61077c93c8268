// Fuzzes the key-decoding chain: VNR_DECODER_from_data through a context of
// VNR_DECODER_CTX_new_for_pkey.  The first byte picks the input type (bit 0:
// "PEM" or "DER"), the key type (bits 1-3: any, or one of seven) and the
// selection (bits 4-5: any, key pair, public key, parameters); the rest is
// the data.
// Oracles: the data pointer moves only on success and never past the end;
// a failure decodes no key; a success decodes one.

#include "fuzz_support.h"

#include "dravik/decoder.h"
#include "dravik/err.h"
#include "dravik/evp_pkey.h"

namespace {

constexpr const char *kKeyTypes[8] = {nullptr, "RSA", "EC", "ED25519", "X25519", "DSA", "DH", "ML-DSA-65"};
constexpr int kSelections[4] = {0, EVP_PKEY_KEYPAIR, EVP_PKEY_PUBLIC_KEY, EVP_PKEY_KEY_PARAMETERS};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    if (size < 1) return 0;
    const char *input_type = (data[0] & 1) ? "PEM" : "DER";
    const char *keytype = kKeyTypes[(data[0] >> 1) & 7];
    const int selection = kSelections[(data[0] >> 4) & 3];
    EVP_PKEY *pkey = nullptr;
    VNR_DECODER_CTX *dctx =
        VNR_DECODER_CTX_new_for_pkey(&pkey, input_type, nullptr, keytype, selection, nullptr, nullptr);
    if (dctx) {
        const unsigned char *p = data + 1;
        size_t left = size - 1;
        const int ok = VNR_DECODER_from_data(dctx, &p, &left);
        vnrfuzz::check(p >= data + 1 && p + left == data + size, "the data pointer and length disagree");
        if (ok) {
            vnrfuzz::check(pkey != nullptr, "a success decoded no key");
        } else {
            vnrfuzz::check(p == data + 1, "a failure moved the data pointer");
        }
        VNR_DECODER_CTX_free(dctx);
    }
    EVP_PKEY_free(pkey);
    ERR_clear_queue();
    return 0;
}

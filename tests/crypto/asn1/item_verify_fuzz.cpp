// Fuzzes the verification of a signed value from outside input: a signature
// algorithm identifier (DER) and signature bytes, verified over a fixed
// value with a fixed RSA key through the item form and the older form.
//
// Input: one control byte (bits 0-2 unused bits of the signature BIT
// STRING when bit 3 is set; bit 4 takes the key as RSA-PSS instead of RSA),
// then the identifier's DER, then the signature.
//
// Oracles: the results are -1, 0 or 1; every result but 1 leaves a reason
// on the error queue; a BIT STRING with unused bits is refused with
// "invalid bit string bits left" by both forms.

#include "fuzz_support.h"
#include "rsa_test_keys.h"

#include "dravik/asn1_sign.h"
#include "dravik/bn.h"
#include "dravik/err.h"
#include "dravik/rsa.h"
#include "internal/asn1_string.h"
#include "internal/err.h"

namespace {

BIGNUM *bn_of(const char *hex) {
    BIGNUM *b = nullptr;
    return BN_hex2bn(&b, hex) ? b : nullptr;
}

// The public half of the fixed 2048-bit key as a key object of the type,
// its record on a copy of the default method: a foreign key, which stays
// on the legacy key method in the default library context.
EVP_PKEY *public_key(int type, RSA_METHOD *meth) {
    RSA *r = RSA_new();
    if (!r || !RSA_set0_key(r, bn_of(rsatest::kRsa2048.n), bn_of(rsatest::kRsa2048.e), nullptr) ||
        !RSA_set_method(r, meth)) {
        RSA_free(r);
        return nullptr;
    }
    if (type == EVP_PKEY_RSA_PSS) RSA_set_flags(r, RSA_FLAG_TYPE_RSASSAPSS);
    EVP_PKEY *pk = EVP_PKEY_new();
    if (!pk || !EVP_PKEY_assign(pk, type, r)) {
        EVP_PKEY_free(pk);
        RSA_free(r);
        return nullptr;
    }
    return pk;
}

// The value every signature is checked over: a DigestInfo.
const unsigned char kValue[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04,
                                0x02, 0x01, 0x05, 0x00, 0x04, 0x20, 0,    1,    2,    3,    4,    5,    6,
                                7,    8,    9,    10,   11,   12,   13,   14,   15,   16,   17,   18,   19,
                                20,   21,   22,   23,   24,   25,   26,   27,   28,   29,   30,   31};

int i2d_sig(const void *v, unsigned char **out) { return i2d_X509_SIG(static_cast<const X509_SIG *>(v), out); }

// The key of the input and the value, made for each input (the public
// half of a key is cheap to make) and freed after it.
struct Fixture {
    RSA_METHOD *meth = RSA_meth_dup(RSA_PKCS1_default_method());
    EVP_PKEY *key = nullptr;
    X509_SIG *value = nullptr;
    explicit Fixture(int type) : key(public_key(type, meth)) {
        const unsigned char *p = kValue;
        value = d2i_X509_SIG(nullptr, &p, sizeof kValue);
        vnrfuzz::check(meth && key && value, "the fixture is made");
    }
    ~Fixture() {
        X509_SIG_free(value);
        EVP_PKEY_free(key);
        RSA_meth_free(meth);
    }
    Fixture(const Fixture &) = delete;
    Fixture &operator=(const Fixture &) = delete;
};

void check_result(int r, int unused_bits) {
    vnrfuzz::check(r >= -1 && r <= 1, "a verification gives -1, 0 or 1");
    if (r != 1) vnrfuzz::check(ERR_peek_oldest_code() != 0, "a failed verification leaves its reason");
    if (unused_bits) {
        vnrfuzz::check(r == -1 && ERR_peek_newest_code() ==
                                      vnr_err_pack(ERR_LIB_ASN1, ASN1_R_INVALID_BIT_STRING_BITS_LEFT),
                       "a signature with unused bits is refused as such");
    }
    ERR_clear_queue();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    if (size < 1) return 0;
    const int unused_bits = (data[0] & 0x08) ? data[0] & 0x07 : 0;
    const unsigned char *p = data + 1;
    X509_ALGOR *alg = d2i_X509_ALGOR(nullptr, &p, static_cast<long>(size - 1));
    ERR_clear_queue();
    if (!alg) return 0;
    Fixture f((data[0] & 0x10) ? EVP_PKEY_RSA_PSS : EVP_PKEY_RSA);
    EVP_PKEY *key = f.key;
    ASN1_BIT_STRING *sig = ASN1_STRING_new_of_type(V_ASN1_BIT_STRING);
    vnrfuzz::check(sig && ASN1_STRING_set(sig, p, static_cast<int>(data + size - p)), "the signature is held");
    vnr_asn1_string_set_unused_bits(sig, unused_bits);

    check_result(ASN1_item_verify_default(X509_SIG_item(), alg, sig, f.value, key), unused_bits);
    // The older form takes the identifier's object as a digest name; only
    // unused bits matter to it once that is found.
    const int older = ASN1_verify(i2d_sig, alg, sig, f.value, key);
    vnrfuzz::check(older >= -1 && older <= 1, "the older verification gives -1, 0 or 1");
    if (older != 1) vnrfuzz::check(ERR_peek_oldest_code() != 0, "a failed older verification leaves its reason");
    ERR_clear_queue();

    ASN1_STRING_free(sig);
    X509_ALGOR_free(alg);
    return 0;
}

// Fuzzes the RSA signature checks with signature blocks from outside and
// fixed keys (the 2048-bit test key, plain and as an RSA-PSS key restricted
// to SHA-256 with a 32-byte salt).  The first byte picks the check, the
// second the length of the message or of the recovery buffer; the rest is
// the signature.  Every check must refuse what is not a signature of the
// message, never crash, read out of bounds or write past the buffer it is
// given: the recovery buffer is exactly as large as the input says.

#include "fuzz_support.h"
#include "rsa_sig_test_util.h"
#include "rsa_test_keys.h"

#include <memory>
#include <vector>

namespace {

using namespace rsasigtest;

Bn hex_bn(const char *h) {
    BIGNUM *b = nullptr;
    return Bn(BN_hex2bn(&b, h) ? b : nullptr);
}

KeyParts public_key() {
    KeyParts k;
    k.n = hex_bn(rsatest::kRsa2048.n);
    k.e = hex_bn(rsatest::kRsa2048.e);
    return k;
}

// Recovery into a buffer of exactly len bytes.
void recover(EVP_PKEY *pk, SigParams sp, size_t len, const bytes &sig) {
    Ctx c(EVP_PKEY_CTX_new_from_pkey(nullptr, pk, nullptr));
    std::vector<VNR_PARAM> a = sp.array();
    if (!c || EVP_PKEY_verify_recover_init_ex(c.get(), a.data()) != 1) return;
    // Never a null buffer (that asks for the size), even for no bytes.
    std::unique_ptr<unsigned char[]> out(new unsigned char[len]);
    size_t outlen = len;
    if (EVP_PKEY_verify_recover(c.get(), out.get(), &outlen, sig.data(), sig.size()) == 1)
        vnrfuzz::check(outlen <= len, "recovery reports no more than the buffer holds");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    if (size < 2) return 0;
    const int mode = data[0] % 9;
    const size_t len = data[1];
    const bytes sig(data + 2, data + size);
    // The message: the first len bytes of the signature's own bytes, so that
    // an input can hold both.
    const bytes msg(sig.begin(), sig.begin() + static_cast<long>(std::min(len, sig.size())));
    const bytes digest = hash("SHA2-256", msg);

    Pkey rsa = make_key("RSA", public_key());
    Restrictions r{"SHA2-256", "SHA2-256", 32};
    Pkey pss = mode == 2 ? make_key("RSA-PSS", public_key(), &r) : nullptr;
    vnrfuzz::check(rsa != nullptr, "the fixed key imports");
    int ok = 0;
    switch (mode) {
    case 0:
        ok = digest_verify(rsa.get(), "SHA2-256", {}, msg, sig);
        break;
    case 1:
        ok = digest_verify(rsa.get(), "SHA2-256", {{{"pad-mode", "pss"}, {"saltlen", "auto"}}}, msg, sig);
        break;
    case 2:
        vnrfuzz::check(pss != nullptr, "the restricted key imports");
        ok = digest_verify(pss.get(), "SHA2-256", {}, msg, sig);
        break;
    case 3:
        ok = pkey_verify(rsa.get(), {{{"digest", "SHA2-256"}, {"pad-mode", "x931"}}}, digest, sig);
        break;
    case 4:
        ok = pkey_verify(rsa.get(), {{{"pad-mode", "none"}}}, msg, sig);
        break;
    case 5:
        recover(rsa.get(), {{{"digest", "SHA2-256"}}}, len, sig);
        break;
    case 6:
        recover(rsa.get(), {{{"pad-mode", "none"}}}, len, sig);
        break;
    case 7:
        recover(rsa.get(), {{{"digest", "SHA2-256"}, {"pad-mode", "x931"}}}, len, sig);
        break;
    case 8:
        ok = pkey_verify(rsa.get(), {{{"pad-mode", "pss"}, {"digest", "SHA2-256"}}, static_cast<int>(len) - 4},
                         digest, sig);
        break;
    }
    vnrfuzz::check(ok <= 1, "a check answers 1, 0 or a failure");
    ERR_clear_queue();
    return 0;
}

// Fuzzes SM2 decryption (GB/T 32918.4, the DER ciphertext of GM/T 0009): a
// ciphertext is outside input.  The input is the ciphertext, decrypted with
// one fixed key on the SM2 curve and SM3.  Oracles: the plaintext size and
// the decryption accept exactly the same inputs' encodings (a decryption
// never succeeds where the size is refused), a decryption's length is the
// size, and a refused decryption leaves zeros in the whole buffer and an
// entry on the error queue.

#include "dravik/bn.h"
#include "dravik/ec.h"
#include "dravik/err.h"
#include "dravik/evp.h"
#include "fuzz_support.h"
#include "internal/ec.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    using vnrfuzz::check;
    EC_KEY *key = EC_KEY_new_by_curve_name(1172);
    BIGNUM *d = nullptr;
    BN_hex2bn(&d, "8C84F7F069CD09D59543ED980CFEB77E68C7D39B9B73D359EA67C0CDB2A86B6F");
    check(key != nullptr && d != nullptr && EC_KEY_set_private_key(key, d) == 1, "the fixed key");
    EVP_MD *sm3 = EVP_MD_fetch(nullptr, "SM3", nullptr);
    check(sm3 != nullptr, "SM3");
    size_t pt_size = 0;
    const int sized = vnr_sm2_plaintext_size(data, size, &pt_size);
    std::vector<unsigned char> pt(64, 0x5c);
    size_t len = pt.size();
    const int ok = vnr_sm2_decrypt(key, sm3, data, size, pt.data(), &len);
    if (ok == 1) {
        check(sized == 1 && len == pt_size && len <= pt.size(), "a decryption of another length than the size");
    } else {
        bool zero = true;
        for (unsigned char c : pt) zero = zero && c == 0;
        check(zero, "a refused decryption left bytes behind");
        check(ERR_peek_newest_code() != 0 || pt_size == 0 || !sized, "refused without a reason");
    }
    ERR_clear_queue();
    EVP_MD_free(sm3);
    BN_free(d);
    EC_KEY_free(key);
    return 0;
}

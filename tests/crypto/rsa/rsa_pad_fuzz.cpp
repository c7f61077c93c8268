// Fuzzes the checks of the RSA message encodings: a decrypted block is
// outside input (a ciphertext or a signature chosen by the peer).  The
// first byte of the input sets the output capacity, the rest is the block
// (flen = num = its length).  Oracles: no check writes past its output or
// returns more than it; a block the explicit type 2 check accepts gives the
// same message through the implicit-rejection check and, when it is a TLS
// pre-master secret of the right version, through the TLS check; a block
// the type 1 check accepts is the encoding of its message.

#include <cstring>
#include <vector>

#include "../../../crypto/rsa/rsa_pad_local.h"
#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/rsa_padding.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    if (size < 4) return 0;
    const int tlen = 1 + data[0] * 2;
    const unsigned char *block = data + 1;
    const int n = static_cast<int>(size - 1);
    std::vector<unsigned char> to(static_cast<size_t>(tlen));
    using vnrfuzz::check;

    const int t1 = RSA_padding_check_PKCS1_type_1(to.data(), tlen, block, n, n);
    check(t1 <= tlen, "type 1: longer than the output");
    if (t1 >= 0) {
        std::vector<unsigned char> again(static_cast<size_t>(n));
        check(RSA_padding_add_PKCS1_type_1(again.data(), n, to.data(), t1) == 1, "type 1: cannot re-encode");
        check(std::memcmp(again.data(), block, static_cast<size_t>(n)) == 0, "type 1: not the encoding");
    }

    std::vector<unsigned char> explicit_out(static_cast<size_t>(tlen));
    const int t2 = RSA_padding_check_PKCS1_type_2(explicit_out.data(), tlen, block, n, n);
    check(t2 <= tlen, "type 2: longer than the output");
    static constexpr unsigned char kdk[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const int ti = vnr_rsa_padding_check_PKCS1_type_2(nullptr, to.data(), tlen, block, n, n, kdk);
    check(ti <= tlen, "implicit: longer than the output");
    check(n < 11 || ti >= 0, "implicit: failed on a block");
    if (t2 >= 0) {
        check(ti == t2 && std::memcmp(to.data(), explicit_out.data(), static_cast<size_t>(t2)) == 0,
              "implicit: another message than the explicit check");
        if (t2 == 48 && tlen >= 48) {
            const int version = (explicit_out[0] << 8) | explicit_out[1];
            std::vector<unsigned char> pms(48);
            check(vnr_rsa_padding_check_PKCS1_type_2_TLS(nullptr, pms.data(), 48, block, static_cast<size_t>(n),
                                                         version, 0) == 48 &&
                      std::memcmp(pms.data(), explicit_out.data(), 48) == 0,
                  "TLS: another secret than the explicit check");
        }
    }
    std::vector<unsigned char> pms(48);
    const int tt =
        vnr_rsa_padding_check_PKCS1_type_2_TLS(nullptr, pms.data(), 48, block, static_cast<size_t>(n), 0x0303, 0x0301);
    check(tt == (n >= 59 ? 48 : -1), "TLS: not 48 bytes");

    check(RSA_padding_check_PKCS1_OAEP(to.data(), tlen, block, n, n, nullptr, 0) <= tlen, "OAEP: too long");
    check(RSA_padding_check_PKCS1_OAEP_mgf1(to.data(), tlen, block, n, n, data, 3, EVP_sha256(), EVP_sha1()) <= tlen,
          "OAEP-SHA256: too long");
    check(RSA_padding_check_X931(to.data(), tlen, block, n, n) <= tlen, "X9.31: too long");
    if (n <= tlen) check(RSA_padding_check_none(to.data(), tlen, block, n, n) == tlen, "none: not tlen");

    // EMSA-PSS verification of the block as a signature of a modulus of
    // 8n - (data[0] & 7) bits, with the digest taken from the block.
    if (n >= 32) {
        int slen = RSA_PSS_SALTLEN_AUTO;
        (void)vnr::rsapad::pss_verify(8 * n - (data[0] & 7), n, block, EVP_sha256(), nullptr, block, &slen, "fuzz");
    }
    ERR_clear_queue();
    return 0;
}

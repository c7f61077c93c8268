// Fuzzes the opening of TLS 1.2 AEAD records, the AEADs' parser of outside
// input: the record and its header, whose length field the peer chose.
// The input gives a cipher selector, 32 key bytes, 12 bytes of fixed IV, a
// 13-byte header, a tampering byte and the payload:
//   cipher 0 AES-128-GCM, 1 AES-256-GCM, 2 AES-128-CCM (16-byte tag),
//          3 AES-128-CCM (8-byte tag), 4 ChaCha20-Poly1305;
//   tampering: bit 7 keeps the header's own length field for the opening
//          (otherwise it names the record), bit 6 flips bit (t & 7) of the
//          record byte at (header byte 12) modulo the record length.
// The payload is sealed by the default provider's cipher; the record is
// then opened in place by that cipher and by the legacy glue of the static
// record.  Both must agree; an untouched record with its true length must
// open to the payload; a refused one must leave no plaintext behind.

#include "fuzz_support.h"

#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/evp_records.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Choice {
    const char *name;
    const EVP_CIPHER *(*record)(void);
    size_t keylen, fixed, tag;
    bool ccm;
};
const Choice kChoices[] = {
    {"AES-128-GCM", EVP_aes_128_gcm, 16, 4, 16, false},
    {"AES-256-GCM", EVP_aes_256_gcm, 32, 4, 16, false},
    {"AES-128-CCM", EVP_aes_128_ccm, 16, 4, 16, true},
    {"AES-128-CCM", EVP_aes_128_ccm, 16, 4, 8, true},
    {"ChaCha20-Poly1305", EVP_chacha20_poly1305, 32, 12, 16, false},
};

// A broken expectation stops the run, naming its line.
#define check(ok)                                                           \
    do {                                                                    \
        if (!(ok)) {                                                        \
            std::fprintf(stderr, "aead_record: check at line %d\n", __LINE__); \
            std::abort();                                                   \
        }                                                                   \
    } while (0)

// A context set up for TLS records in one direction; null when refused.
EVP_CIPHER_CTX *tls_ctx(const EVP_CIPHER *c, const Choice &ch, bool enc, const unsigned char *key,
                        const unsigned char *fixed) {
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    check(ctx != nullptr);
    bool ok = EVP_CipherInit_ex(ctx, c, nullptr, nullptr, nullptr, enc) == 1;
    if (ok && ch.ccm)
        ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_IVLEN, 12, nullptr) == 1 &&
             EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, static_cast<int>(ch.tag), nullptr) == 1;
    ok = ok && EVP_CipherInit_ex(ctx, nullptr, nullptr, key, nullptr, enc) == 1;
    // GCM when sealing: the whole IV, so that no random bytes are needed.
    const int fixed_len = !ch.ccm && ch.fixed == 4 && enc ? -1 : static_cast<int>(ch.fixed);
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_IV_FIXED, fixed_len, const_cast<unsigned char *>(fixed)) == 1;
    if (!ok) {
        EVP_CIPHER_CTX_free(ctx);
        return nullptr;
    }
    return ctx;
}

// Opens rec in place through an update, as the record layer does; the
// payload length, or -1 when refused.
int open_record(EVP_CIPHER_CTX *ctx, const Choice &ch, const unsigned char *hdr, std::vector<unsigned char> &rec) {
    unsigned char h[13];
    std::memcpy(h, hdr, 13);
    const int pad = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_TLS1_AAD, 13, h);
    if (pad <= 0) return -1;
    check(static_cast<size_t>(pad) == ch.tag);
    int n = 0;
    if (EVP_CipherUpdate(ctx, rec.data(), &n, rec.data(), static_cast<int>(rec.size())) != 1) return -1;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    constexpr size_t kFixed = 1 + 32 + 12 + 13 + 1;
    if (size < kFixed || size > kFixed + 4096) return 0;
    const Choice &ch = kChoices[data[0] % 5];
    const unsigned char *key = data + 1, *fixed = data + 33, *hdr = data + 45;
    const unsigned char tamper = data[58];
    const std::vector<unsigned char> payload(data + kFixed, data + size);
    const size_t explicit_len = ch.fixed == 12 ? 0 : 8, overhead = explicit_len + ch.tag;
    const size_t plen = payload.size();

    EVP_CIPHER *fetched = EVP_CIPHER_fetch(nullptr, ch.name, nullptr);
    EVP_CIPHER *legacy = EVP_CIPHER_meth_dup(ch.record());
    check(fetched != nullptr && legacy != nullptr);

    // Seal: the sender's header names the explicit nonce and the payload.
    // The GCM sender's whole IV is the fixed part and the header's sequence
    // number, so that no random bytes are needed.
    unsigned char send_iv[12];
    std::memcpy(send_iv, fixed, 12);
    if (!ch.ccm && ch.fixed == 4) std::memcpy(send_iv + 4, hdr, 8);
    EVP_CIPHER_CTX *s = tls_ctx(fetched, ch, true, key, send_iv);
    check(s != nullptr);
    unsigned char h[13];
    std::memcpy(h, hdr, 13);
    h[11] = static_cast<unsigned char>((explicit_len + plen) >> 8);
    h[12] = static_cast<unsigned char>(explicit_len + plen);
    check(EVP_CIPHER_CTX_ctrl(s, EVP_CTRL_AEAD_TLS1_AAD, 13, h) == static_cast<int>(ch.tag));
    std::vector<unsigned char> record(plen + overhead);
    if (plen) std::memcpy(record.data() + explicit_len, payload.data(), plen);
    check(EVP_Cipher(s, record.data(), record.data(), static_cast<unsigned int>(record.size())) ==
          static_cast<int>(record.size()));
    EVP_CIPHER_CTX_free(s);

    // The receiver's header and the tampering.
    std::memcpy(h, hdr, 13);
    const bool true_length = (tamper & 0x80) == 0;
    if (true_length) {
        h[11] = static_cast<unsigned char>(record.size() >> 8);
        h[12] = static_cast<unsigned char>(record.size());
    }
    const bool flipped = (tamper & 0x40) != 0;
    if (flipped) record[hdr[12] % record.size()] ^= static_cast<unsigned char>(1u << (tamper & 7));

    EVP_CIPHER_CTX *p = tls_ctx(fetched, ch, false, key, fixed), *l = tls_ctx(legacy, ch, false, key, fixed);
    check(p != nullptr && l != nullptr);
    std::vector<unsigned char> a = record, b = record;
    int na = open_record(p, ch, h, a), nb = open_record(l, ch, h, b);
    // The legacy ChaCha20-Poly1305 record counts the whole record.
    if (nb > 0 && ch.fixed == 12) nb -= static_cast<int>(ch.tag);
    check((na < 0) == (nb < 0));
    if (true_length && !flipped) check(na == static_cast<int>(plen));
    if (flipped) check(na < 0);  // any changed bit is a forgery
    for (const std::vector<unsigned char> *out : {&a, &b}) {
        const unsigned char *got = out->data() + explicit_len;
        if ((out == &a ? na : nb) >= 0) {
            check(plen == 0 || std::memcmp(got, payload.data(), plen) == 0);
            continue;
        }
        // Refused: the payload area holds zeros, or was never touched.
        bool zero = true, untouched = true;
        for (size_t i = 0; i < plen; ++i) {
            zero &= got[i] == 0;
            untouched &= got[i] == record[explicit_len + i];
        }
        check(zero || untouched);
    }
    if (na >= 0) check(std::memcmp(a.data(), b.data(), a.size()) == 0);
    ERR_clear_queue();
    EVP_CIPHER_CTX_free(p);
    EVP_CIPHER_CTX_free(l);
    EVP_CIPHER_meth_free(legacy);
    EVP_CIPHER_free(fetched);
    return 0;
}

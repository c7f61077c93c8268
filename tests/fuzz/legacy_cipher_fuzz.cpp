// Fuzzes what the legacy ciphers read from a peer: a wrapped triple-DES key
// (RFC 3217), an RC4-HMAC-MD5 TLS record with its header and RC2's
// algorithm parameters (DER of RFC 8018 B.2.3), through the provider
// ciphers and the legacy records' glue alike, and the salt and password of
// DES_fcrypt.
//
// Unwrapping and record decryption run twice, on the fuzzer's raw bytes
// (the provider and the glue must give the same verdict and bytes, and a
// refusal leaves no plaintext) and on a well-formed input made from them
// and then changed at a fuzzer-chosen bit or not at all (only the unchanged
// one may pass, with the original bytes).  A disagreement aborts.
//
// Input: byte 0 picks the operation (0xF0 and above: RC2's parameters,
// else by its value modulo 3), byte 1 a variant (the bit to flip, or none;
// the TLS length field; the record of the reading context), the rest is
// the message.

#include "fuzz_support.h"

#include "dravik/asn1t.h"
#include "dravik/des.h"
#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/evp_records.h"
#include "dravik/provider.h"
#include "internal/des_wrap.h"
#include "internal/rc4_hmac_md5.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using bytes = std::vector<unsigned char>;

namespace {

const unsigned char kKek[24] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0xfe, 0xdc, 0xba, 0x98,
                                0x76, 0x54, 0x32, 0x10, 0x89, 0xab, 0xcd, 0xef, 0x01, 0x23, 0x45, 0x67};
const unsigned char kMacKey[20] = {0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b,
                                   0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b};

void check(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "legacy cipher fuzz: %s\n", what);
        std::abort();
    }
}

// The providers and the method-built copies of the records, once a run.
struct Ciphers {
    VNR_PROVIDER *deflt = VNR_PROVIDER_load(nullptr, "default");
    VNR_PROVIDER *legacy = VNR_PROVIDER_load(nullptr, "legacy");
    EVP_CIPHER *wrap = EVP_CIPHER_fetch(nullptr, "DES3-WRAP", nullptr);
    EVP_CIPHER *rc4hmac = EVP_CIPHER_fetch(nullptr, "RC4-HMAC-MD5", nullptr);
    EVP_CIPHER *wrap_glue = EVP_CIPHER_meth_dup(EVP_id_smime_alg_CMS3DESwrap());
    EVP_CIPHER *rc4hmac_glue = EVP_CIPHER_meth_dup(EVP_rc4_hmac_md5());
    EVP_CIPHER *rc2[2] = {EVP_CIPHER_fetch(nullptr, "RC2-CBC", nullptr), EVP_CIPHER_fetch(nullptr, "RC2-40-CBC", nullptr)};
    EVP_CIPHER *rc2_glue[2] = {EVP_CIPHER_meth_dup(EVP_rc2_cbc()), EVP_CIPHER_meth_dup(EVP_rc2_40_cbc())};
    Ciphers() {
        check(deflt && legacy && wrap && rc4hmac && wrap_glue && rc4hmac_glue && rc2[0] && rc2[1] && rc2_glue[0] &&
                  rc2_glue[1],
              "set-up");
    }
};
Ciphers &ciphers() {
    static Ciphers *c = new Ciphers;  // lives for the whole run
    return *c;
}

struct Ctx {
    EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
    ~Ctx() { EVP_CIPHER_CTX_free(c); }
};

// Unwraps in through the provider (update) or the glue (the record's
// cipher call); the result, or empty on refusal.  Output bytes past the
// result are never written, and a refusal leaves none of the plaintext.
bool unwrap(bool glue, const bytes &in, bytes &out) {
    Ctx ctx;
    EVP_CIPHER_CTX_set_flags(ctx.c, EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
    check(EVP_DecryptInit_ex(ctx.c, glue ? ciphers().wrap_glue : ciphers().wrap, nullptr, kKek, nullptr) == 1,
          "unwrap init");
    out.assign(in.size() + 8, 0x5A);
    int n = -1;
    bool ok;
    if (glue) {
        n = EVP_Cipher(ctx.c, out.data(), in.data(), in.size());
        ok = n > 0;
    } else {
        ok = EVP_DecryptUpdate(ctx.c, out.data(), &n, in.data(), static_cast<int>(in.size())) == 1;
    }
    ERR_clear_queue();
    if (!ok) {
        for (size_t i = 0; i + 16 < in.size(); ++i) check(out[i] == 0 || out[i] == 0x5A, "refused unwrap left data");
        out.clear();
        return false;
    }
    check(static_cast<size_t>(n) + 16 == in.size(), "unwrapped length");
    for (size_t i = static_cast<size_t>(n); i < out.size(); ++i) check(out[i] == 0x5A, "unwrap wrote past its result");
    out.resize(static_cast<size_t>(n));
    return true;
}

void key_wrap(const bytes &msg, unsigned char variant) {
    // The raw bytes: both paths agree (an empty update is no unwrap).
    bytes a, b;
    if (!msg.empty()) {
        const bool pa = unwrap(false, msg, a), ga = unwrap(true, msg, b);
        check(pa == ga && a == b, "provider and glue disagree on raw input");
    }
    // A well-formed wrap of the message's whole blocks, maybe with a flipped bit.
    const bytes key(msg.begin(), msg.begin() + static_cast<long>(msg.size() & ~size_t{7}));
    if (key.size() < 8 || key.size() > 1024) return;
    DES_KEY ks[3];
    for (int i = 0; i < 3; ++i) DES_set_key_unchecked(kKek + 8 * i, &ks[i]);
    unsigned char iv[8] = {8, 7, 6, 5, 4, 3, 2, 1};
    bytes wrapped(key.size() + 16);
    check(vnr_des3_wrap(ks, iv, wrapped.data(), key.data(), key.size()) == wrapped.size(), "reference wrap");
    const size_t bit = variant < 128 ? variant % (wrapped.size() * 8) : SIZE_MAX;
    if (bit != SIZE_MAX) wrapped[bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
    for (bool glue : {false, true}) {
        const bool ok = unwrap(glue, wrapped, a);
        check(ok == (bit == SIZE_MAX), "unwrap verdict");
        if (ok) check(a == key, "unwrapped key");
    }
}

// Decrypts a TLS record (header then record) through the provider or the
// glue: 1 and the payload, 0 on refusal (the output wiped), -1 for a
// header refused.
int tls_open(bool glue, bytes header, const bytes &rec, bytes &out) {
    Ctx ctx;
    check(EVP_DecryptInit_ex(ctx.c, glue ? ciphers().rc4hmac_glue : ciphers().rc4hmac, nullptr, kKek, nullptr) == 1,
          "record init");
    check(EVP_CIPHER_CTX_ctrl(ctx.c, EVP_CTRL_AEAD_SET_MAC_KEY, sizeof kMacKey, const_cast<unsigned char *>(kMacKey)) >
              0,
          "mac key");
    const int pad = EVP_CIPHER_CTX_ctrl(ctx.c, EVP_CTRL_AEAD_TLS1_AAD, 13, header.data());
    ERR_clear_queue();
    if (pad <= 0) return -1;
    check(pad == 16, "header pad");
    out.assign(rec.size(), 0x5A);
    const bool ok = EVP_Cipher(ctx.c, out.data(), rec.data(), rec.size()) > 0;
    ERR_clear_queue();
    if (!ok) {
        // A length mismatch leaves the output alone; a MAC mismatch wipes it.
        for (unsigned char c : out) check(c == 0 || c == 0x5A, "refused record left plaintext");
        return 0;
    }
    out.resize(rec.size() - 16);
    return 1;
}

void tls_record(const bytes &msg, unsigned char variant) {
    // The raw bytes under a header whose length field the fuzzer chose.
    bytes header = {0, 0, 0, 0, 0, 0, 0, 3, 0x17, 0x03, 0x01, 0, 0};
    const size_t field = variant < 128 ? msg.size() : msg.size() + variant - 192;
    header[11] = static_cast<unsigned char>(field >> 8);
    header[12] = static_cast<unsigned char>(field);
    bytes a, b;
    const int pa = tls_open(false, header, msg, a), ga = tls_open(true, header, msg, b);
    check(pa == ga && a == b, "provider and glue disagree on a raw record");
    // A sealed record of the message, maybe with a flipped bit.
    vnr_rc4_hmac_md5 seal;
    vnr_rc4_hmac_md5_set_key(&seal, kKek, 16);
    vnr_rc4_hmac_md5_mac_key(&seal, kMacKey, sizeof kMacKey);
    bytes h = header;
    h[11] = static_cast<unsigned char>(msg.size() >> 8);
    h[12] = static_cast<unsigned char>(msg.size());
    check(vnr_rc4_hmac_md5_tls_aad(&seal, h.data(), 13, 1) == 16, "seal header");
    bytes rec(msg.size() + 16);
    if (!msg.empty()) std::memcpy(rec.data(), msg.data(), msg.size());
    check(vnr_rc4_hmac_md5_cipher(&seal, rec.data(), rec.data(), rec.size(), 1) == 1, "seal");
    const size_t bit = variant < 128 ? variant % (rec.size() * 8) : SIZE_MAX;
    if (bit != SIZE_MAX) rec[bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
    h[11] = static_cast<unsigned char>(rec.size() >> 8);
    h[12] = static_cast<unsigned char>(rec.size());
    for (bool glue : {false, true}) {
        const int r = tls_open(glue, h, rec, a);
        check(r == (bit == SIZE_MAX ? 1 : 0), "record verdict");
        if (r == 1) check(a == msg, "opened payload");
    }
}

// The DER of a context's RC2 parameters, or empty when refused.
bytes rc2_write(EVP_CIPHER_CTX *ctx) {
    ASN1_TYPE *t = ASN1_TYPE_new();
    check(t != nullptr, "parameter value");
    bytes der;
    if (EVP_CIPHER_param_to_asn1(ctx, t) > 0) {
        const int n = i2d_ASN1_TYPE(t, nullptr);
        check(n > 0, "parameter length");
        der.resize(static_cast<size_t>(n));
        unsigned char *p = der.data();
        check(i2d_ASN1_TYPE(t, &p) == n, "parameter encoding");
    }
    ASN1_TYPE_free(t);
    ERR_clear_queue();
    return der;
}

// Reads msg as RC2 parameters into a decrypting context of the provider or
// of the glue; the context on success (the caller frees it), else null.
EVP_CIPHER_CTX *rc2_read(bool glue, int rec, const bytes &msg) {
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    check(EVP_DecryptInit_ex(ctx, glue ? ciphers().rc2_glue[rec] : ciphers().rc2[rec], nullptr, nullptr, nullptr) ==
              1,
          "rc2 init");
    const unsigned char *p = msg.data();
    ASN1_TYPE *t = d2i_ASN1_TYPE(nullptr, &p, static_cast<long>(msg.size()));
    const bool ok = t != nullptr && EVP_CIPHER_asn1_to_param(ctx, t) > 0;
    ASN1_TYPE_free(t);
    ERR_clear_queue();
    if (ok) return ctx;
    EVP_CIPHER_CTX_free(ctx);
    return nullptr;
}

// RC2 parameters from the peer: the provider and the glue agree on the
// verdict, and on success on the key length, the effective bits, the IV
// and the parameters they write back, which read back the same.
void rc2_params(const bytes &msg, unsigned char variant) {
    if (msg.empty()) return;
    const int rec = variant & 1;
    EVP_CIPHER_CTX *a = rc2_read(false, rec, msg), *b = rc2_read(true, rec, msg);
    check((a == nullptr) == (b == nullptr), "provider and glue disagree on RC2 parameters");
    if (a != nullptr) {
        int bits_a = 0, bits_b = 0;
        check(EVP_CIPHER_CTX_ctrl(a, EVP_CTRL_GET_RC2_KEY_BITS, 0, &bits_a) == 1 &&
                  EVP_CIPHER_CTX_ctrl(b, EVP_CTRL_GET_RC2_KEY_BITS, 0, &bits_b) == 1,
              "effective bits");
        check(bits_a == bits_b && (bits_a == 40 || bits_a == 64 || bits_a == 128), "effective bits agree");
        check(EVP_CIPHER_CTX_get_key_length(a) == bits_a / 8 && EVP_CIPHER_CTX_get_key_length(b) == bits_a / 8,
              "key length");
        const bytes da = rc2_write(a), db = rc2_write(b);
        check(!da.empty() && da == db, "written parameters");
        EVP_CIPHER_CTX *again = rc2_read(false, rec ^ 1, da);
        check(again != nullptr && rc2_write(again) == da, "parameters read back");
        EVP_CIPHER_CTX_free(again);
    }
    EVP_CIPHER_CTX_free(a);
    EVP_CIPHER_CTX_free(b);
}

// DES_fcrypt over a password and two salt characters of the fuzzer's: a
// salt character of 0 or of 0x80 and above gives null, anything else a
// 13-character hash of the crypt(3) alphabet beginning with the salt.
void fcrypt(const bytes &msg, unsigned char variant) {
    char pw[64] = {0};
    const size_t n = msg.size() < sizeof pw - 1 ? msg.size() : sizeof pw - 1;
    if (n > 0) std::memcpy(pw, msg.data(), n);
    const char salt[3] = {static_cast<char>(variant), static_cast<char>(n > 0 ? msg[0] : 0), 0};
    char buf[14];
    std::memset(buf, 0x5A, sizeof buf);
    const char *r = DES_fcrypt(pw, salt, buf);
    const auto bad = [](char c) { return c == 0 || static_cast<unsigned char>(c) >= 0x80; };
    if (bad(salt[0]) || bad(salt[1])) {
        check(r == nullptr, "fcrypt of a bad salt");
        return;
    }
    check(r == buf && std::strlen(r) == 13, "fcrypt length");
    for (int i = 2; i < 13; ++i) {
        const char c = r[i];
        check((c >= '.' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'), "fcrypt alphabet");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    if (size < 2 || size > 4096) return 0;
    const bytes msg(data + 2, data + size);
    if (data[0] >= 0xF0) {
        rc2_params(msg, data[1]);
        return 0;
    }
    switch (data[0] % 3) {
        case 0: key_wrap(msg, data[1]); break;
        case 1: tls_record(msg, data[1]); break;
        default: fcrypt(msg, data[1]); break;
    }
    return 0;
}

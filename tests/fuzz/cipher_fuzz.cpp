// Fuzzes what the default provider's AES ciphers read from a peer: the
// padding of a decrypted CBC message (PKCS#7), the padding and MAC of a
// decrypted TLS CBC record, ciphertext stealing, and the integrity value,
// length field and padding of a wrapped key, through the cipher front end.
//
// The fuzzer's bytes are the plaintext side: they are encrypted under a
// fixed key first (or wrapped with a chosen integrity value), so that what
// the decryption finds in its padding, length and MAC fields is what the
// fuzzer chose.  Every result is checked against a plain reference; a
// disagreement aborts.
//
// Input: byte 0 picks the operation, byte 1 a variant (split point, TLS
// version and MAC size, stealing variant), the rest is the message.

#include "fuzz_support.h"

#include "dravik/aes.h"
#include "dravik/core.h"
#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/modes.h"
#include "dravik/params.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using bytes = std::vector<unsigned char>;

// The TLS padding check draws random bytes for the MAC of a bad record; a
// fixed pattern keeps runs repeatable (the target links with
// --wrap=RAND_bytes_ex, so the library's calls come here).
extern "C" int __wrap_RAND_bytes_ex(VNR_LIB_CTX *, unsigned char *buf, size_t num, unsigned int) {
    for (size_t i = 0; i < num; ++i) buf[i] = static_cast<unsigned char>(0xA5 ^ i);
    return 1;
}

namespace {

const unsigned char kKey[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                                0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
const unsigned char kIv[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

void check(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "cipher fuzz: %s\n", what);
        std::abort();
    }
}

// Fetched once for the whole run.
const EVP_CIPHER *cipher(const char *name) {
    struct Entry {
        const char *name;
        EVP_CIPHER *c;
    };
    static Entry cache[16];
    for (Entry &e : cache) {
        if (e.name == nullptr) {
            e.name = name;
            e.c = EVP_CIPHER_fetch(nullptr, name, nullptr);
            check(e.c != nullptr, name);
            return e.c;
        }
        if (std::strcmp(e.name, name) == 0) return e.c;
    }
    check(false, "cache full");
    return nullptr;
}

struct Ctx {
    EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
    ~Ctx() { EVP_CIPHER_CTX_free(c); }
};

// One pass of update (split in two at split) and final; false on failure.
bool run(const char *name, bool enc, const bytes &in, size_t split, bytes &out, const VNR_PARAM *params = nullptr,
         bool pad = true) {
    Ctx ctx;
    EVP_CIPHER_CTX_set_flags(ctx.c, EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
    if (!EVP_CipherInit_ex2(ctx.c, cipher(name), kKey, kIv, enc, params)) return false;
    if (!EVP_CIPHER_CTX_set_padding(ctx.c, pad)) return false;
    out.assign(in.size() + 32, 0);
    if (split > in.size()) split = in.size();
    // Empty pieces are left out: a cipher that takes one update per message
    // (ciphertext stealing) refuses a second one.
    int n = 0, m = 0, k = 0;
    if (split > 0 && !EVP_CipherUpdate(ctx.c, out.data(), &n, in.data(), static_cast<int>(split))) return false;
    if (split < in.size() &&
        !EVP_CipherUpdate(ctx.c, out.data() + n, &m, in.data() + split, static_cast<int>(in.size() - split)))
        return false;
    if (!EVP_CipherFinal_ex(ctx.c, out.data() + n + m, &k)) return false;
    out.resize(static_cast<size_t>(n + m + k));
    return true;
}

// PKCS#7: the message is the decrypted text, padding and all.
void pkcs7(const bytes &msg, size_t split) {
    bytes body(msg.begin(), msg.begin() + (msg.size() & ~size_t{15}));
    bytes ct, pt;
    check(run("AES-128-CBC", true, body, body.size(), ct, nullptr, false), "raw CBC encryption");
    const bool ok = run("AES-128-CBC", false, ct, split, pt);
    size_t pad = body.empty() ? 0 : body.back();
    bool good = !body.empty() && pad >= 1 && pad <= 16;
    for (size_t i = 0; good && i < pad; ++i) good = body[body.size() - 1 - i] == pad;
    check(ok == good, "PKCS#7 verdict");
    if (ok) check(pt.size() == body.size() - pad && std::memcmp(pt.data(), body.data(), pt.size()) == 0, "PKCS#7 text");
    ERR_clear_queue();
}

// A TLS CBC record, decrypted in place.
void tls_record(const bytes &msg, unsigned char variant) {
    static const unsigned int kVersions[8] = {0x0300, 0x0301, 0x0302, 0x0303, 0xFEFF, 0xFEFD, 0x0100, 0x0304};
    static const size_t kMacSizes[8] = {0, 16, 20, 28, 32, 48, 64, 65};
    unsigned int version = kVersions[variant & 7];
    size_t macsize = kMacSizes[(variant >> 3) & 7];
    bytes body(msg.begin(), msg.begin() + (msg.size() & ~size_t{15}));
    if (body.empty()) return;
    bytes ct;
    check(run("AES-128-CBC", true, body, body.size(), ct, nullptr, false), "raw CBC encryption");

    Ctx ctx;
    VNR_PARAM p[] = {VNR_PARAM_make_uint("tls-version", &version), VNR_PARAM_make_size_t("tls-mac-size", &macsize),
                     VNR_PARAM_make_end()};
    check(EVP_DecryptInit_ex2(ctx.c, cipher("AES-128-CBC"), kKey, kIv, p) == 1, "TLS init");
    int outl = 0;
    const bool ok = EVP_DecryptUpdate(ctx.c, ct.data(), &outl, ct.data(), static_cast<int>(ct.size())) == 1;

    // The reference, without constant time.
    const bool explicit_iv = version != 0x0300 && version != 0x0301;
    const bool known = version != 0x0304;
    const size_t start = explicit_iv ? 16 : 0;
    bool expect_ok = known && macsize <= 64;
    size_t rec = expect_ok ? body.size() - start : 0;
    expect_ok = expect_ok && rec >= macsize + 1;
    bool good = false;
    size_t pad = 0;
    if (expect_ok) {
        pad = body.back();
        if (version == 0x0300) {
            good = rec >= pad + 1 + macsize && pad < 16;
        } else {
            good = rec >= pad + 1 + macsize;
            for (size_t i = 0; good && i <= pad; ++i) good = body[body.size() - 1 - i] == pad;
        }
        // Without a MAC a bad padding is the only verdict there is.
        if (macsize == 0) expect_ok = good;
    }
    check(ok == expect_ok, "TLS verdict");
    if (ok) {
        const size_t stripped = good ? pad + 1 : 0;
        check(static_cast<size_t>(outl) == rec - stripped - macsize, "TLS record length");
        if (macsize != 0) {
            void *mac = nullptr;
            VNR_PARAM q[] = {VNR_PARAM_make_octet_ptr("tls-mac", &mac, 0), VNR_PARAM_make_end()};
            check(EVP_CIPHER_CTX_get_params(ctx.c, q) == 1 && mac != nullptr, "TLS MAC");
            if (good)
                check(std::memcmp(mac, body.data() + start + outl, macsize) == 0, "TLS MAC bytes");
        }
    }
    ERR_clear_queue();
}

// Ciphertext stealing: decryption of anything, and a round trip.
void cts(const bytes &msg, unsigned char variant) {
    static const char *const kNames[3] = {"CS1", "CS2", "CS3"};
    char *mode = const_cast<char *>(kNames[variant % 3]);
    VNR_PARAM p[] = {VNR_PARAM_make_utf8_string("cts_mode", mode, 0), VNR_PARAM_make_end()};
    if (msg.empty()) return;  // no update: nothing to check
    bytes ct, pt;
    const bool dec = run("AES-128-CBC-CTS", false, msg, msg.size(), pt, p);
    check(dec == (msg.size() >= 16), "CTS decryption verdict");
    if (msg.size() >= 16) {
        check(run("AES-128-CBC-CTS", true, msg, msg.size(), ct, p), "CTS encryption");
        check(ct.size() == msg.size(), "CTS length");
        check(run("AES-128-CBC-CTS", false, ct, ct.size(), pt, p) && pt == msg, "CTS round trip");
    }
    ERR_clear_queue();
}

// Key unwrap of anything, and of a key wrapped with a chosen integrity value
// (the padded form: the fuzzer picks the length field and the padding).
void unwrap(const bytes &msg, unsigned char variant) {
    const bool padded = variant & 1;
    const char *name = padded ? "AES-128-WRAP-PAD" : "AES-128-WRAP";
    bytes out;
    Ctx ctx;
    EVP_CIPHER_CTX_set_flags(ctx.c, EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
    check(EVP_DecryptInit_ex(ctx.c, cipher(name), nullptr, kKey, nullptr) == 1, "unwrap init");
    out.assign(msg.size() + 16, 0);
    int n = 0;
    if (!msg.empty() && EVP_DecryptUpdate(ctx.c, out.data(), &n, msg.data(), static_cast<int>(msg.size())) == 1)
        check(static_cast<size_t>(n) + 8 <= msg.size(), "unwrapped length");
    ERR_clear_queue();
    if (!padded || msg.size() < 12) return;

    // AIV = A6 59 59 A6, the fuzzer's length field; then its data, in whole
    // halves.
    unsigned char aiv[8] = {0xA6, 0x59, 0x59, 0xA6, msg[0], msg[1], msg[2], msg[3]};
    bytes data(msg.begin() + 4, msg.begin() + 4 + ((msg.size() - 4) & ~size_t{7}));
    AES_KEY ek;
    AES_set_encrypt_key(kKey, 128, &ek);
    bytes wrapped(data.size() + 8);
    if (data.size() == 8) {
        std::memcpy(wrapped.data(), aiv, 8);
        std::memcpy(wrapped.data() + 8, data.data(), 8);
        AES_encrypt(wrapped.data(), wrapped.data(), &ek);
    } else {
        block128_f enc = [](const unsigned char *in, unsigned char *out, const void *key) {
            AES_encrypt(in, out, static_cast<const AES_KEY *>(key));
        };
        check(CRYPTO_128_wrap_key(&ek, aiv, wrapped.data(), data.data(), data.size(), enc) == wrapped.size(),
              "raw wrap");
    }
    const uint32_t mli = (uint32_t{msg[0]} << 24) | (uint32_t{msg[1]} << 16) | (uint32_t{msg[2]} << 8) | msg[3];
    const size_t halves = data.size() / 8;
    bool good = 8 * (halves - 1) < mli && mli <= 8 * halves;
    for (size_t i = mli; good && i < data.size(); ++i) good = data[i] == 0;
    Ctx d;
    EVP_CIPHER_CTX_set_flags(d.c, EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
    check(EVP_DecryptInit_ex(d.c, cipher(name), nullptr, kKey, nullptr) == 1, "unwrap init");
    // Nothing is written beyond the longest result, the input length less 8.
    out.assign(wrapped.size(), 0x5A);
    n = 0;
    const bool ok = EVP_DecryptUpdate(d.c, out.data(), &n, wrapped.data(), static_cast<int>(wrapped.size())) == 1;
    check(ok == good, "padded unwrap verdict");
    if (ok) check(static_cast<size_t>(n) == mli && std::memcmp(out.data(), data.data(), mli) == 0, "unwrapped key");
    for (size_t i = wrapped.size() - 8; i < out.size(); ++i) check(out[i] == 0x5A, "unwrap wrote past its result");
    ERR_clear_queue();
}

// The stream modes: split decryption of the encryption gives the message.
void stream(const bytes &msg, unsigned char variant) {
    static const char *const kNames[5] = {"AES-128-CTR", "AES-128-OFB", "AES-128-CFB", "AES-128-CFB8",
                                          "AES-128-CFB1"};
    const char *name = kNames[variant % 5];
    bytes ct, pt;
    check(run(name, true, msg, msg.size() / 2, ct), "stream encryption");
    check(run(name, false, ct, variant, pt) && pt == msg, "stream round trip");
    ERR_clear_queue();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    if (size < 2 || size > 4096) return 0;
    const bytes msg(data + 2, data + size);
    switch (data[0] % 5) {
        case 0: pkcs7(msg, data[1]); break;
        case 1: tls_record(msg, data[1]); break;
        case 2: cts(msg, data[1]); break;
        case 3: unwrap(msg, data[1]); break;
        default: stream(msg, data[1]); break;
    }
    return 0;
}

// Fuzzes the opening of AEAD messages from outside beyond the TLS records
// (aead_record covers those): OCB, SIV, GCM-SIV, CCM with any nonce and tag
// length, GCM and ChaCha20-Poly1305 with arbitrary nonce and tag lengths,
// and XTS, through the cipher front end, by the default provider's ciphers
// or (where there is one) the legacy record's own code.
//
// Each input is used twice:
//  - forged: the fuzzer's bytes are opened as they are (its nonce, tag,
//    additional data and ciphertext).  A tag of 8 bytes or more must be
//    refused by the final call, and every refusal leaves a reason.
//  - sealed: the fuzzer's ciphertext bytes are taken as plaintext and sealed
//    with the same settings, perhaps one byte of ciphertext, tag or
//    additional data is flipped, and the message is opened with another
//    split into updates.  It must open exactly when unmodified (a flipped
//    ciphertext byte under a tag shorter than 4 bytes is not judged) and give
//    back the plaintext; a mode that checks its tag inside the update (SIV,
//    GCM-SIV, CCM) leaves no plaintext in the output when it refuses.
//    XTS has no tag: decrypt(encrypt(x)) == x, and a message below one
//    block is refused with a reason.
//
// Input (kHeader bytes, then the body):
//   0 algorithm (kAlgs), 1 nonce length selector, 2 tag length selector,
//   3 flags: bit 0 flip one byte, bit 1 the legacy record where there is
//     one, bit 2 an empty message passed as a null pointer (not to a
//     legacy record), bit 3 the tag
//     of a streaming mode set only before the final call;
//   4-5 flip position (little-endian, modulo ciphertext || tag || AAD),
//   6 flip mask (0 taken as 1), 7 number of AAD pieces (low 2 bits);
//   8 key (64), 72 nonce (32), 104 tag (16), 120 AAD piece lengths (3),
//   123 update sizes (4, used in turn; a zero is an empty update);
//   body: the AAD pieces one after another, then the ciphertext.

#include "fuzz_support.h"

#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/evp_records.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;

// How a mode takes its data: a stream of updates, or the whole message in
// one update that also checks the tag (SIV, GCM-SIV, CCM), or XTS.
enum class Kind { stream, oneshot, xts };

struct Alg {
    const char *name;
    const EVP_CIPHER *(*legacy)(void);
    size_t keylen;
    size_t maxnonce;  // the nonce lengths tried: 0 .. maxnonce + 1
    bool has_iv;
    bool ccm;         // the message length comes first
    bool tag_early;   // the tag (or its length) goes in before the key
    bool drops_aad;   // an empty AAD piece drops the pieces before it
    Kind kind;
};

const Alg kAlgs[] = {
    {"AES-128-OCB", EVP_aes_128_ocb, 16, 16, true, false, true, false, Kind::stream},
    {"AES-192-OCB", EVP_aes_192_ocb, 24, 16, true, false, true, false, Kind::stream},
    {"AES-256-OCB", EVP_aes_256_ocb, 32, 16, true, false, true, false, Kind::stream},
    {"AES-128-SIV", nullptr, 32, 0, false, false, false, false, Kind::oneshot},
    {"AES-192-SIV", nullptr, 48, 0, false, false, false, false, Kind::oneshot},
    {"AES-256-SIV", nullptr, 64, 0, false, false, false, false, Kind::oneshot},
    {"AES-128-GCM-SIV", nullptr, 16, 13, true, false, false, true, Kind::oneshot},
    {"AES-256-GCM-SIV", nullptr, 32, 13, true, false, false, true, Kind::oneshot},
    {"AES-128-XTS", EVP_aes_128_xts, 32, 16, true, false, false, false, Kind::xts},
    {"AES-256-XTS", EVP_aes_256_xts, 64, 16, true, false, false, false, Kind::xts},
    {"AES-128-CCM", EVP_aes_128_ccm, 16, 14, true, true, true, false, Kind::oneshot},
    {"AES-192-CCM", EVP_aes_192_ccm, 24, 14, true, true, true, false, Kind::oneshot},
    {"AES-256-CCM", EVP_aes_256_ccm, 32, 14, true, true, true, false, Kind::oneshot},
    {"AES-128-GCM", EVP_aes_128_gcm, 16, 32, true, false, false, false, Kind::stream},
    {"AES-256-GCM", EVP_aes_256_gcm, 32, 32, true, false, false, false, Kind::stream},
    {"ChaCha20-Poly1305", EVP_chacha20_poly1305, 32, 16, true, false, false, false, Kind::stream},
};
constexpr size_t kNumAlgs = sizeof kAlgs / sizeof kAlgs[0];

constexpr size_t kKey = 8, kNonce = 72, kTag = 104, kAadLens = 120, kSizes = 123, kHeader = 127;

#define check(ok)                                                            \
    do {                                                                     \
        if (!(ok)) {                                                         \
            std::fprintf(stderr, "aead_open: check at line %d\n", __LINE__); \
            std::abort();                                                    \
        }                                                                    \
    } while (0)

enum Step { none = 0, ignored_step, setup, ivlen_step, early_tag_step, key_step, length_step, aad_step, update_step, final_step, tag_step };

// A refusal must say why, except two silent ones: a tag that does not match
// (the final call, or the update of a mode that checks it there), as the
// callers of every AEAD expect, and whatever the legacy records' own
// controls and cipher functions refuse (crypto/evp/e_*.cpp).
void refused(int step, bool legacy, bool opening, Kind kind) {
    const bool tag_check = opening && (step == final_step || (kind == Kind::oneshot && step == update_step));
    if (ERR_peek_newest_code() == 0 && !legacy && !tag_check) {
        std::fprintf(stderr, "aead_open: step %d failed without a reason\n", step);
        std::abort();
    }
    ERR_clear_queue();
}

struct Settings {
    const Alg *alg;
    const EVP_CIPHER *cipher;
    const unsigned char *key, *nonce;
    size_t noncelen, taglen;
    bool late_tag, null_empty;
    std::vector<bytes> aad;
    const unsigned char *sizes;
};

struct CtxFree {
    void operator()(EVP_CIPHER_CTX *c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

bool set_tag(EVP_CIPHER_CTX *c, const Settings &s, const unsigned char *tag) {
    // The tag in a buffer of its own; its length alone on sealing.
    bytes t = tag ? bytes(tag, tag + s.taglen) : bytes();
    return EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_AEAD_SET_TAG, static_cast<int>(s.taglen), tag ? t.data() : nullptr) > 0;
}


// Runs one message through a context: the set-up, the AAD pieces, the
// message in updates of the sizes starting at size index `turn`, the final
// call.  Returns the step that failed (none when all passed); *out gets
// what the updates and the final call gave; on sealing, *tag_out the tag.
Step run(const Settings &s, bool enc, const bytes &in, const unsigned char *tag, unsigned turn, bytes *out,
         bytes *tag_out) {
    const Alg &a = *s.alg;
    Ctx ctx(EVP_CIPHER_CTX_new());
    check(ctx != nullptr);
    EVP_CIPHER_CTX *c = ctx.get();
    out->clear();
    if (EVP_CipherInit_ex(c, s.cipher, nullptr, nullptr, nullptr, enc) != 1) return setup;
    if (a.has_iv && s.noncelen != static_cast<size_t>(EVP_CIPHER_CTX_get_iv_length(c)) &&
        EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(s.noncelen), nullptr) <= 0)
        return ivlen_step;
    // A cipher of one nonce length may ignore the setting (XTS): nothing
    // is judged then, the IV it would read being another length.
    if (a.has_iv && s.noncelen != static_cast<size_t>(EVP_CIPHER_CTX_get_iv_length(c))) return ignored_step;
    // OCB takes a tag of its set length only: the length first, then the tag.
    if (a.tag_early && (!set_tag(c, s, nullptr) || (!enc && !set_tag(c, s, tag)))) return early_tag_step;
    bytes key(s.key, s.key + a.keylen), iv(s.nonce, s.nonce + s.noncelen);
    if (EVP_CipherInit_ex(c, nullptr, nullptr, key.data(), a.has_iv ? iv.data() : nullptr, enc) != 1) return key_step;
    if (!enc && !a.tag_early && a.kind != Kind::xts && !s.late_tag && !set_tag(c, s, tag)) return tag_step;
    int n = 0;
    if (a.ccm && EVP_CipherUpdate(c, nullptr, &n, nullptr, static_cast<int>(in.size())) != 1) return length_step;
    for (const bytes &piece : s.aad) {
        // Each piece in a buffer of its own, so that a read past it shows.
        std::unique_ptr<unsigned char[]> p(new unsigned char[piece.size()]);
        if (!piece.empty()) std::memcpy(p.get(), piece.data(), piece.size());
        if (EVP_CipherUpdate(c, nullptr, &n, p.get(), static_cast<int>(piece.size())) != 1) return aad_step;
    }
    const int bs = EVP_CIPHER_CTX_get_block_size(c);
    check(bs >= 1 && bs <= 32);
    // The whole message in one update for the one-shot modes and XTS.
    size_t off = 0;
    for (unsigned k = 0; off < in.size() || k == 0; ++k) {
        size_t len = in.size() - off;
        if (a.kind == Kind::stream && k < 12 && s.sizes[(turn + k) % 4] < len) len = s.sizes[(turn + k) % 4];
        std::unique_ptr<unsigned char[]> ib(new unsigned char[len]);
        const size_t room = len + static_cast<size_t>(bs == 1 ? 0 : bs);
        std::unique_ptr<unsigned char[]> ob(new unsigned char[room]);
        std::memset(ob.get(), 0xA5, room);
        if (len) std::memcpy(ib.get(), in.data() + off, len);
        const bool null_in = len == 0 && s.null_empty;
        n = -1;
        if (EVP_CipherUpdate(c, null_in ? nullptr : ob.get(), &n, null_in ? nullptr : ib.get(),
                             static_cast<int>(len)) != 1) {
            // A mode that checks its tag here releases nothing it decrypted.
            if (!enc && a.kind == Kind::oneshot && len > 0) {
                bool filled = true, zero = true;
                for (size_t i = 0; i < len; ++i) {
                    filled &= ob[i] == 0xA5;
                    zero &= ob[i] == 0;
                }
                check(filled || zero);
            }
            return update_step;
        }
        check(n >= 0 && static_cast<size_t>(n) <= room);
        out->insert(out->end(), ob.get(), ob.get() + n);
        off += len;
        if (a.kind != Kind::stream) break;
    }
    if (!enc && s.late_tag && !a.tag_early && a.kind != Kind::xts && !set_tag(c, s, tag)) return tag_step;
    std::unique_ptr<unsigned char[]> fb(new unsigned char[bs]);
    n = -1;
    if (EVP_CipherFinal_ex(c, fb.get(), &n) != 1) return final_step;
    check(n >= 0 && n <= bs);
    out->insert(out->end(), fb.get(), fb.get() + n);
    check(out->size() == in.size());
    if (enc && a.kind != Kind::xts) {
        tag_out->assign(s.taglen, 0);
        if (EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_AEAD_GET_TAG, static_cast<int>(s.taglen), tag_out->data()) <= 0)
            return tag_step;
    }
    return none;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    if (size < kHeader || size > kHeader + 4096) return 0;
    const Alg &a = kAlgs[data[0] % kNumAlgs];
    const unsigned char flags = data[3];
    const bool flip = flags & 1;

    EVP_CIPHER *fetched = nullptr, *legacy = nullptr;
    if ((flags & 2) && a.legacy) {
        legacy = EVP_CIPHER_meth_dup(a.legacy());
        check(legacy != nullptr);
    } else {
        fetched = EVP_CIPHER_fetch(nullptr, a.name, nullptr);
        check(fetched != nullptr);
    }

    Settings s;
    s.alg = &a;
    s.cipher = legacy ? legacy : fetched;
    s.key = data + kKey;
    s.nonce = data + kNonce;
    s.noncelen = a.has_iv ? data[1] % (a.maxnonce + 2) : 0;
    s.taglen = a.kind == Kind::xts ? 0 : data[2] % 18;
    s.late_tag = (flags & 8) && a.kind == Kind::stream;
    // A legacy record takes a null input as its final call.
    s.null_empty = (flags & 4) && !legacy;
    s.sizes = data + kSizes;
    // CCM takes its additional data in one piece.
    const unsigned pieces = a.kind == Kind::xts ? 0 : a.ccm ? (data[7] & 3) != 0 : data[7] & 3;
    size_t off = kHeader;
    for (unsigned i = 0; i < pieces; ++i) {
        const size_t len = data[kAadLens + i] < size - off ? data[kAadLens + i] : size - off;
        s.aad.emplace_back(data + off, data + off + len);
        off += len;
    }
    const bytes msg(data + off, data + size);

    // Forged: the fuzzer's own message.
    bytes got, tag;
    Step st = run(s, false, msg, data + kTag, 0, &got, &tag);
    if (st == ignored_step) {
        EVP_CIPHER_free(fetched);
        EVP_CIPHER_meth_free(legacy);
        return 0;
    }
    if (st != none) {
        refused(st, legacy != nullptr, true, a.kind);
    } else {
        check(a.kind == Kind::xts || s.taglen < 8);
        // An empty update never reaches a legacy record: nothing to refuse.
        check(a.kind != Kind::xts || msg.size() >= 16 || (msg.empty() && legacy));
    }
    ERR_clear_queue();

    // Sealed with the same settings, perhaps modified, opened.
    bytes ct;
    st = run(s, true, msg, nullptr, 0, &ct, &tag);
    if (st != none) {
        refused(st, legacy != nullptr, false, a.kind);
        check(a.kind != Kind::xts || msg.size() < 16 || st < aad_step);
    } else {
        check(a.kind != Kind::xts || msg.size() >= 16 || (msg.empty() && legacy));
        Settings o = s;
        const size_t total = ct.size() + tag.size() + [&] {
            size_t t = 0;
            for (const bytes &p : s.aad) t += p.size();
            return t;
        }();
        bool flipped_ct = false, flipped = false;
        if (flip && total > 0) {
            size_t at = (data[4] | static_cast<size_t>(data[5]) << 8) % total;
            const unsigned char mask = data[6] ? data[6] : 1;
            flipped = true;
            if (at < ct.size()) {
                ct[at] ^= mask;
                flipped_ct = true;
            } else if ((at -= ct.size()) < tag.size()) {
                tag[at] ^= mask;
            } else {
                at -= tag.size();
                for (size_t i = 0; i < o.aad.size(); ++i) {
                    bytes &p = o.aad[i];
                    if (at < p.size()) {
                        p[at] ^= mask;
                        // GCM-SIV starts its additional data over at an
                        // empty piece: a piece before one is not part of
                        // the message.
                        for (size_t j = i + 1; j < o.aad.size(); ++j)
                            if (a.drops_aad && o.aad[j].empty()) flipped = false;
                        break;
                    }
                    at -= p.size();
                }
            }
        }
        bytes pt;
        st = run(o, false, ct, tag.data(), 1, &pt, &got);
        if (a.kind == Kind::xts) {
            check(st == none);
            check((pt == msg) == !flipped_ct);
        } else if (!flipped) {
            if (st != none) std::fprintf(stderr, "aead_open: unmodified message refused at step %d\n", st);
            check(st == none);
            check(pt == msg);
        } else {
            if (st != none) refused(st, legacy != nullptr, true, a.kind);
            if (!flipped_ct || s.taglen >= 4) check(st != none);
        }
    }
    ERR_clear_queue();
    EVP_CIPHER_free(fetched);
    EVP_CIPHER_meth_free(legacy);
    return 0;
}

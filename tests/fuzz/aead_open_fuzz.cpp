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
//    split into updates.  It must open exactly when unmodified and give back
//    the plaintext (a flipped byte of ciphertext or additional data under a
//    tag shorter than 8 bytes is not judged: such a tag still matches too
//    often; a flipped tag byte always is); a mode that checks its tag inside the update (SIV,
//    GCM-SIV, CCM) leaves no plaintext in the output when it refuses.
//    XTS has no tag: decrypt(encrypt(x)) == x, and a message below one
//    block is refused with a reason.
//  - mode functions (flag bit 4; OCB, SIV, CCM, GCM, XTS): the same message
//    opened and sealed by the modes' own calls (CRYPTO_ocb128_*,
//    vnr_siv128_*, CRYPTO_ccm128_*, CRYPTO_gcm128_*, CRYPTO_xts128_encrypt)
//    over the AES block functions, in pieces of the update sizes where the
//    mode streams.  A forged tag of 8 bytes or more never opens; what they
//    seal equals what the cipher front end sealed with the same settings
//    (when it took them) and opens back, modified, exactly as above.
//
// Input (kHeader bytes, then the body):
//   0 algorithm (kAlgs), 1 nonce length selector, 2 tag length selector,
//   3 flags: bit 0 flip one byte, bit 1 the legacy record where there is
//     one, bit 2 an empty message passed as a null pointer (not to a
//     legacy record), bit 3 the tag of a streaming mode set only before
//     the final call, bit 4 the mode functions too;
//   4-5 flip position (little-endian, modulo ciphertext || tag || AAD),
//   6 flip mask (0 taken as 1), 7 number of AAD pieces (low 2 bits);
//   8 key (64), 72 nonce (32), 104 tag (16), 120 AAD piece lengths (3),
//   123 update sizes (4, used in turn; a zero is an empty update);
//   body: the AAD pieces one after another, then the ciphertext.

#include "fuzz_support.h"

#include "dravik/aes.h"
#include "dravik/crypto.h"
#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/evp_records.h"
#include "dravik/modes.h"
#include "internal/aes.h"
#include "internal/siv.h"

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

// The mode functions behind an algorithm, where the target calls them.
enum class Mode { none, ocb, siv, ccm, gcm, xts };

struct Alg {
    const char *name;
    const EVP_CIPHER *(*legacy)(void);
    size_t keylen;
    size_t maxnonce;  // the nonce lengths tried: 0 .. maxnonce + 1
    bool has_iv;
    bool ccm;         // the message length comes first
    bool tag_early;   // the tag (or its length) goes in before the key
    Kind kind;
    Mode mode;
    const char *cbc, *ctr;  // SIV: the ciphers of its two key halves
};

const Alg kAlgs[] = {
    {"AES-128-OCB", EVP_aes_128_ocb, 16, 16, true, false, true, Kind::stream, Mode::ocb, nullptr, nullptr},
    {"AES-192-OCB", EVP_aes_192_ocb, 24, 16, true, false, true, Kind::stream, Mode::ocb, nullptr, nullptr},
    {"AES-256-OCB", EVP_aes_256_ocb, 32, 16, true, false, true, Kind::stream, Mode::ocb, nullptr, nullptr},
    {"AES-128-SIV", nullptr, 32, 0, false, false, false, Kind::oneshot, Mode::siv, "AES-128-CBC", "AES-128-CTR"},
    {"AES-192-SIV", nullptr, 48, 0, false, false, false, Kind::oneshot, Mode::siv, "AES-192-CBC", "AES-192-CTR"},
    {"AES-256-SIV", nullptr, 64, 0, false, false, false, Kind::oneshot, Mode::siv, "AES-256-CBC", "AES-256-CTR"},
    {"AES-128-GCM-SIV", nullptr, 16, 13, true, false, false, Kind::oneshot, Mode::none, nullptr, nullptr},
    {"AES-256-GCM-SIV", nullptr, 32, 13, true, false, false, Kind::oneshot, Mode::none, nullptr, nullptr},
    {"AES-128-XTS", EVP_aes_128_xts, 32, 16, true, false, false, Kind::xts, Mode::xts, nullptr, nullptr},
    {"AES-256-XTS", EVP_aes_256_xts, 64, 16, true, false, false, Kind::xts, Mode::xts, nullptr, nullptr},
    {"AES-128-CCM", EVP_aes_128_ccm, 16, 14, true, true, true, Kind::oneshot, Mode::ccm, nullptr, nullptr},
    {"AES-192-CCM", EVP_aes_192_ccm, 24, 14, true, true, true, Kind::oneshot, Mode::ccm, nullptr, nullptr},
    {"AES-256-CCM", EVP_aes_256_ccm, 32, 14, true, true, true, Kind::oneshot, Mode::ccm, nullptr, nullptr},
    {"AES-128-GCM", EVP_aes_128_gcm, 16, 32, true, false, false, Kind::stream, Mode::gcm, nullptr, nullptr},
    {"AES-256-GCM", EVP_aes_256_gcm, 32, 32, true, false, false, Kind::stream, Mode::gcm, nullptr, nullptr},
    {"ChaCha20-Poly1305", EVP_chacha20_poly1305, 32, 16, true, false, false, Kind::stream, Mode::none, nullptr, nullptr},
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


// Where a flip changed the sealed message.
enum class Flipped { nothing, ct, tag, aad };

// A byte of the sealed message flipped (flag bit 0): of the ciphertext, the
// tag or the additional data, at the input's position.
Flipped flip(const unsigned char *data, bytes *ct, bytes *tag, std::vector<bytes> *aad) {
    size_t total = ct->size() + tag->size();
    for (const bytes &p : *aad) total += p.size();
    if (!(data[3] & 1) || total == 0) return Flipped::nothing;
    size_t at = (data[4] | static_cast<size_t>(data[5]) << 8) % total;
    const unsigned char mask = data[6] ? data[6] : 1;
    if (at < ct->size()) {
        (*ct)[at] ^= mask;
        return Flipped::ct;
    }
    if ((at -= ct->size()) < tag->size()) {
        (*tag)[at] ^= mask;
        return Flipped::tag;
    }
    at -= tag->size();
    for (size_t i = 0; i < aad->size(); ++i) {
        bytes &p = (*aad)[i];
        if (at < p.size()) {
            p[at] ^= mask;
            return Flipped::aad;
        }
        at -= p.size();
    }
    return Flipped::nothing;
}

// The pieces a streaming mode takes the bytes in: the update sizes in turn
// from `turn` (OCB: whole blocks, at least one, but the last piece).
std::vector<size_t> pieces_of(const Settings &s, size_t len, unsigned turn, bool whole_blocks) {
    std::vector<size_t> cut;
    for (unsigned k = 0; len > 0; ++k) {
        size_t n = k < 12 ? s.sizes[(turn + k) % 4] : len;
        if (whole_blocks) n = n < 16 ? 16 : n & ~size_t{15};
        if (n > len || n == 0) n = len;
        cut.push_back(n);
        len -= n;
    }
    return cut;
}

// A copy of bytes in a buffer of exactly their size (a read past it shows),
// or a null pointer for none when the settings pass empty data as null.
struct Piece {
    std::unique_ptr<unsigned char[]> p;
    Piece(const unsigned char *d, size_t n, bool null_empty) : p(n == 0 && null_empty ? nullptr : new unsigned char[n]) {
        if (n && d) std::memcpy(p.get(), d, n);
    }
    unsigned char *get() const { return p.get(); }
};

struct Fetched {
    EVP_CIPHER *c;
    explicit Fetched(const char *name) : c(name ? EVP_CIPHER_fetch(nullptr, name, nullptr) : nullptr) {}
    ~Fetched() { EVP_CIPHER_free(c); }
};

// Whether the mode functions take these settings (their callers check the
// rest): OCB refuses a nonce or tag length out of range itself; CCM takes
// a tag of 4, 6, ..., 16 bytes and a nonce of 7 to 13 bytes unchecked.
bool mode_takes(const Settings &s) {
    if (s.alg->mode == Mode::ccm) return s.taglen >= 4 && s.taglen % 2 == 0 && s.noncelen >= 7 && s.noncelen <= 13;
    return true;
}

// One message through the mode functions: sealed (enc; *tag_out gets the
// tag) or opened against tag; *out the output.  False when the mode
// refused the message or its tag.
bool mode_run(const Settings &s, bool enc, const bytes &in, const unsigned char *tag, unsigned turn, bytes *out,
              bytes *tag_out) {
    const Alg &a = *s.alg;
    // XTS and SIV keys are two AES keys.
    const bool two = a.mode == Mode::xts || a.mode == Mode::siv;
    const int bits = static_cast<int>(two ? a.keylen * 4 : a.keylen * 8);
    AES_KEY ek, dk, tk;
    check(AES_set_encrypt_key(s.key, bits, &ek) == 0 && AES_set_decrypt_key(s.key, bits, &dk) == 0);
    out->assign(in.size(), 0);
    const Piece src(in.data(), in.size(), s.null_empty);
    Piece dst(nullptr, in.size(), s.null_empty);
    bytes t(s.taglen > 16 ? 16 : s.taglen, 0);
    bool ok = true;
    switch (a.mode) {
    case Mode::gcm: {
        GCM128_CONTEXT g;
        CRYPTO_gcm128_init(&g, &ek, vnr_aes_encrypt_block);
        CRYPTO_gcm128_setiv(&g, s.nonce, s.noncelen);
        for (const bytes &p : s.aad) {
            const Piece q(p.data(), p.size(), s.null_empty);
            check(CRYPTO_gcm128_aad(&g, q.get(), p.size()) == 0);
        }
        size_t off = 0;
        for (size_t n : pieces_of(s, in.size(), turn, false)) {
            const Piece q(in.data() + off, n, false);
            Piece r(nullptr, n, false);
            check((enc ? CRYPTO_gcm128_encrypt : CRYPTO_gcm128_decrypt)(&g, q.get(), r.get(), n) == 0);
            std::memcpy(out->data() + off, r.get(), n);
            off += n;
        }
        if (enc) {
            // Only a tag of 4 to 16 bytes can be checked: no other is sealed.
            CRYPTO_gcm128_tag(&g, t.data(), s.taglen);
            ok = s.taglen >= 4 && s.taglen <= 16;
        } else {
            // A tag shorter than 32 bits or longer than the block is refused.
            const int r = CRYPTO_gcm128_finish(&g, tag, s.taglen);
            check(r == 0 || r == 1 || (r == -1 && (s.taglen < 4 || s.taglen > 16)));
            ok = r == 0;
        }
        VELNOR_wipe(&g, sizeof g);
        break;
    }
    case Mode::ccm: {
        CCM128_CONTEXT c;
        CRYPTO_ccm128_init(&c, static_cast<unsigned>(s.taglen), static_cast<unsigned>(15 - s.noncelen), &ek,
                           vnr_aes_encrypt_block);
        check(CRYPTO_ccm128_setiv(&c, s.nonce, s.noncelen, in.size()) == 0);
        for (const bytes &p : s.aad) {
            const Piece q(p.data(), p.size(), s.null_empty);
            CRYPTO_ccm128_aad(&c, q.get(), p.size());
        }
        check((enc ? CRYPTO_ccm128_encrypt : CRYPTO_ccm128_decrypt)(&c, src.get(), dst.get(), in.size()) == 0);
        if (!in.empty()) std::memcpy(out->data(), dst.get(), in.size());
        check(CRYPTO_ccm128_tag(&c, t.data(), s.taglen) == s.taglen);
        // The caller compares a CCM tag.
        if (!enc) ok = CRYPTO_compare_const_time(t.data(), tag, s.taglen) == 0;
        VELNOR_wipe(&c, sizeof c);
        break;
    }
    case Mode::ocb: {
        OCB128_CONTEXT o;
        check(CRYPTO_ocb128_init(&o, &ek, &dk, vnr_aes_encrypt_block, vnr_aes_decrypt_block, nullptr) == 1);
        const bool takes = s.noncelen >= 1 && s.noncelen <= 15 && s.taglen >= 1 && s.taglen <= 16;
        const int set = CRYPTO_ocb128_setiv(&o, s.nonce, s.noncelen, s.taglen);
        check(set == (takes ? 1 : -1));
        if (takes) {
            // Its additional data is one string: the pieces joined, cut anew.
            bytes aad;
            for (const bytes &p : s.aad) aad.insert(aad.end(), p.begin(), p.end());
            size_t off = 0;
            for (size_t n : pieces_of(s, aad.size(), turn + 2, true)) {
                const Piece q(aad.data() + off, n, false);
                check(CRYPTO_ocb128_aad(&o, q.get(), n) == 1);
                off += n;
            }
            off = 0;
            for (size_t n : pieces_of(s, in.size(), turn, true)) {
                const Piece q(in.data() + off, n, false);
                Piece r(nullptr, n, false);
                check((enc ? CRYPTO_ocb128_encrypt : CRYPTO_ocb128_decrypt)(&o, q.get(), r.get(), n) == 1);
                std::memcpy(out->data() + off, r.get(), n);
                off += n;
            }
            if (enc) {
                check(CRYPTO_ocb128_tag(&o, t.data(), s.taglen) == 1);
            } else {
                const int r = CRYPTO_ocb128_finish(&o, tag, s.taglen);
                check(r == 0 || r == 1);
                ok = r == 0;
            }
        }
        CRYPTO_ocb128_cleanup(&o);
        if (!takes) return false;
        break;
    }
    case Mode::siv: {
        const Fetched cbc(a.cbc), ctr(a.ctr);
        check(cbc.c != nullptr && ctr.c != nullptr);
        SIV128_CONTEXT v{};
        check(vnr_siv128_init(&v, s.key, static_cast<int>(a.keylen / 2), cbc.c, ctr.c, nullptr, nullptr) == 1);
        for (const bytes &p : s.aad) {
            const Piece q(p.data(), p.size(), s.null_empty);
            check(vnr_siv128_aad(&v, q.get(), p.size()) == 1);
        }
        // Its tag is the synthetic IV: 16 bytes, no other length.
        if (enc) {
            check(vnr_siv128_encrypt(&v, src.get(), dst.get(), in.size()) == 1);
            check(vnr_siv128_get_tag(&v, t.data(), s.taglen) == (s.taglen == SIV_LEN));
            check(vnr_siv128_finish(&v) == 0);
        } else {
            check((vnr_siv128_set_tag(&v, tag, s.taglen) == 1) == (s.taglen == SIV_LEN));
            if (s.taglen != SIV_LEN) {
                vnr_siv128_cleanup(&v);
                return false;
            }
            ok = vnr_siv128_decrypt(&v, src.get(), dst.get(), in.size()) == 1;
            check(vnr_siv128_finish(&v) == (ok ? 0 : 1));
        }
        if (!in.empty()) std::memcpy(out->data(), dst.get(), in.size());
        // A refused message leaves nothing it decrypted in the output.
        if (!enc && !ok)
            for (unsigned char b : *out) check(b == 0);
        vnr_siv128_cleanup(&v);
        if (enc && s.taglen != SIV_LEN) return false;
        break;
    }
    case Mode::xts: {
        check(AES_set_encrypt_key(s.key + a.keylen / 2, bits, &tk) == 0);
        const XTS128_CONTEXT x{enc ? static_cast<void *>(&ek) : static_cast<void *>(&dk), &tk,
                               enc ? vnr_aes_encrypt_block : vnr_aes_decrypt_block, vnr_aes_encrypt_block};
        // The tweak is one block; a data unit below one block is refused.
        const int r = CRYPTO_xts128_encrypt(&x, s.nonce, src.get(), dst.get(), in.size(), enc);
        check(r == (in.size() < 16 ? -1 : 0));
        if (r == 0) std::memcpy(out->data(), dst.get(), in.size());
        ok = r == 0;
        break;
    }
    case Mode::none:
        check(false);
    }
    VELNOR_wipe(&ek, sizeof ek);
    VELNOR_wipe(&dk, sizeof dk);
    VELNOR_wipe(&tk, sizeof tk);
    if (enc && ok) *tag_out = t;
    return ok;
}

// Whether a modified message must be refused: always for a changed tag,
// for a changed ciphertext or additional data under a tag of 8 bytes or
// more.
bool must_refuse(const Settings &s, Flipped f) { return f == Flipped::tag || (f != Flipped::nothing && s.taglen >= 8); }

// The mode functions' oracles (flag bit 4): a forged tag of 8 bytes or more
// never opens; the seal equals the front end's (evp_ct and evp_tag, when it
// sealed) and opens back, modified as the flags say, exactly when unmodified.
void modes(const Settings &s, const bytes &msg, const unsigned char *data, const bytes *evp_ct,
           const bytes *evp_tag) {
    const Alg &a = *s.alg;
    if (!mode_takes(s)) return;
    bytes got, tag;
    if (mode_run(s, false, msg, data + kTag, 0, &got, &tag)) check(a.mode == Mode::xts || s.taglen < 8);
    bytes ct;
    if (!mode_run(s, true, msg, nullptr, 0, &ct, &tag)) return;
    if (evp_ct != nullptr) {
        check(ct == *evp_ct);
        if (a.mode != Mode::xts) check(tag == *evp_tag);
    }
    std::vector<bytes> aad = s.aad;
    const Flipped flipped = flip(data, &ct, &tag, &aad);
    Settings o = s;
    o.aad = aad;
    bytes pt, unused;
    const bool opened = mode_run(o, false, ct, tag.data(), 1, &pt, &unused);
    if (a.mode == Mode::xts) {
        check(opened && (pt == msg) == (flipped != Flipped::ct));
    } else if (flipped == Flipped::nothing) {
        check(opened && pt == msg);
    } else if (must_refuse(s, flipped)) {
        check(!opened);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    if (size < kHeader || size > kHeader + 4096) return 0;
    const Alg &a = kAlgs[data[0] % kNumAlgs];
    const unsigned char flags = data[3];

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
    const bool sealed = st == none;
    const bytes ct0 = ct, tag0 = tag;
    if (!sealed) {
        refused(st, legacy != nullptr, false, a.kind);
        check(a.kind != Kind::xts || msg.size() < 16 || st < aad_step);
    } else {
        check(a.kind != Kind::xts || msg.size() >= 16 || (msg.empty() && legacy));
        Settings o = s;
        const Flipped flipped = flip(data, &ct, &tag, &o.aad);
        bytes pt;
        st = run(o, false, ct, tag.data(), 1, &pt, &got);
        if (a.kind == Kind::xts) {
            check(st == none);
            check((pt == msg) == (flipped != Flipped::ct));
        } else if (flipped == Flipped::nothing) {
            if (st != none) std::fprintf(stderr, "aead_open: unmodified message refused at step %d\n", st);
            check(st == none);
            check(pt == msg);
        } else {
            if (st != none) refused(st, legacy != nullptr, true, a.kind);
            if (must_refuse(s, flipped)) check(st != none);
        }
    }
    ERR_clear_queue();
    // The mode functions under the same settings.
    if ((flags & 0x10) && a.mode != Mode::none) modes(s, msg, data, sealed ? &ct0 : nullptr, &tag0);
    ERR_clear_queue();
    EVP_CIPHER_free(fetched);
    EVP_CIPHER_meth_free(legacy);
    return 0;
}

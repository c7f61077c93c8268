// ChaCha20-Poly1305 (RFC 8439 section 2.8): the one-time Poly1305 key from
// keystream block 0, the text from block 1 on, the MAC over the padded
// additional data, the padded ciphertext and the two lengths; and the TLS
// record form of RFC 7905 with its one-pass path for whole records.
//
// Constant time: in the key and data (tags are compared in constant time).

#include "internal/chacha20_poly1305.h"

#include "dravik/crypto.h"
#include "internal/aead_tls.h"
#include "internal/ct.h"
#include "internal/endian.h"
#include "internal/mem.h"

#include <cstring>

#if VNR_CHACHA_X86
#include <emmintrin.h>
#endif

namespace {

using vnr::load_le32;
using vnr::store_le64;

// Zeros: the padding, and the input of the key step's keystream.
constexpr unsigned char kZero[128] = {};
constexpr size_t kNone = VNR_CHACHA20_POLY1305_NO_PAYLOAD;
constexpr size_t kTag = VNR_CHACHA20_POLY1305_TAG_LEN;

// The block counter word set, or moved on (with the carry into word 1), as
// one 16-byte store of the four counter words on x86-64: the keystream's
// next call reads the four as one row, and a read across a fresh narrower
// store waits until every instruction before it has retired.
inline void set_block(vnr_chacha20_stream *c, uint32_t block) {
#if VNR_CHACHA_X86
    auto *p = reinterpret_cast<__m128i *>(c->counter);
    const __m128 row = _mm_castsi128_ps(_mm_loadu_si128(p));
    const __m128 word = _mm_castsi128_ps(_mm_cvtsi32_si128(static_cast<int>(block)));
    _mm_storeu_si128(p, _mm_castps_si128(_mm_move_ss(row, word)));
#else
    c->counter[0] = block;
#endif
}

inline void advance_blocks(vnr_chacha20_stream *c, uint64_t blocks) {
#if VNR_CHACHA_X86
    // Words 0 and 1 as one little-endian 64-bit count.
    auto *p = reinterpret_cast<__m128i *>(c->counter);
    _mm_storeu_si128(p, _mm_add_epi64(_mm_loadu_si128(p), _mm_cvtsi64_si128(static_cast<long long>(blocks))));
#else
    const uint64_t next = c->counter[0] + blocks;
    c->counter[0] = static_cast<uint32_t>(next);
    if (next >> 32) ++c->counter[1];
#endif
}

inline void pad16(POLY1305_CTX *poly, uint64_t len) {
    const size_t rem = static_cast<size_t>(len % 16);
    if (rem) Poly1305_Update(poly, kZero, 16 - rem);
}

#if VNR_CHACHA_X86
// The MULX block, out of line in a file built for BMI2 (about half the
// compiled blocks64's time); it clears the key words it keeps in its frame
// (the final's burn does not reach a frame at its own depth).
inline void block64(vnr_poly1305_opaque *opaque, const unsigned char blk[16]) {
    vnr_chacha20_poly1305_mac_block(opaque->w.h, opaque->w.r, blk);
}
#endif

// One whole block into the MAC, its buffer empty.  Where the stitched row
// runs, the routine set works in 64-bit limbs (the accumulator the row
// itself updates): the block goes straight in, where the set's call and
// the buffering around it cost several times the block (two such blocks
// a message: the padded additional data and the lengths).
inline void mac_block(vnr_chacha20_poly1305 *st, const unsigned char blk[16]) {
#if VNR_CHACHA_X86
    if (st->bulk != nullptr) {
        block64(&st->poly1305.opaque, blk);
        return;
    }
#endif
    Poly1305_Update(&st->poly1305, blk, VNR_POLY1305_BLOCK_SIZE);
}

// The zero padding of the bytes in the MAC's buffer (the additional data
// or the text fed so far), as pad16, through mac_block.
inline void pad16(vnr_chacha20_poly1305 *st) {
    POLY1305_CTX *poly = &st->poly1305;
    const size_t num = poly->num;
    if (num == 0) return;
    std::memset(poly->data + num, 0, VNR_POLY1305_BLOCK_SIZE - num);
    poly->num = 0;
    mac_block(st, poly->data);
}

// The length block: additional data, then text, both 64-bit little-endian.
inline void length_block(unsigned char blk[16], uint64_t aad_len, uint64_t text_len) {
    store_le64(blk, aad_len);
    store_le64(blk + 8, text_len);
}

// The routine set kept in the state; picked now if no key set-up did.
inline const vnr_poly1305_set *poly_set(vnr_chacha20_poly1305 *st) {
    if (st->poly_set == nullptr) st->poly_set = vnr_poly1305_choose();
    return st->poly_set;
}

// Authenticates len bytes of text: the ciphertext, out when sealing, in
// when opening (before the keystream overwrites it in place).
inline void mac_text(vnr_chacha20_poly1305 *st, const unsigned char *out, const unsigned char *in, size_t len,
                     int enc, bool before) {
    if (len != 0 && before != (enc != 0)) Poly1305_Update(&st->poly1305, enc ? out : in, len);
}

// out = in XOR the next len bytes of the message's keystream, and the
// text authenticated: first the block the key step left in the stream's
// buffer, then the stream.
// Returns the bytes the stitched row took (its frame burnt on its return).
size_t text_step(vnr_chacha20_poly1305 *st, vnr_chacha20_stream *c, vnr_chacha20_ctr32_fn ctr32, unsigned char *out,
                 const unsigned char *in, size_t len, int enc) {
    size_t stitched = 0;
    if (st->ks_ready && st->bulk != nullptr && len / 512 > (len - (len < 64 ? len : 64)) / 512 &&
        st->poly1305.num == 0) {
        // Taking the ready block would leave the stitched steps one short
        // (a whole 1 KiB text as one step and a 448-byte tail): the block
        // is dropped and the steps start at block 1.
        st->ks_ready = 0;
        VELNOR_wipe(c->buf, sizeof c->buf);
    }
#if VNR_CHACHA_X86
    if (st->key_alone && !st->ks_ready && len != 0 && len <= 64 && c->partial == 0) {
        // One block by the integer path (the row's key_alone), left in the
        // stream's buffer as the key step's ready block would be.
        ChaCha20_ctr32_int(c->buf, kZero, sizeof c->buf, c->key, c->counter);
        st->ks_ready = 1;
    }
#endif
    if (st->ks_ready && len != 0) {
        st->ks_ready = 0;
        const size_t n = len < 64 ? len : 64;
        mac_text(st, out, in, n, enc, true);
        for (size_t i = 0; i < n; ++i) out[i] = in[i] ^ c->buf[i];
        mac_text(st, out, in, n, enc, false);
        if (n == 64) {
            advance_blocks(c, 1);
            c->partial = 0;
        } else {
            c->partial = static_cast<unsigned>(n);
        }
        in += n;
        out += n;
        len -= n;
    }
    if (st->bulk != nullptr && len >= 512 && c->partial == 0 && st->poly1305.num == 0) {
        // Whole 512-byte steps through the stitched row, up to the wrap of
        // the 32-bit block counter.
        const uint64_t room = (uint64_t{1} << 32) - c->counter[0];
        const size_t most = room / 8 < len / 512 ? static_cast<size_t>(room / 8) * 512 : len / 512 * 512;
        auto &w = st->poly1305.opaque.w;
        const size_t n = st->bulk(out, in, most, c->key, c->counter, w.h, w.r, enc);
        stitched = n;
        advance_blocks(c, n / 64);
        in += n;
        out += n;
        len -= n;
    }
    mac_text(st, out, in, len, enc, true);
    vnr_chacha20_stream_xor(c, ctr32, out, in, len);
    mac_text(st, out, in, len, enc, false);
    return stitched;
}

// A whole TLS record (payload, then its tag) in one pass; the counter words
// 1 to 3 are the record's own, so they are not advanced.
int tls_one_pass(vnr_chacha20_poly1305 *st, vnr_chacha20_stream *c, vnr_chacha20_ctr32_fn ctr32, unsigned char *out,
                 const unsigned char *in, size_t inl, int enc, size_t *outl) {
    const size_t plen = inl - kTag;
    alignas(16) unsigned char buf[160];
    unsigned char computed[kTag];
    unsigned char *tag = enc ? st->tag : computed;

    c->counter[0] = 0;
    if (plen <= 64) {
        // Keystream blocks 0 and 1; the MAC input is built behind the
        // header as one run: header, ciphertext, padding, lengths.
        std::memset(buf, 0, 128);
        ctr32(buf, buf, 128, c->key, c->counter);
        Poly1305_Init_with(&st->poly1305, buf, poly_set(st));
        c->partial = 0;
        std::memcpy(buf + 48, st->tls_aad, 16);
        unsigned char *ks = buf + 64;
        if (enc) {
            for (size_t i = 0; i < plen; ++i) out[i] = ks[i] ^= in[i];
        } else {
            for (size_t i = 0; i < plen; ++i) {
                const unsigned char ct = in[i];
                out[i] = ks[i] ^ ct;
                ks[i] = ct;
            }
        }
        const size_t padded = (plen + 15) & ~size_t{15};
        std::memset(ks + plen, 0, padded - plen);
        length_block(ks + padded, VNR_CHACHA20_POLY1305_TLS_AAD_LEN, plen);
        Poly1305_Update(&st->poly1305, buf + 48, 16 + padded + 16);
    } else {
        ctr32(buf, kZero, 64, c->key, c->counter);
        Poly1305_Init_with(&st->poly1305, buf, poly_set(st));
        c->counter[0] = 1;
        c->partial = 0;
        Poly1305_Update(&st->poly1305, st->tls_aad, 16);
        if (enc) {
            ctr32(out, in, plen, c->key, c->counter);
            Poly1305_Update(&st->poly1305, out, plen);
        } else {
            Poly1305_Update(&st->poly1305, in, plen);
            ctr32(out, in, plen, c->key, c->counter);
        }
        pad16(&st->poly1305, plen);
        length_block(buf, VNR_CHACHA20_POLY1305_TLS_AAD_LEN, plen);
        Poly1305_Update(&st->poly1305, buf, 16);
    }
    VELNOR_wipe(buf, sizeof buf);
    st->aad_len = VNR_CHACHA20_POLY1305_TLS_AAD_LEN;
    st->text_len = plen;
    Poly1305_Final(&st->poly1305, tag);
    st->tls_payload_length = kNone;
    if (enc) {
        std::memcpy(out + plen, tag, kTag);
        *outl = inl;
        return 1;
    }
    const int bad = vnr::ct::differ16(computed, in + plen);
    VELNOR_wipe(computed, sizeof computed);
    if (bad) {
        std::memset(out, 0, plen);
        *outl = 0;
        return 0;
    }
    *outl = plen;
    return 1;
}

// The message's state once its key is derived: aad_len bytes of
// additional data, aad whether they wait for their padding, no text yet,
// the stream at a block boundary.
inline void keyed(vnr_chacha20_poly1305 *st, vnr_chacha20_stream *c, size_t aad_len, bool aad) {
    c->partial = 0;
    st->aad_len = aad_len;
    st->aad = aad;
    st->early_aad = 0;
    st->text_len = 0;
    st->text = 0;
    st->mac_inited = 1;
}

// The one-time Poly1305 key of a new message (RFC 8439 section 2.6) and
// both lengths and flags cleared.  text: the length of the text that
// follows in the same call, 0 where none or not yet known (additional
// data).  Returns whether the integer path's frame is left for the caller
// to burn (the stitched row's burn, deeper, covers it where it runs next).
// Out of line: inlined, its 32-byte-aligned buffer made every call of the
// step (additional data, text, final) realign its frame, some 25 ns of a
// 1 KiB message on Zen 5.
[[gnu::noinline]] bool key_step(vnr_chacha20_poly1305 *st, vnr_chacha20_stream *c, vnr_chacha20_ctr32_fn ctr32,
                                size_t text = 0) {
    // On x86-64, blocks 0 and 1 in one call: the one-time key, and the
    // keystream of the first 64 bytes of text (the vector paths' row
    // form computes two blocks at the cost of one); or, on a row with
    // key_alone, block 0 alone by the integer path (a 1 KiB text, whose
    // steps start at block 1, has no use for block 1 here), unless the
    // text that follows is known to fit in block 1: then the two blocks in
    // one vector call, where two integer blocks would run one after the
    // other.  Elsewhere
    // block 0 alone: the AltiVec path runs four blocks a step from the
    // text's first block on, and a block taken out of the text here would
    // push its steps one block along into the integer tail.
    constexpr size_t kKeyStep = VNR_CHACHA_X86 ? 128 : 64;
    // The keystream itself: zeros in from the constant, not from a buffer
    // just cleared by stores narrower than the vector path's reads.
    static_assert(sizeof kZero >= kKeyStep);
    alignas(32) unsigned char ks[kKeyStep];
    set_block(c, 0);
    const bool alone = VNR_CHACHA_X86 && st->key_alone && !(text != 0 && text <= 64);
#if VNR_CHACHA_X86
    if (alone)
        vnr_chacha20_poly1305_key_block(ks, c->key, c->counter);
    else
#endif
        ctr32(ks, kZero, sizeof ks, c->key, c->counter);
    // Additional data held before the key stays in the MAC's buffer.
    const size_t held = st->early_aad ? static_cast<size_t>(st->aad_len) : 0;
    Poly1305_Init_with(&st->poly1305, ks, poly_set(st));
    st->poly1305.num = static_cast<uint32_t>(held);
    if (kKeyStep == 128 && !alone) std::memcpy(c->buf, ks + 64, 64);
    VELNOR_wipe(ks, sizeof ks);
    set_block(c, 1);
    st->ks_ready = kKeyStep == 128 && !alone;
    keyed(st, c, held, held != 0);
    // The integer path's frame holds key words and spilled state words.
    return alone;
}

// Sealing a message's first text on a row with seal_first, the key not
// yet derived (additional data shorter than a block held in the MAC's
// buffer): the key's block beside the text's first step (see seal_first),
// then the rest of the text as text_step takes it.  Returns false with
// nothing changed where the row leaves the text to the usual steps.  Out
// of line: its frame stays out of the step's, below which the integer key
// path's spills lie for the step's burn to reach.
[[gnu::noinline]] bool keyed_seal(vnr_chacha20_poly1305 *st, vnr_chacha20_stream *c, vnr_chacha20_ctr32_fn ctr32, unsigned char *out,
                const unsigned char *in, size_t len) {
    POLY1305_CTX *poly = &st->poly1305;
    const size_t held = st->early_aad ? static_cast<size_t>(st->aad_len) : 0;
    // The held additional data padded (as pad16 would, later, otherwise).
    std::memset(poly->data + held, 0, VNR_POLY1305_BLOCK_SIZE - held);
    set_block(c, 1);
    alignas(16) unsigned char otk[32];
    uint64_t h[3];
    const size_t done = st->seal_first(out, in, len, c->key, c->counter, held != 0 ? poly->data : nullptr, otk, h);
    if (done == 0) return false;
    Poly1305_Init_with(poly, otk, poly_set(st));
    VELNOR_wipe(otk, sizeof otk);
    auto &w = poly->opaque.w;
    for (int i = 0; i < 3; ++i) w.h[i] = h[i];
    VELNOR_wipe(h, sizeof h);
    advance_blocks(c, done / 64);
    st->ks_ready = 0;
    keyed(st, c, held, false);
    st->text_len = len;
    st->text = 1;
    const size_t rest = len - done;
    text_step(st, c, ctr32, out + done, in + done, rest, 1);
    // A rest of one block or less comes from the integer path (key_alone),
    // whose frame the steps' burn, before it, does not cover.
    if (rest != 0 && rest <= 64) vnr_burn_stack(kVnrBurnDefault);
    return true;
}

}  // namespace

void vnr_chacha20_poly1305_key(vnr_chacha20_poly1305 *st) {
    st->poly_set = vnr_poly1305_choose();
    const vnr_chacha20_poly1305_fns &row = vnr::impl_select(kChaCha20Poly1305Rows)->fns;
    st->bulk = row.bulk;
    st->key_alone = row.key_alone;
    st->seal_first = row.seal_first;
#if VNR_CHACHA_X86
    // The stitched step works on the accumulator in 64-bit limbs.
    if (st->poly_set->init != poly1305_init_64 && st->poly_set->init != poly1305_init_wide) {
        st->bulk = nullptr;
        st->seal_first = nullptr;
    }
#endif
    vnr_chacha20_poly1305_restart(st);
}

void vnr_chacha20_poly1305_restart(vnr_chacha20_poly1305 *st) {
    st->aad_len = 0;
    st->text_len = 0;
    st->aad = 0;
    st->text = 0;
    st->mac_inited = 0;
    st->ks_ready = 0;
    st->early_aad = 0;
    st->tls_payload_length = kNone;
}

int vnr_chacha20_poly1305_tls_fixed_iv(vnr_chacha20_poly1305 *st, vnr_chacha20_stream *c, const unsigned char *iv, size_t len) {
    if (len != 12) return 0;
    for (int i = 0; i < 3; ++i) c->counter[i + 1] = st->nonce[i] = load_le32(iv + 4 * i);
    return 1;
}

size_t vnr_chacha20_poly1305_tls_aad(vnr_chacha20_poly1305 *st, vnr_chacha20_stream *c, const unsigned char *aad,
                                     size_t len, int enc) {
    if (len != VNR_TLS_AAD_LEN) return 0;
    unsigned char hdr[16] = {};
    std::memcpy(hdr, aad, len);
    // No explicit nonce: the sequence number goes into the last 8 bytes of
    // the nonce.
    const long n = vnr_tls_aad_payload(hdr, enc != 0, 0, kTag);
    if (n < 0) return 0;
    std::memcpy(st->tls_aad, hdr, sizeof hdr);
    st->tls_payload_length = static_cast<size_t>(n);
    c->counter[1] = st->nonce[0];
    c->counter[2] = st->nonce[1] ^ load_le32(aad);
    c->counter[3] = st->nonce[2] ^ load_le32(aad + 4);
    st->mac_inited = 0;
    st->ks_ready = 0;
    st->early_aad = 0;
    return kTag;
}

void vnr_chacha20_poly1305_begin(vnr_chacha20_poly1305 *st, vnr_chacha20_stream *c, vnr_chacha20_ctr32_fn ctr32) {
    if (st->tls_payload_length == kNone && !st->key_alone) key_step(st, c, ctr32);
}

int vnr_chacha20_poly1305_step(vnr_chacha20_poly1305 *st, vnr_chacha20_stream *c, unsigned char *out, const unsigned char *in, size_t inl,
                               int enc, size_t *outl) {
    return vnr_chacha20_poly1305_step(st, c, vnr_chacha20_path(), out, in, inl, enc, outl);
}

int vnr_chacha20_poly1305_step(vnr_chacha20_poly1305 *st, vnr_chacha20_stream *c, vnr_chacha20_ctr32_fn ctr32,
                               unsigned char *out, const unsigned char *in, size_t inl, int enc, size_t *outl) {
    size_t plen = st->tls_payload_length;
    *outl = 0;
    // The integer key path's frame, not yet burnt.
    bool key_frame = false;
    if (!st->mac_inited) {
        if (plen != kNone && out != nullptr) {
            if (plen > kNone - kTag || inl != plen + kTag) return 0;
            return tls_one_pass(st, c, ctr32, out, in, inl, enc, outl);
        }
        const size_t held = st->early_aad ? static_cast<size_t>(st->aad_len) : 0;
        if (plen == kNone && st->key_alone && in != nullptr && out == nullptr &&
            inl < VNR_POLY1305_BLOCK_SIZE - held) {
            // Additional data shorter than a block waits for the key in the
            // MAC's buffer.
            std::memcpy(st->poly1305.data + held, in, inl);
            st->aad_len = held + inl;
            st->early_aad = 1;
            *outl = inl;
            return 1;
        }
        // Under one step, no text for seal_first: not called.
        if (enc && st->seal_first != nullptr && inl >= 512 && plen == kNone && in != nullptr && out != nullptr &&
            keyed_seal(st, c, ctr32, out, in, inl)) {
            *outl = inl;
            return 1;
        }
        key_frame = key_step(st, c, ctr32, plen == kNone && in != nullptr && out != nullptr ? inl : 0);
        if (plen != kNone) {
            Poly1305_Update(&st->poly1305, st->tls_aad, VNR_CHACHA20_POLY1305_TLS_AAD_LEN);
            st->aad_len = VNR_CHACHA20_POLY1305_TLS_AAD_LEN;
            st->aad = 1;
        }
    }
    if (in != nullptr && out == nullptr) {
        // RFC 8439 section 2.8: the additional data, padded, comes before
        // the text; a piece after the text would be hashed where no peer
        // looks for it (and left out of the tag it computes).
        if (key_frame) vnr_burn_stack(kVnrBurnDefault);
        if (st->text) return VNR_CHACHA20_POLY1305_LATE_AAD;
        Poly1305_Update(&st->poly1305, in, inl);
        st->aad_len += inl;
        st->aad = 1;
        *outl = inl;
        return 1;
    }
    if (in != nullptr) {
        if (st->aad) {
            pad16(st);
            st->aad = 0;
        }
        st->tls_payload_length = kNone;
        st->text = 1;
        if (plen == kNone) {
            plen = inl;
        } else if (plen > kNone - kTag || inl != plen + kTag) {
            return 0;
        }
        if (text_step(st, c, ctr32, out, in, plen, enc) != 0) key_frame = false;
        st->text_len += plen;
        in += plen;
        out += plen;
    }
    if (key_frame) vnr_burn_stack(kVnrBurnDefault);
    if (in == nullptr || inl != plen) {
        unsigned char computed[kTag];
        unsigned char blk[16];
        if (st->aad) {
            pad16(st);
            st->aad = 0;
        }
        pad16(st);
        length_block(blk, st->aad_len, st->text_len);
        mac_block(st, blk);
        Poly1305_Final(&st->poly1305, enc ? st->tag : computed);
        st->mac_inited = 0;
        if (st->ks_ready) {
            // A message without text leaves its unused block behind.
            st->ks_ready = 0;
            VELNOR_wipe(c->buf, sizeof c->buf);
        }
        int bad = 0;
        if (in != nullptr) {
            // The tag travels after the text.
            if (enc) {
                std::memcpy(out, st->tag, kTag);
            } else if (vnr::ct::differ16(computed, in) != 0) {
                std::memset(out - plen, 0, plen);
                bad = 1;
            } else {
                inl -= kTag;
            }
        } else if (!enc) {
            // A whole tag (the common case) in two words; a short one byte
            // by byte.
            bad = st->tag_len < VNR_CHACHA20_POLY1305_MIN_TAG_LEN ||
                  (st->tag_len == kTag ? vnr::ct::differ16(computed, st->tag)
                                       : CRYPTO_compare_const_time(computed, st->tag, st->tag_len)) != 0;
        }
        VELNOR_wipe(computed, sizeof computed);
        if (bad) return 0;
    }
    *outl = inl;
    return 1;
}

// SLH-DSA signing and verification (FIPS 205 Algorithms 19 and 20), with
// the pure message encoding 0x00 | len(ctx) | ctx | M of Algorithms 22 and
// 23, or the message as it stands for the internal functions.
// Constant time: the secret seeds enter only the hash functions; R, the
// message digest, the indexes taken from it, the FORS public key and all
// lengths are public (each follows from the signature).

#include <cstring>

#include "dravik/err.h"
#include "internal/ct.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/slh_dsa.h"
#include "prov/proverr.h"

namespace {

constexpr size_t kMaxContext = 255;
constexpr size_t kStackMessage = 1024;

// M' of the pure form, in the caller's 1024-byte buffer when it fits, else
// on the heap (freed by the destructor).
class encoded_message {
public:
    encoded_message(const uint8_t *msg, size_t msg_len, const uint8_t *ctx, size_t ctx_len, int encode) {
        if (!encode) {
            data_ = msg;
            len_ = msg_len;
            ok_ = msg != nullptr;
            return;
        }
        if (ctx_len > kMaxContext || (ctx_len != 0 && ctx == nullptr) || (msg_len != 0 && msg == nullptr) ||
            msg_len > SIZE_MAX - kMaxContext - 2)
            return;
        len_ = msg_len + ctx_len + 2;
        uint8_t *out = stack_;
        if (len_ > sizeof stack_) {
            heap_ = static_cast<uint8_t *>(VNR_zalloc(len_));
            if (heap_ == nullptr) return;
            out = heap_;
        }
        out[0] = 0;
        out[1] = static_cast<uint8_t>(ctx_len);
        if (ctx_len != 0) std::memcpy(out + 2, ctx, ctx_len);
        if (msg_len != 0) std::memcpy(out + 2 + ctx_len, msg, msg_len);
        data_ = out;
        ok_ = true;
    }
    ~encoded_message() { VNR_free(heap_); }
    encoded_message(const encoded_message &) = delete;
    encoded_message &operator=(const encoded_message &) = delete;

    bool ok() const { return ok_; }
    const uint8_t *data() const { return data_; }
    size_t size() const { return len_; }

private:
    uint8_t stack_[kStackMessage];
    uint8_t *heap_ = nullptr;
    const uint8_t *data_ = nullptr;
    size_t len_ = 0;
    bool ok_ = false;
};

// The message digest split into md, the tree index and the leaf index.
struct digest_split {
    uint8_t digest[SLH_DSA_MAX_M];
    uint64_t tree_id;
    uint32_t leaf_id;
};

int split_digest(const SLH_DSA_PARAMS *p, digest_split *s) {
    const size_t md_len = (p->k * p->a + 7) / 8;
    PACKET_READER r;
    return PACKET_READER_init(&r, s->digest + md_len, p->m - md_len) &&
           vnr_slh_dsa_get_tree_ids(&r, p, &s->tree_id, &s->leaf_id);
}

int slh_sign_internal(SLH_DSA_HASH_CTX *hctx, const uint8_t *msg, size_t msg_len, const uint8_t *add_rand,
                      uint8_t *sig, size_t *siglen, size_t sigsize) {
    const SLH_DSA_KEY *key = hctx->key;
    const SLH_DSA_PARAMS *p = key->params;
    const SLH_ADRS_FUNC *af = key->adrs_func;
    const size_t n = p->n, sig_len = p->sig_len;
    if (sigsize < sig_len) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_SIGNATURE_SIZE, "is %zu, should be at least %zu", sigsize,
                       sig_len);
        return 0;
    }
    if (!key->has_priv) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_MISSING_KEY, 0);
    const uint8_t *sk_seed = key->priv, *sk_prf = key->priv + n;
    const uint8_t *pk_seed = key->priv + 2 * n, *pk_root = key->priv + 3 * n;
    PACKET_WRITER w;
    if (!PACKET_WRITER_init_static(&w, sig, sig_len, 0)) return 0;
    const uint8_t *opt_rand = add_rand != nullptr ? add_rand : pk_seed;
    uint8_t adrs[SLH_ADRS_SIZE];
    uint8_t pk_fors[SLH_DSA_MAX_N];
    digest_split s;
    af->zero(adrs);
    const uint8_t *r = sig;
    bool ok = key->hash_func->PRF_MSG(hctx, sk_prf, opt_rand, msg, msg_len, &w);
    // R is the first part of the signature: public from here on, and with
    // it the digest and the indexes taken from it.
    if (ok) vnr::ct::declassify(r, n);
    ok = ok && key->hash_func->H_MSG(hctx, r, pk_seed, pk_root, msg, msg_len, s.digest, sizeof s.digest) &&
              split_digest(p, &s);
    if (ok) {
        af->set_tree_address(adrs, s.tree_id);
        af->set_type_and_clear(adrs, SLH_ADRS_TYPE_FORS_TREE);
        af->set_keypair_address(adrs, s.leaf_id);
        const uint8_t *fors_start = PACKET_WRITER_cursor(&w);
        ok = fors_start != nullptr && vnr_slh_fors_sign(hctx, s.digest, sk_seed, pk_seed, adrs, &w);
        PACKET_READER fr;
        const uint8_t *fors_end = ok ? PACKET_WRITER_cursor(&w) : nullptr;
        ok = ok && fors_end != nullptr && fors_end >= fors_start &&
             PACKET_READER_init(&fr, fors_start, static_cast<size_t>(fors_end - fors_start)) &&
             vnr_slh_fors_pk_from_sig(hctx, &fr, s.digest, pk_seed, adrs, pk_fors, sizeof pk_fors);
        // The FORS public key follows from the signature: its digits set the
        // chain lengths of the hypertree's first WOTS+ signature.
        if (ok) vnr::ct::declassify(pk_fors, n);
        ok = ok && vnr_slh_ht_sign(hctx, pk_fors, sk_seed, pk_seed, s.tree_id, s.leaf_id, &w);
    }
    if (!ok) {
        PACKET_WRITER_discard(&w);
        return 0;
    }
    *siglen = sig_len;
    return PACKET_WRITER_complete(&w);
}

int slh_verify_internal(SLH_DSA_HASH_CTX *hctx, const uint8_t *msg, size_t msg_len, const uint8_t *sig,
                        size_t sig_len) {
    const SLH_DSA_KEY *key = hctx->key;
    const SLH_DSA_PARAMS *p = key->params;
    const SLH_ADRS_FUNC *af = key->adrs_func;
    const size_t n = p->n;
    if (key->pub == nullptr) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_MISSING_KEY, 0);
    if (sig_len != p->sig_len) return 0;
    const uint8_t *pk_seed = key->pub, *pk_root = key->pub + n;
    PACKET_READER rd;
    const uint8_t *r;
    if (!PACKET_READER_init(&rd, sig, sig_len) || !PACKET_READER_get_bytes(&rd, &r, n)) return 0;
    uint8_t adrs[SLH_ADRS_SIZE];
    uint8_t pk_fors[SLH_DSA_MAX_N];
    digest_split s;
    af->zero(adrs);
    if (!key->hash_func->H_MSG(hctx, r, pk_seed, pk_root, msg, msg_len, s.digest, sizeof s.digest) ||
        !split_digest(p, &s))
        return 0;
    af->set_tree_address(adrs, s.tree_id);
    af->set_type_and_clear(adrs, SLH_ADRS_TYPE_FORS_TREE);
    af->set_keypair_address(adrs, s.leaf_id);
    return vnr_slh_fors_pk_from_sig(hctx, &rd, s.digest, pk_seed, adrs, pk_fors, sizeof pk_fors) &&
           vnr_slh_ht_verify(hctx, pk_fors, &rd, pk_seed, s.tree_id, s.leaf_id, pk_root) &&
           PACKET_READER_remaining(&rd) == 0;
}

// Up to 8 bytes of the reader as a big-endian number, kept to its low bits.
int take_index(PACKET_READER *r, uint32_t bits, uint64_t *out) {
    const size_t len = (bits + 7) / 8;
    const uint8_t *b;
    if (!PACKET_READER_get_bytes(r, &b, len)) return 0;
    uint64_t v = 0;
    for (size_t i = 0; i < len; i++) v = (v << 8) | b[i];
    *out = bits >= 64 ? v : v & ((uint64_t{1} << bits) - 1);
    return 1;
}

}  // namespace

extern "C" int vnr_slh_dsa_get_tree_ids(PACKET_READER *rpkt, const SLH_DSA_PARAMS *params, uint64_t *tree_id,
                                        uint32_t *leaf_id) {
    uint64_t leaf;
    if (!take_index(rpkt, params->h - params->hm, tree_id) || !take_index(rpkt, params->hm, &leaf)) return 0;
    *leaf_id = static_cast<uint32_t>(leaf);
    return 1;
}

extern "C" int vnr_slh_dsa_sign(SLH_DSA_HASH_CTX *ctx, const uint8_t *msg, size_t msg_len, const uint8_t *ctx_str,
                                size_t ctx_str_len, const uint8_t *add_rand, int encode, uint8_t *sig, size_t *siglen,
                                size_t sigsize) {
    if (sig == nullptr) {
        *siglen = ctx->key->params->sig_len;
        return 1;
    }
    encoded_message m(msg, msg_len, ctx_str, ctx_str_len, encode);
    return m.ok() && slh_sign_internal(ctx, m.data(), m.size(), add_rand, sig, siglen, sigsize);
}

extern "C" int vnr_slh_dsa_verify(SLH_DSA_HASH_CTX *ctx, const uint8_t *msg, size_t msg_len, const uint8_t *ctx_str,
                                  size_t ctx_str_len, int encode, const uint8_t *sig, size_t sig_len) {
    encoded_message m(msg, msg_len, ctx_str, ctx_str_len, encode);
    return m.ok() && slh_verify_internal(ctx, m.data(), m.size(), sig, sig_len);
}

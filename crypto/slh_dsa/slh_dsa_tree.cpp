// SLH-DSA trees: WOTS+ (FIPS 205 Algorithms 5 to 8), XMSS (9 to 11), the
// hypertree (12 and 13) and FORS (14 to 17).  Every tree node is computed
// by full recursion over its subtree; signatures are written straight into
// the caller's packet writer and read back from a packet reader, so a
// signature that runs out fails instead of being read past.
// Constant time: secret seeds enter only as hash inputs; the chain lengths,
// leaf and node indexes come from the message digest and the signature,
// which are public.

#include <cstring>

#include "internal/ct.h"
#include "internal/mem.h"
#include "internal/slh_dsa.h"

namespace {

// Signs and verifies with hash trees, in matching pairs: a sign function writes its pieces to a
// packet writer in the order its pk_from_sig partner takes them from a packet reader, so the two
// must change together. The hypertree calls XMSS once per layer, XMSS calls WOTS+ for its leaves,
// and FORS stands beside them with its own k trees. A mutable address buffer, adrs, is passed down
// and rewritten before each hash, so the caller sets the outer fields and each callee the inner
// ones. Where ctx->multi has lanes, chains and FORS leaves are hashed in batches, with the same
// results and byte layout as the one-at-a-time loops. Functions that can fail return 0 and may
// leave partial output behind.
constexpr uint32_t kW = 16;  // Winternitz parameter of every set: 4 bits a digit
// Both bounds size stack buffers for the largest n, so a parameter set with a larger n or more
// than 35 FORS trees needs them raised, along with the idx[35] arrays in the FORS functions.
constexpr size_t kMaxWotsBytes = SLH_WOTS_LEN(SLH_DSA_MAX_N) * SLH_DSA_MAX_N;  // 2144
constexpr size_t kMaxForsRoots = 35 * SLH_DSA_MAX_N;                            // largest k·n

// The len = 2n + 3 base-16 digits of an n-byte message: its nibbles high
// first, then the checksum sum(15 - digit) as three digits (FIPS 205
// Algorithm 7 lines 1 to 9).
void wots_digits(const uint8_t *msg, size_t n, uint8_t *digits) {
    // The checksum moves against the message: raising a message digit lowers it. Since chains can
    // only be walked forwards, no other message has digits that are all reachable from a given
    // signature.
    uint32_t csum = 0;
    for (size_t i = 0; i < n; i++) {
        digits[2 * i] = msg[i] >> 4;
        digits[2 * i + 1] = msg[i] & 15;
        csum += (kW - 1 - digits[2 * i]) + (kW - 1 - digits[2 * i + 1]);
    }
    // Three digits are enough, as the largest sum is 2 · 32 · 15 = 960 = 0x3c0. For an all-zero
    // 16-byte message the sum is 32 · 15 = 480 = 0x1e0, giving the digits 1, 14, 0.
    digits[2 * n] = (csum >> 8) & 15;
    digits[2 * n + 1] = (csum >> 4) & 15;
    digits[2 * n + 2] = csum & 15;
}

// FIPS 205 base_2b for b = a: the first k·a bits of md, big-endian, a bits
// to an index.
void fors_indexes(const uint8_t *md, uint32_t a, uint32_t k, uint32_t *idx) {
    // total acts as a bit queue whose low `bits` bits are still unused; older bits stay above them
    // until they shift out, and the mask below drops them. With a = 12 and md = ab cd ef, two
    // bytes give 0xabcd and index 0xabc with 4 bits left, then the third byte gives 0xabcdef and
    // index 0xdef.
    uint32_t total = 0, bits = 0;
    size_t in = 0;
    for (uint32_t i = 0; i < k; i++) {
        while (bits < a) {
            // md has no length here, so the caller must supply at least k·a bits, rounded up to
            // whole bytes.
            total = (total << 8) | md[in++];
            bits += 8;
        }
        bits -= a;
        idx[i] = (total >> bits) & ((1u << a) - 1);
    }
}

int take(PACKET_READER *r, size_t n, const uint8_t **out) { return PACKET_READER_get_bytes(r, out, n); }

// Whether the multi-buffer row's H serves the set.
bool multi_h(const SLH_DSA_HASH_CTX *ctx) { return ctx->multi->h != nullptr && ctx->h_fits_multi; }

// H of one node: through the multi-buffer row where it serves the set,
// else the hash set's H.
int node_h(SLH_DSA_HASH_CTX *ctx, const uint8_t *pk_seed, const uint8_t *adrs, const uint8_t *m1, const uint8_t *m2,
           uint8_t *out, size_t out_len) {
    // The callers that climb a tree pass out equal to m1 or m2, so both routes have to accept an
    // output that overlaps an input.
    if (!multi_h(ctx)) return ctx->key->hash_func->H(ctx, pk_seed, adrs, m1, m2, out, out_len);
    const uint8_t *const a[1] = {adrs}, *const l[1] = {m1}, *const r[1] = {m2};
    uint8_t *const o[1] = {out};
    ctx->multi->h(ctx, pk_seed, a, l, r, o, 1);
    return 1;
}

// The len WOTS+ chains of one key pair through the multi-buffer row (FIPS
// 205 Algorithm 5 for each).  Chain i starts from the PRF of its address
// (sk_seed non-null: key generation and signing, start 0) or from in + i·n
// (verification), and runs steps[i] F calls from hash address start[i],
// in place at out + i·n.  The lanes take chains in order and a lane whose
// chain ends takes the next one, so that each call hashes as many lanes as
// there are unfinished chains (the step counts are public).  adrs is the
// WOTS_HASH address of the key pair; its chain address is left at len - 1,
// as the one-at-a-time loops leave it.
void wots_chains_multi(SLH_DSA_HASH_CTX *ctx, const uint8_t *sk_seed, const uint8_t *in, const uint8_t *start,
                       const uint8_t *steps, const uint8_t *pk_seed, uint8_t *adrs, uint8_t *out) {
    const SLH_DSA_KEY *key = ctx->key;
    const SLH_ADRS_FUNC *af = key->adrs_func;
    const SLH_MULTI_FUNC *mf = ctx->multi;
    // lanes must be nonzero, since the batch loop below steps by it, and at most
    // SLH_MULTI_MAX_LANES, the size of the per-lane arrays. The callers test for zero before
    // coming here.
    const size_t n = key->params->n, len = SLH_WOTS_LEN(n), lanes = mf->lanes;
    uint8_t lane_adrs[SLH_MULTI_MAX_LANES][SLH_ADRS_SIZE];
    const uint8_t *adrs_p[SLH_MULTI_MAX_LANES] = {};
    uint8_t *io[SLH_MULTI_MAX_LANES] = {};
    if (sk_seed != nullptr) {
        for (size_t g = 0; g < len; g += lanes) {
            // The last batch may be short: with n = 16 there are 35 chains, so 8 lanes take four
            // full batches and then one of 3.
            const size_t used = len - g < lanes ? len - g : lanes;
            for (size_t l = 0; l < used; ++l) {
                af->copy(lane_adrs[l], adrs);
                // Changing the type clears the fields that depend on it, the key pair address
                // among them, so that address is copied back from adrs afterwards. The same
                // three-step sequence recurs wherever an address of another type is derived.
                af->set_type_and_clear(lane_adrs[l], SLH_ADRS_TYPE_WOTS_PRF);
                af->copy_keypair_address(lane_adrs[l], adrs);
                af->set_chain_address(lane_adrs[l], static_cast<uint32_t>(g + l));
                adrs_p[l] = lane_adrs[l];
                io[l] = out + (g + l) * n;
            }
            mf->prf(ctx, pk_seed, sk_seed, adrs_p, io, used);
        }
    } else {
        // The chains run in place in out, so the signature's values are copied there first and the
        // input stays unmodified.
        std::memcpy(out, in, len * n);
    }
    // Lane l runs chain chain[l] (len: idle), at step done[l].
    size_t chain[SLH_MULTI_MAX_LANES];
    // done counts the F calls made on the lane's current chain, not the hash address; the address
    // is start + done. In verification a digit of 9 gives start 9 and 6 steps, so addresses 9 to
    // 14.
    uint32_t done[SLH_MULTI_MAX_LANES] = {};
    size_t next = 0, live = 0;
    for (size_t l = 0; l < lanes; ++l) chain[l] = len;
    for (;;) {
        for (size_t l = 0; l < lanes; ++l) {
            // Idle lanes are refilled before each round. A chain with zero steps is skipped
            // without taking a lane, because its starting value already in out is its result. Once
            // next reaches len no lane can be refilled, and the live ones run on until they
            // finish.
            if (chain[l] != len) continue;
            while (next < len && steps[next] == 0) next++;
            if (next == len) break;
            chain[l] = next++;
            done[l] = 0;
            af->copy(lane_adrs[l], adrs);
            af->set_chain_address(lane_adrs[l], static_cast<uint32_t>(chain[l]));
            live++;
        }
        if (live == 0) break;
        // The live lanes packed in front (the row hashes the first `used`).
        size_t used = 0;
        // This loop and the one after the hash call must pass over the same idle lanes. Packing
        // changes only the slot a lane is hashed in: with lanes 0, 2 and 3 live, slots 0 to 2 are
        // used, while chain and done stay indexed by lane.
        for (size_t l = 0; l < lanes; ++l) {
            if (chain[l] == len) continue;
            af->set_hash_address(lane_adrs[l], start[chain[l]] + done[l]);
            adrs_p[used] = lane_adrs[l];
            io[used] = out + chain[l] * n;
            used++;
        }
        mf->f(ctx, pk_seed, adrs_p, io, io, used);
        for (size_t l = 0; l < lanes; ++l) {
            if (chain[l] == len) continue;
            // The count is compared after the increment, which works because a chain with zero
            // steps never enters a lane.
            if (++done[l] == steps[chain[l]]) {
                chain[l] = len;
                live--;
            }
        }
    }
    af->set_chain_address(adrs, static_cast<uint32_t>(len - 1));
}

// FORS leaves first .. first + count - 1 (count at most the lane count) into
// out, through the multi-buffer row: the PRF of each leaf's FORS_PRF
// address, then F at tree height 0 (FIPS 205 Algorithm 15, line 2 to 4).
void fors_leaves_multi(SLH_DSA_HASH_CTX *ctx, const uint8_t *sk_seed, const uint8_t *pk_seed, const uint8_t *adrs,
                       uint32_t first, uint32_t count, uint8_t *out) {
    const SLH_DSA_KEY *key = ctx->key;
    const SLH_ADRS_FUNC *af = key->adrs_func;
    const SLH_MULTI_FUNC *mf = ctx->multi;
    const size_t n = key->params->n;
    uint8_t lane_adrs[SLH_MULTI_MAX_LANES][SLH_ADRS_SIZE];
    uint8_t sk[SLH_MULTI_MAX_LANES][SLH_DSA_MAX_N];
    // The leaf secrets pass through this local buffer instead of out, and the guard wipes it when
    // the function returns.
    vnr_wipe_guard wipe_sk(sk, sizeof sk);
    const uint8_t *adrs_p[SLH_MULTI_MAX_LANES] = {}, *sk_p[SLH_MULTI_MAX_LANES] = {};
    uint8_t *sk_out[SLH_MULTI_MAX_LANES] = {}, *dst[SLH_MULTI_MAX_LANES] = {};
    for (uint32_t l = 0; l < count; ++l) {
        af->copy(lane_adrs[l], adrs);
        af->set_type_and_clear(lane_adrs[l], SLH_ADRS_TYPE_FORS_PRF);
        af->copy_keypair_address(lane_adrs[l], adrs);
        // first + l counts leaves across all k FORS trees, not within one tree, so leaves of
        // different trees get different addresses.
        af->set_tree_index(lane_adrs[l], first + l);
        adrs_p[l] = lane_adrs[l];
        sk_out[l] = sk[l];
        sk_p[l] = sk[l];
        dst[l] = out + l * n;
    }
    mf->prf(ctx, pk_seed, sk_seed, adrs_p, sk_out, count);
    // The lane addresses were turned into FORS_PRF ones above, so each is copied afresh from adrs
    // to regain the tree type. adrs_p already points at them and needs no update.
    for (uint32_t l = 0; l < count; ++l) {
        af->copy(lane_adrs[l], adrs);
        af->set_tree_height(lane_adrs[l], 0);
        af->set_tree_index(lane_adrs[l], first + l);
    }
    mf->f(ctx, pk_seed, adrs_p, sk_p, dst, count);
}

}  // namespace

// Runs one chain from position start for `steps` F calls and appends the n-byte result to the
// writer. The caller must have set the key pair and chain addresses in adrs; only the hash address
// is changed here. From start 9 with 6 steps, the first call uses address 9 and the loop uses 10
// to 14.
extern "C" int vnr_slh_wots_chain(SLH_DSA_HASH_CTX *ctx, const uint8_t *in, uint32_t start, uint32_t steps,
                                  const uint8_t *pk_seed, uint8_t *adrs, PACKET_WRITER *wpkt) {
    const SLH_DSA_KEY *key = ctx->key;
    const size_t n = key->params->n;
    // With no steps the input is itself the result, and it must still be written so that the next
    // chain's value lands in its own place.
    if (steps == 0) return PACKET_WRITER_put_bytes(wpkt, in, n);
    uint8_t *tmp;
    if (!PACKET_WRITER_alloc(wpkt, n, &tmp)) return 0;
    key->adrs_func->set_hash_address(adrs, start);
    // The first call reads from in and writes to the reserved space; the later ones work in place
    // there, so in is left unchanged.
    if (!key->hash_func->F(ctx, pk_seed, adrs, in, n, tmp, n)) return 0;
    for (uint32_t j = start + 1; j < start + steps; j++) {
        key->adrs_func->set_hash_address(adrs, j);
        if (!key->hash_func->F(ctx, pk_seed, adrs, tmp, n, tmp, n)) return 0;
    }
    return 1;
}

// Derives each chain's secret start with PRF, runs it the full 15 steps and compresses the len
// chain ends with T into the public key. adrs must come in as a WOTS_HASH address with its key
// pair set, and its chain and hash addresses are overwritten.
extern "C" int vnr_slh_wots_pk_gen(SLH_DSA_HASH_CTX *ctx, const uint8_t *sk_seed, const uint8_t *pk_seed,
                                   uint8_t *adrs, uint8_t *pk_out, size_t pk_out_len) {
    const SLH_DSA_KEY *key = ctx->key;
    const SLH_ADRS_FUNC *af = key->adrs_func;
    const size_t n = key->params->n, len = SLH_WOTS_LEN(n);
    uint8_t tmp[kMaxWotsBytes];
    uint8_t sk[SLH_DSA_MAX_N];
    vnr_wipe_guard wipe_tmp(tmp, sizeof tmp), wipe_sk(sk, sizeof sk);
    uint8_t sk_adrs[SLH_ADRS_SIZE], wots_pk_adrs[SLH_ADRS_SIZE];
    if (ctx->multi->lanes != 0) {
        // Key generation walks whole chains: each one starts at 0 and takes 15 steps.
        uint8_t zeros[SLH_WOTS_LEN(SLH_DSA_MAX_N)] = {}, full[SLH_WOTS_LEN(SLH_DSA_MAX_N)];
        std::memset(full, kW - 1, sizeof full);
        wots_chains_multi(ctx, sk_seed, nullptr, zeros, full, pk_seed, adrs, tmp);
        af->copy(wots_pk_adrs, adrs);
        af->set_type_and_clear(wots_pk_adrs, SLH_ADRS_TYPE_WOTS_PK);
        af->copy_keypair_address(wots_pk_adrs, adrs);
        return key->hash_func->T(ctx, pk_seed, wots_pk_adrs, tmp, len * n, pk_out, pk_out_len);
    }
    PACKET_WRITER w;
    if (!PACKET_WRITER_init_static(&w, tmp, sizeof tmp, 0)) return 0;
    af->copy(sk_adrs, adrs);
    af->set_type_and_clear(sk_adrs, SLH_ADRS_TYPE_WOTS_PRF);
    af->copy_keypair_address(sk_adrs, adrs);
    for (uint32_t i = 0; i < len; i++) {
        af->set_chain_address(sk_adrs, i);
        if (!key->hash_func->PRF(ctx, pk_seed, sk_seed, sk_adrs, sk, n)) break;
        af->set_chain_address(adrs, i);
        if (!vnr_slh_wots_chain(ctx, sk, 0, kW - 1, pk_seed, adrs, &w)) break;
        // T needs all the chain ends side by side in tmp, so it runs only after the last chain has
        // been written. Success returns from inside the loop, so the code below it is reached only
        // through a failure and discards the writer.
        if (i + 1 == len) {
            af->copy(wots_pk_adrs, adrs);
            af->set_type_and_clear(wots_pk_adrs, SLH_ADRS_TYPE_WOTS_PK);
            af->copy_keypair_address(wots_pk_adrs, adrs);
            const bool ok = key->hash_func->T(ctx, pk_seed, wots_pk_adrs, tmp, len * n, pk_out, pk_out_len) &&
                            PACKET_WRITER_complete(&w);
            if (!ok) break;
            return 1;
        }
    }
    PACKET_WRITER_discard(&w);
    return 0;
}

// Releases for each digit the chain value that many steps from the secret start, so the signature
// is len values of n bytes in digit order. A digit of 0 releases the PRF output itself.
extern "C" int vnr_slh_wots_sign(SLH_DSA_HASH_CTX *ctx, const uint8_t *msg, const uint8_t *sk_seed,
                                 const uint8_t *pk_seed, uint8_t *adrs, PACKET_WRITER *sig_wpkt) {
    const SLH_DSA_KEY *key = ctx->key;
    const SLH_ADRS_FUNC *af = key->adrs_func;
    const size_t n = key->params->n, len = SLH_WOTS_LEN(n);
    uint8_t digits[SLH_WOTS_LEN(SLH_DSA_MAX_N)];
    uint8_t sk[SLH_DSA_MAX_N];
    vnr_wipe_guard wipe_sk(sk, sizeof sk);
    uint8_t sk_adrs[SLH_ADRS_SIZE];
    wots_digits(msg, n, digits);
    if (ctx->multi->lanes != 0) {
        const uint8_t zeros[SLH_WOTS_LEN(SLH_DSA_MAX_N)] = {};
        uint8_t *out;
        // Space for the whole signature is reserved at once, since the lanes finish chains out of
        // order and each writes directly to its own offset.
        if (!PACKET_WRITER_alloc(sig_wpkt, len * n, &out)) return 0;
        wots_chains_multi(ctx, sk_seed, nullptr, zeros, digits, pk_seed, adrs, out);
        return 1;
    }
    af->copy(sk_adrs, adrs);
    af->set_type_and_clear(sk_adrs, SLH_ADRS_TYPE_WOTS_PRF);
    af->copy_keypair_address(sk_adrs, adrs);
    for (uint32_t i = 0; i < len; i++) {
        af->set_chain_address(sk_adrs, i);
        if (!key->hash_func->PRF(ctx, pk_seed, sk_seed, sk_adrs, sk, n)) return 0;
        af->set_chain_address(adrs, i);
        if (!vnr_slh_wots_chain(ctx, sk, 0, digits[i], pk_seed, adrs, sig_wpkt)) return 0;
    }
    return 1;
}

// Completes each chain from the signature's value to its end and compresses the ends, giving a
// candidate public key. A wrong signature still returns 1 with a different key; 0 means that the
// input ran out or a step failed. The comparison is left to whoever holds the expected root.
extern "C" int vnr_slh_wots_pk_from_sig(SLH_DSA_HASH_CTX *ctx, PACKET_READER *sig_rpkt, const uint8_t *msg,
                                        const uint8_t *pk_seed, uint8_t *adrs, uint8_t *pk_out, size_t pk_out_len) {
    const SLH_DSA_KEY *key = ctx->key;
    const SLH_ADRS_FUNC *af = key->adrs_func;
    const size_t n = key->params->n, len = SLH_WOTS_LEN(n);
    uint8_t digits[SLH_WOTS_LEN(SLH_DSA_MAX_N)];
    uint8_t tmp[kMaxWotsBytes];
    uint8_t wots_pk_adrs[SLH_ADRS_SIZE];
    // The digits are taken before pk_out is written, which lets the hypertree pass one buffer as
    // both msg and pk_out.
    wots_digits(msg, n, digits);
    if (ctx->multi->lanes != 0) {
        const uint8_t *sig;
        uint8_t rest[SLH_WOTS_LEN(SLH_DSA_MAX_N)];
        // The steps left are 15 - digit: a digit of 9 needs 6 more, and a digit of 15 none, its
        // signature value being the chain end already.
        for (size_t i = 0; i < len; i++) rest[i] = static_cast<uint8_t>(kW - 1 - digits[i]);
        if (!take(sig_rpkt, len * n, &sig)) return 0;
        wots_chains_multi(ctx, nullptr, sig, digits, rest, pk_seed, adrs, tmp);
        af->copy(wots_pk_adrs, adrs);
        af->set_type_and_clear(wots_pk_adrs, SLH_ADRS_TYPE_WOTS_PK);
        af->copy_keypair_address(wots_pk_adrs, adrs);
        return key->hash_func->T(ctx, pk_seed, wots_pk_adrs, tmp, len * n, pk_out, pk_out_len);
    }
    PACKET_WRITER w;
    if (!PACKET_WRITER_init_static(&w, tmp, sizeof tmp, 0)) return 0;
    for (uint32_t i = 0; i < len; i++) {
        const uint8_t *sig_i;
        af->set_chain_address(adrs, i);
        if (!take(sig_rpkt, n, &sig_i) ||
            !vnr_slh_wots_chain(ctx, sig_i, digits[i], kW - 1 - digits[i], pk_seed, adrs, &w)) {
            PACKET_WRITER_discard(&w);
            return 0;
        }
    }
    af->copy(wots_pk_adrs, adrs);
    af->set_type_and_clear(wots_pk_adrs, SLH_ADRS_TYPE_WOTS_PK);
    af->copy_keypair_address(wots_pk_adrs, adrs);
    if (!key->hash_func->T(ctx, pk_seed, wots_pk_adrs, tmp, len * n, pk_out, pk_out_len)) {
        PACKET_WRITER_discard(&w);
        return 0;
    }
    return PACKET_WRITER_complete(&w);
}

// Computes the node with index node_id at the given height, counted from the left within that
// height. It covers the leaves from node_id · 2^height on, so node 1 at height 3 covers leaves 8
// to 15. Nothing is cached: every call generates all 2^height WOTS+ key pairs below the node.
extern "C" int vnr_slh_xmss_node(SLH_DSA_HASH_CTX *ctx, const uint8_t *sk_seed, uint32_t node_id, uint32_t height,
                                 const uint8_t *pk_seed, uint8_t *adrs, uint8_t *pk_out, size_t pk_out_len) {
    const SLH_DSA_KEY *key = ctx->key;
    const SLH_ADRS_FUNC *af = key->adrs_func;
    if (height == 0) {
        af->set_type_and_clear(adrs, SLH_ADRS_TYPE_WOTS_HASH);
        af->set_keypair_address(adrs, node_id);
        return vnr_slh_wots_pk_gen(ctx, sk_seed, pk_seed, adrs, pk_out, pk_out_len);
    }
    uint8_t lnode[SLH_DSA_MAX_N], rnode[SLH_DSA_MAX_N];
    if (!vnr_slh_xmss_node(ctx, sk_seed, 2 * node_id, height - 1, pk_seed, adrs, lnode, sizeof lnode) ||
        !vnr_slh_xmss_node(ctx, sk_seed, 2 * node_id + 1, height - 1, pk_seed, adrs, rnode, sizeof rnode))
        return 0;
    // This has to follow the recursion, because the children leave their own type, height and
    // index in adrs.
    af->set_type_and_clear(adrs, SLH_ADRS_TYPE_TREE);
    af->set_tree_height(adrs, height);
    af->set_tree_index(adrs, node_id);
    return node_h(ctx, pk_seed, adrs, lnode, rnode, pk_out, pk_out_len);
}

// Writes the WOTS+ signature of msg under leaf node_id, then the authentication path from the
// bottom up, hm nodes of n bytes. The layer and tree addresses must already be set in adrs.
extern "C" int vnr_slh_xmss_sign(SLH_DSA_HASH_CTX *ctx, const uint8_t *msg, const uint8_t *sk_seed, uint32_t node_id,
                                 const uint8_t *pk_seed, uint8_t *adrs, PACKET_WRITER *sig_wpkt) {
    const SLH_DSA_KEY *key = ctx->key;
    const SLH_ADRS_FUNC *af = key->adrs_func;
    const size_t n = key->params->n;
    uint8_t saved[SLH_ADRS_SIZE];
    af->copy(saved, adrs);
    af->set_type_and_clear(adrs, SLH_ADRS_TYPE_WOTS_HASH);
    af->set_keypair_address(adrs, node_id);
    if (!vnr_slh_wots_sign(ctx, msg, sk_seed, pk_seed, adrs, sig_wpkt)) return 0;
    af->copy(adrs, saved);
    for (uint32_t j = 0; j < key->params->hm; j++) {
        uint8_t *auth;
        // Flipping the low bit of the ancestor's index at height j gives its sibling. For leaf 5
        // with hm = 3 the path is node 4 at height 0, node 3 at height 1 and node 0 at height 2.
        if (!PACKET_WRITER_alloc(sig_wpkt, n, &auth) ||
            !vnr_slh_xmss_node(ctx, sk_seed, (node_id >> j) ^ 1, j, pk_seed, adrs, auth, n))
            return 0;
    }
    return 1;
}

// Rebuilds the leaf's public key from the WOTS+ part, then hashes it with one path node per level
// up to the root. pk_out holds the running node throughout, so its content is of no use if the
// call fails.
extern "C" int vnr_slh_xmss_pk_from_sig(SLH_DSA_HASH_CTX *ctx, uint32_t node_id, PACKET_READER *sig_rpkt,
                                        const uint8_t *msg, const uint8_t *pk_seed, uint8_t *adrs, uint8_t *pk_out,
                                        size_t pk_out_len) {
    const SLH_DSA_KEY *key = ctx->key;
    const SLH_ADRS_FUNC *af = key->adrs_func;
    const size_t n = key->params->n;
    af->set_type_and_clear(adrs, SLH_ADRS_TYPE_WOTS_HASH);
    af->set_keypair_address(adrs, node_id);
    if (!vnr_slh_wots_pk_from_sig(ctx, sig_rpkt, msg, pk_seed, adrs, pk_out, pk_out_len)) return 0;
    af->set_type_and_clear(adrs, SLH_ADRS_TYPE_TREE);
    for (uint32_t k = 1; k <= key->params->hm; k++) {
        const uint8_t *auth;
        if (!take(sig_rpkt, n, &auth)) return 0;
        af->set_tree_height(adrs, k);
        // The parity is read before the shift, because it tells which side the current node is on,
        // while the address needs the parent's index. From leaf 5, the path node goes left, right,
        // left and the parent indexes are 2, 1, 0.
        const bool odd = (node_id & 1) != 0;
        node_id >>= 1;
        af->set_tree_index(adrs, node_id);
        if (!(odd ? node_h(ctx, pk_seed, adrs, auth, pk_out, pk_out, pk_out_len)
                  : node_h(ctx, pk_seed, adrs, pk_out, auth, pk_out, pk_out_len)))
            return 0;
    }
    return 1;
}

// Signs msg with the bottom tree, then each tree's root with a leaf of the tree above it, for d
// layers. The top layer's root is not computed, as nothing further signs it.
extern "C" int vnr_slh_ht_sign(SLH_DSA_HASH_CTX *ctx, const uint8_t *msg, const uint8_t *sk_seed,
                               const uint8_t *pk_seed, uint64_t tree_id, uint32_t leaf_id, PACKET_WRITER *sig_wpkt) {
    const SLH_DSA_KEY *key = ctx->key;
    const SLH_ADRS_FUNC *af = key->adrs_func;
    const SLH_DSA_PARAMS *p = key->params;
    const uint32_t mask = (1u << p->hm) - 1;
    uint8_t adrs[SLH_ADRS_SIZE];
    uint8_t root[SLH_DSA_MAX_N];
    af->zero(adrs);
    std::memcpy(root, msg, p->n);
    for (uint32_t j = 0; j < p->d; j++) {
        af->set_layer_address(adrs, j);
        af->set_tree_address(adrs, tree_id);
        // The cursors before and after the call bracket the XMSS signature just written. Reading
        // it back yields this layer's root from one path climb, where computing it from the seed
        // would mean generating the whole tree again.
        const uint8_t *start = PACKET_WRITER_cursor(sig_wpkt);
        if (start == nullptr || !vnr_slh_xmss_sign(ctx, root, sk_seed, leaf_id, pk_seed, adrs, sig_wpkt)) return 0;
        if (j + 1 < p->d) {
            const uint8_t *end = PACKET_WRITER_cursor(sig_wpkt);
            if (end == nullptr || end < start) return 0;
            PACKET_READER r;
            if (!PACKET_READER_init(&r, start, static_cast<size_t>(end - start)) ||
                !vnr_slh_xmss_pk_from_sig(ctx, leaf_id, &r, root, pk_seed, adrs, root, sizeof root))
                return 0;
            // The layer's root follows from the signature: it is public and
            // its digits set the chain lengths of the next layer.
            vnr::ct::declassify(root, p->n);
            // The low hm bits of tree_id choose the leaf in the next layer and the remaining bits
            // its tree. With hm = 3, tree_id 46 (binary 101110) gives leaf 6 in tree 5. The leaf
            // must be taken before the shift.
            leaf_id = static_cast<uint32_t>(tree_id & mask);
            tree_id >>= p->hm;
        }
    }
    return 1;
}

// Climbs the d layers, each recovered root serving as the message of the next, and returns 1 only
// if the last one equals pk_root. The leaf and tree indexes are split just as in signing, so both
// sides must derive them in the same way.
extern "C" int vnr_slh_ht_verify(SLH_DSA_HASH_CTX *ctx, const uint8_t *msg, PACKET_READER *sig_rpkt,
                                 const uint8_t *pk_seed, uint64_t tree_id, uint32_t leaf_id, const uint8_t *pk_root) {
    const SLH_DSA_KEY *key = ctx->key;
    const SLH_ADRS_FUNC *af = key->adrs_func;
    const SLH_DSA_PARAMS *p = key->params;
    const uint32_t mask = (1u << p->hm) - 1;
    uint8_t adrs[SLH_ADRS_SIZE];
    uint8_t node[SLH_DSA_MAX_N];
    af->zero(adrs);
    std::memcpy(node, msg, p->n);
    for (uint32_t j = 0; j < p->d; j++) {
        af->set_layer_address(adrs, j);
        af->set_tree_address(adrs, tree_id);
        // node is both the message and the output, so a forged layer is not noticed here; it
        // changes the node carried upwards and shows in the final comparison.
        if (!vnr_slh_xmss_pk_from_sig(ctx, leaf_id, sig_rpkt, node, pk_seed, adrs, node, sizeof node)) return 0;
        leaf_id = static_cast<uint32_t>(tree_id & mask);
        tree_id >>= p->hm;
    }
    return std::memcmp(node, pk_root, p->n) == 0;
}

// Derives one FORS leaf secret by PRF from an address built in a local copy, so the caller's adrs
// keeps its tree type. id is the leaf's index across all k trees.
extern "C" int vnr_slh_fors_sk_gen(SLH_DSA_HASH_CTX *ctx, const uint8_t *sk_seed, const uint8_t *pk_seed,
                                   uint8_t *adrs, uint32_t id, uint8_t *sk_out, size_t sk_out_len) {
    const SLH_DSA_KEY *key = ctx->key;
    const SLH_ADRS_FUNC *af = key->adrs_func;
    uint8_t sk_adrs[SLH_ADRS_SIZE];
    af->copy(sk_adrs, adrs);
    af->set_type_and_clear(sk_adrs, SLH_ADRS_TYPE_FORS_PRF);
    af->copy_keypair_address(sk_adrs, adrs);
    af->set_tree_index(sk_adrs, id);
    return key->hash_func->PRF(ctx, pk_seed, sk_seed, sk_adrs, sk_out, sk_out_len);
}

// Computes a FORS node from the leaves below it. node_id counts across all k trees at that height,
// and adrs must hold the FORS tree type and key pair address, of which only height and index
// change. With 8 lanes, subtrees up to height 3 are batched, and taller ones recurse until they
// reach that size.
extern "C" int vnr_slh_fors_node(SLH_DSA_HASH_CTX *ctx, const uint8_t *sk_seed, const uint8_t *pk_seed,
                                 uint8_t *adrs, uint32_t node_id, uint32_t height, uint8_t *node, size_t node_len) {
    const SLH_DSA_KEY *key = ctx->key;
    const SLH_ADRS_FUNC *af = key->adrs_func;
    const size_t n = key->params->n;
    if (ctx->multi->lanes != 0 && (1u << height) <= ctx->multi->lanes) {
        // The subtree's leaves in one multi-buffer call, then its levels.
        const uint32_t first = node_id << height, count = 1u << height;
        // level holds the current row of nodes packed n bytes apart, and each pass halves it. At
        // height 0 no pass runs and the single leaf is the result.
        uint8_t level[SLH_MULTI_MAX_LANES * SLH_DSA_MAX_N];
        fors_leaves_multi(ctx, sk_seed, pk_seed, adrs, first, count, level);
        for (uint32_t h = 1; h <= height; h++) {
            const uint32_t nodes = count >> h;
            if (multi_h(ctx)) {
                // The level's nodes in one call; node j's children are
                // 2j and 2j + 1, all read before any node is written.
                uint8_t lane_adrs[SLH_MULTI_MAX_LANES][SLH_ADRS_SIZE];
                uint8_t next[SLH_MULTI_MAX_LANES * SLH_DSA_MAX_N];
                const uint8_t *a[SLH_MULTI_MAX_LANES] = {}, *l[SLH_MULTI_MAX_LANES] = {}, *r[SLH_MULTI_MAX_LANES] = {};
                uint8_t *o[SLH_MULTI_MAX_LANES] = {};
                for (uint32_t j = 0; j < nodes; j++) {
                    af->copy(lane_adrs[j], adrs);
                    af->set_tree_height(lane_adrs[j], h);
                    af->set_tree_index(lane_adrs[j], (first >> h) + j);
                    a[j] = lane_adrs[j];
                    l[j] = level + 2 * j * n;
                    r[j] = level + (2 * j + 1) * n;
                    o[j] = next + j * n;
                }
                ctx->multi->h(ctx, pk_seed, a, l, r, o, nodes);
                std::memcpy(level, next, nodes * n);
                continue;
            }
            // One at a time, the row can be reduced in place: node j is written at slot j, and
            // slots 2j and 2j + 1 of later nodes lie beyond it. Only node 0 overwrites a child
            // from its own call.
            for (uint32_t j = 0; j < nodes; j++) {
                af->set_tree_height(adrs, h);
                af->set_tree_index(adrs, (first >> h) + j);
                if (!key->hash_func->H(ctx, pk_seed, adrs, level + 2 * j * n, level + (2 * j + 1) * n, level + j * n,
                                       n))
                    return 0;
            }
        }
        // Leaves adrs at this node's height and index, as the recursive route does.
        af->set_tree_height(adrs, height);
        af->set_tree_index(adrs, node_id);
        // Recursive callers pass the full size of a maximum-length buffer, so the copy is capped
        // at the n bytes a node really has.
        std::memcpy(node, level, node_len < n ? node_len : n);
        return 1;
    }
    if (height == 0) {
        uint8_t sk[SLH_DSA_MAX_N];
        vnr_wipe_guard wipe_sk(sk, sizeof sk);
        if (!vnr_slh_fors_sk_gen(ctx, sk_seed, pk_seed, adrs, node_id, sk, n)) return 0;
        af->set_tree_height(adrs, 0);
        af->set_tree_index(adrs, node_id);
        return key->hash_func->F(ctx, pk_seed, adrs, sk, n, node, node_len);
    }
    uint8_t lnode[SLH_DSA_MAX_N], rnode[SLH_DSA_MAX_N];
    if (!vnr_slh_fors_node(ctx, sk_seed, pk_seed, adrs, 2 * node_id, height - 1, lnode, sizeof lnode) ||
        !vnr_slh_fors_node(ctx, sk_seed, pk_seed, adrs, 2 * node_id + 1, height - 1, rnode, sizeof rnode))
        return 0;
    // Set only now, since both child calls have overwritten the height and index in adrs.
    af->set_tree_height(adrs, height);
    af->set_tree_index(adrs, node_id);
    return node_h(ctx, pk_seed, adrs, lnode, rnode, node, node_len);
}

// For each of the k trees, writes the secret of the leaf chosen by the digest and then its a
// siblings from the bottom up. adrs must be a FORS tree address with its key pair set, and k may
// not exceed the 35 entries of idx.
extern "C" int vnr_slh_fors_sign(SLH_DSA_HASH_CTX *ctx, const uint8_t *md, const uint8_t *sk_seed,
                                 const uint8_t *pk_seed, uint8_t *adrs, PACKET_WRITER *sig_wpkt) {
    const SLH_DSA_PARAMS *p = ctx->key->params;
    const size_t n = p->n;
    const uint32_t a = p->a, k = p->k;
    if (k == 0) return 1;
    uint32_t idx[35];
    fors_indexes(md, a, k, idx);
    for (uint32_t i = 0; i < k; i++) {
        const uint32_t base = i << a;
        uint8_t *out;
        if (!PACKET_WRITER_alloc(sig_wpkt, n, &out) ||
            !vnr_slh_fors_sk_gen(ctx, sk_seed, pk_seed, adrs, base + idx[i], out, n))
            return 0;
        for (uint32_t j = 0; j < a; j++) {
            const uint32_t s = (idx[i] >> j) ^ 1;
            // i << (a - j) is the number of nodes at height j in the trees before tree i. With a =
            // 6, i = 2 and index 13, the leaf is 128 + 13 = 141; its sibling is 140 at height 0,
            // and at height 1 it is 64 + 7 = 71, next to the parent 70.
            if (!PACKET_WRITER_alloc(sig_wpkt, n, &out) ||
                !vnr_slh_fors_node(ctx, sk_seed, pk_seed, adrs, (i << (a - j)) + s, j, out, n))
                return 0;
        }
    }
    return 1;
}

// Hashes each revealed secret to its leaf, climbs to that tree's root, and compresses the k roots
// with T into the FORS public key. As with WOTS+, a wrong signature gives a different key, not an
// error.
extern "C" int vnr_slh_fors_pk_from_sig(SLH_DSA_HASH_CTX *ctx, PACKET_READER *fors_sig_rpkt, const uint8_t *md,
                                        const uint8_t *pk_seed, uint8_t *adrs, uint8_t *pk_out, size_t pk_out_len) {
    const SLH_DSA_KEY *key = ctx->key;
    const SLH_ADRS_FUNC *af = key->adrs_func;
    const SLH_HASH_FUNC *hf = key->hash_func;
    const SLH_DSA_PARAMS *p = key->params;
    const size_t n = p->n;
    const uint32_t a = p->a, k = p->k;
    uint8_t roots[kMaxForsRoots];
    uint8_t pk_adrs[SLH_ADRS_SIZE];
    uint32_t idx[35];
    PACKET_WRITER w;
    if (!PACKET_WRITER_init_static(&w, roots, sizeof roots, 0)) return 0;
    fors_indexes(md, a, k, idx);
    bool ok = true;
    for (uint32_t i = 0; ok && i < k; i++) {
        uint32_t index = (i << a) + idx[i];
        const uint8_t *sk;
        uint8_t *node;
        af->set_tree_height(adrs, 0);
        af->set_tree_index(adrs, index);
        // Each tree reserves one n-byte slot and climbs in place within it, so the roots end up
        // side by side in tree order, as T reads them.
        ok = take(fors_sig_rpkt, n, &sk) && PACKET_WRITER_alloc(&w, n, &node) && hf->F(ctx, pk_seed, adrs, sk, n, node, n);
        for (uint32_t j = 1; ok && j <= a; j++) {
            const uint8_t *auth;
            if (!take(fors_sig_rpkt, n, &auth)) {
                ok = false;
                break;
            }
            af->set_tree_height(adrs, j);
            // Bit j - 1 of the leaf index tells whether the node at height j - 1 is a right child.
            // Shifting index gives the parent's number across all trees: 141 goes to 70, 35 and so
            // on, and after a = 6 levels to 2, the tree's own number.
            const bool right = ((idx[i] >> (j - 1)) & 1) != 0;
            index >>= 1;
            af->set_tree_index(adrs, index);
            ok = right ? node_h(ctx, pk_seed, adrs, auth, node, node, n)
                       : node_h(ctx, pk_seed, adrs, node, auth, node, n);
        }
    }
    if (ok) {
        af->copy(pk_adrs, adrs);
        af->set_type_and_clear(pk_adrs, SLH_ADRS_TYPE_FORS_ROOTS);
        af->copy_keypair_address(pk_adrs, adrs);
        ok = hf->T(ctx, pk_seed, pk_adrs, roots, k * n, pk_out, pk_out_len);
    }
    // Failures inside the loops only clear ok, so they all meet here and the writer is discarded
    // in one place.
    if (!ok) {
        PACKET_WRITER_discard(&w);
        return 0;
    }
    return PACKET_WRITER_complete(&w);
}

// Argon2d, Argon2i and Argon2id (RFC 9106).  The hashing goes through the
// "blake2b512" digest of the context's library context; the memory is one
// array of lanes x 4 segments.  With more than one thread the lanes of a
// slice are filled at the same time on tasks started for the slice (the
// slices are the synchronisation points of RFC 9106 section 3.4).

#include "kdf_common.h"

#include "argon2_local.h"

#include "dravik/crypto.h"
#include "dravik/evp_mac.h"
#include "internal/endian.h"
#include "internal/threads.h"
#include "tables/kdfs.h"

#include <cstdint>

namespace {

using namespace vnr_kdf;

using vnr_argon2::block;
using vnr_argon2::kQwords;

// A memory block is 1024 bytes, handled as 128 little-endian 64-bit words. The assert ties this
// size to the block type, because allocation sizes, load_block and store_block all count on it.
constexpr uint32_t kBlockBytes = 1024;
static_assert(kQwords * 8 == kBlockBytes);
constexpr uint32_t kSyncPoints = 4;
constexpr uint32_t kPrehashBytes = 64;
// The seed is the 64-byte H0 followed by two 32-bit words, the block number and the lane, which
// fill_first_blocks rewrites for each block it makes.
constexpr uint32_t kSeedBytes = kPrehashBytes + 8;
// Each 64-bit word of an address block serves one memory block, so one address block lasts for 128
// positions of a segment.
constexpr uint32_t kAddressesInBlock = 128;

constexpr uint32_t kMinOutLen = 4;
constexpr uint32_t kMinSaltLen = 8;
constexpr uint32_t kMinPasses = 1;
// This is the floor for a single lane; derive also asks for 8 blocks per lane once both values are
// known.
constexpr uint32_t kMinMemory = 8;
constexpr uint32_t kMaxLanes = 0xFFFFFF;
constexpr uint32_t kMaxThreads = 0xFFFFFF;
constexpr uint32_t kVersion10 = 0x10;
constexpr uint32_t kVersion13 = 0x13;

constexpr uint32_t kCleanedPass = 1;
constexpr uint32_t kCleanedSecret = 2;

// The numbers are part of the algorithm: they are hashed into H0 and placed in the address input
// block, so changing one changes every output of that variant.
enum argon2_type : uint32_t { ARGON2_D = 0, ARGON2_I = 1, ARGON2_ID = 2 };

// The context owns pwd, salt, secret, ad, propq, md and mac, and argon2_release frees them. The
// memory array lives only inside argon2_run. The fields passes, memory_blocks, segment_length and
// lane_length are worked out afresh by each derive from t_cost, m_cost and lanes, so setters leave
// them alone.
struct PROV_ARGON2_CTX {
    uint32_t outlen;
    unsigned char *pwd;
    uint32_t pwdlen;
    unsigned char *salt;
    uint32_t saltlen;
    unsigned char *secret;
    uint32_t secretlen;
    unsigned char *ad;
    uint32_t adlen;
    uint32_t t_cost;
    uint32_t m_cost;
    uint32_t lanes;
    uint32_t threads;
    uint32_t version;
    uint32_t early_clean;
    uint32_t cleaned;  // kCleanedPass | kCleanedSecret: wiped by an early clean, not set since
    uint32_t type;
    block *memory;
    uint32_t passes;
    uint32_t memory_blocks;
    uint32_t segment_length;
    uint32_t lane_length;
    VNR_LIB_CTX *libctx;
    EVP_MD *md;
    EVP_MAC *mac;
    char *propq;
};

// ---- compression G (RFC 9106 section 3.5) ----

inline uint64_t fBlaMka(uint64_t x, uint64_t y) {
    const uint64_t m = 0xFFFFFFFFu;
    // All sums wrap modulo 2^64, and the product takes only the low halves, so it cannot overflow
    // before the doubling. With x = y = 2^32 + 3 the low halves give 3 * 3 = 9, and the result is
    // 2^33 + 6 + 18 = 2^33 + 24.
    return x + y + 2 * ((x & m) * (y & m));
}

// c has to lie in 1..63: a count of 0 would shift left by 64, which is undefined. The callers use
// 32, 24, 16 and 63.
inline uint64_t rotr64(uint64_t w, unsigned c) { return (w >> c) | (w << (64 - c)); }

// Each argument is read and assigned several times, so it must be a plain lvalue without side
// effects. Every line uses the value the line before it produced, so the order is fixed.
#define VNR_ARGON2_GB(a, b, c, d) \
    do {                          \
        a = fBlaMka(a, b);        \
        d = rotr64(d ^ a, 32);    \
        c = fBlaMka(c, d);        \
        b = rotr64(b ^ c, 24);    \
        a = fBlaMka(a, b);        \
        d = rotr64(d ^ a, 16);    \
        c = fBlaMka(c, d);        \
        b = rotr64(b ^ c, 63);    \
    } while (0)

// The sixteen words form a 4 x 4 matrix. The first four GB calls mix its columns and the last four
// its diagonals; the diagonals need the finished columns, while the four calls within a group
// touch separate words.
#define VNR_ARGON2_P(v0, v1, v2, v3, v4, v5, v6, v7, v8, v9, v10, v11, v12, v13, v14, v15) \
    do {                                                                                  \
        VNR_ARGON2_GB(v0, v4, v8, v12);                                                   \
        VNR_ARGON2_GB(v1, v5, v9, v13);                                                   \
        VNR_ARGON2_GB(v2, v6, v10, v14);                                                  \
        VNR_ARGON2_GB(v3, v7, v11, v15);                                                  \
        VNR_ARGON2_GB(v0, v5, v10, v15);                                                  \
        VNR_ARGON2_GB(v1, v6, v11, v12);                                                  \
        VNR_ARGON2_GB(v2, v7, v8, v13);                                                   \
        VNR_ARGON2_GB(v3, v4, v9, v14);                                                   \
    } while (0)

}  // namespace

// The portable row of G (argon2_local.h): the rows of R = prev ^ ref, its
// columns, then next from prev, ref and next again.
void vnr_argon2::compress_portable(const block *prev, const block *ref, block *next, bool with_xor,
                                   block *scratch, const early_word *early) {
    // The scratch block first holds R and is then permuted in place into Z, so prev and ref stay
    // unchanged and next is not written before the last loop.
    uint64_t *z = scratch->v;
    for (uint32_t i = 0; i < kQwords; ++i) z[i] = prev->v[i] ^ ref->v[i];
    // Row i is the run of words 16i to 16i + 15, so the eight rows are independent of each other.
    for (uint32_t i = 0; i < 8; ++i) {
        uint64_t *w = z + 16 * i;
        VNR_ARGON2_P(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10], w[11], w[12], w[13], w[14],
                     w[15]);
    }
    // Column i takes words 2i and 2i + 1 out of each row of sixteen: for i = 1 these are 2, 3, 18,
    // 19, 34, 35 and so on up to 114, 115.
    for (uint32_t i = 0; i < 8; ++i) {
        uint64_t *w = z + 2 * i;
        VNR_ARGON2_P(w[0], w[1], w[16], w[17], w[32], w[33], w[48], w[49], w[64], w[65], w[80], w[81], w[96], w[97],
                     w[112], w[113]);
        // Column 0 is the only one that touches z[0], so the first word of the result can be
        // worked out here with seven columns still to go. next still has its old contents at this
        // point, which the XOR variant needs.
        if (i == 0 && early) early->fn(early->arg, first_word(prev, ref, next, with_xor, z));
    }
    // Each index is read from all inputs before next is written at that index, so next may be the
    // same block as ref. The second compression in next_addresses relies on this.
    for (uint32_t i = 0; i < kQwords; ++i)
        next->v[i] = (with_xor ? next->v[i] : 0) ^ prev->v[i] ^ ref->v[i] ^ z[i];
}

#undef VNR_ARGON2_P
#undef VNR_ARGON2_GB

namespace {

// Words are read as little-endian whatever the host's byte order, so that the result is the same
// on every platform; store_block is the exact inverse.
void load_block(block *dst, const unsigned char *in) {
    for (uint32_t i = 0; i < kQwords; ++i) dst->v[i] = vnr::load_le64(in + 8 * i);
}

void store_block(unsigned char *out, const block *src) {
    for (uint32_t i = 0; i < kQwords; ++i) vnr::store_le64(out + 8 * i, src->v[i]);
}

// ---- segment filling (RFC 9106 section 3.4) ----

// What the filling reads of the context: copied out so that the tasks of
// a slice touch nothing else.
struct fill_state {
    // The state is shared by all tasks of a slice and handed to them as const, but the blocks
    // behind this pointer are written: each task writes only the current segment of its own lanes.
    block *memory;
    uint32_t passes;
    uint32_t memory_blocks;
    uint32_t segment_length;
    uint32_t lane_length;
    uint32_t lanes;
    uint32_t version;
    uint32_t type;
    vnr_argon2::compress_fn compress;  // the row the derive picked
};

// Makes the next 128 pseudo-random words as G(0, G(0, input)). The counter in word 6 is raised
// first, so the first address block of a segment uses 1. zero must hold only zero words, and the
// second call works in place on address.
void next_addresses(const fill_state &st, block *address, block *input, const block *zero, block *scratch) {
    input->v[6]++;
    st.compress(zero, input, address, false, scratch, nullptr);
    st.compress(zero, address, address, false, scratch, nullptr);
}

// Maps the low 32 bits of the pseudo-random word to a column within the chosen lane. area counts
// the blocks that may be referenced, and start is the column of the oldest of them. The block
// directly before the current one is always left out, since G already takes it as prev.
uint32_t index_alpha(const fill_state &st, uint32_t pass, uint32_t slice, uint32_t index, uint32_t pseudo_rand,
                     bool same_lane) {
    uint32_t area;
    if (pass == 0) {
        // In the first segment only this lane's earlier blocks exist. index is at least 2 here, so
        // area is at least 1: block 2 can refer only to block 0.
        if (slice == 0)
            area = index - 1;
        else if (same_lane)
            area = slice * st.segment_length + index - 1;
        else
            area = slice * st.segment_length - (index == 0 ? 1 : 0);
    } else {
        // On later passes the window is the other three segments of the lane, plus the part of the
        // current segment already refilled when the lane is our own. With 32-block segments, index
        // 5 in the same lane gives 128 - 32 + 5 - 1 = 100.
        if (same_lane)
            area = st.lane_length - st.segment_length + index - 1;
        else
            area = st.lane_length - st.segment_length - (index == 0 ? 1 : 0);
    }
    uint64_t rel = pseudo_rand;
    // Squaring skews the choice towards recent blocks. For 0x80000000 the square shifted down is
    // 2^30, a quarter of the range, so an area of 100 gives 100 - 1 - 25 = 74. The result stays
    // within 0 to area - 1, and an input of 0 picks the newest block.
    rel = (rel * rel) >> 32;
    rel = area - 1 - ((static_cast<uint64_t>(area) * rel) >> 32);
    uint32_t start = 0;
    // After the first pass the oldest usable block is the first one of the following segment,
    // which wraps to column 0 for the last slice. In slice 1 with 32-block segments start is 64,
    // and a rel of 74 lands on (64 + 74) % 128 = column 10.
    if (pass != 0) start = slice == kSyncPoints - 1 ? 0 : (slice + 1) * st.segment_length;
    return static_cast<uint32_t>((start + rel) % st.lane_length);
}

// The reference block of block i of a segment from its pseudo-random word
// (RFC 9106 section 3.4.1.2).
const block *reference(const fill_state &st, uint32_t pass, uint32_t slice, uint32_t lane, uint32_t i,
                       uint64_t pseudo_rand) {
    // The high half of the word picks the lane and the low half the position inside it.
    uint64_t ref_lane = (pseudo_rand >> 32) % st.lanes;
    // In the very first slice no other lane has a finished segment, and those lanes may be filling
    // at this moment, so the reference is forced into our own lane.
    if (pass == 0 && slice == 0) ref_lane = lane;
    const uint32_t ref_index = index_alpha(st, pass, slice, i, static_cast<uint32_t>(pseudo_rand), ref_lane == lane);
    return st.memory + st.lane_length * ref_lane + ref_index;
}

// Asks for the reference block's cache lines ahead of its G: the block
// lies anywhere in memory, and a G that waits for it from main memory
// takes a third longer.
inline void prefetch_block(const block *b) {
    const char *p = reinterpret_cast<const char *>(b);
    // One prefetch for each 64 bytes, 16 for a block of 1024 bytes. A prefetch is only a hint and
    // changes no data.
    for (uint32_t o = 0; o < sizeof(block); o += 64) __builtin_prefetch(p + o);
}

// The look-ahead of a segment: the next block's reference, asked for while
// G makes the block before it and kept for the next block's own G.  In a
// data-dependent segment its pseudo-random word is the first word of the
// block being made, which G gives out early (vnr_argon2::early_word); in a
// data-independent one it is the next word of the address block.
struct look_ahead {
    const fill_state *st;
    uint32_t pass, slice, lane;
    uint32_t index;    // of the block after the one being made
    const block *ref;  // that block's reference, once known
};

void prefetch_next(void *arg, uint64_t first_word) {
    auto *la = static_cast<look_ahead *>(arg);
    // The look-ahead stops at the segment's end: the next segment belongs to another slice. ref
    // then stays null.
    if (la->index >= la->st->segment_length) return;
    // The block now being made is the direct predecessor of the one looked ahead for, and
    // index_alpha leaves the predecessor out, so the reference found here is never the
    // half-written block.
    la->ref = reference(*la->st, la->pass, la->slice, la->lane, la->index, first_word);
    prefetch_block(la->ref);
}

// Fills one segment of one lane. Each block is G of the block before it and a reference block. The
// blocks of earlier slices have to be complete in all lanes, because references may reach into
// them.
void fill_segment(const fill_state &st, uint32_t pass, uint32_t lane, uint32_t slice) {
    // Argon2id takes its addresses from the counter blocks only in slices 0 and 1 of the first
    // pass; from slice 2 on it follows the data, as Argon2d does throughout.
    const bool data_independent =
        st.type == ARGON2_I || (st.type == ARGON2_ID && pass == 0 && slice < kSyncPoints / 2);
    block address, input, zero;
    // G's working block: R and Z of every block of the segment pass
    // through it (password-derived), wiped once at the end.
    alignas(64) block scratch;
    if (data_independent) {
        std::memset(&zero, 0, sizeof zero);
        std::memset(&input, 0, sizeof input);
        std::memset(&address, 0, sizeof address);
        // Words 0 to 5 name the segment and the parameters, word 6 is the counter that
        // next_addresses raises, and the rest stay zero, so each segment gets its own address
        // stream.
        input.v[0] = pass;
        input.v[1] = lane;
        input.v[2] = slice;
        input.v[3] = st.memory_blocks;
        input.v[4] = st.passes;
        input.v[5] = st.type;
    }
    uint32_t start = 0;
    if (pass == 0 && slice == 0) {
        // The first two blocks of each lane were written by fill_first_blocks. As the loop then
        // starts at 2, its check for a multiple of 128 does not fire at the start, so the first
        // address block has to be made here.
        start = 2;
        if (data_independent) next_addresses(st, &address, &input, &zero, &scratch);
    }
    // curr is an index into the whole array. Lane 1, slice 2 with 32-block segments starts at 128
    // + 64 = 192.
    uint32_t curr = lane * st.lane_length + slice * st.segment_length + start;
    // The lane is a ring: the predecessor of its first block is its last one, left by the previous
    // pass.
    uint32_t prev = curr % st.lane_length == 0 ? curr + st.lane_length - 1 : curr - 1;
    // Version 0x13 XORs the new block into the old one on later passes, while 0x10 overwrites it.
    // In the first pass the array is still uninitialised, so its old contents must not be mixed
    // in.
    const bool with_xor = st.version != kVersion10 && pass != 0;
    look_ahead la{&st, pass, slice, lane, 0, nullptr};
    const vnr_argon2::early_word early{prefetch_next, &la};
    for (uint32_t i = start; i < st.segment_length; ++i, ++curr, ++prev) {
        // When the segment began at column 0, prev started at the lane's end and the loop's
        // increment carried it past the lane. For a lane at 128 to 255, prev goes 255, then 256,
        // and is put back to 128 here when curr is 129.
        if (curr % st.lane_length == 1) prev = curr - 1;
        if (data_independent && i % kAddressesInBlock == 0) next_addresses(st, &address, &input, &zero, &scratch);
        // The segment's first block, and an address block's first, were
        // not looked ahead for.
        const block *ref = la.ref;
        if (ref == nullptr) {
            ref = reference(st, pass, slice, lane, i,
                            data_independent ? address.v[i % kAddressesInBlock] : st.memory[prev].v[0]);
            prefetch_block(ref);
        }
        // Both fields are set before G runs, because the callback reads index and fills ref during
        // the call. Clearing ref keeps this block's reference from being used again for the next
        // one when no look-ahead takes place.
        la.index = i + 1;
        la.ref = nullptr;
        if (data_independent) {
            // The next block's address is in the same address block but
            // after its last word.
            if (la.index % kAddressesInBlock != 0) prefetch_next(&la, address.v[la.index % kAddressesInBlock]);
            st.compress(st.memory + prev, ref, st.memory + curr, with_xor, &scratch, nullptr);
        } else {
            // G calls prefetch_next with the first word of the block it is making, which sets
            // la.ref for the next round before the whole block is written.
            st.compress(st.memory + prev, ref, st.memory + curr, with_xor, &scratch, &early);
        }
    }
    VELNOR_wipe(&scratch, sizeof scratch);
    if (data_independent) {
        VELNOR_wipe(&address, sizeof address);
        VELNOR_wipe(&input, sizeof input);
    }
}

// The description of one slice, shared read-only by its tasks. stride equals the number of tasks,
// which gives each lane to exactly one of them.
struct slice_job {
    const fill_state *st;
    uint32_t pass;
    uint32_t slice;
    uint32_t stride;
};

// One task's share of a slice: lanes index, index + stride, ...  The
// burn covers the frames of G under fill_segment (a vector row's spill
// slots), on a task's stack as on the caller's.
void fill_lanes(void *arg, unsigned index) {
    auto *job = static_cast<slice_job *>(arg);
    // With 5 lanes and 2 tasks, task 0 fills lanes 0, 2 and 4 and task 1 fills 1 and 3. No locking
    // is needed: a task writes only its own lanes and reads other lanes only in segments finished
    // earlier.
    for (uint32_t l = index; l < job->st->lanes; l += job->stride) fill_segment(*job->st, job->pass, l, job->slice);
    vnr_burn_stack(vnr_burn_depth(8192));
}

// ---- BLAKE2b steps ----

// One digest of in with an output of outlen (1..64) bytes.
int argon2_blake2b_md(const EVP_MD *md, void *out, size_t outlen, const void *in, size_t inlen) {
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    if (!ctx) return 0;
    // The parameter points at outlen itself, which therefore has to stay alive until the init call
    // has read it.
    VNR_PARAM par[] = {{"size", VNR_PARAM_UNSIGNED_INTEGER, &outlen, sizeof outlen, 0}, {nullptr, 0, nullptr, 0, 0}};
    const int ok = EVP_DigestInit_ex2(ctx, md, par) && EVP_DigestUpdate(ctx, in, inlen) &&
                   EVP_DigestFinal_ex(ctx, static_cast<unsigned char *>(out), nullptr);
    EVP_MD_CTX_free(ctx);
    return ok;
}

// H'(T, in) of RFC 9106 section 3.3.
int argon2_hash_long(const EVP_MD *md, unsigned char *out, size_t outlen, const void *in, size_t inlen) {
    // The length goes in front of the input as four bytes, so it has to fit in 32 bits.
    if (outlen == 0 || outlen > 0xFFFFFFFFu) return 0;
    unsigned char len_le[4];
    vnr::store_le32(len_le, static_cast<uint32_t>(outlen));
    // The digest length is part of BLAKE2b's parameters, so a 32-byte digest is not the start of a
    // 64-byte one. Short outputs therefore ask for their exact size and are done in one digest.
    size_t first = outlen < kPrehashBytes ? outlen : kPrehashBytes;
    VNR_PARAM par[] = {{"size", VNR_PARAM_UNSIGNED_INTEGER, &first, sizeof first, 0}, {nullptr, 0, nullptr, 0, 0}};
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    unsigned char v[kPrehashBytes], w[kPrehashBytes];
    int ok = ctx && EVP_DigestInit_ex2(ctx, md, par) && EVP_DigestUpdate(ctx, len_le, 4) &&
             EVP_DigestUpdate(ctx, in, inlen);
    if (ok && outlen <= kPrehashBytes) {
        ok = EVP_DigestFinal_ex(ctx, out, nullptr);
    } else if (ok) {
        ok = EVP_DigestFinal_ex(ctx, v, nullptr);
        if (ok) {
            std::memcpy(out, v, kPrehashBytes / 2);
            out += kPrehashBytes / 2;
            size_t left = outlen - kPrehashBytes / 2;
            // Each 64-byte digest is the input of the next and gives only its first 32 bytes to
            // the output; the last gives all of its bytes. For 100 bytes the pieces are 32, 32 and
            // 36; for a 1024-byte block they are 30 pieces of 32 and one of 64.
            while (ok && left > kPrehashBytes) {
                ok = argon2_blake2b_md(md, w, kPrehashBytes, v, kPrehashBytes);
                std::memcpy(v, w, kPrehashBytes);
                std::memcpy(out, v, kPrehashBytes / 2);
                out += kPrehashBytes / 2;
                left -= kPrehashBytes / 2;
            }
            // left is between 33 and 64 here, and the last digest is made at just that size
            // instead of being cut down.
            if (ok) ok = argon2_blake2b_md(md, w, left, v, kPrehashBytes);
            if (ok) std::memcpy(out, w, left);
        }
    }
    EVP_MD_CTX_free(ctx);
    VELNOR_wipe(v, sizeof v);
    VELNOR_wipe(w, sizeof w);
    return ok;
}

// ---- derive ----

int update_le32(EVP_MD_CTX *ctx, uint32_t v) {
    unsigned char b[4];
    vnr::store_le32(b, v);
    return EVP_DigestUpdate(ctx, b, 4);
}

int update_input(EVP_MD_CTX *ctx, const unsigned char *p, uint32_t len) {
    // The length is hashed even when the input is absent or empty, so bytes cannot move from one
    // input to its neighbour and give the same H0.
    return update_le32(ctx, len) && (!p || len == 0 || EVP_DigestUpdate(ctx, p, len));
}

// H0 of RFC 9106 section 3.2 into the first 64 bytes of seed; with early
// clean the password and secret are wiped once they were hashed.
int initial_hash(PROV_ARGON2_CTX *ctx, unsigned char *seed) {
    // m_cost goes in as it was requested, not as the rounded block count, and the output length is
    // included too, so a shorter output is not a prefix of a longer one. The number of threads is
    // left out, so it does not affect the result.
    EVP_MD_CTX *mdctx = EVP_MD_CTX_new();
    int ok = mdctx && EVP_DigestInit_ex(mdctx, ctx->md, nullptr) && update_le32(mdctx, ctx->lanes) &&
             update_le32(mdctx, ctx->outlen) && update_le32(mdctx, ctx->m_cost) && update_le32(mdctx, ctx->t_cost) &&
             update_le32(mdctx, ctx->version) && update_le32(mdctx, ctx->type) &&
             update_input(mdctx, ctx->pwd, ctx->pwdlen);
    // The digest has taken in the password by now. The buffer stays allocated with length 0, and
    // the flag makes later derives fail until a new password is set, even if a later step of this
    // one fails.
    if (ok && ctx->early_clean && ctx->pwd) {
        VELNOR_wipe(ctx->pwd, ctx->pwdlen);
        ctx->pwdlen = 0;
        ctx->cleaned |= kCleanedPass;
    }
    ok = ok && update_input(mdctx, ctx->salt, ctx->saltlen) && update_input(mdctx, ctx->secret, ctx->secretlen);
    if (ok && ctx->early_clean && ctx->secret) {
        VELNOR_wipe(ctx->secret, ctx->secretlen);
        ctx->secretlen = 0;
        ctx->cleaned |= kCleanedSecret;
    }
    ok = ok && update_input(mdctx, ctx->ad, ctx->adlen) && EVP_DigestFinal_ex(mdctx, seed, nullptr);
    EVP_MD_CTX_free(mdctx);
    return ok;
}

// Writes blocks 0 and 1 of every lane from H0, the block number and the lane number, in that
// order. The check of m_cost against the lanes in derive gives segments of at least two blocks, so
// both fit in the first segment.
int fill_first_blocks(PROV_ARGON2_CTX *ctx, unsigned char *seed) {
    unsigned char bytes[kBlockBytes];
    int ok = 1;
    for (uint32_t l = 0; ok && l < ctx->lanes; ++l) {
        for (uint32_t j = 0; ok && j < 2; ++j) {
            vnr::store_le32(seed + kPrehashBytes, j);
            vnr::store_le32(seed + kPrehashBytes + 4, l);
            ok = argon2_hash_long(ctx->md, bytes, kBlockBytes, seed, kSeedBytes);
            if (ok) load_block(&ctx->memory[l * ctx->lane_length + j], bytes);
        }
    }
    VELNOR_wipe(bytes, sizeof bytes);
    return ok;
}

// Argon2i and Argon2id take their memory from the secure heap, Argon2d from the ordinary one.
// Allocation and release both ask here, so type must not change while memory is held.
bool secure_memory(const PROV_ARGON2_CTX *ctx) { return ctx->type != ARGON2_D; }

void release_memory(PROV_ARGON2_CTX *ctx) {
    if (!ctx->memory) return;
    // The size is computed again from memory_blocks, which therefore has to keep the value it had
    // in initialize.
    const size_t n = static_cast<size_t>(ctx->memory_blocks) * kBlockBytes;
    if (secure_memory(ctx))
        CRYPTO_secheap_dealloc_wiped(ctx->memory, n, VNR_ERR_FILE, __LINE__);
    else
        CRYPTO_dealloc_wiped(ctx->memory, n, VNR_ERR_FILE, __LINE__);
    ctx->memory = nullptr;
}

int initialize(PROV_ARGON2_CTX *ctx) {
    const uint64_t bytes = static_cast<uint64_t>(ctx->memory_blocks) * kBlockBytes;
    // The array has to stay below 4 GiB: 4194303 blocks are accepted and 4194304 are refused.
    if (bytes > 0xFFFFFFFFu || bytes > SIZE_MAX) return 0;
    // Not cleared first: the filling writes every block before any block
    // refers to it (RFC 9106 section 3.4: a reference is to a block of a
    // finished segment or an earlier one of the segment being filled), and
    // clearing 64 MiB took a tenth of a derive.
    void *m = secure_memory(ctx) ? CRYPTO_secheap_alloc(static_cast<size_t>(bytes), VNR_ERR_FILE, __LINE__)
                                 : CRYPTO_alloc(static_cast<size_t>(bytes), VNR_ERR_FILE, __LINE__);
    if (!m) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_MEMORY_SIZE, "cannot allocate required memory");
        return 0;
    }
    ctx->memory = static_cast<block *>(m);
    return 1;
}

int fill_memory(PROV_ARGON2_CTX *ctx) {
    // The implementation of G is chosen once here and used for every block of the derive.
    const fill_state st{ctx->memory,      ctx->passes, ctx->memory_blocks,
                        ctx->segment_length, ctx->lane_length, ctx->lanes,
                        ctx->version,     ctx->type,   vnr::impl_select(vnr_argon2::kPaths)->fns.compress};
    // A lane is the smallest unit of work, so more tasks than lanes would find nothing to do: 8
    // threads with 4 lanes run 4 tasks. The setters keep both at 1 or more, so the stride is never
    // 0.
    const uint32_t tasks = ctx->threads < ctx->lanes ? ctx->threads : ctx->lanes;
    for (uint32_t r = 0; r < ctx->passes; ++r) {
        // The slices have to run strictly one after another, since a slice reads blocks that other
        // lanes wrote in the one before. The job is also a local that the tasks point to, so they
        // must be done before the round ends.
        for (uint32_t s = 0; s < kSyncPoints; ++s) {
            slice_job job{&st, r, s, tasks};
            if (tasks > 1)
                vnr_run_on_tasks(tasks, fill_lanes, &job);
            else
                fill_lanes(&job, 0);
        }
    }
    return 1;
}

int finalize(PROV_ARGON2_CTX *ctx, unsigned char *out) {
    // The last blocks of all lanes are XORed into a copy, which leaves the array unchanged, and
    // the output is the variable-length hash of that block.
    block blockhash = ctx->memory[ctx->lane_length - 1];
    for (uint32_t l = 1; l < ctx->lanes; ++l) {
        const block &last = ctx->memory[l * ctx->lane_length + ctx->lane_length - 1];
        for (uint32_t i = 0; i < kQwords; ++i) blockhash.v[i] ^= last.v[i];
    }
    unsigned char bytes[kBlockBytes];
    store_block(bytes, &blockhash);
    const int ok = argon2_hash_long(ctx->md, out, ctx->outlen, bytes, kBlockBytes);
    VELNOR_wipe(&blockhash, sizeof blockhash);
    VELNOR_wipe(bytes, sizeof bytes);
    return ok;
}

// Out of line, so that the burn after it covers its frame: H0, the first
// blocks' inputs and the output pass through BLAKE2b and the digest front
// end, whose frames keep words of them in spill slots.
[[gnu::noinline]] int argon2_run(PROV_ARGON2_CTX *ctx, unsigned char *out) {
    unsigned char seed[kSeedBytes];
    // The memory is obtained before anything is hashed, so a failed allocation leaves the password
    // and secret in place even with early clean on.
    int ok = initialize(ctx);
    if (ok) {
        ok = initial_hash(ctx, seed);
        VELNOR_wipe(seed + kPrehashBytes, kSeedBytes - kPrehashBytes);
        ok = ok && fill_first_blocks(ctx, seed);
        // H0 is not needed after the first blocks are made, so it is gone before the long filling
        // starts.
        VELNOR_wipe(seed, sizeof seed);
        ok = ok && fill_memory(ctx) && finalize(ctx, out);
    }
    // Runs on every path and does nothing when initialize left memory null.
    release_memory(ctx);
    return ok;
}

// ---- context ----

void wipe_input(unsigned char *&p, uint32_t &len) {
    // A length of 0 can still come with a buffer, either for an empty input or after an early
    // clean, and set_input gives an empty input a byte of its own. Clearing the pointer and length
    // afterwards makes a second call harmless.
    if (p) VNR_clear_free(p, len > 0 ? len : 1);
    p = nullptr;
    len = 0;
}

// Sets only the values whose default is not zero; both callers hand in a zeroed context, from
// which early_clean and cleaned take theirs.
void argon2_defaults(PROV_ARGON2_CTX *ctx) {
    ctx->outlen = 64;
    ctx->t_cost = 3;
    ctx->m_cost = kMinMemory;
    ctx->lanes = 1;
    ctx->threads = 1;
    ctx->version = kVersion13;
}

void argon2_release(PROV_ARGON2_CTX *ctx) {
    wipe_input(ctx->pwd, ctx->pwdlen);
    wipe_input(ctx->salt, ctx->saltlen);
    wipe_input(ctx->secret, ctx->secretlen);
    wipe_input(ctx->ad, ctx->adlen);
    EVP_MD_free(ctx->md);
    EVP_MAC_free(ctx->mac);
    VNR_free(ctx->propq);
    ctx->md = nullptr;
    ctx->mac = nullptr;
    ctx->propq = nullptr;
}

void *argon2_new(void *provctx, uint32_t type) {
    if (!vnr_prov_is_running(provctx)) return nullptr;
    // Zeroed memory makes all inputs and algorithm handles null, which means not set or not
    // fetched yet. The digest is fetched by the first derive, not here.
    auto *ctx = static_cast<PROV_ARGON2_CTX *>(VNR_zalloc(sizeof(PROV_ARGON2_CTX)));
    if (!ctx) return nullptr;
    ctx->libctx = libctx_of(provctx);
    ctx->type = type;
    argon2_defaults(ctx);
    return ctx;
}

void *kdf_argon2d_new(void *provctx) { return argon2_new(provctx, ARGON2_D); }
void *kdf_argon2i_new(void *provctx) { return argon2_new(provctx, ARGON2_I); }
void *kdf_argon2id_new(void *provctx) { return argon2_new(provctx, ARGON2_ID); }

void kdf_argon2_free(void *vctx) {
    auto *ctx = static_cast<PROV_ARGON2_CTX *>(vctx);
    if (!ctx) return;
    argon2_release(ctx);
    VNR_clear_free(ctx, sizeof *ctx);
}

void kdf_argon2_reset(void *vctx) {
    auto *ctx = static_cast<PROV_ARGON2_CTX *>(vctx);
    // The library context and the variant were fixed at creation and have to survive the reset;
    // everything else, the property query included, goes back to its default.
    VNR_LIB_CTX *libctx = ctx->libctx;
    const uint32_t type = ctx->type;
    argon2_release(ctx);
    std::memset(ctx, 0, sizeof *ctx);
    ctx->libctx = libctx;
    ctx->type = type;
    argon2_defaults(ctx);
}

// ---- setters ----

int kdf_argon2_ctx_set_out_length(PROV_ARGON2_CTX *ctx, uint32_t outlen) {
    if (outlen < kMinOutLen) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_OUTPUT_LENGTH, "min: %u", kMinOutLen);
        return 0;
    }
    ctx->outlen = outlen;
    return 1;
}

int kdf_argon2_ctx_set_t_cost(PROV_ARGON2_CTX *ctx, uint32_t t_cost) {
    if (t_cost < kMinPasses) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_ITERATION_COUNT, "min: %u", kMinPasses);
        return 0;
    }
    ctx->t_cost = t_cost;
    return 1;
}

// Any number of threads is accepted regardless of the lanes, since fill_memory lowers it to the
// lane count.
int kdf_argon2_ctx_set_threads(PROV_ARGON2_CTX *ctx, uint32_t threads) {
    if (threads < 1) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_THREAD_POOL_SIZE, "min threads: %u", 1u);
        return 0;
    }
    if (threads > kMaxThreads) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_THREAD_POOL_SIZE, "max threads: %u", kMaxThreads);
        return 0;
    }
    ctx->threads = threads;
    return 1;
}

int kdf_argon2_ctx_set_lanes(PROV_ARGON2_CTX *ctx, uint32_t lanes) {
    if (lanes > kMaxLanes) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_FAILED_TO_SET_PARAMETER, "max lanes: %u", kMaxLanes);
        return 0;
    }
    if (lanes < 1) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_FAILED_TO_SET_PARAMETER, "min lanes: %u", 1u);
        return 0;
    }
    ctx->lanes = lanes;
    return 1;
}

// The floor of 8 per lane is not checked here, because lanes and memory may be set in either
// order; derive checks the pair.
int kdf_argon2_ctx_set_m_cost(PROV_ARGON2_CTX *ctx, uint32_t m_cost) {
    if (m_cost < kMinMemory) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_MEMORY_SIZE, "min: %u", kMinMemory);
        return 0;
    }
    ctx->m_cost = m_cost;
    return 1;
}

int kdf_argon2_ctx_set_version(PROV_ARGON2_CTX *ctx, uint32_t version) {
    if (version != kVersion10 && version != kVersion13) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_MODE, "invalid Argon2 version");
        return 0;
    }
    ctx->version = version;
    return 1;
}

int set_input(unsigned char *&p, uint32_t &len, const VNR_PARAM *par) {
    if (!par->data) return 0;
    // RFC 9106 3.1 counts every input's length in 32 bits: a longer one is
    // refused before it is copied, and the input held stays.
    if (par->data_size > 0xFFFFFFFFu) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_LENGTH_TOO_LARGE, 0);
    // The old input is dropped before the new one is copied, so if the copy fails the input is
    // left unset.
    wipe_input(p, len);
    void *v = nullptr;
    size_t used = 0;
    if (!VNR_PARAM_get_octet_string(par, &v, 0, &used)) {
        if (v) VNR_clear_free(v, used);
        return 0;
    }
    // An input that was set but is empty gets a one-byte buffer, so its pointer is not null and
    // differs from one that was never set.
    if (!v && !(v = VNR_zalloc(1))) return 0;
    p = static_cast<unsigned char *>(v);
    len = static_cast<uint32_t>(used);
    return 1;
}

int kdf_argon2_ctx_set_salt(PROV_ARGON2_CTX *ctx, const VNR_PARAM *p) {
    if (!set_input(ctx->salt, ctx->saltlen, p)) return 0;
    if (ctx->saltlen < kMinSaltLen) {
        // A salt that is too short is removed again, and the earlier one is already gone, so a
        // derive after this failure reports a missing salt.
        wipe_input(ctx->salt, ctx->saltlen);
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_SALT_LENGTH, "min: %u", kMinSaltLen);
        return 0;
    }
    return 1;
}

enum class a2_p { pass, salt, secret, ad, size, iter, threads, lanes, memcost, early_clean, version, properties };
// The single table of accepted parameters: both the lookup in kdf_argon2_set_ctx_params and the
// settable list come from it, so a new parameter needs an entry here and a branch there.
constexpr vnr::param_desc<a2_p> kArgon2Desc[] = {
    vnr::pd(a2_p::pass, "pass", VNR_PARAM_OCTET_STRING),
    vnr::pd(a2_p::salt, "salt", VNR_PARAM_OCTET_STRING),
    vnr::pd(a2_p::secret, "secret", VNR_PARAM_OCTET_STRING),
    vnr::pd(a2_p::ad, "ad", VNR_PARAM_OCTET_STRING),
    vnr::sized(vnr::pd(a2_p::size, "size", VNR_PARAM_UNSIGNED_INTEGER), sizeof(uint32_t)),
    vnr::sized(vnr::pd(a2_p::iter, "iter", VNR_PARAM_UNSIGNED_INTEGER), sizeof(uint32_t)),
    vnr::sized(vnr::pd(a2_p::threads, "threads", VNR_PARAM_UNSIGNED_INTEGER), sizeof(uint32_t)),
    vnr::sized(vnr::pd(a2_p::lanes, "lanes", VNR_PARAM_UNSIGNED_INTEGER), sizeof(uint32_t)),
    vnr::sized(vnr::pd(a2_p::memcost, "memcost", VNR_PARAM_UNSIGNED_INTEGER), sizeof(uint32_t)),
    vnr::sized(vnr::pd(a2_p::early_clean, "early_clean", VNR_PARAM_UNSIGNED_INTEGER), sizeof(uint32_t)),
    vnr::sized(vnr::pd(a2_p::version, "version", VNR_PARAM_UNSIGNED_INTEGER), sizeof(uint32_t)),
    vnr::pd(a2_p::properties, "properties", VNR_PARAM_UTF8_STRING),
};
static_assert(vnr::param_table_ok(kArgon2Desc));
constexpr auto kArgon2Settable = vnr::param_list<kArgon2Desc>();
using a2_picked = decltype(vnr::pick(static_cast<const VNR_PARAM *>(nullptr), kArgon2Desc));

// An absent parameter counts as success and leaves the stored value as it is.
int set_u32(const a2_picked &f, a2_p key, PROV_ARGON2_CTX *ctx, int (*setter)(PROV_ARGON2_CTX *, uint32_t)) {
    const VNR_PARAM *p = f[key];
    if (!p) return 1;
    uint32_t v;
    return VNR_PARAM_get_uint32(p, &v) && setter(ctx, v);
}

// Parameters are applied one by one and the first failure ends the call; those applied before it
// keep their new values.
int kdf_argon2_set_ctx_params(void *vctx, const VNR_PARAM params[]) {
    auto *ctx = static_cast<PROV_ARGON2_CTX *>(vctx);
    if (empty_params(params)) return 1;
    const auto f = vnr::pick(params, kArgon2Desc);
    const VNR_PARAM *p;
    if ((p = f[a2_p::pass])) {
        if (!set_input(ctx->pwd, ctx->pwdlen, p)) return 0;
        // The wiped mark is taken away only after the new password was stored, which lets derive
        // run again.
        ctx->cleaned &= ~kCleanedPass;
    }
    if ((p = f[a2_p::salt]) && !kdf_argon2_ctx_set_salt(ctx, p)) return 0;
    if ((p = f[a2_p::secret])) {
        if (!set_input(ctx->secret, ctx->secretlen, p)) return 0;
        ctx->cleaned &= ~kCleanedSecret;
    }
    if ((p = f[a2_p::ad]) && !set_input(ctx->ad, ctx->adlen, p)) return 0;
    if (!set_u32(f, a2_p::size, ctx, kdf_argon2_ctx_set_out_length) ||
        !set_u32(f, a2_p::iter, ctx, kdf_argon2_ctx_set_t_cost) ||
        !set_u32(f, a2_p::threads, ctx, kdf_argon2_ctx_set_threads) ||
        !set_u32(f, a2_p::lanes, ctx, kdf_argon2_ctx_set_lanes) ||
        !set_u32(f, a2_p::memcost, ctx, kdf_argon2_ctx_set_m_cost))
        return 0;
    if ((p = f[a2_p::early_clean])) {
        uint32_t v;
        if (!VNR_PARAM_get_uint32(p, &v)) return 0;
        ctx->early_clean = v != 0;
    }
    if (!set_u32(f, a2_p::version, ctx, kdf_argon2_ctx_set_version)) return 0;
    if ((p = f[a2_p::properties])) {
        if (p->data_type != VNR_PARAM_UTF8_STRING) return 0;
        VNR_free(ctx->propq);
        ctx->propq = nullptr;
        if (p->data && !(ctx->propq = VNR_strdup(static_cast<const char *>(p->data)))) return 0;
        // The handles were fetched under the former property query, so they are dropped and the
        // next derive fetches them under the new one.
        EVP_MD_free(ctx->md);
        EVP_MAC_free(ctx->mac);
        ctx->md = nullptr;
        ctx->mac = nullptr;
    }
    return 1;
}

int kdf_argon2_derive(void *vctx, unsigned char *out, size_t outlen, const VNR_PARAM params[]) {
    auto *ctx = static_cast<PROV_ARGON2_CTX *>(vctx);
    // The parameters of this call are stored in the context first, so they also hold for later
    // derives.
    if (!vnr_prov_is_running(nullptr) || !kdf_argon2_set_ctx_params(ctx, params)) return 0;
    if (!ctx->mac && !(ctx->mac = EVP_MAC_fetch(ctx->libctx, "blake2bmac", ctx->propq))) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_MISSING_MAC, "cannot fetch blake2bmac");
        return 0;
    }
    if (!ctx->md && !(ctx->md = EVP_MD_fetch(ctx->libctx, "blake2b512", ctx->propq))) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_MISSING_MESSAGE_DIGEST, "cannot fetch blake2b512");
        return 0;
    }
    if (!ctx->salt || ctx->saltlen == 0) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_MISSING_SALT, 0);
    // Both the password and the secret are needed again after an early
    // clean: a derive never silently hashes a wiped input as an empty one.
    if (ctx->cleaned) {
        VNR_RAISE_RETURN(ERR_LIB_PROV, (ctx->cleaned & kCleanedPass) ? PROV_R_MISSING_PASS : PROV_R_MISSING_SECRET, 0);
    }
    // A size given in this very call has to match the buffer exactly. Otherwise the buffer length
    // replaces the stored size, and it has to, because the size is hashed into H0. With the
    // default of 64 and a 32-byte buffer, outlen becomes 32 and stays so.
    if (outlen != ctx->outlen) {
        if (vnr::pick(params, kArgon2Desc)[a2_p::size]) {
            VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL, 0);
        }
        if (outlen > 0xFFFFFFFFu || !kdf_argon2_ctx_set_out_length(ctx, static_cast<uint32_t>(outlen))) {
            // The setter raises its own error for a length that is too short, so only the one that
            // does not fit in 32 bits is reported here.
            if (outlen > 0xFFFFFFFFu) VNR_RAISE(ERR_LIB_PROV, PROV_R_INVALID_OUTPUT_LENGTH);
            return 0;
        }
    }
    if (ctx->m_cost < 8 * static_cast<uint64_t>(ctx->lanes)) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_MEMORY_SIZE,
                       "m_cost must be greater or equal than 8 times the number of lanes");
        return 0;
    }
    // The memory is rounded down to a multiple of 4 blocks per lane. With m_cost 100 and 3 lanes a
    // segment has 100 / 12 = 8 blocks, a lane 32 and the array 96.
    ctx->segment_length = ctx->m_cost / (ctx->lanes * kSyncPoints);
    ctx->lane_length = ctx->segment_length * kSyncPoints;
    ctx->memory_blocks = ctx->lanes * ctx->lane_length;
    ctx->passes = ctx->t_cost;
    const int ok = argon2_run(ctx, out);
    // The run goes some 3.5 KiB deep in an optimised build.
    vnr_burn_stack(vnr_burn_depth(8192));
    return ok;
}

const VNR_PARAM *kdf_argon2_settable_ctx_params(void *, void *) { return kArgon2Settable.data(); }
const VNR_PARAM *kdf_argon2_gettable_ctx_params(void *, void *) { return kSizeGettable.data(); }
int kdf_argon2_get_ctx_params(void *, VNR_PARAM params[]) { return get_size(params, kMaxSize, -2); }

// The three variants share every function except the constructor, which sets the type; the pair of
// zero and null ends the table.
#define VNR_ARGON2_TABLE(newfn)                                                            \
    {                                                                                      \
        VNR_FN(KDF_NEWCTX, newfn), VNR_FN(KDF_FREECTX, kdf_argon2_free),                   \
            VNR_FN(KDF_RESET, kdf_argon2_reset),                                           \
            VNR_FN(KDF_DERIVE, kdf_argon2_derive),                                         \
            VNR_FN(KDF_SETTABLE_CTX_PARAMS, kdf_argon2_settable_ctx_params),               \
            VNR_FN(KDF_SET_CTX_PARAMS, kdf_argon2_set_ctx_params),                         \
            VNR_FN(KDF_GETTABLE_CTX_PARAMS, kdf_argon2_gettable_ctx_params),               \
            VNR_FN(KDF_GET_CTX_PARAMS, kdf_argon2_get_ctx_params), {0, nullptr},           \
    }

}  // namespace

const VNR_DISPATCH vnr_kdf_argon2d_functions[] = VNR_ARGON2_TABLE(kdf_argon2d_new);
const VNR_DISPATCH vnr_kdf_argon2i_functions[] = VNR_ARGON2_TABLE(kdf_argon2i_new);
const VNR_DISPATCH vnr_kdf_argon2id_functions[] = VNR_ARGON2_TABLE(kdf_argon2id_new);

// The front end's per-call paths beside the peers' own method layers, in
// one run:
//
//  - digest update (64 B, 16 KiB) through a fetched record bound to a
//    context, over nettle's SHA-256 core (the "benchpeer" provider below
//    wraps it), against that core called directly and through nettle's own
//    method table (nettle_sha256.update), and beside libgcrypt's
//    gcry_md_write and Botan's HashFunction::update on their own cores;
//  - the same through the test provider's SHA-256, against its core;
//  - cipher update (AES-128-CTR, whole blocks) over nettle's AES core
//    against nettle's ctr_crypt, beside gcry_cipher_encrypt and Botan's
//    StreamCipher::cipher;
//  - a fetch that the cache answers (EVP_MD_fetch and EVP_MD_free) beside
//    the peers' look-ups by name (nettle_lookup_hash, gcry_md_map_name,
//    Botan's HashFunction::create, which also builds an object);
//  - the one-call digest of 64 bytes with a fetched record (EVP_Digest)
//    beside gcry_md_hash_buffer and a Botan create/update/final.
//
// After the table: ours / peer per pair, and the per-call overhead of the
// front end over the core it calls, in nanoseconds.

#include "evp_test_provider.h"
#include "unit_fixture.h"

#include "bench_ratio.h"

#include "dravik/core.h"
#include "dravik/evp.h"
#include "dravik/provider.h"
#include "internal/provider.h"

#include <benchmark/benchmark.h>

#if defined(VNR_HAVE_PEERS)
#include <botan/hash.h>
#include <botan/stream_cipher.h>
#include <gcrypt.h>
#include <nettle/aes.h>
#include <nettle/ctr.h>
#include <nettle/nettle-meta.h>
#include <nettle/sha2.h>
#endif

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

// Every CTR leg uses this key and the counter block below, so the legs encrypt the same input
// under the same starting state.
const unsigned char kKey[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                                0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
// The last byte is 0xFF, so the step to the second block already carries into the byte before it.
const unsigned char kIv[16] = {0xf0, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7,
                               0xf8, 0xf9, 0xfa, 0xfb, 0xfc, 0xfd, 0xfe, 0xff};

using evptest::fn;

// A provider context for the front end to run on, with one fetched digest
// (and cipher) bound to a context.
struct Bound {
    // Declared first, so it outlives the release of the objects below.
    vnrtest::UnitOpener opener;
    VNR_PROVIDER *prov = nullptr;
    // Doubles as the success flag: a constructor cannot return an error, so the digest benchmarks
    // test md, and the cipher benchmark tests cipher, before timing anything.
    EVP_MD *md = nullptr;
    EVP_MD_CTX *mctx = nullptr;
    EVP_CIPHER *cipher = nullptr;
    EVP_CIPHER_CTX *cctx = nullptr;

    Bound(const char *name, VNR_provider_init_fn *init, const char *cipher_name) {
        // The provider has to be loaded before the fetches, which look the names up in the same
        // default context (the null argument).
        prov = evptest::load(nullptr, name, init);
        md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        mctx = EVP_MD_CTX_new();
        // Binds the record to the context once, so the timed loops call only the update function.
        if (md && mctx && !EVP_DigestInit_ex(mctx, md, nullptr)) md = nullptr;
        // The digest benchmarks pass null here, which leaves both cipher fields null.
        if (cipher_name) {
            cipher = EVP_CIPHER_fetch(nullptr, cipher_name, nullptr);
            cctx = EVP_CIPHER_CTX_new();
            if (cipher && cctx && !EVP_EncryptInit_ex(cctx, cipher, nullptr, kKey, kIv)) cipher = nullptr;
        }
    }
    ~Bound() {
        // Contexts go before the records they are bound to, and the provider goes last, because
        // the records' functions belong to it.
        EVP_CIPHER_CTX_free(cctx);
        EVP_CIPHER_free(cipher);
        EVP_MD_CTX_free(mctx);
        EVP_MD_free(md);
        VNR_PROVIDER_unload(prov);
    }
};

// Times body(in, out, n) on a buffer of the registered size. Whatever the body captures lives
// across passes, so digests keep absorbing and counters keep advancing; nothing is reset or
// finalized between calls.
template <typename Body>
void run_bytes(benchmark::State &state, Body body) {
    std::vector<unsigned char> in(static_cast<size_t>(state.range(0)), 0x61);
    // One AES block of slack beyond the input length.
    std::vector<unsigned char> out(in.size() + 16);
    for (auto _ : state) {
        body(in.data(), out.data(), in.size());
        // Makes the compiler assume that memory is read and written here, so stores into the
        // buffers are not optimized away.
        benchmark::ClobberMemory();
    }
    // Turns the result into a throughput as well: 1000 passes of 64 bytes count as 64000 bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// ---- the test provider's SHA-256 (both legs) ------------------------------

void BM_FrontEndUpdate(benchmark::State &state) {
    Bound b(evptest::kName, evptest::provider_init, nullptr);
    if (!b.md) return state.SkipWithError("no digest");
    run_bytes(state, [&](const unsigned char *in, unsigned char *, size_t n) { EVP_DigestUpdate(b.mctx, in, n); });
}
// 64 bytes is a single SHA-256 block, where the cost per call shows most; 16384 bytes is 256
// blocks, which spreads that cost thin. The argument becomes part of the name ("/64"), which the
// pairs and the reporter look up.
BENCHMARK(BM_FrontEndUpdate)->Arg(64)->Arg(16384);

void BM_CoreUpdate(benchmark::State &state) {
    // Keeps running state across passes just as the bound context does in the front-end leg, so
    // the two loops do the same hashing.
    evptest::Sha256 s;
    evptest::sha256_begin(&s);
    run_bytes(state, [&](const unsigned char *in, unsigned char *, size_t n) { evptest::sha256_add(&s, in, n); });
}
BENCHMARK(BM_CoreUpdate)->Arg(64)->Arg(16384);

#if defined(VNR_HAVE_PEERS)

// ---- "benchpeer": SHA-256 and AES-128-CTR over nettle's cores ----------------

void *sha_newctx(void *) { return new (std::nothrow) sha256_ctx(); }
// There are no settable digest parameters, so the array is ignored.
int sha_init(void *c, const VNR_PARAM[]) {
    nettle_sha256_init(static_cast<sha256_ctx *>(c));
    return 1;
}
int sha_update(void *c, const unsigned char *in, size_t n) {
    // nettle takes the length before the data, the reverse of the provider's signature.
    nettle_sha256_update(static_cast<sha256_ctx *>(c), n, in);
    return 1;
}
int sha_final(void *c, unsigned char *out, size_t *outl, size_t outsz) {
    // Checked before writing, since the digest call below stores 32 bytes unconditionally.
    if (outsz < SHA256_DIGEST_SIZE) return 0;
    nettle_sha256_digest(static_cast<sha256_ctx *>(c), SHA256_DIGEST_SIZE, out);
    *outl = SHA256_DIGEST_SIZE;
    return 1;
}
void sha_freectx(void *c) { delete static_cast<sha256_ctx *>(c); }
// Fills in the keys it knows and passes over the rest, still returning 1; only a failed store
// gives 0. A null array is accepted, and otherwise an entry with a null key ends it.
int sha_get_params(VNR_PARAM params[]) {
    for (VNR_PARAM *p = params; p && p->key; ++p) {
        if (!std::strcmp(p->key, "blocksize") && !VNR_PARAM_set_size_t(p, SHA256_BLOCK_SIZE)) return 0;
        if (!std::strcmp(p->key, "size") && !VNR_PARAM_set_size_t(p, SHA256_DIGEST_SIZE)) return 0;
    }
    return 1;
}
// Ties each function to the id by which the front end finds it; the zero id ends the table.
const VNR_DISPATCH kSha256[] = {
    {VNR_FUNC_DIGEST_NEWCTX, fn(sha_newctx)},   {VNR_FUNC_DIGEST_INIT, fn(sha_init)},
    {VNR_FUNC_DIGEST_UPDATE, fn(sha_update)},   {VNR_FUNC_DIGEST_FINAL, fn(sha_final)},
    {VNR_FUNC_DIGEST_FREECTX, fn(sha_freectx)}, {VNR_FUNC_DIGEST_GET_PARAMS, fn(sha_get_params)},
    {0, nullptr},
};

// CTR over whole blocks only (the inputs of this file): nettle's ctr_crypt
// keeps no partial keystream block between calls.
struct Ctr {
    // The expanded encryption key, used for both directions because CTR only ever encrypts counter
    // blocks.
    aes128_ctx key;
    unsigned char ctr[16];
};
void *ctr_newctx(void *) { return new (std::nothrow) Ctr(); }
void ctr_freectx(void *c) { delete static_cast<Ctr *>(c); }
// Serves as both the encrypt and the decrypt init. A null key or IV leaves the stored one
// untouched, so the two can be set in separate calls.
int ctr_init(void *c, const unsigned char *key, size_t keylen, const unsigned char *iv, size_t ivlen,
             const VNR_PARAM[]) {
    auto *x = static_cast<Ctr *>(c);
    if (key) {
        if (keylen != 16) return 0;
        nettle_aes128_set_encrypt_key(&x->key, key);
    }
    if (iv) {
        if (ivlen != 16) return 0;
        // Copied because the counter is advanced in place during updates.
        std::memcpy(x->ctr, iv, 16);
    }
    return 1;
}
int ctr_update(void *c, unsigned char *out, size_t *outl, size_t outsz, const unsigned char *in, size_t n) {
    auto *x = static_cast<Ctr *>(c);
    // A length of 40 is refused (40 % 16 = 8) because the unused half of the keystream block would
    // be lost; 64 passes, and so does 0.
    if (outsz < n || n % 16) return 0;
    // Advances x->ctr by n / 16, so 64 bytes move it on by 4 and the next call continues the
    // keystream. The cast adapts the AES-128 function to nettle's generic cipher type, whose
    // context is an untyped pointer.
    nettle_ctr_crypt(&x->key, reinterpret_cast<nettle_cipher_func *>(nettle_aes128_encrypt), 16, x->ctr, n, out, in);
    *outl = n;
    return 1;
}
// Updates never hold data back, so there are no trailing bytes to emit.
int ctr_final(void *, unsigned char *, size_t *outl, size_t) {
    *outl = 0;
    return 1;
}
int ctr_constants(VNR_PARAM params[]) {
    for (VNR_PARAM *p = params; p && p->key; ++p) {
        // Block size 1 describes CTR as a stream mode, while ctr_update itself still insists on
        // multiples of 16.
        if (!std::strcmp(p->key, "blocksize") && !VNR_PARAM_set_size_t(p, 1)) return 0;
        if (!std::strcmp(p->key, "keylen") && !VNR_PARAM_set_size_t(p, 16)) return 0;
        if (!std::strcmp(p->key, "ivlen") && !VNR_PARAM_set_size_t(p, 16)) return 0;
        if (!std::strcmp(p->key, "mode") && !VNR_PARAM_set_uint(p, EVP_CIPH_CTR_MODE)) return 0;
    }
    return 1;
}
// Key length, IV length and mode are the same for every context, so the context is not consulted.
int ctr_get_ctx_params(void *, VNR_PARAM params[]) { return ctr_constants(params); }
// Accepts any parameters without acting on them.
int ctr_set_ctx_params(void *, const VNR_PARAM[]) { return 1; }
const VNR_DISPATCH kCtr[] = {
    {VNR_FUNC_CIPHER_NEWCTX, fn(ctr_newctx)},
    {VNR_FUNC_CIPHER_ENCRYPT_INIT, fn(ctr_init)},
    {VNR_FUNC_CIPHER_DECRYPT_INIT, fn(ctr_init)},
    {VNR_FUNC_CIPHER_UPDATE, fn(ctr_update)},
    {VNR_FUNC_CIPHER_FINAL, fn(ctr_final)},
    {VNR_FUNC_CIPHER_FREECTX, fn(ctr_freectx)},
    {VNR_FUNC_CIPHER_GET_PARAMS, fn(ctr_constants)},
    {VNR_FUNC_CIPHER_GET_CTX_PARAMS, fn(ctr_get_ctx_params)},
    {VNR_FUNC_CIPHER_SET_CTX_PARAMS, fn(ctr_set_ctx_params)},
    {0, nullptr},
};

// The colon-separated names are aliases for one implementation; Bound fetches it as "SHA256". The
// all-null entry ends the list.
const VNR_ALGORITHM kDigests[] = {
    {"SHA2-256:SHA-256:SHA256", "provider=benchpeer", kSha256, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};
const VNR_ALGORITHM kCiphers[] = {
    {"AES-128-CTR", "provider=benchpeer", kCtr, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};
const VNR_ALGORITHM *peer_query(void *, int op, int *no_cache) {
    *no_cache = 0;
    // Operations other than digests and ciphers get null, meaning that this provider offers none.
    return op == VNR_OP_DIGEST ? kDigests : op == VNR_OP_CIPHER ? kCiphers : nullptr;
}
const VNR_DISPATCH kPeerProvider[] = {
    {VNR_FUNC_PROVIDER_QUERY_OPERATION, fn(peer_query)},
    {0, nullptr},
};
// Hands over the provider's table. The provider context can be null because peer_query and both
// newctx functions ignore that argument.
int peer_init(const VNR_CORE_HANDLE *, const VNR_DISPATCH *, const VNR_DISPATCH **out, void **provctx) {
    *out = kPeerProvider;
    *provctx = nullptr;
    return 1;
}

// ---- digest update ----

void BM_FrontEndOverNettle(benchmark::State &state) {
    Bound b("benchpeer", peer_init, nullptr);
    if (!b.md) return state.SkipWithError("no digest");
    run_bytes(state, [&](const unsigned char *in, unsigned char *, size_t n) { EVP_DigestUpdate(b.mctx, in, n); });
}
BENCHMARK(BM_FrontEndOverNettle)->Arg(64)->Arg(16384);

void BM_NettleDirect(benchmark::State &state) {
    // The bare core without any dispatch: the baseline for the front end and for nettle's own
    // method table.
    sha256_ctx s;
    nettle_sha256_init(&s);
    run_bytes(state, [&](const unsigned char *in, unsigned char *, size_t n) { nettle_sha256_update(&s, n, in); });
}
BENCHMARK(BM_NettleDirect)->Arg(64)->Arg(16384);

void BM_NettleMethodTable(benchmark::State &state) {
    const nettle_hash *h = nettle_lookup_hash("sha256");
    // Code using the table knows the context only by its size, so the buffer is allocated from
    // context_size. The update then goes through a function pointer, as a front end's call has to.
    std::vector<unsigned char> ctx(h->context_size);
    h->init(ctx.data());
    run_bytes(state, [&](const unsigned char *in, unsigned char *, size_t n) { h->update(ctx.data(), n, in); });
}
BENCHMARK(BM_NettleMethodTable)->Arg(64)->Arg(16384);

void BM_GcryptMdWrite(benchmark::State &state) {
    gcry_md_hd_t h;
    if (gcry_md_open(&h, GCRY_MD_SHA256, 0)) return state.SkipWithError("libgcrypt refused SHA-256");
    run_bytes(state, [&](const unsigned char *in, unsigned char *, size_t n) { gcry_md_write(h, in, n); });
    gcry_md_close(h);
}
BENCHMARK(BM_GcryptMdWrite)->Arg(64)->Arg(16384);

void BM_BotanHashUpdate(benchmark::State &state) {
    auto h = Botan::HashFunction::create_or_throw("SHA-256");
    run_bytes(state, [&](const unsigned char *in, unsigned char *, size_t n) { h->update(in, n); });
}
BENCHMARK(BM_BotanHashUpdate)->Arg(64)->Arg(16384);

// ---- cipher update ----

void BM_FrontEndCtrOverNettle(benchmark::State &state) {
    Bound b("benchpeer", peer_init, "AES-128-CTR");
    // Tests cipher rather than md, since only the cipher context is used in this loop.
    if (!b.cipher) return state.SkipWithError("no cipher");
    run_bytes(state, [&](const unsigned char *in, unsigned char *out, size_t n) {
        int outl = 0;
        EVP_EncryptUpdate(b.cctx, out, &outl, in, static_cast<int>(n));
    });
}
BENCHMARK(BM_FrontEndCtrOverNettle)->Arg(64)->Arg(16384);

void BM_NettleCtr(benchmark::State &state) {
    aes128_ctx key;
    nettle_aes128_set_encrypt_key(&key, kKey);
    unsigned char ctr[16];
    // A working copy, because ctr_crypt advances the counter in place and kIv is constant.
    std::memcpy(ctr, kIv, 16);
    run_bytes(state, [&](const unsigned char *in, unsigned char *out, size_t n) {
        nettle_ctr_crypt(&key, reinterpret_cast<nettle_cipher_func *>(nettle_aes128_encrypt), 16, ctr, n, out, in);
    });
}
BENCHMARK(BM_NettleCtr)->Arg(64)->Arg(16384);

void BM_GcryptCtr(benchmark::State &state) {
    gcry_cipher_hd_t h;
    // Evaluated left to right and stopped at the first error, so the key and counter are set only
    // on a handle that was opened.
    if (gcry_cipher_open(&h, GCRY_CIPHER_AES128, GCRY_CIPHER_MODE_CTR, 0) || gcry_cipher_setkey(h, kKey, 16) ||
        gcry_cipher_setctr(h, kIv, 16))
        return state.SkipWithError("libgcrypt refused AES-128-CTR");
    run_bytes(state, [&](const unsigned char *in, unsigned char *out, size_t n) {
        gcry_cipher_encrypt(h, out, n, in, n);
    });
    gcry_cipher_close(h);
}
BENCHMARK(BM_GcryptCtr)->Arg(64)->Arg(16384);

void BM_BotanCtr(benchmark::State &state) {
    // CTR-BE counts big-endian, as nettle and libgcrypt do, so the legs generate the same
    // keystream.
    auto c = Botan::StreamCipher::create_or_throw("CTR-BE(AES-128)");
    c->set_key(kKey, 16);
    c->set_iv(kIv, 16);
    run_bytes(state, [&](const unsigned char *in, unsigned char *out, size_t n) { c->cipher(in, out, n); });
}
BENCHMARK(BM_BotanCtr)->Arg(64)->Arg(16384);

// ---- a fetch that the cache answers, and the look-ups by name ----

void BM_FetchCached(benchmark::State &state) {
    // The constructor has already fetched this digest and b keeps it alive, so each timed fetch is
    // a repeat of one that succeeded.
    Bound b("benchpeer", peer_init, nullptr);
    if (!b.md) return state.SkipWithError("no digest");
    for (auto _ : state) {
        EVP_MD *md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        benchmark::DoNotOptimize(md);
        // Every fetch returns a reference of its own, released here to keep the count level over
        // the run.
        EVP_MD_free(md);
    }
}
BENCHMARK(BM_FetchCached);

void BM_NettleLookupHash(benchmark::State &state) {
    // Returns a pointer into nettle's static table, so there is nothing to release.
    for (auto _ : state) benchmark::DoNotOptimize(nettle_lookup_hash("sha256"));
}
BENCHMARK(BM_NettleLookupHash);

void BM_GcryptMapName(benchmark::State &state) {
    for (auto _ : state) benchmark::DoNotOptimize(gcry_md_map_name("SHA256"));
}
BENCHMARK(BM_GcryptMapName);

void BM_BotanHashCreate(benchmark::State &state) {
    // The temporary owns a new hash object, so each pass also pays for its allocation and
    // destruction.
    for (auto _ : state) benchmark::DoNotOptimize(Botan::HashFunction::create("SHA-256"));
}
BENCHMARK(BM_BotanHashCreate);

// ---- the one-call digest of 64 bytes ----

void BM_EvpDigest64(benchmark::State &state) {
    Bound b("benchpeer", peer_init, nullptr);
    if (!b.md) return state.SkipWithError("no digest");
    // Only the first byte is 0x61 and the other 63 are zero; all three one-call legs use this same
    // input. With padding, 64 bytes need two compressions, since 64 + 1 + 8 = 73 exceeds one
    // block.
    unsigned char in[64] = {0x61}, out[32];
    for (auto _ : state) {
        unsigned int len = 0;
        EVP_Digest(in, sizeof in, out, &len, b.md, nullptr);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_EvpDigest64);

void BM_GcryptHashBuffer64(benchmark::State &state) {
    unsigned char in[64] = {0x61}, out[32];
    for (auto _ : state) {
        gcry_md_hash_buffer(GCRY_MD_SHA256, out, in, sizeof in);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_GcryptHashBuffer64);

void BM_BotanOneCall64(benchmark::State &state) {
    unsigned char in[64] = {0x61}, out[32];
    for (auto _ : state) {
        // A new object per pass, unlike BM_BotanHashUpdate, which creates one before its loop.
        auto h = Botan::HashFunction::create("SHA-256");
        h->update(in, sizeof in);
        h->final(out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_BotanOneCall64);

// The last two strings must match the registered names, size suffix included. At 64 bytes the
// front end is set against nettle's method table, which also dispatches through a pointer; at 16
// KiB it is set against the direct core.
VNR_BENCH_PAIR("digest update 64 B: front end / nettle's table", "BM_FrontEndOverNettle/64", "BM_NettleMethodTable/64");
VNR_BENCH_PAIR("digest update 16 KiB: front end / nettle direct", "BM_FrontEndOverNettle/16384", "BM_NettleDirect/16384",
               1.05);
VNR_BENCH_PAIR("digest update 64 B: front end / gcry_md_write", "BM_FrontEndOverNettle/64", "BM_GcryptMdWrite/64");
VNR_BENCH_PAIR("digest update 16 KiB: front end / gcry_md_write", "BM_FrontEndOverNettle/16384",
               "BM_GcryptMdWrite/16384");
VNR_BENCH_PAIR("digest update 64 B: front end / Botan", "BM_FrontEndOverNettle/64", "BM_BotanHashUpdate/64");
VNR_BENCH_PAIR("digest update 16 KiB: front end / Botan", "BM_FrontEndOverNettle/16384", "BM_BotanHashUpdate/16384");
VNR_BENCH_PAIR("CTR update 64 B: front end / nettle direct", "BM_FrontEndCtrOverNettle/64", "BM_NettleCtr/64");
VNR_BENCH_PAIR("CTR update 16 KiB: front end / nettle direct", "BM_FrontEndCtrOverNettle/16384", "BM_NettleCtr/16384",
               1.05);
VNR_BENCH_PAIR("CTR update 64 B: front end / libgcrypt", "BM_FrontEndCtrOverNettle/64", "BM_GcryptCtr/64");
VNR_BENCH_PAIR("CTR update 64 B: front end / Botan", "BM_FrontEndCtrOverNettle/64", "BM_BotanCtr/64");
VNR_BENCH_PAIR("cached fetch / nettle_lookup_hash", "BM_FetchCached", "BM_NettleLookupHash");
VNR_BENCH_PAIR("cached fetch / gcry_md_map_name", "BM_FetchCached", "BM_GcryptMapName");
VNR_BENCH_PAIR("cached fetch / Botan HashFunction::create", "BM_FetchCached", "BM_BotanHashCreate");
VNR_BENCH_PAIR("EVP_Digest 64 B / gcry_md_hash_buffer", "BM_EvpDigest64", "BM_GcryptHashBuffer64");
VNR_BENCH_PAIR("EVP_Digest 64 B / Botan create+update+final", "BM_EvpDigest64", "BM_BotanOneCall64");

#endif  // VNR_HAVE_PEERS

// Placed outside the peers' guard, because both legs run on the test provider and exist in either
// build.
VNR_BENCH_PAIR("digest update 64 B: front end / test core", "BM_FrontEndUpdate/64", "BM_CoreUpdate/64");
VNR_BENCH_PAIR("digest update 16 KiB: front end / test core", "BM_FrontEndUpdate/16384", "BM_CoreUpdate/16384", 1.05);

// The per-call overhead of the front end over the core it calls (at most
// 30 ns at 64 bytes): the difference of the two figures the pair lines
// show, each benchmark's fastest repetition in processor time (with
// repetitions, the runs of one benchmark come one at a time when
// interleaved, and a figure kept from the last of them is as noisy as
// that one run).
class OverheadReporter : public vnrbench::ratio_reporter {
public:
    // Notes the figures of a batch and then passes the whole batch on, so the base reporter still
    // sees each run, including those skipped here.
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs) {
            // Aggregates such as the mean or median of repetitions are not single runs, and failed
            // runs have no meaningful time.
            if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
            // The adjusted time is per iteration in the run's display unit, so dividing by the
            // unit's multiplier gives seconds: 0.05 us / 1e6 * 1e9 = 50 ns.
            const double ns = r.GetAdjustedCPUTime() * 1e9 / benchmark::GetTimeUnitMultiplier(r.time_unit);
            // Inserts the first figure for a name and otherwise keeps the smaller one: runs of
            // 41.0, 39.5 and 40.2 ns leave 39.5.
            auto [t, fresh] = ns_.try_emplace(r.benchmark_name(), ns);
            if (!fresh && ns < t->second) t->second = ns;
        }
        ratio_reporter::ReportRuns(runs);
    }
    void Finalize() override {
        // The base class goes first, so its own closing output precedes this table.
        ratio_reporter::Finalize();
        // Each row holds a label, the layered benchmark and the core beneath it. The third row
        // measures nettle's own table, as a yardstick for what plain dispatch costs.
        const char *const rows[][3] = {
            {"digest update 64 B over the test core", "BM_FrontEndUpdate/64", "BM_CoreUpdate/64"},
            {"digest update 64 B over nettle", "BM_FrontEndOverNettle/64", "BM_NettleDirect/64"},
            {"nettle's own table, 64 B", "BM_NettleMethodTable/64", "BM_NettleDirect/64"},
            {"CTR update 64 B over nettle", "BM_FrontEndCtrOverNettle/64", "BM_NettleCtr/64"},
        };
        bool header = false;
        for (const auto &row : rows) {
            auto a = ns_.find(row[1]), b = ns_.find(row[2]);
            // A row is dropped when either figure is absent, as happens with a benchmark filter or
            // a build without the peers.
            if (a == ns_.end() || b == ns_.end()) continue;
            // Printed with the first usable row, so a run with no complete row shows no empty
            // table.
            if (!header) {
                std::printf("\n%-44s %10s %10s %10s %s\n", "overhead over the core called directly", "ours ns",
                            "core ns", "ns a call", "target");
                header = true;
            }
            // For example 52.0 - 30.5 = +21.50 ns, marked ok. Exactly 30 still passes, and so does
            // a negative difference; the verdict is only text and does not affect the exit status.
            const double d = a->second - b->second;
            std::printf("%-44s %10.2f %10.2f %+10.2f %s\n", row[0], a->second, b->second, d,
                        d <= 30 ? "30 ns ok" : "30 ns SHORT");
        }
        std::fflush(stdout);
    }

private:
    // Fastest time in nanoseconds per benchmark name, collected over all batches and read in
    // Finalize.
    std::map<std::string, double> ns_;
};

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows from argv, so anything left over is a mistyped
    // option and ends the program with status 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
#if defined(VNR_HAVE_PEERS)
    // Done once before any benchmark runs, so the libgcrypt legs need no set-up of their own.
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
#endif
    OverheadReporter reporter;
    // Runs the registered benchmarks through this reporter instead of the default one; its
    // Finalize prints the overhead table at the end.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

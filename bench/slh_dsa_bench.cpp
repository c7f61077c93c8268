// SLH-DSA key generation, signing and verification for SLH-DSA-SHA2-128f,
// SLH-DSA-SHAKE-128f and SLH-DSA-SHA2-128s, each beside the same calls of
// its hash functions alone: one counted run of the operation records every
// hash call with its input length, and the "hashes" benchmark replays those
// calls through the same hashing state.  The ratio operation / hashes is
// the cost of the tree code beyond its hashing; the goal is 1.3x at most.
// The calls are counted, and replayed, as the one-at-a-time row makes them
// (one hash call a PRF or F).  The Row benchmarks run the operations with
// each multi-buffer row of the set's table (second argument: the row's
// place; SHA-2: 0 SHA extensions, 1 eight-way AVX2, 2 one at a time;
// SHAKE: 0 four-way AVX2, 1 one at a time), a row this processor lacks
// skipped: the gain of the multi-buffer hashing, in one run.
// The Provider rows sign and verify the same 64-byte message with
// SLH-DSA-SHA2-128f through the key front end (EVP_PKEY_sign_message_init +
// EVP_PKEY_sign, and the verifying pair) with the core rows' key imported
// into the default provider, deterministic signing, and the core's
// signature verified: the cost of a verification follows the signature's
// digits, so both sides hash the same chains.  Beside the core called
// directly they give the front end's cost, target 1.03.

#include "unit_fixture.h"

#include "internal/slh_dsa.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "bench_ratio.h"
#include "default_provider.h"

namespace {

using bytes = std::vector<unsigned char>;

// Hash calls by (slot, variable input length): slot 0 H_msg, 1 PRF,
// 2 PRF_msg, 3 F, 4 H, 5 T.
using tally = std::map<std::pair<int, size_t>, uint64_t>;

struct counting {
    const SLH_HASH_FUNC *real = nullptr;
    tally calls;
};
counting *g_count = nullptr;  // the bench's own state: set while one operation is counted

int c_hmsg(SLH_DSA_HASH_CTX *c, const uint8_t *r, const uint8_t *s, const uint8_t *root, const uint8_t *m, size_t ml,
           uint8_t *o, size_t ol) {
    g_count->calls[{0, ml}]++;
    return g_count->real->H_MSG(c, r, s, root, m, ml, o, ol);
}
int c_prf(SLH_DSA_HASH_CTX *c, const uint8_t *s, const uint8_t *sk, const uint8_t *a, uint8_t *o, size_t ol) {
    g_count->calls[{1, 0}]++;
    return g_count->real->PRF(c, s, sk, a, o, ol);
}
int c_prf_msg(SLH_DSA_HASH_CTX *c, const uint8_t *prf, const uint8_t *r, const uint8_t *m, size_t ml,
              PACKET_WRITER *w) {
    g_count->calls[{2, ml}]++;
    return g_count->real->PRF_MSG(c, prf, r, m, ml, w);
}
int c_f(SLH_DSA_HASH_CTX *c, const uint8_t *s, const uint8_t *a, const uint8_t *m, size_t ml, uint8_t *o, size_t ol) {
    g_count->calls[{3, ml}]++;
    return g_count->real->F(c, s, a, m, ml, o, ol);
}
int c_h(SLH_DSA_HASH_CTX *c, const uint8_t *s, const uint8_t *a, const uint8_t *m1, const uint8_t *m2, uint8_t *o,
        size_t ol) {
    g_count->calls[{4, 0}]++;
    return g_count->real->H(c, s, a, m1, m2, o, ol);
}
int c_t(SLH_DSA_HASH_CTX *c, const uint8_t *s, const uint8_t *a, const uint8_t *m, size_t ml, uint8_t *o, size_t ol) {
    g_count->calls[{5, ml}]++;
    return g_count->real->T(c, s, a, m, ml, o, ol);
}
constexpr SLH_HASH_FUNC kCounting = {c_hmsg, c_prf, c_prf_msg, c_f, c_h, c_t};

const char *set_name(int64_t i) {
    static const char *const kSets[] = {"SLH-DSA-SHA2-128f", "SLH-DSA-SHAKE-128f", "SLH-DSA-SHA2-128s"};
    return kSets[i];
}

enum op { kKeygen, kSign, kVerify };

// Row i of the set's multi-buffer table (null past its end or when this
// processor lacks what it needs); the last row makes one hash call at a time.
const vnr::impl<SLH_MULTI_FUNC> *row_of(const SLH_DSA_KEY *key, int64_t i) {
    const bool shake = key->params->is_shake != 0;
    const size_t rows = shake ? kSlhShakeRows : kSlhSha2Rows;
    if (i < 0 || static_cast<size_t>(i) >= rows) return nullptr;
    const vnr::impl<SLH_MULTI_FUNC> *r = &(shake ? kSlhShakeMultiRows : kSlhSha2MultiRows)[i];
    return (r->needs & vnr_cpu_features()) == r->needs ? r : nullptr;
}
const SLH_MULTI_FUNC &one_row(const SLH_DSA_KEY *key) {
    return key->params->is_shake ? kSlhShakeMultiRows[kSlhShakeRows - 1].fns : kSlhSha2MultiRows[kSlhSha2Rows - 1].fns;
}

struct fixture {
    vnrtest::UnitOpener opener;
    SLH_DSA_KEY *key;
    SLH_DSA_HASH_CTX *hctx;
    bytes seed, msg, sig;
    explicit fixture(const char *set) : key(vnr_slh_dsa_key_new(nullptr, nullptr, set)), hctx(nullptr) {
        hctx = vnr_slh_dsa_hash_ctx_new(key);
        const size_t n = vnr_slh_dsa_key_get_n(key);
        for (size_t i = 0; i < 3 * n; i++) seed.push_back(static_cast<unsigned char>(i * 7 + 1));
        msg.assign(64, 0x5A);
        sig.resize(vnr_slh_dsa_key_get_sig_len(key));
        vnr_slh_dsa_generate_key(hctx, key, nullptr, seed.data(), seed.size());
        size_t len = 0;
        vnr_slh_dsa_sign(hctx, msg.data(), msg.size(), nullptr, 0, nullptr, 1, sig.data(), &len, sig.size());
    }
    ~fixture() {
        vnr_slh_dsa_hash_ctx_free(hctx);
        vnr_slh_dsa_key_free(key);
    }
    bool run(op o) {
        size_t len = 0;
        switch (o) {
        case kKeygen:
            return vnr_slh_dsa_generate_key(hctx, key, nullptr, seed.data(), seed.size()) == 1;
        case kSign:
            return vnr_slh_dsa_sign(hctx, msg.data(), msg.size(), nullptr, 0, nullptr, 1, sig.data(), &len,
                                    sig.size()) == 1;
        case kVerify:
            return vnr_slh_dsa_verify(hctx, msg.data(), msg.size(), nullptr, 0, 1, sig.data(), sig.size()) == 1;
        }
        return false;
    }
    tally count(op o) {
        counting c;
        c.real = key->hash_func;
        g_count = &c;
        key->hash_func = &kCounting;
        const SLH_MULTI_FUNC *row = hctx->multi;
        hctx->multi = &one_row(key);
        run(o);
        hctx->multi = row;
        key->hash_func = c.real;
        g_count = nullptr;
        return c.calls;
    }
};

void operation(benchmark::State &state, op o) {
    fixture f(set_name(state.range(0)));
    for (auto _ : state)
        if (!f.run(o)) state.SkipWithError("the operation failed");
}

// The same hash calls with inputs of the same lengths, through the same state.
void hashes(benchmark::State &state, op o) {
    fixture f(set_name(state.range(0)));
    const tally calls = f.count(o);
    const SLH_HASH_FUNC *h = f.key->hash_func;
    uint8_t seed[32] = {1}, adrs[SLH_ADRS_SIZE] = {2}, out[64];
    bytes in(4096 + 2 * 64, 3);
    uint64_t total = 0;
    for (const auto &c : calls) total += c.second;
    for (auto _ : state) {
        for (const auto &[what, times] : calls) {
            const auto [slot, len] = what;
            for (uint64_t i = 0; i < times; i++) {
                int ok = 1;
                switch (slot) {
                case 0: ok = h->H_MSG(f.hctx, in.data(), seed, seed, in.data(), len, out, sizeof out); break;
                case 1: ok = h->PRF(f.hctx, seed, in.data(), adrs, out, 32); break;
                case 2: {
                    PACKET_WRITER w;
                    PACKET_WRITER_init_static(&w, out, sizeof out, 0);
                    ok = h->PRF_MSG(f.hctx, in.data(), seed, in.data(), len, &w);
                    PACKET_WRITER_discard(&w);
                    break;
                }
                case 3: ok = h->F(f.hctx, seed, adrs, in.data(), len, out, 32); break;
                case 4: ok = h->H(f.hctx, seed, adrs, in.data(), in.data() + 32, out, 32); break;
                default: ok = h->T(f.hctx, seed, adrs, in.data(), len, out, 32); break;
                }
                if (!ok) state.SkipWithError("a hash failed");
            }
        }
    }
    state.counters["hash_calls"] = static_cast<double>(total);
}

void BM_Keygen(benchmark::State &s) { operation(s, kKeygen); }
void BM_Keygen_Hashes(benchmark::State &s) { hashes(s, kKeygen); }
void BM_Sign(benchmark::State &s) { operation(s, kSign); }
void BM_Sign_Hashes(benchmark::State &s) { hashes(s, kSign); }
void BM_Verify(benchmark::State &s) { operation(s, kVerify); }
void BM_Verify_Hashes(benchmark::State &s) { hashes(s, kVerify); }

void by_row(benchmark::State &state, op o) {
    fixture f(set_name(state.range(0)));
    const vnr::impl<SLH_MULTI_FUNC> *row = row_of(f.key, state.range(1));
    if (row == nullptr) {
        state.SkipWithError("row not reached on this processor");
        return;
    }
    state.SetLabel(row->name);
    f.hctx->multi = &row->fns;
    for (auto _ : state)
        if (!f.run(o)) state.SkipWithError("the operation failed");
}
void BM_Keygen_Row(benchmark::State &s) { by_row(s, kKeygen); }
void BM_Sign_Row(benchmark::State &s) { by_row(s, kSign); }
void BM_Verify_Row(benchmark::State &s) { by_row(s, kVerify); }

// The front end on the core rows' own key (its four n-byte parts imported
// raw), message and deterministic signature: the same hash calls on both
// sides, the signature checked equal before timing.
void provider(benchmark::State &state, bool verify) {
    fixture f(set_name(state.range(0)));
    const char *set = set_name(state.range(0));
    EVP_PKEY *pk = EVP_PKEY_new_raw_private_key_ex(nullptr, set, nullptr, vnr_slh_dsa_key_get_priv(f.key),
                                                   4 * vnr_slh_dsa_key_get_n(f.key));
    EVP_SIGNATURE *s = pk != nullptr ? EVP_SIGNATURE_fetch(nullptr, set, nullptr) : nullptr;
    EVP_PKEY_CTX *c = s != nullptr ? EVP_PKEY_CTX_new_from_pkey(nullptr, pk, nullptr) : nullptr;
    int one = 1;
    const VNR_PARAM deterministic[] = {VNR_PARAM_make_int("deterministic", &one), VNR_PARAM_make_end()};
    bytes out(f.sig.size());
    auto once = [&] {
        size_t len = out.size();
        return verify ? EVP_PKEY_verify_message_init(c, s, nullptr) == 1 &&
                            EVP_PKEY_verify(c, f.sig.data(), f.sig.size(), f.msg.data(), f.msg.size()) == 1
                      : EVP_PKEY_sign_message_init(c, s, deterministic) == 1 &&
                            EVP_PKEY_sign(c, out.data(), &len, f.msg.data(), f.msg.size()) == 1 && len == out.size();
    };
    if (c == nullptr || !once() || (!verify && out != f.sig)) {
        state.SkipWithError("the front end's signature differs from the core's");
    } else {
        for (auto _ : state)
            if (!once()) {
                state.SkipWithError("the operation failed");
                break;
            }
    }
    EVP_PKEY_CTX_free(c);
    EVP_SIGNATURE_free(s);
    EVP_PKEY_free(pk);
}
void BM_Sign_Provider(benchmark::State &s) { provider(s, false); }
void BM_Verify_Provider(benchmark::State &s) { provider(s, true); }

// Arguments: 0 SHA2-128f, 1 SHAKE-128f, 2 SHA2-128s (its signing takes a
// second or so: a few iterations).
BENCHMARK(BM_Keygen)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Keygen_Hashes)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sign)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sign_Hashes)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sign)->Arg(2)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sign_Hashes)->Arg(2)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Verify)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Verify_Hashes)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Keygen_Row)->ArgsProduct({{0}, {0, 1, 2}})->ArgsProduct({{1}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sign_Row)->ArgsProduct({{0}, {0, 1, 2}})->ArgsProduct({{1}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Verify_Row)->ArgsProduct({{0}, {0, 1, 2}})->ArgsProduct({{1}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sign_Provider)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Verify_Provider)->Arg(0)->Unit(benchmark::kMillisecond);

VNR_BENCH_PAIR("SLH-DSA-SHA2-128f sign provider / core", "BM_Sign_Provider/0", "BM_Sign/0", 1.03);
VNR_BENCH_PAIR("SLH-DSA-SHA2-128f verify provider / core", "BM_Verify_Provider/0", "BM_Verify/0", 1.03);
VNR_BENCH_PAIR("SLH-DSA-SHA2-128f keygen / hashes", "BM_Keygen/0", "BM_Keygen_Hashes/0", 1.3);
VNR_BENCH_PAIR("SLH-DSA-SHAKE-128f keygen / hashes", "BM_Keygen/1", "BM_Keygen_Hashes/1", 1.3);
VNR_BENCH_PAIR("SLH-DSA-SHA2-128s keygen / hashes", "BM_Keygen/2", "BM_Keygen_Hashes/2", 1.3);
VNR_BENCH_PAIR("SLH-DSA-SHA2-128f sign / hashes", "BM_Sign/0", "BM_Sign_Hashes/0", 1.3);
VNR_BENCH_PAIR("SLH-DSA-SHAKE-128f sign / hashes", "BM_Sign/1", "BM_Sign_Hashes/1", 1.3);
VNR_BENCH_PAIR("SLH-DSA-SHA2-128s sign / hashes", "BM_Sign/2/iterations:3", "BM_Sign_Hashes/2/iterations:3", 1.3);
VNR_BENCH_PAIR("SLH-DSA-SHA2-128f verify / hashes", "BM_Verify/0", "BM_Verify_Hashes/0", 1.3);
VNR_BENCH_PAIR("SLH-DSA-SHAKE-128f verify / hashes", "BM_Verify/1", "BM_Verify_Hashes/1", 1.3);
VNR_BENCH_PAIR("SLH-DSA-SHA2-128s verify / hashes", "BM_Verify/2", "BM_Verify_Hashes/2", 1.3);
VNR_BENCH_PAIR("SLH-DSA-SHA2-128f keygen sha256-ni / one at a time", "BM_Keygen_Row/0/0", "BM_Keygen_Row/0/2");
VNR_BENCH_PAIR("SLH-DSA-SHA2-128f keygen sha256-x8-avx2 / one at a time", "BM_Keygen_Row/0/1", "BM_Keygen_Row/0/2");
VNR_BENCH_PAIR("SLH-DSA-SHAKE-128f keygen keccak-x4-avx2 / one at a time", "BM_Keygen_Row/1/0", "BM_Keygen_Row/1/1");
VNR_BENCH_PAIR("SLH-DSA-SHA2-128f sign sha256-ni / one at a time", "BM_Sign_Row/0/0", "BM_Sign_Row/0/2");
VNR_BENCH_PAIR("SLH-DSA-SHA2-128f sign sha256-x8-avx2 / one at a time", "BM_Sign_Row/0/1", "BM_Sign_Row/0/2");
VNR_BENCH_PAIR("SLH-DSA-SHAKE-128f sign keccak-x4-avx2 / one at a time", "BM_Sign_Row/1/0", "BM_Sign_Row/1/1");
VNR_BENCH_PAIR("SLH-DSA-SHA2-128f verify sha256-ni / one at a time", "BM_Verify_Row/0/0", "BM_Verify_Row/0/2");
VNR_BENCH_PAIR("SLH-DSA-SHA2-128f verify sha256-x8-avx2 / one at a time", "BM_Verify_Row/0/1", "BM_Verify_Row/0/2");
VNR_BENCH_PAIR("SLH-DSA-SHAKE-128f verify keccak-x4-avx2 / one at a time", "BM_Verify_Row/1/0", "BM_Verify_Row/1/1");

}  // namespace

VNR_BENCH_RATIO_MAIN()

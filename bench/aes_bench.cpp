// AES-128 and AES-256 in ECB, CBC (both directions), CTR and XTS (both
// directions) at 16 bytes, 64 bytes (a short record), 1 KiB and 16 KiB, and key set-up, beside nettle, libgcrypt and Botan in
// the same run; a table of throughputs and ratios follows the run.  The
// same operations also run through the cipher front end and the default
// provider's ciphers ("evp"), to show what the provider path costs.
//
// The peers use whatever their processor detection chooses (AES-NI on most
// x86-64 machines).  With --portable-peers the program starts itself again
// with the peers' hardware paths switched off (nettle's capability override
// in the environment, libgcrypt's hardware-feature control, Botan's
// capability bits), so that their portable code is measured against ours.

#include "unit_fixture.h"

#include "dravik/aes.h"
#include "dravik/evp.h"
#include "dravik/init.h"
#include "dravik/modes.h"
#include "internal/aes.h"

#include <benchmark/benchmark.h>
#include <botan/block_cipher.h>
#include <botan/cipher_mode.h>
#include <botan/cpuid.h>
#include <botan/stream_cipher.h>
#include <gcrypt.h>
#include <nettle/aes.h>
#include <nettle/cbc.h>
#include <nettle/ctr.h>
#include <nettle/xts.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Times AES modes and key set-up at two key sizes through five implementations and prints how they
// compare. main registers each combination under a name ending in the implementation; the run
// functions share one signature, prepare keys and buffers outside the timed loop, and select the
// operation inside it. A reporter splits the names again to group the rates of one operation into
// a row, so the naming and the table depend on each other. With portable peers asked for, the
// process replaces itself once before anything is registered.
enum class Op { ecb, cbc_enc, cbc_dec, ctr, xts, xts_dec, keysetup };
// These strings become part of the benchmark names. print_table searches for "key-setup" to choose
// its unit, so changing that text would print key set-ups on the scale for bytes.
const char *op_name(Op op) {
    switch (op) {
        case Op::ecb: return "ECB";
        case Op::cbc_enc: return "CBC-enc";
        case Op::cbc_dec: return "CBC-dec";
        case Op::ctr: return "CTR";
        case Op::xts: return "XTS";
        case Op::xts_dec: return "XTS-dec";
        case Op::keysetup: return "key-setup";
    }
    return "?";
}

// AES-128 uses only the first 16 bytes, AES-256 all 32.
const unsigned char kKey[32] = {0x60, 0x3d, 0xeb, 0x10, 0x15, 0xca, 0x71, 0xbe, 0x2b, 0x73, 0xae,
                                0xf0, 0x85, 0x7d, 0x77, 0x81, 0x1f, 0x35, 0x2c, 0x07, 0x3b, 0x61,
                                0x08, 0xd7, 0x2d, 0x98, 0x10, 0xa3, 0x09, 0x14, 0xdf, 0xf4};

// XTS takes two keys of the cipher's length: the data key, then the tweak
// key.
const unsigned char kXtsKey[64] = {
    0x27, 0x18, 0x28, 0x18, 0x28, 0x45, 0x90, 0x45, 0x23, 0x53, 0x60, 0x28, 0x74, 0x71, 0x35, 0x26,
    0x62, 0x49, 0x77, 0x57, 0x24, 0x70, 0x93, 0x69, 0x99, 0x59, 0x57, 0x49, 0x66, 0x96, 0x76, 0x27,
    0x31, 0x41, 0x59, 0x26, 0x53, 0x58, 0x97, 0x93, 0x23, 0x84, 0x62, 0x64, 0x33, 0x83, 0x27, 0x95,
    0x02, 0x88, 0x41, 0x97, 0x16, 0x93, 0x99, 0x37, 0x51, 0x05, 0x82, 0x09, 0x74, 0x94, 0x45, 0x92};

// n has to be a multiple of 16, because ECB and CBC run without padding. The iv is writable since
// chaining modes may update it: nettle's CBC and CTR store the next value there, so their
// iterations continue one long message.
struct Buffers {
    explicit Buffers(size_t n) : in(n, 0x5a), out(n) {}
    std::vector<unsigned char> in, out;
    unsigned char iv[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
};

// Key set-up has no message length, so it is counted in items and the rest in bytes. RatioReporter
// takes whichever rate is present.
void finish(benchmark::State &state, Op op, size_t n) {
    if (op == Op::keysetup)
        state.SetItemsProcessed(state.iterations());
    else
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

// ---- Dravik ----------------------------------------------------------------

void run_dravik(benchmark::State &state, int bits, Op op, size_t n) {
    vnrtest::UnitOpener opener;
    // The base step reads the capability words that choose the path.
    VELNOR_init_crypto(VELNOR_INIT_BASE_ONLY, nullptr);
    const vnr_aes_impl *impl = vnr_aes_impl_choose();
    Buffers b(n);
    // CBC decryption runs the inverse cipher and needs dk. ECB here only encrypts, and CTR uses
    // the forward cipher in both directions, so both take ek.
    AES_KEY ek, dk;
    impl->set_encrypt_key(kKey, bits, &ek);
    impl->set_decrypt_key(kKey, bits, &dk);
    // XTS decryption inverts only the data cipher. The tweak is encrypted in both directions,
    // which is why xk2 has no decrypting twin.
    AES_KEY xk1, xk1d, xk2;
    impl->set_encrypt_key(kXtsKey, bits, &xk1);
    impl->set_decrypt_key(kXtsKey, bits, &xk1d);
    // The tweak key starts right after the data key: at byte 16 for 128 bits, at byte 32 for 256.
    // AES-128 thus uses the first 32 bytes of kXtsKey.
    impl->set_encrypt_key(kXtsKey + bits / 8, bits, &xk2);
    // ecount holds leftover keystream and num says how much of it is used. With num at 0 and whole
    // blocks only, no leftover is ever needed, so ecount can start unset.
    unsigned char ecount[16];
    unsigned num = 0;
    for (auto _ : state) {
        // The switch is inside the timed loop, so its small cost is part of each iteration and
        // matters most at 16 bytes.
        switch (op) {
            case Op::ecb:
                // Without a bulk routine the blocks go one at a time; a 64-byte message takes four
                // calls.
                if (impl->ecb)
                    impl->ecb(b.in.data(), b.out.data(), n, &ek, 1);
                else
                    for (size_t o = 0; o < n; o += 16) impl->encrypt(b.in.data() + o, b.out.data() + o, &ek);
                break;
            // There is no fallback for CBC, so the chosen table must supply this function.
            case Op::cbc_enc: impl->cbc(b.in.data(), b.out.data(), n, &ek, b.iv, 1); break;
            case Op::cbc_dec: impl->cbc(b.in.data(), b.out.data(), n, &dk, b.iv, 0); break;
            case Op::ctr:
                if (impl->ctr)
                    CRYPTO_ctr128_encrypt_ctr32(b.in.data(), b.out.data(), n, &ek, b.iv, ecount, &num, impl->ctr);
                else
                    CRYPTO_ctr128_encrypt(b.in.data(), b.out.data(), n, &ek, b.iv, ecount, &num, impl->encrypt);
                break;
            case Op::xts:
            case Op::xts_dec: {
                const bool enc = op == Op::xts;
                // Both function and data key schedule follow the direction and must change
                // together.
                const auto fn = enc ? impl->xts_encrypt : impl->xts_decrypt;
                AES_KEY *k1 = enc ? &xk1 : &xk1d;
                if (fn) {
                    fn(b.in.data(), b.out.data(), n, k1, &xk2, b.iv);
                } else {
                    // Members in order: data key, tweak key, data block function, tweak block
                    // function. The last one is the encrypting function even when the data is
                    // decrypted.
                    XTS128_CONTEXT x = {k1, &xk2, enc ? impl->encrypt : impl->decrypt, impl->encrypt};
                    CRYPTO_xts128_encrypt(&x, b.iv, b.in.data(), b.out.data(), n, enc);
                }
                break;
            }
            case Op::keysetup: impl->set_encrypt_key(kKey, bits, &ek); break;
        }
        benchmark::DoNotOptimize(b.out.data());
        benchmark::DoNotOptimize(&ek);
    }
    finish(state, op, n);
}

// The default provider's cipher through the front end: one update per
// iteration on a context set up once (key set-up: one initialisation with
// the key).
void run_evp(benchmark::State &state, int bits, Op op, size_t n) {
    vnrtest::UnitOpener opener;
    Buffers b(n);
    const bool xts = op == Op::xts || op == Op::xts_dec;
    // Key set-up falls through to CBC along with the two CBC operations, so at 128 bits it fetches
    // AES-128-CBC.
    const char *mode = op == Op::ecb ? "ECB" : op == Op::ctr ? "CTR" : xts ? "XTS" : "CBC";
    const std::string name = "AES-" + std::to_string(bits) + "-" + mode;
    EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, name.c_str(), nullptr);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    // The checks run left to right, so the context is initialised only when both pointers are
    // valid. Decryption is chosen for CBC-dec and XTS-dec alone. Padding is off because the
    // messages are whole blocks and the loop makes no final call.
    if (cipher == nullptr || ctx == nullptr ||
        !EVP_CipherInit_ex2(ctx, cipher, xts ? kXtsKey : kKey, b.iv, op != Op::cbc_dec && op != Op::xts_dec, nullptr) ||
        !EVP_CIPHER_CTX_set_padding(ctx, 0)) {
        state.SkipWithError("no such cipher");
    } else {
        int outl = 0;
        for (auto _ : state) {
            // A null cipher keeps the one already set, so this times setting the key and not
            // fetching the algorithm. In the XTS branch below, && makes the update run only if the
            // new tweak was accepted.
            if (op == Op::keysetup)
                EVP_CipherInit_ex2(ctx, nullptr, kKey, nullptr, 1, nullptr);
            else if (xts)  // one data unit per message, each with its tweak
                EVP_CipherInit_ex2(ctx, nullptr, nullptr, b.iv, op == Op::xts, nullptr) &&
                    EVP_CipherUpdate(ctx, b.out.data(), &outl, b.in.data(), static_cast<int>(n));
            else
                EVP_CipherUpdate(ctx, b.out.data(), &outl, b.in.data(), static_cast<int>(n));
            benchmark::DoNotOptimize(b.out.data());
        }
    }
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    finish(state, op, n);
}

// ---- nettle ----------------------------------------------------------------

void run_nettle(benchmark::State &state, int bits, Op op, size_t n) {
    Buffers b(n);
    struct aes128_ctx e128, d128;
    struct aes256_ctx e256, d256;
    aes128_set_encrypt_key(&e128, kKey);
    aes128_set_decrypt_key(&d128, kKey);
    aes256_set_encrypt_key(&e256, kKey);
    aes256_set_decrypt_key(&d256, kKey);
    xts_aes128_key x128, xd128;
    xts_aes256_key x256, xd256;
    // nettle's XTS set-up takes both keys as one string, 32 bytes for AES-128 and 64 for AES-256,
    // and splits it itself.
    xts_aes128_set_encrypt_key(&x128, kXtsKey);
    xts_aes256_set_encrypt_key(&x256, kXtsKey);
    xts_aes128_set_decrypt_key(&xd128, kXtsKey);
    xts_aes256_set_decrypt_key(&xd256, kXtsKey);
    // The generic mode functions take an untyped context, so ek must be paired with enc and dk
    // with dec at the same key size. The cast on one arm gives both arms of the conditional a
    // common type.
    const void *ek = bits == 128 ? static_cast<const void *>(&e128) : &e256;
    const void *dk = bits == 128 ? static_cast<const void *>(&d128) : &d256;
    // nettle's AES functions take their own context types, while the generic type takes a void
    // pointer, hence the casts.
    nettle_cipher_func *enc = bits == 128 ? reinterpret_cast<nettle_cipher_func *>(aes128_encrypt)
                                          : reinterpret_cast<nettle_cipher_func *>(aes256_encrypt);
    nettle_cipher_func *dec = bits == 128 ? reinterpret_cast<nettle_cipher_func *>(aes128_decrypt)
                                          : reinterpret_cast<nettle_cipher_func *>(aes256_decrypt);
    for (auto _ : state) {
        switch (op) {
            case Op::ecb: enc(ek, n, b.out.data(), b.in.data()); break;
            case Op::cbc_enc:
                if (bits == 128)
                    cbc_aes128_encrypt(&e128, b.iv, n, b.out.data(), b.in.data());
                else
                    cbc_aes256_encrypt(&e256, b.iv, n, b.out.data(), b.in.data());
                break;
            // Both generic calls take the block size, 16. CBC decryption uses the inverse cipher
            // and its schedule, while CTR stays with the forward cipher.
            case Op::cbc_dec: cbc_decrypt(dk, dec, 16, b.iv, n, b.out.data(), b.in.data()); break;
            case Op::ctr: ctr_crypt(ek, enc, 16, b.iv, n, b.out.data(), b.in.data()); break;
            // The message functions only read the tweak, so each iteration is a complete data unit
            // with the same tweak. They need at least one full block, which the smallest size just
            // meets.
            case Op::xts:
                if (bits == 128)
                    xts_aes128_encrypt_message(&x128, b.iv, n, b.out.data(), b.in.data());
                else
                    xts_aes256_encrypt_message(&x256, b.iv, n, b.out.data(), b.in.data());
                break;
            case Op::xts_dec:
                if (bits == 128)
                    xts_aes128_decrypt_message(&xd128, b.iv, n, b.out.data(), b.in.data());
                else
                    xts_aes256_decrypt_message(&xd256, b.iv, n, b.out.data(), b.in.data());
                break;
            case Op::keysetup:
                if (bits == 128)
                    aes128_set_encrypt_key(&e128, kKey);
                else
                    aes256_set_encrypt_key(&e256, kKey);
                break;
        }
        benchmark::DoNotOptimize(b.out.data());
        benchmark::DoNotOptimize(&e128);
        benchmark::DoNotOptimize(&e256);
    }
    finish(state, op, n);
}

// ---- libgcrypt -------------------------------------------------------------

void run_gcrypt(benchmark::State &state, int bits, Op op, size_t n) {
    Buffers b(n);
    const int algo = bits == 128 ? GCRY_CIPHER_AES128 : GCRY_CIPHER_AES256;
    const bool xts = op == Op::xts || op == Op::xts_dec;
    // Key set-up opens an ECB handle, as that mode needs no IV. CBC is what remains once the other
    // operations are ruled out.
    const int mode = op == Op::ecb || op == Op::keysetup ? GCRY_CIPHER_MODE_ECB
                     : op == Op::ctr                    ? GCRY_CIPHER_MODE_CTR
                     : xts                              ? GCRY_CIPHER_MODE_XTS
                                                        : GCRY_CIPHER_MODE_CBC;
    gcry_cipher_hd_t h;
    // XTS wants both keys in one call, so the length doubles: 2 * 128 / 8 is 32 bytes, against 16
    // for the other modes.
    if (gcry_cipher_open(&h, algo, mode, 0) ||
        gcry_cipher_setkey(h, xts ? kXtsKey : kKey, (xts ? 2 : 1) * bits / 8)) {
        state.SkipWithError("libgcrypt refused the cipher");
        return;
    }
    // Set once for CTR and CBC, so the handle carries the chain from one iteration to the next.
    // XTS sets its tweak within the loop instead, because every message is its own data unit.
    if (op == Op::ctr) gcry_cipher_setctr(h, b.iv, 16);
    if (op == Op::cbc_enc || op == Op::cbc_dec) gcry_cipher_setiv(h, b.iv, 16);
    for (auto _ : state) {
        switch (op) {
            case Op::ecb:
            case Op::cbc_enc:
            case Op::ctr: gcry_cipher_encrypt(h, b.out.data(), n, b.in.data(), n); break;
            case Op::cbc_dec: gcry_cipher_decrypt(h, b.out.data(), n, b.in.data(), n); break;
            case Op::xts:
                gcry_cipher_setiv(h, b.iv, 16);
                gcry_cipher_encrypt(h, b.out.data(), n, b.in.data(), n);
                break;
            case Op::xts_dec:
                gcry_cipher_setiv(h, b.iv, 16);
                gcry_cipher_decrypt(h, b.out.data(), n, b.in.data(), n);
                break;
            case Op::keysetup: gcry_cipher_setkey(h, kKey, bits / 8); break;
        }
        benchmark::DoNotOptimize(b.out.data());
    }
    gcry_cipher_close(h);
    finish(state, op, n);
}

// ---- Botan -----------------------------------------------------------------

void run_botan(benchmark::State &state, int bits, Op op, size_t n) {
    Buffers b(n);
    const std::string aes = bits == 128 ? "AES-128" : "AES-256";
    std::unique_ptr<Botan::BlockCipher> block = Botan::BlockCipher::create(aes);
    std::unique_ptr<Botan::StreamCipher> ctr = Botan::StreamCipher::create("CTR-BE(" + aes + ")");
    std::unique_ptr<Botan::Cipher_Mode> cbc;
    // Created only for the CBC operations. The pointer stays null otherwise, and the set-up
    // further down tests it before use.
    if (op == Op::cbc_enc || op == Op::cbc_dec)
        cbc = Botan::Cipher_Mode::create(aes + "/CBC/NoPadding",
                                         op == Op::cbc_enc ? Botan::ENCRYPTION : Botan::DECRYPTION);
    std::unique_ptr<Botan::Cipher_Mode> xts;
    if (op == Op::xts || op == Op::xts_dec) {
        xts = Botan::Cipher_Mode::create(aes + "/XTS", op == Op::xts ? Botan::ENCRYPTION : Botan::DECRYPTION);
        xts->set_key(kXtsKey, 2 * bits / 8);
    }
    // A separate copy for XTS, since finish works on a whole vector in place. XTS keeps the
    // length, so unit stays at n bytes and each pass can take the result of the last.
    Botan::secure_vector<uint8_t> unit(b.in.begin(), b.in.end());
    block->set_key(kKey, bits / 8);
    ctr->set_key(kKey, bits / 8);
    ctr->set_iv(b.iv, 16);
    if (cbc) {
        cbc->set_key(kKey, bits / 8);
        cbc->start(b.iv, 16);
    }
    for (auto _ : state) {
        switch (op) {
            // encrypt_n counts blocks, not bytes: 16384 bytes are 1024 blocks.
            case Op::ecb: block->encrypt_n(b.in.data(), b.out.data(), n / 16); break;
            case Op::cbc_enc:
            // Works in place on out, so each iteration processes the result of the one before and
            // in is not read. The chain started before the loop runs on.
            case Op::cbc_dec: cbc->process(b.out.data(), n); break;
            case Op::ctr: ctr->cipher(b.in.data(), b.out.data(), n); break;
            case Op::xts:  // in place, over the output of the iteration before
            case Op::xts_dec:
                xts->start(b.iv, 16);
                xts->finish(unit);
                break;
            case Op::keysetup: block->set_key(kKey, bits / 8); break;
        }
        benchmark::DoNotOptimize(b.out.data());
        benchmark::DoNotOptimize(unit.data());
    }
    finish(state, op, n);
}

// ---- the table of ratios -----------------------------------------------------

const char *const kImpls[] = {"dravik", "nettle", "libgcrypt", "botan", "evp"};

// Collects every run's rate (bytes or key set-ups per second) by the name
// without its implementation part.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Prints the usual console lines through the base class, then keeps the rates for the table.
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            // Failed runs carry no usable rate, and aggregate rows such as means would overwrite
            // real measurements. With repetitions, the last one is the value kept.
            if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
            std::string name = r.benchmark_name();
            // Splits at the last slash: AES-128/CTR/1024/nettle gives the row AES-128/CTR/1024 and
            // the column nettle.
            size_t slash = name.rfind('/');
            if (slash == std::string::npos) continue;
            std::string impl = name.substr(slash + 1);
            std::string what = name.substr(0, slash);
            auto it = r.counters.find(r.counters.count("bytes_per_second") ? "bytes_per_second" : "items_per_second");
            if (it == r.counters.end()) continue;
            // Has to come before the next line, whose indexing creates the entry and would make
            // every row look already known.
            if (!rates_.count(what)) order_.push_back(what);
            rates_[what][impl] = it->second;
        }
    }
    void print_table(bool portable_peers) const {
        std::printf("\nThroughput (MB/s; key set-up: thousands per second) and ratio of Dravik to each peer%s;"
                    " evp: through the front end and the default provider, with its ratio to the direct call\n",
                    portable_peers ? " (peers without their hardware paths)" : "");
        std::printf("%-26s %10s %10s %7s %10s %7s %10s %7s %10s %7s\n", "", "dravik", "nettle", "ratio", "libgcrypt",
                    "ratio", "botan", "ratio", "evp", "ratio");
        for (const std::string &what : order_) {
            const auto &m = rates_.at(what);
            const bool keys = what.find("key-setup") != std::string::npos;
            // Scales to millions of bytes or thousands of key set-ups per second: 2.5e9 bytes per
            // second shows as 2500.0. A missing result, as when a filter left it out, gives 0.
            auto show = [&](const char *impl) { return m.count(impl) ? m.at(impl) / (keys ? 1e3 : 1e6) : 0.0; };
            const double ours = show("dravik");
            std::printf("%-26s %10.1f", what.c_str(), ours);
            // Indexes 1 to 3 of kImpls are the peers; ours and evp are handled apart.
            for (int i = 1; i < 4; ++i) {
                const double peer = show(kImpls[i]);
                // Above 1 means ours is faster: 2000 against 1000 prints 2.00. A peer without a
                // result prints 0.00 and avoids a division by zero.
                std::printf(" %10.1f %7.2f", peer, peer > 0 ? ours / peer : 0.0);
            }
            const double evp = show("evp");
            // This ratio is the other way round, provider path over direct call: 1800 against 2000
            // gives 0.90, the share of the speed that is left.
            std::printf(" %10.1f %7.2f", evp, ours > 0 ? evp / ours : 0.0);
            std::printf("\n");
        }
    }

private:
    // Row names in the order they first ran, because the map below would sort them by name.
    std::vector<std::string> order_;
    // Rate by row name, then by implementation name, before any scaling.
    std::map<std::string, std::map<std::string, double>> rates_;
};

}  // namespace

int main(int argc, char **argv) {
    bool portable = false;
    // Leaves out the program's own flag, which the benchmark library does not know. argv itself
    // keeps it for the restart.
    std::vector<char *> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--portable-peers") == 0)
            portable = true;
        else
            args.push_back(argv[i]);
    }
    // The environment variable marks the second start. Since argv still holds the flag, the new
    // process would otherwise restart itself without end.
    if (portable && !std::getenv("VNR_BENCH_PORTABLE_PEERS")) {
        // nettle reads its override when it is loaded: start again with it
        // set.
        setenv("VNR_BENCH_PORTABLE_PEERS", "1", 1);
        setenv("NETTLE_FAT_OVERRIDE", "", 1);
        argv[0] = const_cast<char *>("/proc/self/exe");
        execv("/proc/self/exe", argv);
        // Reached only if execv failed, because on success it does not return.
        std::perror("execv");
        return 1;
    }
    if (portable) {
        for (const char *f : {"intel-aesni", "intel-ssse3", "intel-avx", "intel-avx2", "intel-vaes-vpclmul",
                              "intel-avx512", "intel-pclmul"})
            gcry_control(GCRYCTL_DISABLE_HWF, f, nullptr);
        // Must happen before any run creates a Botan cipher, since the implementation is chosen by
        // these bits.
        for (auto bit : {Botan::CPUID::CPUID_AESNI_BIT, Botan::CPUID::CPUID_SSSE3_BIT, Botan::CPUID::CPUID_AVX2_BIT,
                         Botan::CPUID::CPUID_AVX512_AES_BIT, Botan::CPUID::CPUID_AVX512F_BIT})
            Botan::CPUID::clear_cpuid_bit(bit);
    }
    // Initialises libgcrypt and its hardware detection, so the features had to be disabled before
    // this call.
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);

    using Fn = void (*)(benchmark::State &, int, Op, size_t);
    // In the order of kImpls: one index selects both the function and the last part of the name.
    const Fn fns[] = {run_dravik, run_nettle, run_gcrypt, run_botan, run_evp};
    // Six modes at four sizes plus one key set-up are 25 rows per key size, so two key sizes and
    // five implementations give 250 benchmarks.
    for (int bits : {128, 256})
        for (Op op : {Op::ecb, Op::cbc_enc, Op::cbc_dec, Op::ctr, Op::xts, Op::xts_dec, Op::keysetup})
            for (size_t n : {size_t{16}, size_t{64}, size_t{1024}, size_t{16384}}) {
                // Key set-up does not depend on the message size, so it is registered only once.
                // It still passes 16 as n, which gives the run small buffers.
                if (op == Op::keysetup && n != 16) continue;
                for (int i = 0; i < 5; ++i) {
                    // Gives names such as AES-128/XTS/64/nettle, or AES-256/key-setup/botan
                    // without a size. The reporter relies on the implementation coming last.
                    std::string name = "AES-" + std::to_string(bits) + "/" + op_name(op) +
                                       (op == Op::keysetup ? "" : "/" + std::to_string(n)) + "/" + kImpls[i];
                    benchmark::RegisterBenchmark(name.c_str(), fns[i], bits, op, n);
                }
            }
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Printed only after all runs, as a ratio needs both our rate and the peer's.
    reporter.print_table(portable);
    benchmark::Shutdown();
    return 0;
}

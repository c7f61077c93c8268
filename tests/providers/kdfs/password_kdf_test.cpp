// The password-hashing key derivations: Argon2 (RFC 9106 section 5, Botan's
// PHC strings, libsodium and Botan on random inputs, one to four lanes on
// tasks, each on every row of its compression function this processor
// reaches, and the rows against the portable one block by block), scrypt (RFC 7914 section 12, libsodium on random inputs, the
// memory bound), PKCS12KDF (Botan's file) and PVKKDF, with the parameter
// rules and the early-clean fault.

#include "impl_rows.h"
#include "implementations/kdfs/argon2_local.h"
#include "mac_kdf_fixture.h"
#include "prov/proverr.h"
#include "vectors.h"

#include "dravik/pbe.h"

#include <random>

#if defined(VNR_HAVE_PASSWORD_PEERS)
#include <botan/pwdhash.h>
#include <sodium.h>
#endif

using namespace mactest;
namespace vectors = vnrtest::vectors;

namespace {

// Tests Argon2, scrypt, PKCS12KDF and PVKKDF against published vectors, peer libraries and their
// own parameter rules. Most derivations go through small helpers that build a VNR_PARAM list and
// hand it to kdf_hex, which gives hex text or "failed"; tests of what a context remembers drive an
// EVP_KDF context by hand. Integer parameters are built from the address of a variable, which has
// to stay alive until the list has been used. Refusals are checked through the newest queued
// error, and the queue is cleared before the next step. Tests that run Argon2 on several
// compression rows change the processor capabilities and put them back after each row.
VNR_PARAM u32(const char *key, uint32_t *v) { return VNR_PARAM_make_uint32(key, v); }
VNR_PARAM u64(const char *key, uint64_t *v) { return VNR_PARAM_make_uint64(key, v); }

// The value is the whole packed code, library and reason together, so it is compared with
// prov_code(...) or another packed value and not with a bare reason constant. It only peeks: the
// error stays queued until the queue is cleared.
uint32_t last_reason() { return ERR_peek_newest_code(); }

// The detail text attached to the newest error. A null pointer becomes an empty string, as
// constructing a std::string from null is undefined.
std::string last_data() {
    const char *data = nullptr;
    int flags = 0;
    ERR_peek_newest_code_data(&data, &flags);
    return data ? data : "";
}

// Decodes the unpadded base64 of PHC strings. Each character adds six bits to acc, and a byte is
// taken off whenever eight or more are pending: "TWE" is 18 bits, which give the two bytes "Ma",
// and the two bits left over are dropped.
bytes b64_decode(const std::string &s) {
    static const std::string kAlpha = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    bytes out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : s) {
        const auto i = kAlpha.find(c);
        // Decoding ends at the first character outside the alphabet, padding included, and keeps
        // the bytes found so far.
        if (i == std::string::npos) break;
        // acc is never masked: at most 13 bits are pending, older ones fall off the top of the
        // unsigned word, and the cast below keeps only the low eight of the shifted value.
        acc = (acc << 6) | static_cast<uint32_t>(i);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<unsigned char>(acc >> bits));
        }
    }
    return out;
}

class PasswordKdfTest : public MacKdfTest {
protected:
    // An Argon2 derivation with the given settings; "failed" on failure.
    std::string argon2(const char *name, const bytes &pass, const bytes &salt, uint32_t m, uint32_t t, uint32_t p,
                       size_t outlen, uint32_t threads = 1, const bytes *secret = nullptr,
                       const bytes *ad = nullptr, uint32_t version = 0x13) {
        // The list refers to this function's own by-value parameters, which live until kdf_hex has
        // returned.
        std::vector<VNR_PARAM> ps = {octets("pass", pass), octets("salt", salt), u32("memcost", &m), u32("iter", &t),
                                     u32("lanes", &p), u32("threads", &threads), u32("version", &version)};
        // A null secret or ad leaves the parameter out altogether, which is not the same request
        // as passing an empty one.
        if (secret) ps.push_back(octets("secret", *secret));
        if (ad) ps.push_back(octets("ad", *ad));
        return kdf_hex(name, ps, outlen);
    }
};

// ---- Argon2 ----

TEST_F(PasswordKdfTest, Argon2Rfc9106) {
    // These are the inputs of the RFC's examples, which the calls below complete with 32 KiB of
    // memory, 3 passes, 4 lanes and a 32-byte tag. The tags depend on the secret and the
    // associated data as well.
    const bytes pass(32, 0x01), salt(16, 0x02), secret(8, 0x03), ad(12, 0x04);
    const struct {
        const char *name;
        const char *tag;
    } kCases[] = {
        {"ARGON2D", "512b391b6f1162975371d30919734294f868e3be3984f3c1a13a4db9fabe4acb"},
        {"ARGON2I", "c814d9d1dc7f37aa13f0d77f2494bda1c8de6b016dd388d29952a4c4672b6ce8"},
        {"ARGON2ID", "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659"},
    };
    for (const vnrtest::reached_row &row : vnrtest::reached_rows("argon2", vnr_argon2::kPaths)) {
        SCOPED_TRACE(row.name);
        // row.mask hides the capabilities that would lead to another row, so the whole derivation
        // runs on this one. The call returns the earlier setting, which is handed back at the end
        // of the loop body; otherwise later rows and tests would run with capabilities still
        // hidden.
        const uint64_t before = vnr_cpu_caps_switch_off(row.mask);
        for (const auto &c : kCases) {
            // One task, then the four lanes on four tasks (and on more
            // threads than lanes): the same tag.
            for (uint32_t threads : {1u, 4u, 9u})
                EXPECT_EQ(c.tag, argon2(c.name, pass, salt, 32, 3, 4, 32, threads, &secret, &ad)) << c.name << threads;
        }
        vnr_cpu_caps_switch_off(before);
    }
}

// Each row of G against the portable one on random blocks, plain and
// XORed into next, with ref and next one block (the address blocks' form);
// the first word given out early is the word next ends with.
TEST_F(PasswordKdfTest, Argon2CompressRowsAgree) {
    using vnr_argon2::block;
    // A fixed seed, so a failing round can be repeated.
    std::mt19937_64 rng(0xa2c0);
    auto random_block = [&] {
        block b;
        for (uint64_t &w : b.v) w = rng();
        return b;
    };
    // Records what the callback was given and how often it ran, so that a row which reports no
    // word, or reports twice, is caught.
    struct seen {
        uint64_t word = 0;
        int calls = 0;
    };
    // The lambda captures nothing, which lets it serve as a plain function pointer; its state
    // arrives through arg. Here arg is null, and each round works on a copy that points to its own
    // counter.
    const vnr_argon2::early_word early{[](void *arg, uint64_t w) {
                                           auto *s = static_cast<seen *>(arg);
                                           s->word = w;
                                           ++s->calls;
                                       },
                                       nullptr};
    for (const vnrtest::reached_row &row : vnrtest::reached_rows("argon2", vnr_argon2::kPaths)) {
        SCOPED_TRACE(row.name);
        // The function is taken straight from the table, so no capabilities need switching here,
        // unlike in the full derivations.
        const vnr_argon2::compress_fn g = vnr_argon2::kPaths[row.index].fns.compress;
        for (int round = 0; round < 64; ++round) {
            const block prev = random_block(), ref = random_block(), next0 = random_block();
            // Odd rounds XOR into next; rounds 2, 6, 10 and so on run in place. Of the 64 rounds,
            // 32 XOR, 16 are in place and 16 are plain, so the in-place form is tested without the
            // XOR only, as address blocks are made.
            const bool with_xor = round & 1, in_place = round % 4 == 2;
            // Both results start from the same contents, because in the XOR rounds the old
            // contents of next are part of the answer.
            block want = next0, got = next0, scratch;
            const block *want_ref = &ref, *got_ref = &ref;
            // Each function now gets its own copy of ref as both input and output. A row that
            // wrote to next before it had finished reading ref would differ from the portable
            // result here.
            if (in_place) want = ref, got = ref, want_ref = &want, got_ref = &got;
            vnr_argon2::compress_portable(&prev, want_ref, &want, with_xor, &scratch, nullptr);
            seen s;
            vnr_argon2::early_word e = early;
            e.arg = &s;
            g(&prev, got_ref, &got, with_xor, &scratch, &e);
            ASSERT_EQ(0, std::memcmp(want.v, got.v, sizeof want.v)) << "round " << round;
            EXPECT_EQ(1, s.calls);
            // The early word is compared with the finished block, so in the XOR rounds it must
            // already include the old contents of next.
            EXPECT_EQ(want.v[0], s.word);
        }
    }
}

TEST_F(PasswordKdfTest, Argon2BotanPhcStrings) {
    int ran = 0;
    vectors::run_botan("botan/passhash/argon2.vec",
                       {.keys = {{"Password", vectors::kind::text},
                                 {"Passhash", vectors::kind::text},
                                 {"Mode", vectors::kind::integer, true},
                                 {"M", vectors::kind::integer, true},
                                 {"T", vectors::kind::integer, true},
                                 {"P", vectors::kind::integer, true},
                                 {"Salt", vectors::kind::hex, true},
                                 {"OutLen", vectors::kind::integer, true}}},
                       [&](const vectors::botan_record &r) {
                           // $argon2id$v=19$m=8,t=1,p=1$<salt>$<tag>
                           const std::string &phc = r.text("Passhash");
                           std::vector<std::string> f;
                           // Starts at 1 to skip the leading '$'. The last field has no '$' after
                           // it, so b becomes the string's size and a then passes the end, which
                           // stops the loop.
                           for (size_t a = 1, b; a < phc.size(); a = b + 1) {
                               b = phc.find('$', a);
                               if (b == std::string::npos) b = phc.size();
                               f.push_back(phc.substr(a, b - a));
                           }
                           // The fields are the type, version, costs, salt and tag. The version
                           // field is not passed on: the derivation uses the helper's default
                           // 0x13, which is the 19 of the form above.
                           ASSERT_EQ(5u, f.size()) << r.where();
                           unsigned m = 0, t = 0, p = 0;
                           // All three costs must be read: "m=8,t=1,p=1" gives 8, 1 and 1.
                           ASSERT_EQ(3, std::sscanf(f[2].c_str(), "m=%u,t=%u,p=%u", &m, &t, &p));
                           const std::string name = f[0] == "argon2d" ? "ARGON2D" : f[0] == "argon2i" ? "ARGON2I" : "ARGON2ID";
                           const bytes salt = b64_decode(f[3]), tag = b64_decode(f[4]);
                           // A record that also lists its salt in hex checks b64_decode
                           // independently of Argon2.
                           if (r.has("Salt")) {
                               EXPECT_EQ(r.bytes("Salt"), salt) << r.where();
                           }
                           const std::string &pw = r.text("Password");
                           // The output length is that of the decoded tag, so the OutLen key is
                           // accepted in the file but plays no part here.
                           EXPECT_EQ(hex(tag.data(), tag.size()),
                                     argon2(name.c_str(), bytes(pw.begin(), pw.end()), salt, m, t, p, tag.size()))
                               << r.where();
                           ++ran;
                       });
    // Without a lower bound, a vector file that yielded no records would pass unnoticed.
    EXPECT_GE(ran, 6);  // each record once per capability setting
}

TEST_F(PasswordKdfTest, Argon2LayoutAndTagLengths) {
    const bytes pass = {'p'}, salt(8, 's');
    // memcost 8 with one lane (S = 2, L = 8) and 33 with two lanes (rounded
    // down to 32 blocks) are laid out and derive.
    EXPECT_NE("failed", argon2("ARGON2ID", pass, salt, 8, 1, 1, 32));
    // A segment has 33 / (4 * 2) = 4 blocks, so four segments in each of two lanes use 32 blocks.
    EXPECT_NE("failed", argon2("ARGON2ID", pass, salt, 33, 1, 2, 32));
    // 15 blocks for 2 lanes is below 8 per lane.
    EXPECT_EQ("failed", argon2("ARGON2ID", pass, salt, 15, 1, 2, 32));
    // 15 is above the fixed minimum of 8 for memcost and fails only in relation to the lanes, as 8
    // * 2 = 16.
    EXPECT_EQ(prov_code(PROV_R_INVALID_MEMORY_SIZE), last_reason());
    EXPECT_EQ("m_cost must be greater or equal than 8 times the number of lanes", last_data());
    ERR_clear_queue();
    // Tags of 64 (one BLAKE2b), 65 and 200 (the long form) bytes: the
    // shorter tag is no prefix of the longer one, each is its own hash.
    const std::string t64 = argon2("ARGON2I", pass, salt, 8, 3, 1, 64), t65 = argon2("ARGON2I", pass, salt, 8, 3, 1, 65);
    EXPECT_EQ(128u, t64.size());
    EXPECT_EQ(130u, t65.size());
    // Two hex digits stand for one byte, so the first 128 digits of t65 are its first 64 bytes.
    // They differ because Argon2 hashes the requested length along with the other inputs.
    EXPECT_NE(t64, t65.substr(0, 128));
    // Version 0x10 (the reference implementation's vector: Argon2i, t = 2,
    // 256 KiB, one lane) never XORs into the blocks of a later pass.
    const bytes password = {'p', 'a', 's', 's', 'w', 'o', 'r', 'd'}, somesalt = {'s', 'o', 'm', 'e', 's', 'a', 'l', 't'};
    EXPECT_EQ("fd4dd83d762c49bdeaf57c47bdcd0c2f1babf863fdeb490df63ede9975fccf06",
              argon2("ARGON2I", password, somesalt, 256, 2, 1, 32, 1, nullptr, nullptr, 0x10));
    // Two passes are the fewest in which blocks are overwritten, which is where the two versions
    // fill memory differently.
    EXPECT_NE(argon2("ARGON2D", pass, salt, 8, 2, 1, 32, 1, nullptr, nullptr, 0x10),
              argon2("ARGON2D", pass, salt, 8, 2, 1, 32, 1, nullptr, nullptr, 0x13));
}

TEST_F(PasswordKdfTest, Argon2ParameterRules) {
    EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "ARGON2ID", nullptr);
    ASSERT_NE(nullptr, kdf);
    EVP_KDF_CTX *ctx = EVP_KDF_CTX_new(kdf);
    ASSERT_NE(nullptr, ctx);
    // Each entry is set alone. The values lie just outside their ranges: 3 under 4, 7 under 8, and
    // 0x1000000 one above 16777215. Version 17 falls between the two known ones, 0x10 = 16 and
    // 0x13 = 19.
    struct {
        const char *key;
        uint32_t value;
        int reason;
        const char *data;
    } kRefused[] = {
        {"size", 3, PROV_R_INVALID_OUTPUT_LENGTH, "min: 4"},
        {"iter", 0, PROV_R_INVALID_ITERATION_COUNT, "min: 1"},
        {"threads", 0, PROV_R_INVALID_THREAD_POOL_SIZE, "min threads: 1"},
        {"threads", 0x1000000, PROV_R_INVALID_THREAD_POOL_SIZE, "max threads: 16777215"},
        {"lanes", 0, PROV_R_FAILED_TO_SET_PARAMETER, "min lanes: 1"},
        {"lanes", 0x1000000, PROV_R_FAILED_TO_SET_PARAMETER, "max lanes: 16777215"},
        {"memcost", 7, PROV_R_INVALID_MEMORY_SIZE, "min: 8"},
        {"version", 17, PROV_R_INVALID_MODE, "invalid Argon2 version"},
    };
    // The reference is not const because u32 takes a pointer to a modifiable value.
    for (auto &c : kRefused) {
        const VNR_PARAM p[] = {u32(c.key, &c.value), VNR_PARAM_make_end()};
        EXPECT_EQ(0, EVP_KDF_CTX_set_params(ctx, p)) << c.key;
        EXPECT_EQ(prov_code(c.reason), last_reason()) << c.key;
        EXPECT_EQ(c.data, last_data()) << c.key;
        ERR_clear_queue();
    }
    // A 7-byte salt is refused and leaves no salt.
    const bytes salt7(7, 1), pass = {'x'};
    const VNR_PARAM ps[] = {octets("salt", salt7), octets("pass", pass), VNR_PARAM_make_end()};
    EXPECT_EQ(0, EVP_KDF_CTX_set_params(ctx, ps));
    EXPECT_EQ(prov_code(PROV_R_INVALID_SALT_LENGTH), last_reason());
    EXPECT_EQ("min: 8", last_data());
    ERR_clear_queue();
    unsigned char out[32];
    // With a null list the derive can use only what the context holds, which shows that the
    // refused salt was not stored.
    EXPECT_EQ(0, EVP_KDF_derive(ctx, out, sizeof out, nullptr));
    EXPECT_EQ(prov_code(PROV_R_MISSING_SALT), last_reason());
    ERR_clear_queue();
    // An output length other than the configured one becomes the configured
    // one, unless the same call passes "size".
    const bytes salt(8, 2);
    uint32_t size = 32;
    const VNR_PARAM p2[] = {octets("salt", salt), octets("pass", pass), VNR_PARAM_make_end()};
    // No "size" has been accepted so far, and 20 is simply taken as the tag length.
    EXPECT_EQ(1, EVP_KDF_derive(ctx, out, 20, p2));
    const VNR_PARAM p3[] = {u32("size", &size), VNR_PARAM_make_end()};
    // With "size" in the same call the length is fixed at 32, and a buffer of 20 is refused; the
    // tag is not cut short, since a 20-byte tag would be a different hash.
    EXPECT_EQ(0, EVP_KDF_derive(ctx, out, 20, p3));
    EXPECT_EQ(prov_code(PROV_R_OUTPUT_BUFFER_TOO_SMALL), last_reason());
    ERR_clear_queue();
    // A length passed to derive has to meet the same minimum of 4 as the "size" parameter.
    EXPECT_EQ(0, EVP_KDF_derive(ctx, out, 3, nullptr));
    EXPECT_EQ(prov_code(PROV_R_INVALID_OUTPUT_LENGTH), last_reason());
    ERR_clear_queue();
    // The largest size_t stands for "no fixed output length", even after a successful derivation.
    EXPECT_EQ(~size_t{0}, EVP_KDF_CTX_get_kdf_size(ctx));
    EVP_KDF_CTX_free(ctx);
    EVP_KDF_free(kdf);
}

// Early clean wipes the password and the secret once hashed; a further
// derive must not silently hash them as empty: it fails until they are set
// again, and then gives the tag of a fresh context.
TEST_F(PasswordKdfTest, Argon2EarlyCleanNeedsInputsAgain) {
    EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "ARGON2I", nullptr);
    ASSERT_NE(nullptr, kdf);
    EVP_KDF_CTX *ctx = EVP_KDF_CTX_new(kdf);
    const bytes pass(32, 0x01), salt(16, 0x02), secret(8, 0x03);
    uint32_t one = 1;
    const VNR_PARAM p[] = {octets("pass", pass), octets("salt", salt), octets("secret", secret),
                           u32("early_clean", &one), VNR_PARAM_make_end()};
    unsigned char first[32], again[32];
    ASSERT_EQ(1, EVP_KDF_derive(ctx, first, sizeof first, p));
    // The salt is still there; it is the wiped password that stops this call.
    EXPECT_EQ(0, EVP_KDF_derive(ctx, again, sizeof again, nullptr));
    EXPECT_EQ(prov_code(PROV_R_MISSING_PASS), last_reason());
    ERR_clear_queue();
    const VNR_PARAM pass_only[] = {octets("pass", pass), VNR_PARAM_make_end()};
    // Setting the password lifts only the password's mark. A secret is optional, so the context
    // must tell one that was wiped from one that was never given; otherwise this call would return
    // a tag computed without it.
    EXPECT_EQ(0, EVP_KDF_derive(ctx, again, sizeof again, pass_only));
    EXPECT_EQ(prov_code(PROV_R_MISSING_SECRET), last_reason());
    ERR_clear_queue();
    const VNR_PARAM both[] = {octets("pass", pass), octets("secret", secret), VNR_PARAM_make_end()};
    // The salt is not passed again, so an equal tag also shows that early clean left it intact.
    ASSERT_EQ(1, EVP_KDF_derive(ctx, again, sizeof again, both));
    EXPECT_EQ(hex(first, sizeof first), hex(again, sizeof again));
    // A reset clears early clean and its marks.
    EVP_KDF_CTX_reset(ctx);
    const VNR_PARAM fresh[] = {octets("pass", pass), octets("salt", salt), VNR_PARAM_make_end()};
    // No secret is given and none is missed, so the reset has removed the mark of the wiped one.
    EXPECT_EQ(1, EVP_KDF_derive(ctx, again, sizeof again, fresh));
    // A second derive without parameters works only because early clean is off again and the
    // password was kept.
    EXPECT_EQ(1, EVP_KDF_derive(ctx, again, sizeof again, nullptr));
    EVP_KDF_CTX_free(ctx);
    EVP_KDF_free(kdf);
}

#if defined(VNR_HAVE_PASSWORD_PEERS)
// libsodium (one lane) and Botan (one to four lanes) on random inputs, on
// every row of G: the first two rounds with segments of more than one
// address block (Argon2i's addresses looked ahead across their refill).
TEST_F(PasswordKdfTest, Argon2MatchesPeersOnRandomInputs) {
    // sodium_init returns 1 when the library is already initialised, and a negative value only on
    // failure.
    ASSERT_GE(sodium_init(), 0);
    for (const vnrtest::reached_row &row : vnrtest::reached_rows("argon2", vnr_argon2::kPaths)) {
        SCOPED_TRACE(row.name);
        const uint64_t before = vnr_cpu_caps_switch_off(row.mask);
        // Seeded again for each row, so all rows see the same inputs and a failure on one of them
        // points to that row.
        std::mt19937 rng(20260328);
        for (int round = 0; round < 12; ++round) {
            // Passwords have 0 to 39 bytes, the empty one included. The salt is fixed at 16
            // because crypto_pwhash accepts no other length.
            bytes pass(rng() % 40), salt(16);
            for (auto &b : pass) b = static_cast<unsigned char>(rng());
            for (auto &b : salt) b = static_cast<unsigned char>(rng());
            // An address block holds 128 addresses. With one lane, 1024 to 2047 blocks make
            // segments of at least 256, so addresses are refilled within a segment; 8 to 127
            // blocks give at most 31. libsodium wants at least 3 passes for Argon2i, hence t of 3
            // or 4.
            const uint32_t m = round < 2 ? 1024 + rng() % 1024 : 8 + rng() % 120, t = 3 + rng() % 2;
            // From 16, the least libsodium accepts, to 95, so tags on both sides of the 64-byte
            // limit of a single BLAKE2b occur.
            const size_t outlen = 16 + rng() % 80;
            const bool id = round % 2;
            const char *name = id ? "ARGON2ID" : "ARGON2I";
            bytes want(outlen);
            // libsodium takes the memory limit in bytes, while m counts KiB.
            ASSERT_EQ(0, crypto_pwhash(want.data(), outlen, reinterpret_cast<const char *>(pass.data()), pass.size(),
                                       salt.data(), t, size_t{m} * 1024,
                                       id ? crypto_pwhash_ALG_ARGON2ID13 : crypto_pwhash_ALG_ARGON2I13));
            EXPECT_EQ(hex(want.data(), outlen), argon2(name, pass, salt, m, t, 1, outlen)) << round;
            const uint32_t lanes = 1 + rng() % 4;
            // Eight blocks per lane is the minimum; the random excess also gives sizes that are
            // not a multiple of 4 * lanes and must be rounded down.
            const uint32_t mm = 8 * lanes + rng() % 100;
            // Odd rounds use Argon2id, rounds 0, 4 and 8 Argon2d, and rounds 2, 6 and 10 Argon2i.
            // Argon2d is compared only here, since crypto_pwhash does not offer it.
            auto fam = Botan::PasswordHashFamily::create(id ? "Argon2id" : round % 4 == 0 ? "Argon2d" : "Argon2i");
            ASSERT_TRUE(fam);
            const char *bname = id ? "ARGON2ID" : round % 4 == 0 ? "ARGON2D" : "ARGON2I";
            auto ph = fam->from_params(mm, t, lanes);
            ph->derive_key(want.data(), outlen, reinterpret_cast<const char *>(pass.data()), pass.size(), salt.data(),
                           salt.size());
            // As many threads as lanes, whereas the one-lane comparison above runs on a single
            // thread.
            EXPECT_EQ(hex(want.data(), outlen), argon2(bname, pass, salt, mm, t, lanes, outlen, lanes)) << round;
        }
        vnr_cpu_caps_switch_off(before);
    }
}
#endif

// ---- scrypt ----

std::string scrypt_hex(const std::string &pass, const std::string &salt, uint64_t N, uint64_t r, uint64_t p,
                       size_t outlen, uint64_t maxmem = 0) {
    std::vector<VNR_PARAM> ps = {octets("pass", pass), octets("salt", salt), u64("n", &N), u64("r", &r),
                                 u64("p", &p)};
    // Zero means that no bound is passed and the default applies; as a parameter value, zero would
    // be refused.
    if (maxmem) ps.push_back(u64("maxmem_bytes", &maxmem));
    return kdf_hex("SCRYPT", ps, outlen);
}

// In the order in which the test below uses them. The RFC's remaining vector needs about 1 GiB and
// has a slow test to itself.
constexpr const char *kRfc7914[] = {
    "77d6576238657b203b19ca42c18a0497f16b4844e3074ae8dfdffa3fede21442fcd0069ded0948f8326a753a0fc81f17e8d3e0fb2e0d"
    "3628cf35e20c38d18906",
    "fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b3731622eaf30d92e22a3886ff109279d9830dac727afb94a"
    "83ee6d8360cbdfa2cc0640",
    "7023bdcb3afd7348461c06cd81fd38ebfda8fbba904f8e3ea9b543f6545da1f2d5432955613f0fcf62d49705242a9af9e61e85dc0d"
    "651e40dfcf017b45575887",
};

TEST_F(PasswordKdfTest, ScryptRfc7914) {
    // The password and salt are given but empty, which must not be taken for missing.
    EXPECT_EQ(kRfc7914[0], scrypt_hex("", "", 16, 1, 1, 64));
    EXPECT_EQ(kRfc7914[1], scrypt_hex("password", "NaCl", 1024, 8, 16, 64));
    EXPECT_EQ(kRfc7914[2], scrypt_hex("pleaseletmein", "SodiumChloride", 16384, 8, 1, 64));
}

TEST_F(PasswordKdfTest, ScryptMemoryBoundRefusedBeforeAllocating) {
    // N = 2^20, r = 8 needs 1 GiB and a little more: a bound of 1 GiB
    // refuses it at once, without touching memory.
    const uint64_t gib = uint64_t{1} << 30;
    // The table alone takes 128 * r * N = 128 * 8 * 2^20 = 2^30 bytes, which uses up the bound and
    // leaves nothing for the working blocks.
    EXPECT_EQ("failed", scrypt_hex("p", "s", uint64_t{1} << 20, 8, 1, 32, gib));
    // The reason belongs to the EVP library and not to the provider, so the code is packed by
    // hand, with library number 6 above the reason bits.
    EXPECT_EQ((6u << 23) | EVP_R_MEMORY_LIMIT_EXCEEDED, last_reason());
    ERR_clear_queue();
    // The same check answers a derive without output, which never allocates.
    EXPECT_EQ(0, EVP_PBE_scrypt_default("p", 1, nullptr, 0, uint64_t{1} << 20, 8, 1, gib, nullptr, 0));
    EXPECT_EQ((6u << 23) | EVP_R_MEMORY_LIMIT_EXCEEDED, last_reason());
    ERR_clear_queue();
    // 4096 bytes more are enough, so the extra beyond the table is no larger than that. With no
    // output requested, success means only that the parameters are acceptable.
    EXPECT_EQ(1, EVP_PBE_scrypt_default("p", 1, nullptr, 0, uint64_t{1} << 20, 8, 1, gib + 4096, nullptr, 0));
    // r = 1: N = 65536 = 2^(16 r) is refused, 32768 passes that check.
    EXPECT_EQ("failed", scrypt_hex("p", "s", 65536, 1, 1, 16));
    // The same reason is used although the table would need only 128 * 65536 bytes, or 8 MiB: here
    // it is the relation of N to r that fails.
    EXPECT_EQ((6u << 23) | EVP_R_MEMORY_LIMIT_EXCEEDED, last_reason());
    ERR_clear_queue();
    EXPECT_NE("failed", scrypt_hex("p", "s", 32768, 1, 1, 16));
}

TEST_F(PasswordKdfTest, ScryptParameterRules) {
    EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "SCRYPT", nullptr);
    ASSERT_NE(nullptr, kdf);
    EVP_KDF_CTX *ctx = EVP_KDF_CTX_new(kdf);
    // n must be a power of two greater than 1, which rules out 3 and 1; the other three must not
    // be zero. The binding copies each pair, so &v points to a modifiable value.
    for (auto [key, v] : {std::pair<const char *, uint64_t>{"n", 3}, {"n", 1}, {"r", 0}, {"p", 0}, {"maxmem_bytes", 0}}) {
        const VNR_PARAM p[] = {u64(key, &v), VNR_PARAM_make_end()};
        EXPECT_EQ(0, EVP_KDF_CTX_set_params(ctx, p)) << key << v;
        // These refusals are silent: the call returns 0 and the queue stays empty, unlike
        // Argon2's, which carry a reason and a detail text.
        EXPECT_EQ(0u, ERR_peek_oldest_code()) << key;
    }
    unsigned char out[16];
    // Neither password nor salt is set yet, and the password is the one reported.
    EXPECT_EQ(0, EVP_KDF_derive(ctx, out, sizeof out, nullptr));
    EXPECT_EQ(prov_code(PROV_R_MISSING_PASS), last_reason());
    ERR_clear_queue();
    // A null output only checks the parameters (the defaults: about 1 GiB,
    // never allocated).
    const std::string pw = "a", sa = "b";
    const VNR_PARAM ps[] = {octets("pass", pw), octets("salt", sa), VNR_PARAM_make_end()};
    EXPECT_EQ(1, EVP_KDF_derive(ctx, nullptr, 16, ps));
    // The duplicate derives alike; a reset forgets password and salt.
    uint64_t n = 16, r = 1;
    const VNR_PARAM small[] = {u64("n", &n), u64("r", &r), VNR_PARAM_make_end()};
    // Replaces the large default costs, so the derivations below need only a 128 * 16 = 2048-byte
    // table. Password and salt remain from the check above.
    ASSERT_EQ(1, EVP_KDF_CTX_set_params(ctx, small));
    EVP_KDF_CTX *copy = EVP_KDF_CTX_dup(ctx);
    unsigned char a[16], b[16];
    ASSERT_EQ(1, EVP_KDF_derive(ctx, a, sizeof a, nullptr));
    // The copy was made before the original derived and gets no parameters, so it must hold its
    // own password, salt and costs.
    ASSERT_EQ(1, EVP_KDF_derive(copy, b, sizeof b, nullptr));
    EXPECT_EQ(hex(a, 16), hex(b, 16));
    EVP_KDF_CTX_reset(ctx);
    EXPECT_EQ(0, EVP_KDF_derive(ctx, out, sizeof out, nullptr));
    EXPECT_EQ(prov_code(PROV_R_MISSING_PASS), last_reason());
    ERR_clear_queue();
    EVP_KDF_CTX_free(copy);
    EVP_KDF_CTX_free(ctx);
    EVP_KDF_free(kdf);
}

#if defined(VNR_HAVE_PASSWORD_PEERS)
TEST_F(PasswordKdfTest, ScryptMatchesLibsodiumOnRandomInputs) {
    ASSERT_GE(sodium_init(), 0);
    std::mt19937 rng(7914);
    for (int round = 0; round < 10; ++round) {
        std::string pass(rng() % 30, 0), salt(rng() % 30, 0);
        for (auto &c : pass) c = static_cast<char>(rng());
        for (auto &c : salt) c = static_cast<char>(rng());
        // N runs over the powers of two from 2 to 512, which stays below the limit of 2^16 that
        // applies for r = 1.
        const uint64_t N = uint64_t{2} << (rng() % 9);
        const uint32_t r = 1 + rng() % 4, p = 1 + rng() % 3;
        // Lengths from 1 to 100 include partial blocks and several blocks of the final PBKDF2,
        // which produces 32 bytes at a time.
        const size_t outlen = 1 + rng() % 100;
        bytes want(outlen);
        ASSERT_EQ(0, crypto_pwhash_scryptsalsa208sha256_ll(reinterpret_cast<const uint8_t *>(pass.data()), pass.size(),
                                                           reinterpret_cast<const uint8_t *>(salt.data()), salt.size(),
                                                           N, r, p, want.data(), outlen));
        EXPECT_EQ(hex(want.data(), outlen), scrypt_hex(pass, salt, N, r, p, outlen)) << round;
    }
}
#endif

// ---- PKCS12KDF and PVKKDF ----

// A pass phrase in BMPString form with its terminator, as the PKCS#12
// routines pass it.
bytes bmp(const std::string &s) {
    bytes out;
    // Each byte becomes a big-endian 16-bit unit with a zero high byte: "pw" gives 00 70 00 77,
    // then the terminator 00 00.
    for (unsigned char c : s) {
        out.push_back(0);
        out.push_back(c);
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

TEST_F(PasswordKdfTest, Pkcs12KdfBotan) {
    int ran = 0;
    vectors::run_botan("botan/pbkdf/pkcs12_kdf.vec",
                       {.keys = {{"Passphrase", vectors::kind::text},
                                 {"Salt"},
                                 {"Iterations", vectors::kind::integer},
                                 {"Output"}}},
                       [&](const vectors::botan_record &r) {
                           // PKCS12-KDF(SHA-1,1)
                           const std::string &g = r.group();
                           const auto comma = g.find(',');
                           // "PKCS12-KDF(" is 11 characters long, so the digest name runs from
                           // there to the comma. The id comes after the comma, and atoi stops at
                           // the closing bracket.
                           const std::string md = botan_digest(g.substr(11, comma - 11));
                           int id = std::atoi(g.c_str() + comma + 1);
                           uint64_t iter = r.integer("Iterations");
                           const bytes out = r.bytes("Output");
                           const std::string &pw = r.text("Passphrase");
                           // An empty pass phrase is its terminator alone.
                           const bytes pass = bmp(pw);
                           EXPECT_EQ(hex(out.data(), out.size()),
                                     kdf_hex("PKCS12KDF",
                                             {utf8("digest", md.c_str()), octets("pass", pass),
                                              octets("salt", r.bytes("Salt")), VNR_PARAM_make_int("id", &id),
                                              u64("iter", &iter)},
                                             out.size()))
                               << r.where();
                           ++ran;
                       });
    EXPECT_GE(ran, 14);  // each record once per capability setting
}

TEST_F(PasswordKdfTest, Pkcs12KdfEdges) {
    const bytes pass = bmp("pw"), salt = unhex("0102030405");
    uint64_t zero = 0, one = 1;
    // Id 1 asks for key material. The 24 bytes requested below exceed one 20-byte SHA-1 digest, so
    // a second block is derived and the comparison covers it too.
    int id = 1;
    // Iteration count 0 behaves as 1.
    EXPECT_EQ(kdf_hex("PKCS12KDF", {utf8("digest", "SHA1"), octets("pass", pass), octets("salt", salt),
                                    VNR_PARAM_make_int("id", &id), u64("iter", &zero)},
                      24),
              kdf_hex("PKCS12KDF", {utf8("digest", "SHA1"), octets("pass", pass), octets("salt", salt),
                                    VNR_PARAM_make_int("id", &id), u64("iter", &one)},
                      24));
    // Without a digest the derive fails with "invalid digest size".
    EXPECT_EQ("failed", kdf_hex("PKCS12KDF", {octets("pass", pass), octets("salt", salt)}, 24));
    EXPECT_EQ(prov_code(PROV_R_INVALID_DIGEST_SIZE), last_reason());
    ERR_clear_queue();
    // With the digest present and the password left out, the error names the password.
    EXPECT_EQ("failed", kdf_hex("PKCS12KDF", {utf8("digest", "SHA1"), octets("salt", salt)}, 24));
    EXPECT_EQ(prov_code(PROV_R_MISSING_PASS), last_reason());
    ERR_clear_queue();
}

// PVKKDF comes from the legacy provider, which is loaded for each of these tests and unloaded
// before the base class tears down, in the reverse of the order of setting up.
class PvkKdfTest : public PasswordKdfTest {
protected:
    void SetUp() override {
        PasswordKdfTest::SetUp();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the fetch is not tried
        // without the provider.
        ASSERT_NE(nullptr, legacy = VNR_PROVIDER_load(nullptr, "legacy"));
    }
    void TearDown() override {
        VNR_PROVIDER_unload(legacy);
        PasswordKdfTest::TearDown();
    }
    VNR_PROVIDER *legacy = nullptr;
};

TEST_F(PvkKdfTest, DigestOfSaltAndPassword) {
    EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "PVKKDF", nullptr);
    ASSERT_NE(nullptr, kdf);
    EVP_KDF_CTX *ctx = EVP_KDF_CTX_new(kdf);
    const std::string salt = "saltsalt", pass = "password";
    const VNR_PARAM p[] = {octets("salt", salt), octets("pass", pass), VNR_PARAM_make_end()};
    unsigned char out[40];
    // The fill value makes any byte written past the digest visible.
    std::memset(out, 0xAA, sizeof out);
    // SHA-1 is the default: 16 bytes are too few, 20 are the digest, of 40
    // only the first 20 are written.
    EXPECT_EQ(0, EVP_KDF_derive(ctx, out, 16, p));
    EXPECT_EQ(prov_code(PROV_R_LENGTH_TOO_LARGE), last_reason());
    ERR_clear_queue();
    ASSERT_EQ(1, EVP_KDF_derive(ctx, out, 40, p));
    unsigned char want[20];
    // The salt comes first; the key is one SHA-1 over salt and password, with no iteration.
    const std::string in = salt + pass;
    ASSERT_EQ(1, EVP_Digest(in.data(), in.size(), want, nullptr, EVP_sha1(), nullptr));
    EXPECT_EQ(hex(want, 20), hex(out, 20));
    // Twenty untouched bytes of 0xAA print as forty letters a.
    EXPECT_EQ(std::string(40, 'a'), hex(out + 20, 20));
    EVP_KDF_CTX *copy = EVP_KDF_CTX_dup(ctx);
    unsigned char again[20];
    ASSERT_EQ(1, EVP_KDF_derive(copy, again, 20, nullptr));
    EXPECT_EQ(hex(want, 20), hex(again, 20));
    // Only the copy is reset, which then reports the password as missing.
    EVP_KDF_CTX_reset(copy);
    EXPECT_EQ(0, EVP_KDF_derive(copy, again, 20, nullptr));
    EXPECT_EQ(prov_code(PROV_R_MISSING_PASS), last_reason());
    ERR_clear_queue();
    // The size is reported as unlimited although SHA-1 supplies only 20 bytes.
    EXPECT_EQ(~size_t{0}, EVP_KDF_CTX_get_kdf_size(ctx));
    EVP_KDF_CTX_free(copy);
    EVP_KDF_CTX_free(ctx);
    EVP_KDF_free(kdf);
}

}  // namespace

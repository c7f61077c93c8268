// The ML-KEM key managers through the key front end: seed import and
// generation against the Wycheproof and ACVP key-generation vectors, the
// LAMPS example private keys in their three forms and the draft's bad keys,
// the import/export round trip under each selection, the has, match,
// validate and dup edge cases, the refusals with their reasons and texts,
// the parameter getters and setters, load, and the provider configuration
// values "ml-kem.retain_seed", "ml-kem.prefer_seed" and
// "ml-kem.import_pct_type".

#include "ml_kem_kmgmt_test_util.h"
#include "unit_fixture.h"

#include "dravik/context.h"
#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/evp_encode.h"
#include "dravik/evp_pkey.h"
#include "dravik/params.h"
#include "dravik/provider.h"
#include "internal/evp_pkey.h"
#include "internal/mem.h"
#include "internal/ml_kem.h"
#include "prov/proverr.h"

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace mlkemkmtest;

namespace {

// Selection masks passed to import, export, has, match, validate and dup. The tests below also use
// raw 0x04 (domain parameters) and 0x80 (other parameters), which touch neither half of the key
// pair.
constexpr int kPriv = VNR_KEYMGMT_SELECT_PRIVATE_KEY;
constexpr int kPub = VNR_KEYMGMT_SELECT_PUBLIC_KEY;
constexpr int kPair = VNR_KEYMGMT_SELECT_KEYPAIR;

// One row per parameter set, so a test can loop over kSets and compare against fixed numbers
// instead of sizes the library reports about itself.
struct Set {
    const char *name;
    // The set's number as text, spliced into the Wycheproof file name; bitsval is the same number
    // as an integer, compared with the "bits" parameter.
    const char *bits;
    // Encoded lengths in bytes: private key, public key, ciphertext. A private encoding holds the
    // secret vector, the public key, a 32-byte hash and the 32-byte z, so for ML-KEM-512 it is 768
    // + 800 + 32 + 32 = 1632.
    size_t prv, pub, ct;
    int bitsval, secbits;
};
const Set kSets[] = {
    {"ML-KEM-512", "512", 1632, 800, 768, 512, 128},
    {"ML-KEM-768", "768", 2400, 1184, 1088, 768, 192},
    {"ML-KEM-1024", "1024", 3168, 1568, 1568, 1024, 256},
};

// A library context whose default provider carries the given configuration
// values.
class ConfiguredCtx {
public:
    // The value goes in at load time, so each setting needs its own context and its own load of
    // the provider. The array is local and need only last through the load call. If the context
    // cannot be made, the load is skipped and prov_ stays null.
    ConfiguredCtx(const char *key, const char *value) {
        VNR_PARAM params[] = {
            {key, VNR_PARAM_UTF8_STRING, const_cast<char *>(value), std::strlen(value), VNR_PARAM_UNSET},
            VNR_PARAM_make_end(),
        };
        libctx_ = VNR_LIB_CTX_new();
        if (libctx_) prov_ = VNR_PROVIDER_load_ex(libctx_, "default", params);
    }
    // Copies are ruled out because both objects would unload the same provider and free the same
    // context.
    ConfiguredCtx(const ConfiguredCtx &) = delete;
    ConfiguredCtx &operator=(const ConfiguredCtx &) = delete;
    ~ConfiguredCtx() {
        // The provider belongs to the context, so it is unloaded first; after the context is freed
        // the handle would dangle.
        if (prov_) VNR_PROVIDER_unload(prov_);
        VNR_LIB_CTX_free(libctx_);
    }
    // Testing the provider alone is enough: it can be non-null only if the context was created
    // too.
    bool ok() const { return prov_ != nullptr; }
    // Lends the context without giving it up. The tests declare the ConfiguredCtx before the keys
    // made in it, so the keys, destroyed in reverse order of declaration, go before their context.
    VNR_LIB_CTX *get() const { return libctx_; }

private:
    VNR_LIB_CTX *libctx_ = nullptr;
    VNR_PROVIDER *prov_ = nullptr;
};

using MlKemKmgmt = vnrtest::UnitTest;

// ---------------------------------------------------------------------------
// Vectors
// ---------------------------------------------------------------------------

// Wycheproof: the seed d || z imported with "seed" and given to generation
// gives ek and dk byte for byte.
TEST_F(MlKemKmgmt, WycheproofSeedImportAndGenerationGiveTheKeys) {
    for (const Set &s : kSets) {
        vectors::run_wycheproof("wycheproof/mlkem_" + std::string(s.bits) + "_keygen_seed_test.json",
                                {.algorithm = "ML-KEM"}, [&](const vectors::wycheproof_case &c) {
                                    // An ASSERT inside the lambda returns from the lambda, so a
                                    // failure ends this vector's checks and not the loop over the
                                    // sets.
                                    ASSERT_EQ(vectors::expected::valid, c.result());
                                    const bytes seed = c.bytes("seed");
                                    Pkey imported = fromdata(nullptr, s.name, kPair, {{"seed", seed}});
                                    ASSERT_NE(nullptr, imported);
                                    EXPECT_EQ(c.bytes("ek"), octet_param(imported.get(), "pub"));
                                    EXPECT_EQ(c.bytes("dk"), octet_param(imported.get(), "priv"));
                                    // Reading the seed back relies on the default configuration
                                    // keeping it; with "ml-kem.retain_seed" set to "no" the
                                    // parameter would be empty.
                                    EXPECT_EQ(seed, octet_param(imported.get(), "seed"));
                                    // Generation with a given seed is deterministic, which is what
                                    // lets its output be compared with the vector and with the
                                    // imported key.
                                    Pkey generated = generate(nullptr, s.name, seed);
                                    ASSERT_NE(nullptr, generated);
                                    EXPECT_EQ(c.bytes("ek"), octet_param(generated.get(), "pub"));
                                    EXPECT_EQ(c.bytes("dk"), octet_param(generated.get(), "priv"));
                                    EXPECT_EQ(1, EVP_PKEY_eq(imported.get(), generated.get()));
                                });
    }
}

bytes shake256_16(const bytes &in) {
    // The output size is the caller's choice for an extendable-output function, so the vector's 16
    // bytes are asked for explicitly through the XOF final call.
    bytes out(16);
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    EVP_MD *md = EVP_MD_fetch(nullptr, "SHAKE256", nullptr);
    // EXPECT is used because the function returns a value, where the ASSERT macros cannot be used,
    // and because the two frees at the end must still run after a failed step.
    EXPECT_EQ(1, EVP_DigestInit_ex(ctx, md, nullptr));
    EXPECT_EQ(1, EVP_DigestUpdate(ctx, in.data(), in.size()));
    EXPECT_EQ(1, EVP_DigestFinalXOF(ctx, out.data(), out.size()));
    EVP_MD_free(md);
    EVP_MD_CTX_free(ctx);
    return out;
}

// The ACVP key-generation sets.  Botan's copy gives d, z and 16-byte
// SHAKE-256 digests of ek and of its own private-key form, the seed d || z:
// the generated key's public key and exported seed are checked.
TEST_F(MlKemKmgmt, AcvpKeyGenerationFromDAndZ) {
    vectors::botan_use use{.keys = {{"Z"}, {"D"}, {"EK"}, {"DK"}}};
    vectors::run_botan("botan/pubkey/ml_kem_acvp_keygen.vec", use, [](const vectors::botan_record &r) {
        // The order matters: the seed is d in bytes 0 to 31 followed by z in bytes 32 to 63.
        // Swapped halves would still have the right length but would give another key.
        const bytes seed = concat(r.bytes("D"), r.bytes("Z"));
        // The group name of the record is passed on as the algorithm name, so one lambda serves
        // every parameter set in the file.
        Pkey k = generate(nullptr, r.group().c_str(), seed);
        ASSERT_NE(nullptr, k);
        EXPECT_EQ(r.bytes("EK"), shake256_16(octet_param(k.get(), "pub")));
        EXPECT_EQ(r.bytes("DK"), shake256_16(octet_param(k.get(), "seed")));
    });
}

// The three forms of each example private key import to the same key,
// whose public key is the example's.
TEST_F(MlKemKmgmt, LampsExampleKeysInEveryForm) {
    for (const Set &s : kSets) {
        SCOPED_TRACE(s.name);
        const std::string stem = s.name;
        const LampsKey seed = lamps_private(stem + "-seed.priv"), expanded = lamps_private(stem + "-expanded.priv"),
                       both = lamps_private(stem + "-both.priv");
        // The sizes are asserted before the forms are compared; otherwise two empty fields would
        // count as equal and the test would pass without looking at a key.
        ASSERT_EQ(64u, seed.seed.size());
        ASSERT_EQ(s.prv, expanded.expanded.size());
        EXPECT_EQ(seed.seed, both.seed);
        EXPECT_EQ(expanded.expanded, both.expanded);
        const bytes pub = lamps_public(stem + ".pub");
        ASSERT_EQ(s.pub, pub.size());
        // Four routes to one key: expanded from the seed, parsed from the encoding, both given and
        // checked against each other, and the public key alone.
        Pkey a = fromdata(nullptr, s.name, kPair, {{"seed", seed.seed}});
        Pkey b = fromdata(nullptr, s.name, kPair, {{"priv", expanded.expanded}});
        Pkey c = fromdata(nullptr, s.name, kPair, {{"seed", both.seed}, {"priv", both.expanded}});
        Pkey d = fromdata(nullptr, s.name, kPub, {{"pub", pub}});
        ASSERT_TRUE(a && b && c && d);
        // Key d has no private half, so equality here is decided by the public keys. The private
        // halves are covered by comparing "priv" with the example's bytes.
        for (EVP_PKEY *k : {a.get(), b.get(), c.get()}) {
            EXPECT_EQ(pub, octet_param(k, "pub"));
            EXPECT_EQ(expanded.expanded, octet_param(k, "priv"));
            EXPECT_EQ(1, EVP_PKEY_eq(k, d.get()));
        }
        EXPECT_EQ(bytes(), octet_param(b.get(), "seed")) << "a parsed private key has no seed";
    }
}

// An example file, the setting it is imported under and the outcome. The text is looked at only
// when the reason is not 0.
struct BadKey {
    const char *file;
    const char *prefer_seed;  // configuration value
    int reason;               // 0: imports
    const char *text;
};

// Each bad example key is refused with the text that names its defect; the
// z mismatch alone is accepted when the seed is not preferred (the
// expanded key is then parsed and passes the pairwise test).
TEST_F(MlKemKmgmt, LampsBadKeysAreRefusedWithTheirDefect) {
    // The fourth file appears twice with the same key bytes; only the setting differs, so the
    // change from refusal to success is due to "ml-kem.prefer_seed".
    const BadKey cases[] = {
        {"bad-ML-KEM-512-1.priv", "yes", PROV_R_INVALID_KEY, "explicit ML-KEM-512 private key does not match seed"},
        {"bad-ML-KEM-512-2.priv", "yes", PROV_R_INVALID_KEY,
         "public part of ML-KEM-512 private key fails to match private"},
        {"bad-ML-KEM-512-3.priv", "yes", PROV_R_INVALID_KEY, "error parsing ML-KEM-512 private key"},
        {"bad-ML-KEM-512-4.priv", "yes", PROV_R_INVALID_KEY,
         "private ML-KEM-512 key implicit rejection secret does not match seed"},
        {"bad-ML-KEM-512-4.priv", "no", 0, ""},
    };
    for (const BadKey &bk : cases) {
        SCOPED_TRACE(std::string(bk.file) + " prefer_seed=" + bk.prefer_seed);
        // A new context for each case, since the provider gets its setting when it is loaded.
        ConfiguredCtx ctx("ml-kem.prefer_seed", bk.prefer_seed);
        ASSERT_TRUE(ctx.ok());
        const LampsKey k = lamps_private(bk.file);
        // Entries left by reading the file or by an earlier case would otherwise be taken for this
        // import's error.
        ERR_clear_queue();
        Pkey pk = fromdata(ctx.get(), "ML-KEM-512", kPair, {{"seed", k.seed}, {"priv", k.expanded}});
        if (bk.reason == 0) {
            ASSERT_NE(nullptr, pk);
            // The key came from the expanded encoding, so "priv" gives back the file's bytes,
            // including the z that disagrees with the seed. The seed is not kept, as it does not
            // describe this key.
            EXPECT_EQ(k.expanded, octet_param(pk.get(), "priv"));
            EXPECT_EQ(bytes(), octet_param(pk.get(), "seed"));
        } else {
            EXPECT_EQ(nullptr, pk);
            EXPECT_EQ((Err{bk.reason, bk.text}), take_prov_error());
        }
    }
}

// ---------------------------------------------------------------------------
// Round trip, has, match, validate, dup
// ---------------------------------------------------------------------------

// Export under a selection, import under the same selection: the new key
// equals the original and exports the same parts.
TEST_F(MlKemKmgmt, ImportExportImportRoundTrip) {
    // A selection and the names it must export. The list is compared as a vector, so the order of
    // the parts is checked along with their presence.
    struct Sel {
        int selection;
        std::vector<std::string> parts;
    };
    // The private selection exports no separate "pub", yet the copy can still be compared with the
    // original, because an ML-KEM private encoding contains the public key.
    const Sel sels[] = {{kPair, {"seed", "priv", "pub"}}, {kPriv, {"seed", "priv"}}, {kPub, {"pub"}}};
    for (const Set &s : kSets) {
        Pkey orig = generate(nullptr, s.name);
        ASSERT_NE(nullptr, orig);
        for (const Sel &sel : sels) {
            SCOPED_TRACE(std::string(s.name) + " selection " + std::to_string(sel.selection));
            const Parts first = todata(orig.get(), sel.selection);
            EXPECT_EQ(sel.parts, names(first));
            std::vector<std::pair<const char *, bytes>> in;
            // The pairs keep bare pointers into the names held by first, so first must outlive the
            // vector and stay unchanged. Binding by reference matters as well: with a copied
            // element, c_str() would point into a string that dies at the end of each pass.
            for (const auto &[k, v] : first) in.emplace_back(k.c_str(), v);
            Pkey copy = fromdata(nullptr, s.name, sel.selection, in);
            ASSERT_NE(nullptr, copy);
            EXPECT_EQ(1, EVP_PKEY_eq(orig.get(), copy.get()));
            // Comparing whole exports covers names, order and bytes, which EVP_PKEY_eq alone would
            // not.
            EXPECT_EQ(first, todata(copy.get(), sel.selection));
        }
    }
}

// Works on bare key data through the evp_keymgmt calls, below the EVP_PKEY layer, because states
// such as an empty key or a null pointer are easiest to set up there.
TEST_F(MlKemKmgmt, HasMatchValidateAndDupOfEmptyPublicAndPrivateKeys) {
    Keymgmt m("ML-KEM-768");
    ASSERT_NE(nullptr, m.km);
    Pkey gen = generate(nullptr, "ML-KEM-768"), other = generate(nullptr, "ML-KEM-768");
    ASSERT_TRUE(gen && other);
    // A full export is ordered seed, priv, pub, so index 1 is the private encoding and index 2 the
    // public key.
    const Parts parts = todata(gen.get(), kPair);
    Keydata empty(m.km, evp_keymgmt_newdata(m.km)), pub(m.km, evp_keymgmt_newdata(m.km)),
        prv(m.km, evp_keymgmt_newdata(m.km)), oth(m.km, evp_keymgmt_newdata(m.km));
    // Each object is given one part only: pub knows just the public key, while prv gets the
    // private encoding and, through it, the public key as well.
    ASSERT_EQ(1, import(m.km, pub.kd, kPub, {{"pub", parts[2].second}}));
    ASSERT_EQ(1, import(m.km, prv.kd, kPriv, {{"priv", parts[1].second}}));
    // With the public selection the export has a single part, hence index 0 here rather than 2.
    const Parts other_parts = todata(other.get(), kPub);
    ASSERT_EQ(1, import(m.km, oth.kd, kPub, {{"pub", other_parts[0].second}}));

    // The has and validate results expected for the same key data and selection.
    struct HasCase {
        void *kd;
        int selection, has, valid;
        const char *what;
    };
    // A selection without a key-pair bit asks for nothing, so even an empty key satisfies it. Null
    // key data fails under that same selection 0, so the null test cannot be folded into the
    // selection test. With the pair selected, both halves must be there: the public-only key
    // fails.
    const HasCase cases[] = {
        {empty.kd, 0x00, 1, 1, "empty, nothing selected"},
        {empty.kd, 0x04, 1, 1, "empty, domain parameters"},
        {empty.kd, 0x80, 1, 1, "empty, other parameters"},
        {empty.kd, kPub, 0, 0, "empty, public"},
        {empty.kd, kPriv, 0, 0, "empty, private"},
        {pub.kd, kPub, 1, 1, "public key, public"},
        {pub.kd, kPriv, 0, 0, "public key, private"},
        {pub.kd, kPair, 0, 0, "public key, key pair"},
        {prv.kd, kPub, 1, 1, "private key, public"},
        {prv.kd, kPriv, 1, 1, "private key, private"},
        {prv.kd, kPair, 1, 1, "private key, key pair (pairwise test)"},
        {nullptr, 0x00, 0, 0, "no key data"},
    };
    for (const HasCase &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.has, evp_keymgmt_has(m.km, c.kd, c.selection));
        EXPECT_EQ(c.valid, evp_keymgmt_validate(m.km, c.kd, c.selection, 0));
    }

    // Two key data objects, the selection they are compared under and the expected result.
    struct MatchCase {
        void *a, *b;
        int selection, match;
        const char *what;
    };
    // The second row matches although one side has no private half, so a pair selection must not
    // demand one. The last row compares an object with itself and still fails: two missing public
    // keys are not equal keys.
    const MatchCase matches[] = {
        {pub.kd, prv.kd, kPub, 1, "public and private halves of one key"},
        {prv.kd, pub.kd, kPair, 1, "key pair selection compares the public keys"},
        {pub.kd, oth.kd, kPub, 0, "two different keys"},
        {pub.kd, oth.kd, 0x04, 1, "no key-pair bit: nothing to compare"},
        {empty.kd, empty.kd, kPub, 0, "no public key matches nothing"},
    };
    for (const MatchCase &c : matches) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.match, evp_keymgmt_match(m.km, c.a, c.b, c.selection));
    }

    // dup keeps only the selected parts.
    Keydata pubcopy(m.km, evp_keymgmt_dup(m.km, prv.kd, kPub));
    ASSERT_NE(nullptr, pubcopy.kd);
    EXPECT_EQ(1, evp_keymgmt_has(m.km, pubcopy.kd, kPub));
    // The source did have a private key, so a 0 here shows that dup left it out rather than copied
    // it.
    EXPECT_EQ(0, evp_keymgmt_has(m.km, pubcopy.kd, kPriv));
    EXPECT_EQ(1, evp_keymgmt_match(m.km, pubcopy.kd, prv.kd, kPub));
    // The front end's dup takes no selection and must carry over every part; the export below
    // includes the seed, so losing it would show.
    Pkey dup(EVP_PKEY_dup(gen.get()));
    ASSERT_NE(nullptr, dup);
    EXPECT_EQ(1, EVP_PKEY_eq(gen.get(), dup.get()));
    EXPECT_EQ(parts, todata(dup.get(), kPair));

    // Keys are immutable: a second import fails without an entry.
    ERR_clear_queue();
    EXPECT_EQ(0, import(m.km, pub.kd, kPub, {{"pub", other_parts[0].second}}));
    // A code of 0 means the queue is empty: this refusal is told by the return value alone, unlike
    // the refusals that set a reason.
    EXPECT_EQ(0u, ERR_peek_oldest_code());
    // The refused import offered another key's public key. Still matching prv shows that the old
    // one was not overwritten.
    EXPECT_EQ(1, evp_keymgmt_match(m.km, pub.kd, prv.kd, kPub));
}

// The front end's checks reach validate: a public key passes the public
// check and fails the pairwise one; a private key passes both.
TEST_F(MlKemKmgmt, FrontEndChecks) {
    Pkey gen = generate(nullptr, "ML-KEM-512");
    ASSERT_NE(nullptr, gen);
    Pkey pub = fromdata(nullptr, "ML-KEM-512", kPub, {{"pub", octet_param(gen.get(), "pub")}});
    ASSERT_NE(nullptr, pub);
    // The check is a function pointer, so the three front-end calls can share one loop.
    struct Case {
        EVP_PKEY *k;
        int (*check)(EVP_PKEY_CTX *);
        int expect;
    };
    const Case cases[] = {
        {gen.get(), EVP_PKEY_check, 1},        {gen.get(), EVP_PKEY_pairwise_check, 1},
        {gen.get(), EVP_PKEY_public_check, 1}, {pub.get(), EVP_PKEY_public_check, 1},
        {pub.get(), EVP_PKEY_check, 0},        {pub.get(), EVP_PKEY_pairwise_check, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, cases[i].k, nullptr);
        ASSERT_NE(nullptr, ctx);
        // A failed EXPECT does not leave the loop, so the context is freed on the next line
        // whatever the check returns.
        EXPECT_EQ(cases[i].expect, cases[i].check(ctx));
        EVP_PKEY_CTX_free(ctx);
    }
    ERR_clear_queue();
}

// ---------------------------------------------------------------------------
// Refusals
// ---------------------------------------------------------------------------

TEST_F(MlKemKmgmt, ImportRefusalsWithTheirReasonsAndTexts) {
    Pkey a = generate(nullptr, "ML-KEM-768"), b = generate(nullptr, "ML-KEM-768");
    ASSERT_TRUE(a && b);
    const bytes seed = octet_param(a.get(), "seed"), prv = octet_param(a.get(), "priv"),
                pub = octet_param(a.get(), "pub");
    const bytes other_seed = octet_param(b.get(), "seed"), other_pub = octet_param(b.get(), "pub");
    // Another key's seed with this key's z: z agrees, the expansion differs.
    bytes seed_same_z = other_seed;
    // Bytes 0 to 31 stay the other key's d, and bytes 32 to 63 become this key's z. The import
    // therefore gets past the comparison of z and must find the difference in the expanded key.
    std::copy(seed.begin() + 32, seed.end(), seed_same_z.begin() + 32);
    bytes prv_other_z = prv;
    // The private encoding ends with z, so flipping one bit of the last byte changes z and leaves
    // the secret vector, the public key and its hash intact.
    prv_other_z.back() ^= 1;
    // The length rows miss by one byte: 63 and 65 for a 64-byte seed, 2399 for the private key,
    // 1185 for the public key. An empty text means the reason comes without a message. A seed
    // under the public selection counts as missing, being private material. In the last row each
    // 12-bit coefficient reads as 4095, above the largest permitted value 3328.
    const ImportCase cases[] = {
        {"63-byte seed", kPair, {{"seed", bytes(63, 1)}}, {PROV_R_INVALID_SEED_LENGTH, ""}},
        {"65-byte seed", kPriv, {{"seed", bytes(65, 1)}}, {PROV_R_INVALID_SEED_LENGTH, ""}},
        {"short private key", kPair, {{"priv", bytes(prv.begin(), prv.end() - 1)}}, {PROV_R_INVALID_KEY_LENGTH, ""}},
        {"long public key", kPub, {{"pub", concat(pub, {0})}}, {PROV_R_INVALID_KEY_LENGTH, ""}},
        {"nothing", kPair, {}, {PROV_R_MISSING_KEY, ""}},
        {"seed only, public selection", kPub, {{"seed", seed}}, {PROV_R_MISSING_KEY, ""}},
        {"public key beside another private key",
         kPair,
         {{"priv", prv}, {"pub", other_pub}},
         {PROV_R_INVALID_KEY, "explicit ML-KEM-768 public key does not match private"}},
        {"z of the private key differs from the seed's",
         kPair,
         {{"seed", seed}, {"priv", prv_other_z}},
         {PROV_R_INVALID_KEY, "private ML-KEM-768 key implicit rejection secret does not match seed"}},
        {"seed expands to another private key",
         kPriv,
         {{"seed", seed_same_z}, {"priv", prv}},
         {PROV_R_INVALID_KEY, "explicit ML-KEM-768 private key does not match seed"}},
        {"public key out of range", kPub, {{"pub", bytes(pub.size(), 0xff)}},
         {PROV_R_INVALID_KEY, "error parsing ML-KEM-768 public key"}},
    };
    for (const ImportCase &c : cases) {
        SCOPED_TRACE(c.what);
        ERR_clear_queue();
        EXPECT_EQ(nullptr, fromdata(nullptr, "ML-KEM-768", c.selection, c.parts));
        // Reason and text are compared together, since several rows share PROV_R_INVALID_KEY and
        // differ only in the text.
        EXPECT_EQ(c.err, take_prov_error());
    }
}

// Mixes the front end with direct key manager calls, and the steps depend on each other: the
// object named empty is filled part of the way through and serves as a public-only key from then
// on.
TEST_F(MlKemKmgmt, ParameterSettersAndGeneratorRefusals) {
    Pkey k = generate(nullptr, "ML-KEM-512");
    ASSERT_NE(nullptr, k);
    const bytes pub = octet_param(k.get(), "pub");
    // A key that has a public key cannot take another.
    ERR_clear_queue();
    EXPECT_EQ(0, EVP_PKEY_set_octet_string_param(k.get(), "encoded-pub-key", pub.data(), pub.size()));
    // The value offered is the key's own public key, so the refusal concerns setting at all and
    // not a difference in content.
    EXPECT_EQ((Err{PROV_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE, "ML-KEM keys cannot be mutated"}),
              take_prov_error());
    // An empty key takes one of the right length only.
    Keymgmt m("ML-KEM-512");
    Keydata empty(m.km, evp_keymgmt_newdata(m.km));
    VNR_PARAM short_pub[] = {VNR_PARAM_make_octet_string("encoded-pub-key", const_cast<uint8_t *>(pub.data()),
                                                         pub.size() - 1),
                             VNR_PARAM_make_end()};
    // A wrong length is reported here as PROV_R_INVALID_KEY, while an import of a wrong length
    // reports PROV_R_INVALID_KEY_LENGTH.
    EXPECT_EQ(0, evp_keymgmt_set_params(m.km, empty.kd, short_pub));
    EXPECT_EQ((Err{PROV_R_INVALID_KEY, ""}), take_prov_error());
    VNR_PARAM good_pub[] = {octets("encoded-pub-key", pub), VNR_PARAM_make_end()};
    // Succeeds after the failed attempt, so that attempt left the object empty and still able to
    // take a key.
    EXPECT_EQ(1, evp_keymgmt_set_params(m.km, empty.kd, good_pub));
    EXPECT_EQ(pub, todata(k.get(), kPub)[0].second);
    VNR_PARAM none[] = {VNR_PARAM_make_end()};
    // An empty list asks for no change, so it succeeds even though the object now has a public key
    // and could not take another.
    EXPECT_EQ(1, evp_keymgmt_set_params(m.km, empty.kd, none));

    // Export of a key without key material.
    Keydata blank(m.km, evp_keymgmt_newdata(m.km));
    // The callback returns 1, so the 0 can only come from the export itself and not from a
    // receiver turning the data down.
    EXPECT_EQ(0, evp_keymgmt_export(m.km, blank.kd, kPair, [](const VNR_PARAM *, void *) { return 1; }, nullptr));
    EXPECT_EQ((Err{PROV_R_MISSING_KEY, ""}), take_prov_error());
    // A public key has nothing to export under the private bit.
    EXPECT_EQ(0, evp_keymgmt_export(m.km, empty.kd, kPriv, [](const VNR_PARAM *, void *) { return 1; }, nullptr));
    EXPECT_EQ((Err{PROV_R_MISSING_KEY, ""}), take_prov_error());

    // A generation seed must be 64 bytes.
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "ML-KEM-512", nullptr);
    ASSERT_NE(nullptr, ctx);
    ASSERT_EQ(1, EVP_PKEY_keygen_init(ctx));
    // Both lengths go through one context: the refusal comes when the parameter is set, before any
    // generation, and the context can be used again afterwards.
    for (size_t len : {63u, 65u}) {
        const bytes seed(len, 7);
        VNR_PARAM params[] = {octets("seed", seed), VNR_PARAM_make_end()};
        EXPECT_EQ(0, EVP_PKEY_CTX_set_params(ctx, params)) << len;
        EXPECT_EQ((Err{PROV_R_INVALID_SEED_LENGTH, ""}), take_prov_error());
    }
    EVP_PKEY_CTX_free(ctx);

    // gen_init needs the private or the domain bit; with the domain bit
    // alone gen gives an empty key.
    EXPECT_EQ(nullptr, evp_keymgmt_gen_init(m.km, kPub, nullptr));
    // 0x04 is the domain parameter bit, given here without the private bit.
    void *gctx = evp_keymgmt_gen_init(m.km, 0x04, nullptr);
    ASSERT_NE(nullptr, gctx);
    Keydata gen(m.km, evp_keymgmt_gen(m.km, gctx, [](const VNR_PARAM *, void *) { return 1; }, nullptr));
    // The generation context is released before the result is examined, so the key data must not
    // depend on it.
    evp_keymgmt_gen_cleanup(m.km, gctx);
    ASSERT_NE(nullptr, gen.kd);
    // Generation succeeded and returned key data, but no key was made: there is not even a public
    // half.
    EXPECT_EQ(0, evp_keymgmt_has(m.km, gen.kd, kPub));
}

TEST_F(MlKemKmgmt, GetParamsSizesAndBuffers) {
    for (const Set &s : kSets) {
        SCOPED_TRACE(s.name);
        Pkey k = generate(nullptr, s.name);
        ASSERT_NE(nullptr, k);
        int bits = 0, secbits = 0, maxsize = 0;
        EXPECT_EQ(1, EVP_PKEY_get_int_param(k.get(), "bits", &bits));
        EXPECT_EQ(1, EVP_PKEY_get_int_param(k.get(), "security-bits", &secbits));
        EXPECT_EQ(1, EVP_PKEY_get_int_param(k.get(), "max-size", &maxsize));
        EXPECT_EQ(s.bitsval, bits);
        EXPECT_EQ(s.secbits, secbits);
        // The maximum size is the ciphertext length, not a key length. For ML-KEM-1024 both the
        // ciphertext and the public key have 1568 bytes, so it is the other two sets that tell
        // them apart: 768 against 800 and 1088 against 1184.
        EXPECT_EQ(static_cast<int>(s.ct), maxsize);
        EXPECT_EQ(s.prv, octet_param(k.get(), "priv").size());
        EXPECT_EQ(64u, octet_param(k.get(), "seed").size());

        // No buffer: the size only; a short buffer fails; two records get
        // the same encoding.
        bytes one(s.pub), two(s.pub + 1), shortbuf(s.pub - 1);
        VNR_PARAM sizes[] = {VNR_PARAM_make_octet_string("pub", nullptr, 0), VNR_PARAM_make_end()};
        EXPECT_EQ(1, EVP_PKEY_get_params(k.get(), sizes));
        // With a null buffer the call still succeeds and reports the length needed, so a caller
        // can ask first and allocate afterwards.
        EXPECT_EQ(s.pub, sizes[0].return_size);
        VNR_PARAM tooshort[] = {VNR_PARAM_make_octet_string("pub", shortbuf.data(), shortbuf.size()),
                                VNR_PARAM_make_end()};
        EXPECT_EQ(0, EVP_PKEY_get_params(k.get(), tooshort));
        // Both names are served in one call. The second buffer is one byte too long on purpose, so
        // that return_size must give the bytes written and not the capacity.
        VNR_PARAM pair[] = {VNR_PARAM_make_octet_string("pub", one.data(), one.size()),
                            VNR_PARAM_make_octet_string("encoded-pub-key", two.data(), two.size()),
                            VNR_PARAM_make_end()};
        ASSERT_EQ(1, EVP_PKEY_get_params(k.get(), pair));
        EXPECT_EQ(s.pub, pair[1].return_size);
        // The spare last byte of the larger buffer is left out before comparing.
        EXPECT_EQ(one, bytes(two.begin(), two.end() - 1));
        EXPECT_EQ(todata(k.get(), kPub)[0].second, one);
        // An integer record under an octet string name must be refused; bits merely provides
        // storage for it.
        VNR_PARAM wrong_type[] = {VNR_PARAM_make_int("pub", &bits), VNR_PARAM_make_end()};
        EXPECT_EQ(0, EVP_PKEY_get_params(k.get(), wrong_type));
    }
    ERR_clear_queue();
}

// ---------------------------------------------------------------------------
// Load
// ---------------------------------------------------------------------------

// A decoder's record: the seed and the private encoding, unchecked.
ML_KEM_KEY *decoded_record(const bytes &seed, const bytes &prv) {
    // Fixed to ML-KEM-512, so only keys of that set fit. The caller owns the returned record until
    // a successful or failed load takes it over.
    ML_KEM_KEY *key = vnr_ml_kem_key_new(nullptr, nullptr, ML_KEM_NID_512);
    if (key == nullptr) return nullptr;
    // The record is built without a provider, so the configuration flags a provider would give are
    // filled in by hand with the defaults.
    key->prov_flags = ML_KEM_KEY_DEFAULT_FLAGS;
    if (!seed.empty()) {
        EXPECT_NE(nullptr, vnr_ml_kem_set_seed(seed.data(), seed.size(), key));
    }
    if (!prv.empty()) {
        // The buffer passes to the key, so it comes from the library's allocator and is not freed
        // here. Its length is not stored alongside, so callers give a full-length encoding.
        key->encoded_dk = static_cast<uint8_t *>(VNR_alloc(prv.size()));
        std::memcpy(key->encoded_dk, prv.data(), prv.size());
    }
    return key;
}

TEST_F(MlKemKmgmt, LoadExpandsChecksAndTakesTheRecordOver) {
    Keymgmt m("ML-KEM-512");
    ASSERT_NE(nullptr, m.km);
    const LampsKey good = lamps_private("ML-KEM-512-both.priv"), bad = lamps_private("bad-ML-KEM-512-4.priv");
    const bytes pub = lamps_public("ML-KEM-512.pub");
    // The parts of a decoded record and the error expected from loading it.
    struct Case {
        const char *what;
        bytes seed, prv;
        Err err;  // reason 0: loads
    };
    // Either part may be absent. The unparsable encoding has the correct length and wrong content,
    // so it is the parsing that must reject it. The z mismatch is refused as it is on import with
    // the seed preferred.
    const Case cases[] = {
        {"seed and encoding", good.seed, good.expanded, {}},
        {"seed only", good.seed, {}, {}},
        {"encoding only", {}, good.expanded, {}},
        {"z differs", bad.seed, bad.expanded,
         {PROV_R_INVALID_KEY, "private ML-KEM-512 key implicit rejection secret does not match seed"}},
        {"unparsable encoding", {}, bytes(good.expanded.size(), 0xff),
         {PROV_R_INVALID_KEY, "error parsing ML-KEM-512 private key"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ERR_clear_queue();
        ML_KEM_KEY *record = decoded_record(c.seed, c.prv);
        ASSERT_NE(nullptr, record);
        // The reference is the address of the pointer, and its size is that of a pointer, not of
        // the key. This lets load take the record and clear the caller's variable.
        Keydata loaded(m.km, evp_keymgmt_load(m.km, &record, sizeof record));
        // Checked before the outcome is known: the record is taken over on failure too, so the
        // test must not free it in either branch.
        EXPECT_EQ(nullptr, record) << "the reference is cleared";
        if (c.err.reason == 0) {
            ASSERT_NE(nullptr, loaded.kd);
            auto *key = static_cast<ML_KEM_KEY *>(loaded.kd);
            // The stored encoding is only a stage between decoding and loading; once the key is
            // expanded it must be gone.
            EXPECT_EQ(nullptr, key->encoded_dk);
            bytes got(pub.size());
            ASSERT_EQ(1, vnr_ml_kem_encode_public_key(got.data(), got.size(), key));
            // The same public key is expected from all three loadable records, even when only the
            // seed or only the encoding was given.
            EXPECT_EQ(pub, got);
        } else {
            EXPECT_EQ(nullptr, loaded.kd);
            EXPECT_EQ(c.err, take_prov_error());
        }
    }
    // A reference of the wrong size is refused and left alone.
    ML_KEM_KEY *record = decoded_record(good.seed, {});
    // One byte short of a pointer, so load must refuse by size before reading the reference.
    EXPECT_EQ(nullptr, evp_keymgmt_load(m.km, &record, sizeof record - 1));
    EXPECT_NE(nullptr, record);
    // Since load did not take this record, it still belongs to the test and has to be freed here.
    vnr_ml_kem_key_free(record);
}

// ---------------------------------------------------------------------------
// Provider configuration
// ---------------------------------------------------------------------------

// Two library contexts that differ in "ml-kem.retain_seed" export a key
// generated from the same seed differently.
TEST_F(MlKemKmgmt, RetainSeedDecidesWhetherTheSeedIsExported) {
    ConfiguredCtx keep("ml-kem.retain_seed", "yes"), drop("ml-kem.retain_seed", "no");
    ASSERT_TRUE(keep.ok() && drop.ok());
    // A fixed seed makes both generations deterministic, so any difference between the exports is
    // due to the setting.
    const bytes seed(64, 0x42);
    Pkey a = generate(keep.get(), "ML-KEM-1024", seed), b = generate(drop.get(), "ML-KEM-1024", seed);
    // Importing the seed in the dropping context must forget it just as generation does.
    Pkey c = fromdata(drop.get(), "ML-KEM-1024", kPair, {{"seed", seed}});
    ASSERT_TRUE(a && b && c);
    const Parts kept = todata(a.get(), kPair), dropped = todata(b.get(), kPair);
    EXPECT_EQ((std::vector<std::string>{"seed", "priv", "pub"}), names(kept));
    EXPECT_EQ((std::vector<std::string>{"priv", "pub"}), names(dropped));
    EXPECT_EQ(seed, kept[0].second);
    // Both entries are the "priv" part: dropping the seed moves it from index 1 to index 0. The
    // comparison takes in the name and the bytes.
    EXPECT_EQ(kept[1], dropped[0]);
    EXPECT_EQ(dropped, todata(c.get(), kPair));
    EXPECT_EQ(1, EVP_PKEY_eq(a.get(), b.get()));
}

// One generation context makes key after key, each the key a fresh context
// would make: a seed serves the next key only, the provider configuration
// holds for every key, and a change of "properties" takes effect at the next.
TEST_F(MlKemKmgmt, OneGenerationContextMakesKeyAfterKey) {
    ConfiguredCtx drop("ml-kem.retain_seed", "no");
    ASSERT_TRUE(drop.ok());
    const bytes seed(64, 0x42);
    // The reference key comes from an import, so the generated keys are measured against a
    // separate route from the same seed.
    Pkey want = fromdata(drop.get(), "ML-KEM-768", kPair, {{"seed", seed}});
    ASSERT_NE(nullptr, want);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(drop.get(), "ML-KEM-768", nullptr);
    ASSERT_NE(nullptr, ctx);
    ASSERT_EQ(1, EVP_PKEY_keygen_init(ctx));
    // Sets one parameter on the shared context and returns the call's result, so a refusal shows
    // up at the caller.
    auto set = [&](VNR_PARAM param) {
        VNR_PARAM params[] = {param, VNR_PARAM_make_end()};
        return EVP_PKEY_CTX_set_params(ctx, params);
    };
    // Starts from a null pointer so that each call produces a new key, and turns a failed
    // generation into an empty Pkey that a test can compare with nullptr.
    auto next = [&]() {
        EVP_PKEY *pk = nullptr;
        return EVP_PKEY_generate(ctx, &pk) == 1 ? Pkey(pk) : Pkey();
    };
    const Parts wanted = todata(want.get(), kPair);
    ASSERT_EQ((std::vector<std::string>{"priv", "pub"}), names(wanted));
    ASSERT_EQ(1, set(octets("seed", seed)));
    // The initialisers run from left to right, so a is the key that uses the seed, and b and c
    // come after it is spent.
    Pkey a = next(), b = next(), c = next();
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(wanted, todata(a.get(), kPair));
    EXPECT_EQ((std::vector<std::string>{"priv", "pub"}), names(todata(b.get(), kPair)));
    // Had the seed remained in the context, b would equal a; had the context repeated its last
    // key, c would equal b.
    EXPECT_NE(octet_param(a.get(), "pub"), octet_param(b.get(), "pub"));
    EXPECT_NE(octet_param(b.get(), "pub"), octet_param(c.get(), "pub"));
    char good[] = "provider=default", none[] = "provider=nonesuch";
    ASSERT_EQ(1, set(VNR_PARAM_make_utf8_string("properties", good, 0)));
    // The earlier seed was used up by the first key, so it has to be set again for d to be
    // comparable with the reference.
    ASSERT_EQ(1, set(octets("seed", seed)));
    Pkey d = next();
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(wanted, todata(d.get(), kPair));
    // Setting properties that no provider satisfies is itself accepted; the failure appears when
    // the next key is generated.
    ASSERT_EQ(1, set(VNR_PARAM_make_utf8_string("properties", none, 0)));
    EXPECT_EQ(nullptr, next());
    ERR_clear_queue();
    EVP_PKEY_CTX_free(ctx);
}

// "ml-kem.import_pct_type": the pairwise test of an import runs with
// "random" and "fixed" (in any letter case) and is skipped for another
// name; validate runs it whatever the setting.
TEST_F(MlKemKmgmt, ImportPairwiseTestType) {
    // This encoding parses, but its public part does not belong to its private part, so the
    // pairwise test is what finds the defect.
    const LampsKey bad = lamps_private("bad-ML-KEM-512-2.priv");
    // A value of the setting and whether the mismatched key gets through import under it.
    struct Case {
        const char *type;
        bool imports;
    };
    const Case cases[] = {{"random", false}, {"FIXED", false}, {"none", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        ConfiguredCtx ctx("ml-kem.import_pct_type", c.type);
        ASSERT_TRUE(ctx.ok());
        ERR_clear_queue();
        // Only the encoding is given. With no seed to compare it with, acceptance depends on the
        // pairwise test.
        Pkey k = fromdata(ctx.get(), "ML-KEM-512", kPair, {{"priv", bad.expanded}});
        if (!c.imports) {
            EXPECT_EQ(nullptr, k);
            EXPECT_EQ((Err{PROV_R_INVALID_KEY, "public part of ML-KEM-512 private key fails to match private"}),
                      take_prov_error());
            continue;
        }
        ASSERT_NE(nullptr, k);
        EVP_PKEY_CTX *pctx = EVP_PKEY_CTX_new_from_pkey(ctx.get(), k.get(), nullptr);
        ASSERT_NE(nullptr, pctx);
        // The import let the key in with its test skipped, yet an explicit check reports the same
        // reason and text that a tested import gives.
        EXPECT_EQ(0, EVP_PKEY_pairwise_check(pctx));
        EXPECT_EQ((Err{PROV_R_INVALID_KEY, "public part of ML-KEM-512 private key fails to match private"}),
                  take_prov_error());
        EVP_PKEY_CTX_free(pctx);
    }
}

// With a seed and a matching private key, either setting of
// "ml-kem.prefer_seed" gives the same key; only the preferred seed is kept.
TEST_F(MlKemKmgmt, PreferSeedWithAMatchingPrivateKey) {
    const LampsKey both = lamps_private("ML-KEM-768-both.priv");
    for (const char *prefer : {"yes", "no"}) {
        SCOPED_TRACE(prefer);
        ConfiguredCtx ctx("ml-kem.prefer_seed", prefer);
        ASSERT_TRUE(ctx.ok());
        Pkey k = fromdata(ctx.get(), "ML-KEM-768", kPair, {{"seed", both.seed}, {"priv", both.expanded}});
        ASSERT_NE(nullptr, k);
        // The example is consistent, so expanding the seed and parsing the encoding must arrive at
        // the same private bytes.
        EXPECT_EQ(both.expanded, octet_param(k.get(), "priv"));
        // With "no" the key is parsed from the encoding, which contains z but not d, and the seed
        // offered beside it is not kept, so the parameter reads as empty.
        EXPECT_EQ(std::strcmp(prefer, "yes") == 0 ? both.seed : bytes(), octet_param(k.get(), "seed"));
    }
}

}  // namespace

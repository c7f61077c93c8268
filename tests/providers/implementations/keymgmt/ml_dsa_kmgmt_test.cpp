// The ML-DSA key managers through the front end: keys from Wycheproof's
// seeds and the LAMPS example private keys (seed, expanded and both forms)
// give the published public keys; the LAMPS bad keys and the other refused
// inputs leave their texts; export and import round trips under each
// selection; has, match, validate and dup at their edges; the provider
// configuration values "ml-dsa.retain_seed" and "ml-dsa.prefer_seed"; and
// generation from a given seed.  The contract details the front end does
// not reach (load, a NULL key, the key left empty after a refused import)
// go through the fetched dispatch table.
#include "pq_sig_kmgmt_test_util.h"

#include "internal/evp_pkey.h"
#include "internal/ml_dsa.h"
#include "prov/proverr.h"

#include <array>
#include <set>

namespace {

using namespace pqkm;
namespace vectors = vnrtest::vectors;

// kPair is the two bits together, 1 | 2. The plain hex selections below mix in other bits: 0x80
// and 0x84 hold neither key bit, 0x86 holds the public one, 0x83 and 0x87 hold both.
constexpr int kPriv = 0x01, kPub = 0x02, kPair = 0x03;

struct set_info {
    const char *name;
    const char *file;  // the Wycheproof and LAMPS file part
    int type;
};
constexpr set_info kSets[] = {
    {"ML-DSA-44", "44", kMlDsa44Type},
    {"ML-DSA-65", "65", kMlDsa65Type},
    {"ML-DSA-87", "87", kMlDsa87Type},
};

using MlDsaKmgmtTest = KmgmtTest;

// The three LAMPS private-key forms of one set: ML-DSA-PrivateKey is
// seed [0] IMPLICIT OCTET STRING, expandedKey OCTET STRING, or both
// SEQUENCE { seed, expandedKey }.
struct lamps_key {
    bytes seed, expanded, pub;
};
lamps_key lamps(const std::string &set) {
    lamps_key k;
    const std::string dir = "lamps/ml-dsa/ML-DSA-" + set;
    // der_first gives the content of one DER element, and its tag is not looked at here. The same
    // call therefore serves the seed with its [0] tag and the expanded key in its OCTET STRING.
    k.seed = der_first(pkcs8_private_key(pem_der(dir + "-seed.priv"))).value;
    k.expanded = der_first(pkcs8_private_key(pem_der(dir + "-expanded.priv"))).value;
    k.pub = spki_public_key(pem_der(dir + ".pub"));
    return k;
}

// Seed and expanded key of a "both" file.
std::pair<bytes, bytes> both_form(const std::string &file) {
    // The outer SEQUENCE is opened first, and pos then moves through its content. The seed must be
    // read before the expanded key, because the second der_next starts where the first one
    // stopped.
    bytes both = der_first(pkcs8_private_key(pem_der(file))).value;
    size_t pos = 0;
    bytes seed = der_next(both, pos).value;
    return {seed, der_next(both, pos).value};
}

TEST_F(MlDsaKmgmtTest, WycheproofSeedsGiveThePublishedPublicKeys) {
    for (const set_info &s : kSets) {
        std::set<int> groups;
        vectors::run_wycheproof(
            std::string("wycheproof/mldsa_") + s.file + "_sign_seed_test.json", {.algorithm = s.name, .test_keys = {}},
            [&](const vectors::wycheproof_case &c) {
                // The callback runs for single cases, but seed and public key belong to the group.
                // insert gives false for an index already seen, so a group's seed is imported
                // once, at its first case.
                if (!groups.insert(c.group_index()).second) return;
                bytes seed = c.group_bytes("privateSeed");
                pkey_ptr pk = from_fields(libctx(), s.name, kPair, {{"seed", seed}});
                // A group whose seed does not have 32 bytes must be refused. The queue is cleared
                // before returning, so that this entry is not still the oldest one when the next
                // such group is checked.
                if (seed.size() != kMlDsaSeedBytes) {
                    EXPECT_FALSE(pk);
                    EXPECT_EQ(prov_code(PROV_R_INVALID_SEED_LENGTH), ERR_peek_oldest_code());
                    ERR_clear_queue();
                    return;
                }
                ASSERT_TRUE(pk);
                EXPECT_EQ(c.group_bytes("publicKey"), get_octets(pk.get(), "pub"));
                EXPECT_EQ(seed, get_octets(pk.get(), "seed"));
            },
            {0});
    }
}

TEST_F(MlDsaKmgmtTest, LampsExampleKeysInEachForm) {
    for (const set_info &s : kSets) {
        SCOPED_TRACE(s.name);
        lamps_key k = lamps(s.file);
        auto [both_seed, both_expanded] = both_form(std::string("lamps/ml-dsa/ML-DSA-") + s.file + "-both.priv");
        // These asserts compare the files with one another before any key is made, so a mismatch
        // further down points at the key manager and not at the vectors.
        ASSERT_EQ(kMlDsaSeedBytes, k.seed.size());
        ASSERT_EQ(both_seed, k.seed);
        ASSERT_EQ(both_expanded, k.expanded);

        pkey_ptr from_seed = from_fields(libctx(), s.name, kPair, {{"seed", k.seed}});
        pkey_ptr from_expanded = from_fields(libctx(), s.name, kPair, {{"priv", k.expanded}});
        pkey_ptr from_both = from_fields(libctx(), s.name, kPair, {{"seed", k.seed}, {"priv", k.expanded}});
        pkey_ptr with_pub =
            from_fields(libctx(), s.name, kPair, {{"seed", k.seed}, {"priv", k.expanded}, {"pub", k.pub}});
        pkey_ptr pub_only = from_fields(libctx(), s.name, kPub, {{"pub", k.pub}});
        // from_seed stands first, so it has been shown to be non-null before it serves as the left
        // side of EVP_PKEY_eq. pub_only must compare equal too: the comparison does not demand a
        // private part on both sides.
        for (const pkey_ptr *pk : {&from_seed, &from_expanded, &from_both, &with_pub, &pub_only}) {
            ASSERT_TRUE(*pk);
            EXPECT_EQ(k.pub, get_octets(pk->get(), "pub"));
            EXPECT_EQ(1, EVP_PKEY_eq(from_seed.get(), pk->get()));
        }
        // The seed expands to the published expanded key; a key decoded from
        // its expanded form has no seed.
        EXPECT_EQ(k.expanded, get_octets(from_seed.get(), "priv"));
        // Under the pair selection the export leaves "pub" out when there is a private part, since
        // an import can derive it again. A key that has only its public part gives "pub" instead.
        EXPECT_EQ("seed,priv", export_of(from_seed.get(), kPair).keys);
        EXPECT_EQ("priv", export_of(from_expanded.get(), kPair).keys);
        EXPECT_EQ("pub", export_of(pub_only.get(), kPair).keys);
    }
}

struct refusal {
    const char *what;
    int selection;
    fields in;
    int reason;
    const char *text;  // nullptr: no added text
};

void expect_refusals(VNR_LIB_CTX *libctx, const char *name, const std::vector<refusal> &table) {
    for (const refusal &r : table) {
        SCOPED_TRACE(r.what);
        // Emptying the queue first makes the oldest entry the one that this import queued first.
        // Further entries added on the way out do not disturb the check.
        ERR_clear_queue();
        EXPECT_FALSE(from_fields(libctx, name, r.selection, r.in));
        auto [code, text] = oldest_error();
        EXPECT_EQ(prov_code(r.reason), code);
        EXPECT_EQ(r.text ? r.text : "", text);
    }
    ERR_clear_queue();
}

TEST_F(MlDsaKmgmtTest, LampsBadKeysAreRefusedWithTheirDefect) {
    auto [seed1, expanded1] = both_form("lamps/ml-dsa/bad-ML-DSA-44-1.priv");
    bytes expanded2 = der_first(pkcs8_private_key(pem_der("lamps/ml-dsa/bad-ML-DSA-44-2.priv"))).value;
    bytes expanded3 = der_first(pkcs8_private_key(pem_der("lamps/ml-dsa/bad-ML-DSA-44-3.priv"))).value;
    // An expanded ML-DSA-44 key has 2560 bytes, so the first row below is refused for its content
    // and not for its size.
    ASSERT_EQ(2560u, expanded1.size());
    expect_refusals(libctx(), "ML-DSA-44",
                    {
                        {"seed and expanded key inconsistent", kPair, {{"seed", seed1}, {"priv", expanded1}},
                         PROV_R_INVALID_KEY, "explicit ML-DSA-44 private key does not match seed"},
                        {"public key does not match tr", kPair, {{"priv", expanded2}}, PROV_R_INVALID_KEY,
                         "ML-DSA-44 private key does not match its pubkey part"},
                        {"t0 does not match s1 and s2", kPair, {{"priv", expanded3}}, PROV_R_INVALID_KEY,
                         "ML-DSA-44 private key does not match its pubkey part"},
                    });
}

TEST_F(MlDsaKmgmtTest, RefusedImports) {
    lamps_key k = lamps("44");
    bytes other_pub = k.pub;
    // One bit changes and the length stays 1312, so the rows with other_pub get past the length
    // check and reach the comparison with the derived public key.
    other_pub[100] ^= 1;
    // The wrong sizes lie one byte beside the right ones: 1311 and 1313 against 1312 for the
    // public key, 2561 against 2560 for the private key, 31 and 33 against 32 for the seed.
    expect_refusals(
        libctx(), "ML-DSA-44",
        {
            {"short public key", kPub, {{"pub", bytes(1311)}}, PROV_R_INVALID_KEY_LENGTH,
             "Invalid ML-DSA-44 public key length"},
            {"long public key beside a seed", kPair, {{"seed", k.seed}, {"pub", bytes(1313)}},
             PROV_R_INVALID_KEY_LENGTH, "Invalid ML-DSA-44 public key length"},
            {"long private key", kPair, {{"priv", bytes(2561)}}, PROV_R_INVALID_KEY_LENGTH,
             "Invalid ML-DSA-44 private key length"},
            {"seed of 31 bytes", kPriv, {{"seed", bytes(31)}}, PROV_R_INVALID_SEED_LENGTH, nullptr},
            {"seed of 33 bytes", kPair, {{"seed", bytes(33)}}, PROV_R_INVALID_SEED_LENGTH, nullptr},
            {"nothing", kPair, {}, PROV_R_MISSING_KEY, nullptr},
            // Seed and private key are read only with the private bit.
            {"seed under the public bit", kPub, {{"seed", k.seed}}, PROV_R_MISSING_KEY, nullptr},
            {"public key differing from the seed's", kPair, {{"seed", k.seed}, {"pub", other_pub}},
             PROV_R_INVALID_KEY, "explicit ML-DSA-44 public key does not match private"},
            {"public key differing from the private key's", kPair, {{"priv", k.expanded}, {"pub", other_pub}},
             PROV_R_INVALID_KEY, "explicit ML-DSA-44 public key does not match private"},
        });
}

// Through the dispatch table: a refused import leaves the key empty, and
// the same record then takes a good import.
TEST_F(MlDsaKmgmtTest, RefusedImportLeavesTheKeyEmpty) {
    lamps_key k = lamps("44");
    bytes other_pub = k.pub;
    other_pub[0] ^= 1;
    EVP_KEYMGMT *km = EVP_KEYMGMT_fetch(libctx(), "ML-DSA-44", nullptr);
    ASSERT_NE(nullptr, km);
    void *key = evp_keymgmt_newdata(km);
    ASSERT_NE(nullptr, key);
    fields bad_fields = {{"seed", k.seed}, {"pub", other_pub}}, good_fields = {{"seed", k.seed}, {"pub", k.pub}};
    auto bad = octet_params(bad_fields);
    // The seed is good and would expand into a whole key; the wrong public key beside it spoils
    // the import. has must then answer 0 even for the public part, so nothing derived from the
    // seed may stay behind.
    EXPECT_EQ(0, evp_keymgmt_import(km, key, kPair, bad.data()));
    EXPECT_EQ(0, evp_keymgmt_has(km, key, kPub));
    auto good = octet_params(good_fields);
    EXPECT_EQ(1, evp_keymgmt_import(km, key, kPair, good.data()));
    EXPECT_EQ(1, evp_keymgmt_has(km, key, kPair));
    // No key-pair bit: import and export refuse, the types lists are NULL.
    EXPECT_EQ(0, evp_keymgmt_import(km, key, 0x84, good.data()));
    EXPECT_EQ(nullptr, evp_keymgmt_import_types(km, 0x80));
    EXPECT_NE(nullptr, evp_keymgmt_export_types(km, kPub));
    evp_keymgmt_freedata(km, key);
    EVP_KEYMGMT_free(km);
    ERR_clear_queue();
}

TEST_F(MlDsaKmgmtTest, RoundTripsUnderEachSelection) {
    struct sel_case {
        int selection;
        const char *exported;
        bool has_private;
    };
    const sel_case cases[] = {
        {kPriv, "seed,priv", true}, {kPub, "pub", false},   {kPair, "seed,priv", true},
        {0x83, "seed,priv", true},  {0x87, "seed,priv", true}, {0x86, "pub", false},
    };
    for (const set_info &s : kSets) {
        pkey_ptr pk = generate(libctx(), s.name);
        ASSERT_TRUE(pk);
        for (const sel_case &c : cases) {
            SCOPED_TRACE(std::string(s.name) + " selection " + std::to_string(c.selection));
            EXPECT_EQ(c.exported, export_of(pk.get(), c.selection).keys);
            pkey_ptr back = round_trip(libctx(), s.name, pk.get(), c.selection);
            ASSERT_TRUE(back);
            EXPECT_EQ(1, EVP_PKEY_eq(pk.get(), back.get()));
            EXPECT_EQ(c.has_private, !get_octets(back.get(), "priv").empty());
            // Selection 1 exports "seed,priv" without "pub", yet the rebuilt key must show the
            // same public key, so import has to derive it from the private part. Under 2 and 0x86
            // it is the exported value itself.
            EXPECT_EQ(get_octets(pk.get(), "pub"), get_octets(back.get(), "pub"));
        }
        // Nothing of the key pair selected: nothing to export.
        EXPECT_EQ("", export_of(pk.get(), 0x84).keys);
    }
    ERR_clear_queue();
}

TEST_F(MlDsaKmgmtTest, HasMatchValidateDup) {
    lamps_key k = lamps("44");
    pkey_ptr full = from_fields(libctx(), "ML-DSA-44", kPair, {{"seed", k.seed}});
    pkey_ptr pub = from_fields(libctx(), "ML-DSA-44", kPub, {{"pub", k.pub}});
    pkey_ptr other = generate(libctx(), "ML-DSA-44");
    pkey_ptr other_set = generate(libctx(), "ML-DSA-65");
    ASSERT_TRUE(full && pub && other && other_set);

    EVP_KEYMGMT *km = EVP_KEYMGMT_fetch(libctx(), "ML-DSA-44", nullptr);
    ASSERT_NE(nullptr, km);
    // These pointers are borrowed from the handles and own nothing. full is reset further down, so
    // a new check that uses kfull belongs above that reset.
    void *kfull = full->keydata, *kpub = pub->keydata, *kother = other->keydata;
    // A row gives key, selection and expected answer. A selection is met when every key part it
    // names is there: the public key fails for kPair but passes for 0x84, which names none. A null
    // key fails.
    expect_has(km, {
        {nullptr, kPub, 0}, {kpub, kPriv, 0}, {kpub, kPub, 1}, {kpub, kPair, 0},
        {kpub, 0x84, 1},    {kfull, kPair, 1}, {kfull, 0x87, 1},
    });
    // 0x80 names no key part, so two different ML-DSA-44 keys match under it. An ML-DSA-65 key
    // still does not, because the parameter set is compared even then.
    expect_match(km, {
        {"full against its public key", kfull, kpub, kPub, 1},
        {"full against its public key, private only", kfull, kpub, kPriv, 0},
        {"different keys", kfull, kother, kPair, 0},
        {"different keys, no key-pair bit", kfull, kother, 0x80, 1},
        {"different sets", kfull, other_set->keydata, 0x80, 0},
        {"NULL key", kfull, nullptr, kPub, 0},
        {"private parts", kfull, kfull, kPriv, 1},
    });

    EXPECT_EQ(0, evp_keymgmt_validate(km, nullptr, kPub, 0));
    EXPECT_EQ(1, evp_keymgmt_validate(km, kpub, kPub, 0));
    // The record that has just passed as a public key fails here, because the pair selection also
    // demands the private part.
    EXPECT_EQ(0, evp_keymgmt_validate(km, kpub, kPair, 0));
    EXPECT_EQ(1, evp_keymgmt_validate(km, kfull, kPair, 0));

    pctx_ptr cfull(EVP_PKEY_CTX_new_from_pkey(libctx(), full.get(), nullptr));
    pctx_ptr cpub(EVP_PKEY_CTX_new_from_pkey(libctx(), pub.get(), nullptr));
    EXPECT_EQ(1, EVP_PKEY_check(cfull.get()));
    EXPECT_EQ(1, EVP_PKEY_pairwise_check(cfull.get()));
    EXPECT_EQ(1, EVP_PKEY_public_check(cpub.get()));
    EXPECT_NE(1, EVP_PKEY_pairwise_check(cpub.get()));

    // dup: an independent copy of the selected parts.
    pkey_ptr copy(EVP_PKEY_dup(full.get()));
    ASSERT_TRUE(copy);
    // The original handle is released before the copy is read, so the copy has to hold a seed and
    // a private key of its own.
    full.reset();
    EXPECT_EQ(k.seed, get_octets(copy.get(), "seed"));
    EXPECT_EQ(k.expanded, get_octets(copy.get(), "priv"));
    // Copying under the public bit leaves the private part behind although the source has one, so
    // the result answers has like a key made from "pub" alone.
    void *pub_part = evp_keymgmt_dup(km, copy->keydata, kPub);
    ASSERT_NE(nullptr, pub_part);
    EXPECT_EQ(1, evp_keymgmt_has(km, pub_part, kPub));
    EXPECT_EQ(0, evp_keymgmt_has(km, pub_part, kPriv));
    evp_keymgmt_freedata(km, pub_part);
    EVP_KEYMGMT_free(km);
    ERR_clear_queue();
}

TEST_F(MlDsaKmgmtTest, GetParams) {
    struct sizes {
        const char *name;
        int bits, security_bits, max_size;
    };
    // The bits are eight times the public key's length in bytes: 1312 bytes give 10496 for
    // ML-DSA-44. The last column is the length of the set's signature in bytes.
    const sizes table[] = {
        {"ML-DSA-44", 10496, 128, 2420},
        {"ML-DSA-65", 15616, 192, 3309},
        {"ML-DSA-87", 20736, 256, 4627},
    };
    for (const sizes &t : table) {
        SCOPED_TRACE(t.name);
        pkey_ptr pk = generate(libctx(), t.name);
        ASSERT_TRUE(pk);
        expect_sizes(pk.get(), t.bits, t.security_bits, t.max_size);
    }
}

TEST_F(MlDsaKmgmtTest, GenerationFromAGivenSeed) {
    lamps_key k = lamps("44");
    pkey_ptr a = generate(libctx(), "ML-DSA-44", {{"seed", k.seed}});
    pkey_ptr b = generate(libctx(), "ML-DSA-44", {{"seed", k.seed}});
    ASSERT_TRUE(a && b);
    EXPECT_EQ(1, EVP_PKEY_eq(a.get(), b.get()));
    // One key is checked by its public part and the other by its expanded key. As the two have
    // just compared equal, this ties both to the published example.
    EXPECT_EQ(k.pub, get_octets(a.get(), "pub"));
    EXPECT_EQ(k.expanded, get_octets(b.get(), "priv"));
    // Random generations differ.
    pkey_ptr r1 = generate(libctx(), "ML-DSA-44"), r2 = generate(libctx(), "ML-DSA-44");
    ASSERT_TRUE(r1 && r2);
    EXPECT_NE(get_octets(r1.get(), "seed"), get_octets(r2.get(), "seed"));

    // 31 bytes are taken by the setter and refused by generation; 33 are
    // refused by the setter.
    EXPECT_EQ(prov_code(PROV_R_INVALID_SEED_LENGTH), expect_seed_length_edges(libctx(), "ML-DSA-44", 31, 33));
}

// Two library contexts whose default providers are configured differently.
TEST_F(MlDsaKmgmtTest, ProviderConfigurationDecidesSeedHandling) {
    lamps_key k = lamps("44");
    // Each of the two contexts changes one setting and leaves the other at its default, so a
    // difference from libctx() has a single cause.
    configured_libctx no_retain(config{{"ml-dsa.retain_seed", "no"}});
    configured_libctx no_prefer(config{{"ml-dsa.prefer_seed", "false"}});
    ASSERT_TRUE(no_retain.ok() && no_prefer.ok());

    // Retained seed (the default) or not: export differs, the key does not.
    for (bool via_import : {false, true}) {
        SCOPED_TRACE(via_import ? "import" : "generation");
        // Builds the same key from the same seed by either path. The library context passed in is
        // then the one thing that can decide whether the seed is kept.
        auto make = [&](VNR_LIB_CTX *l) {
            return via_import ? from_fields(l, "ML-DSA-44", kPair, {{"seed", k.seed}})
                              : generate(l, "ML-DSA-44", {{"seed", k.seed}});
        };
        pkey_ptr kept = make(libctx()), dropped = make(no_retain.get());
        ASSERT_TRUE(kept && dropped);
        exported e_kept = export_of(kept.get(), kPair), e_dropped = export_of(dropped.get(), kPair);
        EXPECT_EQ("seed,priv", e_kept.keys);
        EXPECT_EQ("priv", e_dropped.keys);
        ASSERT_TRUE(field(e_kept, "priv") && field(e_dropped, "priv"));
        EXPECT_EQ(*field(e_kept, "priv"), *field(e_dropped, "priv"));
        EXPECT_TRUE(get_octets(dropped.get(), "seed").empty());
        EXPECT_EQ(1, EVP_PKEY_eq(kept.get(), dropped.get()));
    }

    // Seed and private key of different keys: the seed wins by default (and
    // the private key then does not match it); without prefer_seed the
    // private key is decoded and the seed is not used.
    pkey_ptr other = generate(libctx(), "ML-DSA-44");
    ASSERT_TRUE(other);
    bytes other_priv = get_octets(other.get(), "priv");
    // Both values are valid on their own but belong to different keys, so the outcome shows which
    // of them was used to build the key.
    fields mixed = {{"seed", k.seed}, {"priv", other_priv}};
    EXPECT_FALSE(from_fields(libctx(), "ML-DSA-44", kPair, mixed));
    ERR_clear_queue();
    pkey_ptr by_priv = from_fields(no_prefer.get(), "ML-DSA-44", kPair, mixed);
    ASSERT_TRUE(by_priv);
    // The public key is that of other and not k.pub, so the seed had no part in the result. The
    // export checked next, without "seed", shows that it was not stored either.
    EXPECT_EQ(get_octets(other.get(), "pub"), get_octets(by_priv.get(), "pub"));
    EXPECT_EQ("priv", export_of(by_priv.get(), kPair).keys);
}

// load takes a decoder's record over: a full key as it is, a pre-key
// expanded or decoded, a record that cannot be decoded refused.
TEST_F(MlDsaKmgmtTest, LoadTakesTheRecordOver) {
    lamps_key k = lamps("44");
    // The import test above has this key refused because its parts disagree and not because of its
    // length, so load has to decode it to find the defect.
    bytes bad = der_first(pkcs8_private_key(pem_der("lamps/ml-dsa/bad-ML-DSA-44-2.priv"))).value;
    EVP_KEYMGMT *km = EVP_KEYMGMT_fetch(libctx(), "ML-DSA-44", nullptr);
    ASSERT_NE(nullptr, km);
    struct load_case {
        const char *what;
        bytes seed, priv;
        bool ok;
        const char *text;
    };
    const load_case cases[] = {
        {"seed", k.seed, {}, true, nullptr},
        {"private key", {}, k.expanded, true, nullptr},
        {"both", k.seed, k.expanded, true, nullptr},
        {"empty", {}, {}, true, nullptr},
        {"bad private key", {}, bad, false, "error parsing ML-DSA-44 private key"},
    };
    for (const load_case &c : cases) {
        SCOPED_TRACE(c.what);
        ERR_clear_queue();
        ML_DSA_KEY *rec = vnr_ml_dsa_key_new(libctx(), nullptr, kMlDsa44Type);
        ASSERT_NE(nullptr, rec);
        // An absent part goes in as a null pointer with length 0. The call succeeds for the bad
        // key as well, so its defect comes to light only in load.
        ASSERT_EQ(1, vnr_ml_dsa_set_prekey(rec, 0, 0, c.seed.empty() ? nullptr : c.seed.data(), c.seed.size(),
                                           c.priv.empty() ? nullptr : c.priv.data(), c.priv.size()));
        // The size argument has to be that of the record pointer. One byte more makes load refuse
        // and leave rec alone, so the record still belongs to the caller and can be offered again.
        EXPECT_EQ(nullptr, evp_keymgmt_load(km, &rec, sizeof(rec) + 1));
        ASSERT_NE(nullptr, rec);
        void *loaded = evp_keymgmt_load(km, &rec, sizeof(rec));
        // load clears rec on success and on failure alike. The record has changed hands in both
        // cases, so the test must not free it through rec.
        EXPECT_EQ(nullptr, rec);
        EXPECT_EQ(c.ok, loaded != nullptr);
        if (!c.ok) {
            // The newest entry is read here, unlike in the import tests: the text that load adds
            // lies on top of whatever decoding queued before it.
            auto [code, text] = newest_error();
            EXPECT_EQ(prov_code(PROV_R_INVALID_KEY), code);
            EXPECT_EQ(c.text, text);
        } else if (!c.seed.empty() || !c.priv.empty()) {
            // The empty record is left out because it has no public key to compare. The getter
            // returns a bare pointer, so the length has to come from k.pub.
            auto *key = static_cast<ML_DSA_KEY *>(loaded);
            ASSERT_NE(nullptr, vnr_ml_dsa_key_get_pub(key));
            EXPECT_EQ(k.pub, bytes(vnr_ml_dsa_key_get_pub(key), vnr_ml_dsa_key_get_pub(key) + k.pub.size()));
        }
        evp_keymgmt_freedata(km, loaded);
    }
    EVP_KEYMGMT_free(km);
    ERR_clear_queue();
}

// Keys from random seeds, through import and through generation, equal
// those of @noble/post-quantum.
TEST_F(MlDsaKmgmtTest, SeedsGiveNobleKeys) {
    // A non-empty answer is the reason why the other implementation cannot be used. The test is
    // then reported as skipped with that reason and does not fail.
    if (std::string why = noble_missing(); !why.empty()) GTEST_SKIP() << why;
    seed_cases cases;
    for (const set_info &s : kSets)
        for (int i = 0; i < 8; ++i) cases.emplace_back(s.name, random_bytes(kMlDsaSeedBytes));
    // Three sets with eight random seeds make 24 cases. The callback returns two keys for a case,
    // one imported and one generated, so both paths are held to the same expected key.
    expect_noble_keys(cases, [&](const std::string &name, const bytes &seed) {
        std::vector<pkey_ptr> keys;
        keys.push_back(from_fields(libctx(), name.c_str(), kPair, {{"seed", seed}}));
        keys.push_back(generate(libctx(), name.c_str(), {{"seed", seed}}));
        return keys;
    });
}

}  // namespace

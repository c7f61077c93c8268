// The SLH-DSA key managers through the front end: the LAMPS example key
// (SLH-DSA-SHA2-128s) through import, its pairwise check and export; round
// trips under each selection and generation from a given seed on the "f"
// sets; the sizes of all twelve sets; refused imports and seeds; has,
// match, validate, dup and load at their edges (the last through the
// fetched dispatch table).  Generation on the "s" sets is in
// slh_dsa_kmgmt_slow_test.
#include "pq_sig_kmgmt_test_util.h"

#include "internal/evp_pkey.h"
#include "internal/slh_dsa.h"

namespace {

using namespace pqkm;

constexpr int kPriv = 0x01, kPub = 0x02, kPair = 0x03;

using SlhDsaKmgmtTest = KmgmtTest;

TEST_F(SlhDsaKmgmtTest, LampsExampleKey) {
    const char *name = "SLH-DSA-SHA2-128s";
    bytes priv = pkcs8_private_key(pem_der("lamps/slh-dsa/id-slh-dsa-sha2-128s.priv"));
    bytes pub = spki_public_key(pem_der("lamps/slh-dsa/id-slh-dsa-sha2-128s.pub"));
    ASSERT_EQ(64u, priv.size());
    ASSERT_EQ(32u, pub.size());
    EXPECT_EQ(pub, bytes(priv.begin() + 32, priv.end()));

    pkey_ptr full = from_fields(libctx(), name, kPair, {{"priv", priv}});
    ASSERT_TRUE(full);
    EXPECT_EQ(pub, get_octets(full.get(), "pub"));
    EXPECT_EQ(priv, get_octets(full.get(), "priv"));
    exported e = export_of(full.get(), kPair);
    EXPECT_EQ("priv", e.keys);
    EXPECT_EQ("pub", export_of(full.get(), kPub).keys);
    // PK.root recomputed from SK.seed and PK.seed is the published one.
    pctx_ptr ctx(EVP_PKEY_CTX_new_from_pkey(libctx(), full.get(), nullptr));
    EXPECT_EQ(1, EVP_PKEY_pairwise_check(ctx.get()));

    // The private seeds (2n bytes) with the public key, and the public key
    // alone, give the same key.
    pkey_ptr halves =
        from_fields(libctx(), name, kPriv, {{"priv", bytes(priv.begin(), priv.begin() + 32)}, {"pub", pub}});
    pkey_ptr pub_only = from_fields(libctx(), name, kPub, {{"pub", pub}});
    ASSERT_TRUE(halves && pub_only);
    EXPECT_EQ(priv, get_octets(halves.get(), "priv"));
    EXPECT_EQ(1, EVP_PKEY_eq(full.get(), halves.get()));
    EXPECT_EQ(1, EVP_PKEY_eq(full.get(), pub_only.get()));

    // A PK.root that does not belong to the seeds fails the pairwise check.
    bytes wrong = priv;
    wrong.back() ^= 1;
    pkey_ptr bad = from_fields(libctx(), name, kPair, {{"priv", wrong}});
    ASSERT_TRUE(bad);
    pctx_ptr bctx(EVP_PKEY_CTX_new_from_pkey(libctx(), bad.get(), nullptr));
    EXPECT_NE(1, EVP_PKEY_pairwise_check(bctx.get()));
    ERR_clear_queue();
}

TEST_F(SlhDsaKmgmtTest, RoundTripsUnderEachSelectionOnTheFastSets) {
    struct sel_case {
        int selection;
        const char *exported;
        bool has_private;
    };
    const sel_case cases[] = {
        {kPriv, "priv", true}, {kPub, "pub", false}, {kPair, "priv", true}, {0x83, "priv", true}, {0x86, "pub", false},
    };
    for (const slh_set &s : kSlhSets) {
        if (!fast(s)) continue;
        pkey_ptr pk = generate(libctx(), s.name);
        ASSERT_TRUE(pk) << s.name;
        for (const sel_case &c : cases) {
            SCOPED_TRACE(std::string(s.name) + " selection " + std::to_string(c.selection));
            EXPECT_EQ(c.exported, export_of(pk.get(), c.selection).keys);
            pkey_ptr back = round_trip(libctx(), s.name, pk.get(), c.selection);
            ASSERT_TRUE(back);
            EXPECT_EQ(1, EVP_PKEY_eq(pk.get(), back.get()));
            EXPECT_EQ(c.has_private, !get_octets(back.get(), "priv").empty());
        }
        EXPECT_EQ("", export_of(pk.get(), 0x84).keys);
    }
    ERR_clear_queue();
}

TEST_F(SlhDsaKmgmtTest, SizesOfEverySet) {
    for (const slh_set &s : kSlhSets) {
        SCOPED_TRACE(s.name);
        pkey_ptr pk = from_fields(libctx(), s.name, kPub, {{"pub", pattern(2 * s.n, 1)}});
        ASSERT_TRUE(pk);
        expect_sizes(pk.get(), static_cast<int>(16 * s.n), static_cast<int>(8 * s.n), s.max_size);
        EXPECT_TRUE(get_octets(pk.get(), "priv").empty());
    }
}

TEST_F(SlhDsaKmgmtTest, RefusedImports) {
    struct refusal {
        const char *what;
        int selection;
        fields in;
    };
    const refusal table[] = {
        {"private seeds without the public key", kPriv, {{"priv", bytes(32, 1)}}},
        {"private key of 63 bytes", kPair, {{"priv", bytes(63, 1)}}},
        {"private key of 65 bytes", kPair, {{"priv", bytes(65, 1)}}},
        {"public key of 31 bytes", kPub, {{"pub", bytes(31, 1)}}},
        {"public key of 33 bytes", kPub, {{"pub", bytes(33, 1)}}},
        {"private key under the public bit", kPub, {{"priv", bytes(64, 1)}}},
        {"nothing", kPair, {}},
    };
    for (const refusal &r : table)
        EXPECT_FALSE(from_fields(libctx(), "SLH-DSA-SHA2-128s", r.selection, r.in)) << r.what;
    ERR_clear_queue();

    // Through the dispatch table: no key-pair bit imports nothing.
    EVP_KEYMGMT *km = EVP_KEYMGMT_fetch(libctx(), "SLH-DSA-SHA2-128s", nullptr);
    ASSERT_NE(nullptr, km);
    void *key = evp_keymgmt_newdata(km);
    ASSERT_NE(nullptr, key);
    fields f = {{"pub", bytes(32, 1)}};
    auto p = octet_params(f);
    EXPECT_EQ(0, evp_keymgmt_import(km, key, 0x84, p.data()));
    EXPECT_EQ(0, evp_keymgmt_import(km, nullptr, kPub, p.data()));
    EXPECT_EQ(nullptr, evp_keymgmt_import_types(km, 0x04));
    EXPECT_NE(nullptr, evp_keymgmt_export_types(km, kPriv));
    // Nothing to export from an empty key.
    auto cb = [](const VNR_PARAM *, void *) { return 1; };
    EXPECT_EQ(0, evp_keymgmt_export(km, key, kPair, cb, nullptr));
    EXPECT_EQ(1, evp_keymgmt_import(km, key, kPub, p.data()));
    EXPECT_EQ(1, evp_keymgmt_export(km, key, kPair, cb, nullptr));
    evp_keymgmt_freedata(km, key);
    EVP_KEYMGMT_free(km);
    ERR_clear_queue();
}

TEST_F(SlhDsaKmgmtTest, GenerationFromAGivenSeed) {
    for (const slh_set &s : kSlhSets) {
        if (!fast(s)) continue;
        SCOPED_TRACE(s.name);
        const bytes seed = pattern(3 * s.n, 3);
        pkey_ptr a = generate(libctx(), s.name, {{"seed", seed}});
        pkey_ptr b = generate(libctx(), s.name, {{"seed", seed}});
        ASSERT_TRUE(a && b);
        EXPECT_EQ(1, EVP_PKEY_eq(a.get(), b.get()));
        bytes priv = get_octets(a.get(), "priv");
        ASSERT_EQ(4 * s.n, priv.size());
        EXPECT_EQ(seed, bytes(priv.begin(), priv.begin() + static_cast<long>(3 * s.n)));
        pkey_ptr r = generate(libctx(), s.name);
        ASSERT_TRUE(r);
        EXPECT_NE(priv, get_octets(r.get(), "priv"));
    }
    // 3n - 1 bytes are taken by the setter and refused by generation; more
    // than 96 are refused by the setter.
    expect_seed_length_edges(libctx(), "SLH-DSA-SHAKE-128f", 47, 97);
}

TEST_F(SlhDsaKmgmtTest, HasMatchValidateDupLoad) {
    const char *name = "SLH-DSA-SHAKE-128f";
    pkey_ptr full = generate(libctx(), name, {{"seed", pattern(48, 9)}});
    pkey_ptr other = generate(libctx(), name);
    pkey_ptr other_set = from_fields(libctx(), "SLH-DSA-SHA2-128f", kPub, {{"pub", get_octets(full.get(), "pub")}});
    ASSERT_TRUE(full && other && other_set);
    pkey_ptr pub = from_fields(libctx(), name, kPub, {{"pub", get_octets(full.get(), "pub")}});
    ASSERT_TRUE(pub);
    // The same SK.seed and SK.prf with another public part.
    bytes priv = get_octets(full.get(), "priv");
    bytes twin_priv(priv.begin(), priv.begin() + 32);
    bytes twin_pub = get_octets(other.get(), "pub");
    pkey_ptr twin = from_fields(libctx(), name, kPair, {{"priv", twin_priv}, {"pub", twin_pub}});
    ASSERT_TRUE(twin);

    EVP_KEYMGMT *km = EVP_KEYMGMT_fetch(libctx(), name, nullptr);
    ASSERT_NE(nullptr, km);
    void *kfull = full->keydata, *kpub = pub->keydata;
    expect_has(km, {
        {nullptr, kPub, 0}, {kpub, kPriv, 0}, {kpub, kPub, 1}, {kpub, 0x04, 1}, {kfull, kPair, 1}, {kfull, 0x87, 1},
    });
    expect_match(km, {
        {"against its public key", kfull, kpub, kPub, 1},
        {"same public key, other set", kpub, other_set->keydata, kPub, 0},
        {"other set, no key-pair bit", kpub, other_set->keydata, 0x80, 0},
        {"other key", kfull, other->keydata, kPair, 0},
        {"other key, no key-pair bit", kfull, other->keydata, 0x80, 1},
        {"same private seeds, private bit", kfull, twin->keydata, kPriv, 1},
        {"same private seeds, public bit first", kfull, twin->keydata, kPair, 0},
        {"private bit, one public only", kfull, kpub, kPriv, 0},
        {"NULL key", nullptr, kpub, kPub, 0},
    });

    EXPECT_EQ(0, evp_keymgmt_validate(km, nullptr, kPub, 0));
    EXPECT_EQ(1, evp_keymgmt_validate(km, kpub, kPub, 0));
    EXPECT_EQ(0, evp_keymgmt_validate(km, kpub, kPair, 0));
    EXPECT_EQ(1, evp_keymgmt_validate(km, kfull, kPair, 0));
    EXPECT_EQ(0, evp_keymgmt_validate(km, twin->keydata, kPair, 0));

    // dup: an independent copy of the selected parts.
    pkey_ptr copy(EVP_PKEY_dup(full.get()));
    ASSERT_TRUE(copy);
    EXPECT_EQ(priv, get_octets(copy.get(), "priv"));
    void *pub_part = evp_keymgmt_dup(km, kfull, kPub);
    ASSERT_NE(nullptr, pub_part);
    full.reset();
    EXPECT_EQ(1, evp_keymgmt_has(km, pub_part, kPub));
    EXPECT_EQ(0, evp_keymgmt_has(km, pub_part, kPriv));
    EXPECT_EQ(1, evp_keymgmt_match(km, pub_part, kpub, kPub));

    // load takes the record over, given the size of a reference.
    SLH_DSA_KEY *rec = static_cast<SLH_DSA_KEY *>(pub_part);
    EXPECT_EQ(nullptr, evp_keymgmt_load(km, &rec, sizeof(rec) - 1));
    EXPECT_EQ(pub_part, rec);
    void *loaded = evp_keymgmt_load(km, &rec, sizeof(rec));
    EXPECT_EQ(pub_part, loaded);
    EXPECT_EQ(nullptr, rec);
    evp_keymgmt_freedata(km, loaded);
    EVP_KEYMGMT_free(km);
    ERR_clear_queue();
}

// Keys generated from random seeds on the fast sets equal those of
// @noble/post-quantum.
TEST_F(SlhDsaKmgmtTest, SeedsGiveNobleKeysOnTheFastSets) {
    if (std::string why = noble_missing(); !why.empty()) GTEST_SKIP() << why;
    seed_cases cases;
    for (const slh_set &s : kSlhSets)
        for (int i = 0; fast(s) && i < 3; ++i) cases.emplace_back(s.name, random_bytes(3 * s.n));
    expect_noble_keys(cases, [&](const std::string &name, const bytes &seed) {
        std::vector<pkey_ptr> keys;
        keys.push_back(generate(libctx(), name.c_str(), {{"seed", seed}}));
        return keys;
    });
}

}  // namespace

// What the key object asks of a key family through the family's built-in
// key ASN.1 method: whether an assigned record is foreign (for each family,
// with its built-in method and with a copy of it), the type a record is
// assigned as (EC and SM2), the key type names, which keys save their
// parameters and which can sign; and the generated table of the built-in
// legacy key methods.

#include "unit_fixture.h"

#include "dravik/dh.h"
#include "dravik/dsa.h"
#include "dravik/ec.h"
#include "dravik/evp_pkey.h"
#include "dravik/objects.h"
#include "dravik/rsa.h"
#include "internal/evp_pkey.h"

#include <memory>
#include <string>

namespace {

// The curves by id: P-256 and the SM2 curve (whose id is the SM2 key
// type's).
constexpr int kP256 = 415;
constexpr int kSm2Curve = EVP_PKEY_SM2;

// Copies of the families' built-in methods: a record on one is foreign.
struct copied_methods {
    RSA_METHOD *rsa = RSA_meth_dup(RSA_PKCS1_default_method());
    DH_METHOD *dh = DH_meth_dup(DH_builtin_method());
    DSA_METHOD *dsa = DSA_meth_dup(DSA_builtin_method());
    EC_KEY_METHOD *ec = EC_KEY_METHOD_new(EC_KEY_builtin_method());
    ~copied_methods() {
        RSA_meth_free(rsa);
        DH_meth_free(dh);
        DSA_meth_free(dsa);
        EC_KEY_METHOD_free(ec);
    }
};

// The copies are made and freed inside the test's opener.
class PkeyFamilyTest : public vnrtest::UnitTest {
protected:
    void SetUp() override {
        vnrtest::UnitTest::SetUp();
        held = std::make_unique<copied_methods>();
        ASSERT_TRUE(held->rsa && held->dh && held->dsa && held->ec);
    }
    void TearDown() override {
        held.reset();
        vnrtest::UnitTest::TearDown();
    }
    std::unique_ptr<copied_methods> held;
};

// A record of a family, on its built-in method or (with copies) on a copy.
using make_fn = void *(*)(const copied_methods *copies);

void *rsa_record(const copied_methods *copies) {
    RSA *r = RSA_new();
    if (r && copies) RSA_set_method(r, copies->rsa);
    return r;
}

void *dh_record(const copied_methods *copies) {
    DH *d = DH_new();
    if (d && copies) DH_set_method(d, copies->dh);
    return d;
}

void *dsa_record(const copied_methods *copies) {
    DSA *d = DSA_new();
    if (d && copies) DSA_set_method(d, copies->dsa);
    return d;
}

void *ec_record(const copied_methods *copies) {
    EC_KEY *k = EC_KEY_new_by_curve_name(kP256);
    if (k && copies) EC_KEY_set_method(k, copies->ec);
    return k;
}

struct family_case {
    const char *what;
    int type;
    make_fn make;
    int expect_foreign;  // on the copied method
};

const family_case kFamilies[] = {
    {"RSA", EVP_PKEY_RSA, rsa_record, 1},
    {"RSA-PSS", EVP_PKEY_RSA_PSS, rsa_record, 1},
    {"DH", EVP_PKEY_DH, dh_record, 1},
    // An X9.42 key's record is asked nothing: never foreign.
    {"DHX", EVP_PKEY_DHX, dh_record, 0},
    {"DSA", EVP_PKEY_DSA, dsa_record, 1},
    {"EC", EVP_PKEY_EC, ec_record, 1},
};

TEST_F(PkeyFamilyTest, ForeignRecordsByFamily) {
    for (const family_case &c : kFamilies) {
        for (bool foreign : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (foreign ? " with a copied method" : " with the built-in method"));
            EVP_PKEY *pk = EVP_PKEY_new();
            ASSERT_NE(nullptr, pk);
            void *rec = c.make(foreign ? held.get() : nullptr);
            ASSERT_NE(nullptr, rec);
            ASSERT_EQ(1, EVP_PKEY_assign(pk, c.type, rec));
            EXPECT_EQ(c.type, EVP_PKEY_get_id(pk));
            EXPECT_EQ(foreign ? c.expect_foreign : 0, static_cast<int>(pk->foreign));
            EVP_PKEY_free(pk);
        }
    }
}

// A key object that held a foreign EC key and is given an SM2 key is not
// foreign (the SM2 record is asked nothing; the object kept the earlier
// key's answer before).
TEST_F(PkeyFamilyTest, Sm2AfterForeignEcIsNotForeign) {
    EVP_PKEY *pk = EVP_PKEY_new();
    ASSERT_NE(nullptr, pk);
    ASSERT_EQ(1, EVP_PKEY_assign(pk, EVP_PKEY_EC, ec_record(held.get())));
    ASSERT_EQ(1u, pk->foreign);
    EC_KEY *sm2 = EC_KEY_new_by_curve_name(kSm2Curve);
    ASSERT_NE(nullptr, sm2);
    ASSERT_EQ(1, EVP_PKEY_assign(pk, EVP_PKEY_EC, sm2));
    EXPECT_EQ(EVP_PKEY_SM2, EVP_PKEY_get_id(pk));
    EXPECT_EQ(0u, pk->foreign);
    EVP_PKEY_free(pk);
}

// The EC family assigns a key on the SM2 curve as SM2 and keeps the type
// asked for otherwise; a record of no family's keeps its type and is never
// foreign.
TEST_F(PkeyFamilyTest, AssignedType) {
    struct {
        const char *what;
        int curve, asked, expect;
    } cases[] = {
        {"EC key on P-256 as EC", kP256, EVP_PKEY_EC, EVP_PKEY_EC},
        {"EC key on the SM2 curve as EC", kSm2Curve, EVP_PKEY_EC, EVP_PKEY_SM2},
        {"EC key on the SM2 curve as SM2", kSm2Curve, EVP_PKEY_SM2, EVP_PKEY_SM2},
        {"EC key on P-256 as SM2", kP256, EVP_PKEY_SM2, EVP_PKEY_SM2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EVP_PKEY *pk = EVP_PKEY_new();
        ASSERT_NE(nullptr, pk);
        EC_KEY *k = EC_KEY_new_by_curve_name(c.curve);
        ASSERT_NE(nullptr, k);
        ASSERT_EQ(1, EVP_PKEY_assign(pk, c.asked, k));
        EXPECT_EQ(c.expect, EVP_PKEY_get_id(pk));
        EXPECT_EQ(0u, pk->foreign);
        EVP_PKEY_free(pk);
    }
    // No record: typed, nothing assigned.
    EVP_PKEY *pk = EVP_PKEY_new();
    ASSERT_NE(nullptr, pk);
    EXPECT_EQ(0, EVP_PKEY_assign(pk, EVP_PKEY_EC, nullptr));
    EXPECT_EQ(EVP_PKEY_EC, EVP_PKEY_get_id(pk));
    EVP_PKEY_free(pk);
}

TEST_F(PkeyFamilyTest, TypeNames) {
    struct {
        const char *name;
        int id;
        const char *first;  // the id's name
    } cases[] = {
        {"RSA", EVP_PKEY_RSA, "RSA"},
        {"rsa-pss", EVP_PKEY_RSA_PSS, "RSA-PSS"},
        {"EC", EVP_PKEY_EC, "EC"},
        {"ED25519", EVP_PKEY_ED25519, "ED25519"},
        {"ED448", EVP_PKEY_ED448, "ED448"},
        {"X25519", EVP_PKEY_X25519, "X25519"},
        {"x448", EVP_PKEY_X448, "X448"},
        {"SM2", EVP_PKEY_SM2, "SM2"},
        {"DH", EVP_PKEY_DH, "DH"},
        {"X9.42 DH", EVP_PKEY_DHX, "X9.42 DH"},
        {"dhx", EVP_PKEY_DHX, "X9.42 DH"},
        {"DSA", EVP_PKEY_DSA, "DSA"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.id, evp_pkey_name2type(c.name));
        EXPECT_EQ(std::string(c.first), evp_pkey_type2name(c.id));
    }
    // Past the table: the object names (an alias id among them).
    EXPECT_EQ(std::string(OBJ_nid2shortname(EVP_PKEY_RSA2)), evp_pkey_type2name(EVP_PKEY_RSA2));
    EXPECT_EQ(EVP_PKEY_NONE, evp_pkey_name2type("no such key type"));
}

TEST_F(PkeyFamilyTest, SavedParametersAndSigning) {
    struct {
        const char *what;
        int type;
        make_fn make;
        int saves, can_sign;
    } cases[] = {
        {"RSA", EVP_PKEY_RSA, rsa_record, 0, 1},       {"RSA-PSS", EVP_PKEY_RSA_PSS, rsa_record, 0, 1},
        {"DH", EVP_PKEY_DH, dh_record, 0, 0},          {"DHX", EVP_PKEY_DHX, dh_record, 0, 0},
        {"DSA", EVP_PKEY_DSA, dsa_record, 1, 1},       {"EC", EVP_PKEY_EC, ec_record, 1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EVP_PKEY *pk = EVP_PKEY_new();
        ASSERT_NE(nullptr, pk);
        ASSERT_EQ(1, EVP_PKEY_assign(pk, c.type, c.make(nullptr)));
        EXPECT_EQ(c.can_sign, EVP_PKEY_can_sign(pk));
        if (c.saves) {
            const int before = EVP_PKEY_save_parameters(pk, 0);
            EXPECT_EQ(0, EVP_PKEY_save_parameters(pk, -1));
            EXPECT_EQ(0, EVP_PKEY_save_parameters(pk, before));
        } else {
            EXPECT_EQ(0, EVP_PKEY_save_parameters(pk, 1));
            EXPECT_EQ(0, EVP_PKEY_save_parameters(pk, -1));
        }
        EVP_PKEY_free(pk);
    }
    // The Edwards keys sign, the Montgomery keys do not.
    for (int type : {EVP_PKEY_ED25519, EVP_PKEY_ED448, EVP_PKEY_X25519, EVP_PKEY_X448}) {
        SCOPED_TRACE(type);
        EVP_PKEY *pk = EVP_PKEY_new();
        ASSERT_NE(nullptr, pk);
        ASSERT_EQ(1, EVP_PKEY_set_type(pk, type));
        const bool edwards = type == EVP_PKEY_ED25519 || type == EVP_PKEY_ED448;
        EXPECT_EQ(edwards ? 1 : 0, EVP_PKEY_can_sign(pk));
        EVP_PKEY_free(pk);
    }
}

// The built-in legacy key methods, generated from the families'
// declarations: each found by its id, in ascending order.
TEST_F(PkeyFamilyTest, BuiltinLegacyMethods) {
    const int ids[] = {EVP_PKEY_RSA,     EVP_PKEY_DH,     EVP_PKEY_DSA,      EVP_PKEY_EC,       EVP_PKEY_RSA_PSS,
                       EVP_PKEY_DHX,     EVP_PKEY_X25519, EVP_PKEY_X448,     EVP_PKEY_ED25519,  EVP_PKEY_ED448};
    ASSERT_EQ(sizeof ids / sizeof ids[0], EVP_PKEY_meth_get_count());
    for (size_t i = 0; i < sizeof ids / sizeof ids[0]; i++) {
        SCOPED_TRACE(ids[i]);
        const EVP_PKEY_METHOD *m = EVP_PKEY_meth_find(ids[i]);
        ASSERT_NE(nullptr, m);
        EXPECT_EQ(ids[i], m->pkey_id);
        EXPECT_EQ(m, EVP_PKEY_meth_get0(i));
    }
    EXPECT_EQ(nullptr, EVP_PKEY_meth_find(EVP_PKEY_SM2));
}

// The family look-up of the built-in table: exact rows, and an alias row
// resolved to the method it stands for.
TEST_F(PkeyFamilyTest, FamilyLookup) {
    EXPECT_EQ(&vnr_rsa_asn1_meth, vnr_pkey_family(EVP_PKEY_RSA, false));
    EXPECT_EQ(&vnr_ec_asn1_meth, vnr_pkey_family(EVP_PKEY_SM2, true));
    const EVP_PKEY_ASN1_METHOD *sm2 = vnr_pkey_family(EVP_PKEY_SM2, false);
    ASSERT_NE(nullptr, sm2);
    EXPECT_EQ(EVP_PKEY_SM2, sm2->pkey_id);
    EXPECT_EQ(nullptr, sm2->is_foreign);
    EXPECT_EQ(&vnr_dsa_asn1_meth, vnr_pkey_family(EVP_PKEY_DSA1, true));
    EXPECT_EQ(nullptr, vnr_pkey_family(EVP_PKEY_NONE, true));
    EXPECT_EQ(nullptr, vnr_pkey_family(999999, false));
    int rows = 0, last = 0;
    for (const EVP_PKEY_ASN1_METHOD *m; (m = vnr_pkey_family_at(rows)) != nullptr; rows++) {
        EXPECT_LT(last, m->pkey_id);
        last = m->pkey_id;
    }
    EXPECT_EQ(EVP_PKEY_asn1_count(), rows);
}

}  // namespace

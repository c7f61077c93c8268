// The table of password-based-encryption algorithms: built-in rows (outer
// schemes, PBES2 pseudo-random functions, PBES2 key derivations) and rows
// added at run time, which hide built-in ones; and the set-up of a cipher
// context from an algorithm identifier and a password.

#include "dravik/pbe.h"

#include "dravik/err.h"
#include "dravik/stack.h"
#include "internal/area.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "dravik/pkcs12.h"

#include <cstring>

// Finds the cipher, digest and key generator that belong to a password-based scheme, and uses them
// to set up a cipher context. Lookups go through find, which searches the run-time rows in the
// library's global state first and then the constant table, both ordered by type and then by nid.
// EVP_PBE_CipherInit_ex looks up the outer scheme, turns the row's nids into cipher and digest
// objects by name, and hands them with the password to the row's generator, whose result it
// returns.
struct EVP_PBE_ENTRY {
    int pbe_type;
    int pbe_nid;
    // Holds -1 when the row fixes no cipher; the generator then receives a null one. The digest
    // field below follows the same rule.
    int cipher_nid;
    int md_nid;
    EVP_PBE_KEYGEN *keygen;
    // Preferred over keygen when set, as it also takes the library context and property query.
    // Rows added at run time leave it null.
    EVP_PBE_KEYGEN_EX *keygen_ex;
};

namespace {

// Must stay sorted by type and then nid, because find uses a binary search. A new outer row with
// nid 150 would go between 149 and 161. The nid 69 appears twice, as an outer scheme and as a key
// derivation, told apart by type.
constexpr EVP_PBE_ENTRY kBuiltin[] = {
    {EVP_PBE_TYPE_OUTER, 9, 31, 3, PKCS5_PBE_keyivgen_default, PKCS5_PBE_keyivgen_ex},
    {EVP_PBE_TYPE_OUTER, 10, 31, 4, PKCS5_PBE_keyivgen_default, PKCS5_PBE_keyivgen_ex},
    {EVP_PBE_TYPE_OUTER, 68, 166, 64, PKCS5_PBE_keyivgen_default, PKCS5_PBE_keyivgen_ex},
    {EVP_PBE_TYPE_OUTER, 69, -1, -1, PKCS5_v2_PBKDF2_keyivgen_default, PKCS5_v2_PBKDF2_keyivgen_ex},
    {EVP_PBE_TYPE_OUTER, 144, 5, 64, PKCS12_PBE_keyivgen, PKCS12_PBE_keyivgen_ex},
    {EVP_PBE_TYPE_OUTER, 145, 97, 64, PKCS12_PBE_keyivgen, PKCS12_PBE_keyivgen_ex},
    {EVP_PBE_TYPE_OUTER, 146, 44, 64, PKCS12_PBE_keyivgen, PKCS12_PBE_keyivgen_ex},
    {EVP_PBE_TYPE_OUTER, 147, 43, 64, PKCS12_PBE_keyivgen, PKCS12_PBE_keyivgen_ex},
    {EVP_PBE_TYPE_OUTER, 148, 37, 64, PKCS12_PBE_keyivgen, PKCS12_PBE_keyivgen_ex},
    {EVP_PBE_TYPE_OUTER, 149, 98, 64, PKCS12_PBE_keyivgen, PKCS12_PBE_keyivgen_ex},
    {EVP_PBE_TYPE_OUTER, 161, -1, -1, PKCS5_v2_PBE_keyivgen_default, PKCS5_v2_PBE_keyivgen_ex},
    {EVP_PBE_TYPE_OUTER, 168, 166, 3, PKCS5_PBE_keyivgen_default, PKCS5_PBE_keyivgen_ex},
    {EVP_PBE_TYPE_OUTER, 169, 166, 4, PKCS5_PBE_keyivgen_default, PKCS5_PBE_keyivgen_ex},
    {EVP_PBE_TYPE_OUTER, 170, 31, 64, PKCS5_PBE_keyivgen_default, PKCS5_PBE_keyivgen_ex},
    {EVP_PBE_TYPE_PRF, 163, -1, 64, nullptr, nullptr},
    {EVP_PBE_TYPE_PRF, 780, -1, 4, nullptr, nullptr},
    {EVP_PBE_TYPE_PRF, 781, -1, 64, nullptr, nullptr},
    {EVP_PBE_TYPE_PRF, 797, -1, 4, nullptr, nullptr},
    {EVP_PBE_TYPE_PRF, 798, -1, 675, nullptr, nullptr},
    {EVP_PBE_TYPE_PRF, 799, -1, 672, nullptr, nullptr},
    {EVP_PBE_TYPE_PRF, 800, -1, 673, nullptr, nullptr},
    {EVP_PBE_TYPE_PRF, 801, -1, 674, nullptr, nullptr},
    {EVP_PBE_TYPE_PRF, 810, -1, 809, nullptr, nullptr},
    {EVP_PBE_TYPE_PRF, 988, -1, 982, nullptr, nullptr},
    {EVP_PBE_TYPE_PRF, 989, -1, 983, nullptr, nullptr},
    {EVP_PBE_TYPE_PRF, 1102, -1, 1096, nullptr, nullptr},
    {EVP_PBE_TYPE_PRF, 1103, -1, 1097, nullptr, nullptr},
    {EVP_PBE_TYPE_PRF, 1104, -1, 1098, nullptr, nullptr},
    {EVP_PBE_TYPE_PRF, 1105, -1, 1099, nullptr, nullptr},
    {EVP_PBE_TYPE_PRF, 1193, -1, 1094, nullptr, nullptr},
    {EVP_PBE_TYPE_PRF, 1194, -1, 1095, nullptr, nullptr},
    {EVP_PBE_TYPE_PRF, 1281, -1, 1143, nullptr, nullptr},
    {EVP_PBE_TYPE_KDF, 69, -1, -1, PKCS5_v2_PBKDF2_keyivgen_default, PKCS5_v2_PBKDF2_keyivgen_ex},
    {EVP_PBE_TYPE_KDF, 973, -1, -1, PKCS5_v2_scrypt_keyivgen_default, PKCS5_v2_scrypt_keyivgen_ex},
};
constexpr int kBuiltinCount = static_cast<int>(sizeof kBuiltin / sizeof kBuiltin[0]);

// The type decides first, so a PRF row with nid 163 sorts after an outer row with nid 170.
int entry_order(const EVP_PBE_ENTRY *a, const EVP_PBE_ENTRY *b) {
    if (a->pbe_type != b->pbe_type) return a->pbe_type - b->pbe_type;
    return a->pbe_nid - b->pbe_nid;
}

int table_cmp(const void *key, const void *element) {
    return entry_order(static_cast<const EVP_PBE_ENTRY *>(key), static_cast<const EVP_PBE_ENTRY *>(element));
}

// The stack holds pointers to rows, so its comparison receives pointers to those pointers, unlike
// table_cmp.
int stack_cmp(const void *a, const void *b) {
    return entry_order(*static_cast<const EVP_PBE_ENTRY *const *>(a), *static_cast<const EVP_PBE_ENTRY *const *>(b));
}

// Returns a reference so that callers can create the stack on first use and clear the pointer on
// release.
VELNOR_SK *&added() { return vnr_g().pbe.added; }

const EVP_PBE_ENTRY *find(int type, int pbe_nid) {
    if (pbe_nid == NID_undef) return nullptr;
    // Only type and nid take part in the comparison; the other fields are filler.
    EVP_PBE_ENTRY key{type, pbe_nid, 0, 0, nullptr, nullptr};
    if (VELNOR_SK *sk = added()) {
        // Rows are appended in call order, so the stack is put in order before the search.
        VELNOR_sk_qsort(sk);
        const int i = VELNOR_sk_index_of(sk, &key);
        if (i >= 0) return static_cast<const EVP_PBE_ENTRY *>(VELNOR_sk_get(sk, i));
    }
    return static_cast<const EVP_PBE_ENTRY *>(
        OBJ_bsearch_table(&key, kBuiltin, kBuiltinCount, sizeof(EVP_PBE_ENTRY), table_cmp));
}

void free_entry(void *e) { VNR_free(e); }

}  // namespace

extern "C" {

// The outputs are written only when a row is found, and each may be null if the caller does not
// want it.
int EVP_PBE_lookup_ex(int type, int pbe_nid, int *pcnid, int *pmnid, EVP_PBE_KEYGEN **pkeygen,
                      EVP_PBE_KEYGEN_EX **pkeygen_ex) {
    const EVP_PBE_ENTRY *e = find(type, pbe_nid);
    if (!e) return 0;
    if (pcnid) *pcnid = e->cipher_nid;
    if (pmnid) *pmnid = e->md_nid;
    if (pkeygen) *pkeygen = e->keygen;
    if (pkeygen_ex) *pkeygen_ex = e->keygen_ex;
    return 1;
}

int EVP_PBE_lookup(int type, int pbe_nid, int *pcnid, int *pmnid, EVP_PBE_KEYGEN **pkeygen) {
    return EVP_PBE_lookup_ex(type, pbe_nid, pcnid, pmnid, pkeygen, nullptr);
}

int EVP_PBE_alg_add_type(int pbe_type, int pbe_nid, int cipher_nid, int md_nid, EVP_PBE_KEYGEN *keygen) {
    VELNOR_SK *&sk = added();
    // The stack comes into being with the first added row; until then lookups see the built-in
    // table alone.
    if (!sk && !(sk = VELNOR_sk_create(stack_cmp))) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_CRYPTO_LIB, 0);
    auto *e = static_cast<EVP_PBE_ENTRY *>(VNR_zalloc(sizeof(EVP_PBE_ENTRY)));
    if (!e) return 0;
    *e = EVP_PBE_ENTRY{pbe_type, pbe_nid, cipher_nid, md_nid, keygen, nullptr};
    if (!VELNOR_sk_append(sk, e)) {
        VNR_RAISE(ERR_LIB_EVP, ERR_R_CRYPTO_LIB);
        // The stack did not take the row, so it is still owned here.
        VNR_free(e);
        return 0;
    }
    return 1;
}

// A missing cipher or digest is stored as -1, which EVP_PBE_CipherInit_ex reads as none needed.
int EVP_PBE_alg_add_cipher_digest(int nid, const EVP_CIPHER *cipher, const EVP_MD *md, EVP_PBE_KEYGEN *keygen) {
    return EVP_PBE_alg_add_type(EVP_PBE_TYPE_OUTER, nid, cipher ? EVP_CIPHER_get_nid(cipher) : -1,
                                md ? EVP_MD_get_type(md) : -1, keygen);
}

// Lets a caller walk the table by counting up from 0 until the result is 0. With 34 rows the valid
// indexes are 0 to 33; added rows are not included.
int EVP_PBE_get_builtin(int *ptype, int *ppbe_nid, size_t num) {
    if (num >= static_cast<size_t>(kBuiltinCount)) return 0;
    if (ptype) *ptype = kBuiltin[num].pbe_type;
    if (ppbe_nid) *ppbe_nid = kBuiltin[num].pbe_nid;
    return 1;
}

void EVP_PBE_release_added(void) {
    VELNOR_SK *&sk = added();
    VELNOR_sk_destroy_all(sk, free_entry);
    // Cleared so that a later add starts a new stack instead of using the destroyed one.
    sk = nullptr;
}

void PKCS5_PBE_setup(void) {}

int EVP_PBE_CipherInit_ex(ASN1_OBJECT *pbe_obj, const char *pass, int passlen, ASN1_TYPE *param,
                          EVP_CIPHER_CTX *ctx, int en_de, VNR_LIB_CTX *libctx, const char *propq) {
    int cipher_nid, md_nid;
    EVP_PBE_KEYGEN *keygen;
    EVP_PBE_KEYGEN_EX *keygen_ex;
    if (!EVP_PBE_lookup_ex(EVP_PBE_TYPE_OUTER, OBJ_object2nid(pbe_obj), &cipher_nid, &md_nid, &keygen,
                           &keygen_ex)) {
        char obj_tmp[80];
        if (!pbe_obj)
            std::strcpy(obj_tmp, "NULL");
        else if (ASN1_OBJECT_to_text(obj_tmp, sizeof obj_tmp, pbe_obj) <= 0)
            obj_tmp[0] = 0;
        VNR_RAISE_DATA(ERR_LIB_EVP, EVP_R_UNKNOWN_PBE_ALGORITHM, "TYPE=%s", obj_tmp);
        return 0;
    }
    // A null password counts as empty whatever length was passed, and -1 means the password ends
    // at its NUL byte.
    if (!pass)
        passlen = 0;
    else if (passlen == -1)
        passlen = static_cast<int>(std::strlen(pass));

    // Keeps the fetched cipher alive until this function returns, which covers the generator call
    // at the end.
    vnr::handle<EVP_CIPHER, EVP_CIPHER_free> cipher_fetch;
    const EVP_CIPHER *cipher = nullptr;
    if (cipher_nid != -1) {
        const char *name = OBJ_nid2shortname(cipher_nid);
        // The mark lets the errors of a failed fetch be discarded if the lookup by name below
        // still finds a cipher.
        ERR_place_mark();
        cipher_fetch.reset(name ? EVP_CIPHER_fetch(libctx, name, propq) : nullptr);
        cipher = cipher_fetch.get();
        if (!cipher && name) cipher = EVP_get_cipherbyname(name);
        if (!cipher) {
            // Here the fetch errors are kept, so the queue shows why the cipher could not be
            // found.
            ERR_drop_mark();
            VNR_RAISE_DATA(ERR_LIB_EVP, EVP_R_UNKNOWN_CIPHER, "%s", name ? name : "");
            return 0;
        }
        ERR_unwind_to_mark();
    }
    vnr::handle<EVP_MD, EVP_MD_free> md_fetch;
    const EVP_MD *md = nullptr;
    if (md_nid != -1) {
        const char *name = OBJ_nid2shortname(md_nid);
        ERR_place_mark();
        md_fetch.reset(name ? EVP_MD_fetch(libctx, name, propq) : nullptr);
        md = md_fetch.get();
        if (!md && name) md = EVP_get_digestbyname(name);
        if (!md) {
            ERR_drop_mark();
            VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_UNKNOWN_DIGEST, 0);
        }
        ERR_unwind_to_mark();
    }
    if (keygen_ex) return keygen_ex(ctx, pass, passlen, param, cipher, md, en_de, libctx, propq);
    // The way taken by rows from EVP_PBE_alg_add_type, which carry no extended generator.
    if (keygen) return keygen(ctx, pass, passlen, param, cipher, md, en_de);
    return 0;
}

int EVP_PBE_CipherInit_default(ASN1_OBJECT *pbe_obj, const char *pass, int passlen, ASN1_TYPE *param,
                               EVP_CIPHER_CTX *ctx, int en_de) {
    return EVP_PBE_CipherInit_ex(pbe_obj, pass, passlen, param, ctx, en_de, nullptr, nullptr);
}

}  // extern "C"

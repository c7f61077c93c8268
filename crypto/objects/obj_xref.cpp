// The signature algorithm cross-reference: a signature id to its digest and
// key ids and back, over a constant table and triples added at run time.

#include "internal/area.h"
#include "internal/err.h"
#include "internal/lock_guard.h"
#include "internal/mem.h"
#include "internal/objects.h"

#include "dravik/stack.h"

namespace {

struct OBJ_SIGID_TRIPLE {
    int32_t sign_id;
    int32_t hash_id;
    int32_t pkey_id;
};

constexpr int kReasonReadLock = 0xC010F;   // "unable to get read lock"
constexpr int kReasonWriteLock = 0xC0110;  // "unable to get write lock"

// Built-in signature triples {signature, digest, key}, sorted by signature id.
constexpr OBJ_SIGID_TRIPLE kSigoidTable[] = {
    {7, 3, 6},  // RSA-MD2
    {8, 4, 6},  // RSA-MD5
    {42, 41, 6},  // RSA-SHA
    {65, 64, 6},  // RSA-SHA1
    {66, 41, 116},  // DSA-SHA
    {70, 64, 67},  // DSA-SHA1-old
    {96, 95, 6},  // RSA-MDC2
    {104, 4, 19},  // RSA-NP-MD5
    {113, 64, 116},  // DSA-SHA1
    {115, 64, 19},  // RSA-SHA1-2
    {119, 117, 6},  // RSA-RIPEMD160
    {396, 257, 6},  // RSA-MD4
    {416, 64, 408},  // ecdsa-with-SHA1
    {668, 672, 6},  // RSA-SHA256
    {669, 673, 6},  // RSA-SHA384
    {670, 674, 6},  // RSA-SHA512
    {671, 675, 6},  // RSA-SHA224
    {791, 0, 408},  // ecdsa-with-Recommended
    {792, 0, 408},  // ecdsa-with-Specified
    {793, 675, 408},  // ecdsa-with-SHA224
    {794, 672, 408},  // ecdsa-with-SHA256
    {795, 673, 408},  // ecdsa-with-SHA384
    {796, 674, 408},  // ecdsa-with-SHA512
    {802, 675, 116},  // dsa_with_SHA224
    {803, 672, 116},  // dsa_with_SHA256
    {807, 809, 811},  // id-GostR3411-94-with-GostR3410-2001
    {808, 809, 812},  // id-GostR3411-94-with-GostR3410-94
    {852, 809, 850},  // id-GostR3411-94-with-GostR3410-94-cc
    {853, 809, 851},  // id-GostR3411-94-with-GostR3410-2001-cc
    {912, 0, 912},  // RSASSA-PSS
    {936, 64, 946},  // dhSinglePass-stdDH-sha1kdf-scheme
    {937, 675, 946},  // dhSinglePass-stdDH-sha224kdf-scheme
    {938, 672, 946},  // dhSinglePass-stdDH-sha256kdf-scheme
    {939, 673, 946},  // dhSinglePass-stdDH-sha384kdf-scheme
    {940, 674, 946},  // dhSinglePass-stdDH-sha512kdf-scheme
    {941, 64, 947},  // dhSinglePass-cofactorDH-sha1kdf-scheme
    {942, 675, 947},  // dhSinglePass-cofactorDH-sha224kdf-scheme
    {943, 672, 947},  // dhSinglePass-cofactorDH-sha256kdf-scheme
    {944, 673, 947},  // dhSinglePass-cofactorDH-sha384kdf-scheme
    {945, 674, 947},  // dhSinglePass-cofactorDH-sha512kdf-scheme
    {985, 982, 979},  // id-tc26-signwithdigest-gost3410-2012-256
    {986, 983, 980},  // id-tc26-signwithdigest-gost3410-2012-512
    {1087, 0, 1087},  // ED25519
    {1088, 0, 1088},  // ED448
    {1112, 1096, 408},  // id-ecdsa-with-sha3-224
    {1113, 1097, 408},  // id-ecdsa-with-sha3-256
    {1114, 1098, 408},  // id-ecdsa-with-sha3-384
    {1115, 1099, 408},  // id-ecdsa-with-sha3-512
    {1116, 1096, 6},  // id-rsassa-pkcs1-v1_5-with-sha3-224
    {1117, 1097, 6},  // id-rsassa-pkcs1-v1_5-with-sha3-256
    {1118, 1098, 6},  // id-rsassa-pkcs1-v1_5-with-sha3-384
    {1119, 1099, 6},  // id-rsassa-pkcs1-v1_5-with-sha3-512
    {1204, 1143, 1172},  // SM2-SM3
    {1457, 0, 1457},  // id-ml-dsa-44
    {1458, 0, 1458},  // id-ml-dsa-65
    {1459, 0, 1459},  // id-ml-dsa-87
    {1460, 0, 1460},  // id-slh-dsa-sha2-128s
    {1461, 0, 1461},  // id-slh-dsa-sha2-128f
    {1462, 0, 1462},  // id-slh-dsa-sha2-192s
    {1463, 0, 1463},  // id-slh-dsa-sha2-192f
    {1464, 0, 1464},  // id-slh-dsa-sha2-256s
    {1465, 0, 1465},  // id-slh-dsa-sha2-256f
    {1466, 0, 1466},  // id-slh-dsa-shake-128s
    {1467, 0, 1467},  // id-slh-dsa-shake-128f
    {1468, 0, 1468},  // id-slh-dsa-shake-192s
    {1469, 0, 1469},  // id-slh-dsa-shake-192f
    {1470, 0, 1470},  // id-slh-dsa-shake-256s
    {1471, 0, 1471},  // id-slh-dsa-shake-256f
};

// Positions in kSigoidTable of the triples with a digest, sorted by digest
// id, then key id.
constexpr int kSigoidXref[] = {
    0, 1, 7, 2, 4, 3, 9, 5, 8, 12, 30, 35,
    6, 10, 11, 13, 24, 20, 32, 37, 14, 21, 33, 38,
    15, 22, 34, 39, 16, 23, 19, 31, 36, 25, 26, 27,
    28, 40, 41, 48, 44, 49, 45, 50, 46, 51, 47, 52,
};

vnr_objects_block &blk() {
    return vnr_g().objects;
}

int sig_cmp(const OBJ_SIGID_TRIPLE *a, const OBJ_SIGID_TRIPLE *b) {
    return a->sign_id - b->sign_id;
}

// A searched pair (left) against a stored triple (right): a stored triple
// without digest matches any digest with its key.
int sigx_cmp(const OBJ_SIGID_TRIPLE *a, const OBJ_SIGID_TRIPLE *b) {
    if (a->hash_id != b->hash_id && b->hash_id != 0) return a->hash_id - b->hash_id;
    return a->pkey_id - b->pkey_id;
}

int sk_sig_cmp(const void *a, const void *b) {
    return sig_cmp(*static_cast<const OBJ_SIGID_TRIPLE *const *>(a), *static_cast<const OBJ_SIGID_TRIPLE *const *>(b));
}

int sk_sigx_cmp(const void *a, const void *b) {
    return sigx_cmp(*static_cast<const OBJ_SIGID_TRIPLE *const *>(a),
                    *static_cast<const OBJ_SIGID_TRIPLE *const *>(b));
}

template <typename Get, typename Cmp>
const OBJ_SIGID_TRIPLE *halving_search(const OBJ_SIGID_TRIPLE *key, int count, Get get, Cmp cmp) {
    int lo = 0, hi = count;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        const OBJ_SIGID_TRIPLE *e = get(mid);
        int c = cmp(key, e);
        if (c < 0)
            hi = mid;
        else if (c > 0)
            lo = mid + 1;
        else
            return e;
    }
    return nullptr;
}

// Searches a run-time list, which is kept sorted with the same comparison.
template <typename Cmp>
const OBJ_SIGID_TRIPLE *list_search(VELNOR_SK *list, const OBJ_SIGID_TRIPLE *key, Cmp cmp) {
    if (list == nullptr) return nullptr;
    return halving_search(key, VELNOR_sk_count(list),
                          [list](int i) { return static_cast<const OBJ_SIGID_TRIPLE *>(VELNOR_sk_get(list, i)); },
                          cmp);
}

// The run-time triple for a digest and key: one with exactly that pair, else
// one for the key without digest.  A scan, because a triple without digest
// matches every digest and so does not sort with the others.
const OBJ_SIGID_TRIPLE *reverse_scan(VELNOR_SK *list, int32_t dig_nid, int32_t pkey_nid) {
    const OBJ_SIGID_TRIPLE *any_digest = nullptr;
    for (int i = 0; i < VELNOR_sk_count(list); i++) {
        const auto *t = static_cast<const OBJ_SIGID_TRIPLE *>(VELNOR_sk_get(list, i));
        if (t->pkey_id != pkey_nid) continue;
        if (t->hash_id == dig_nid) return t;
        if (t->hash_id == 0 && any_digest == nullptr) any_digest = t;
    }
    return any_digest;
}

void make_lock() {
    vnr_objects_block &b = blk();
    b.sig_lock = CRYPTO_lock_create();
    b.sig_lock_made = b.sig_lock != nullptr;
}

bool lock_setup() {
    vnr_objects_block &b = blk();
    return CRYPTO_once_run(&b.sig_once, make_lock) && b.sig_lock_made;
}

void free_triple(void *t) {
    VNR_free(t);
}

}  // namespace

extern "C" {

int vnr_obj_find_sigid_algs(int32_t signid, int32_t *pdig_nid, int32_t *ppkey_nid, int lock) {
    if (signid == 0) return 0;
    OBJ_SIGID_TRIPLE key{signid, 0, 0};
    constexpr int kCount = static_cast<int>(sizeof kSigoidTable / sizeof kSigoidTable[0]);
    const OBJ_SIGID_TRIPLE *rv =
        halving_search(&key, kCount, [](int i) { return &kSigoidTable[i]; }, sig_cmp);
    if (rv == nullptr) {
        if (!lock_setup()) return 0;
        vnr_objects_block &b = blk();
        {
            vnr::read_lock guard(lock ? b.sig_lock : nullptr);
            if (lock && !guard) VNR_RAISE_RETURN(ERR_LIB_OBJ, kReasonReadLock, 0);
            rv = list_search(b.sig_app, &key, sig_cmp);
        }
        if (rv == nullptr) return 0;
    }
    if (pdig_nid != nullptr) *pdig_nid = rv->hash_id;
    if (ppkey_nid != nullptr) *ppkey_nid = rv->pkey_id;
    return 1;
}

int OBJ_sigid_to_algs(int32_t signid, int32_t *pdig_nid, int32_t *ppkey_nid) {
    return vnr_obj_find_sigid_algs(signid, pdig_nid, ppkey_nid, 1);
}

int OBJ_find_sigid_by_algs(int32_t *psignid, int32_t dig_nid, int32_t pkey_nid) {
    if (pkey_nid == 0) return 0;
    OBJ_SIGID_TRIPLE key{0, dig_nid, pkey_nid};
    constexpr int kCount = static_cast<int>(sizeof kSigoidXref / sizeof kSigoidXref[0]);
    const OBJ_SIGID_TRIPLE *rv =
        halving_search(&key, kCount, [](int i) { return &kSigoidTable[kSigoidXref[i]]; }, sigx_cmp);
    if (rv == nullptr) {
        if (!lock_setup()) return 0;
        vnr_objects_block &b = blk();
        {
            vnr::read_lock guard(b.sig_lock);
            if (!guard) VNR_RAISE_RETURN(ERR_LIB_OBJ, kReasonReadLock, 0);
            rv = reverse_scan(b.sigx_app, dig_nid, pkey_nid);
        }
        if (rv == nullptr) return 0;
    }
    if (psignid != nullptr) *psignid = rv->sign_id;
    return 1;
}

int OBJ_add_sigid(int32_t signid, int32_t dig_id, int32_t pkey_id) {
    if (signid == 0 || pkey_id == 0) return 0;
    if (!lock_setup()) return 0;
    auto *ntr = static_cast<OBJ_SIGID_TRIPLE *>(VNR_alloc(sizeof(OBJ_SIGID_TRIPLE)));
    if (ntr == nullptr) return 0;
    ntr->sign_id = signid;
    ntr->hash_id = dig_id;
    ntr->pkey_id = pkey_id;
    vnr_objects_block &b = blk();
    vnr::write_lock guard(b.sig_lock);
    if (!guard) {
        VNR_RAISE(ERR_LIB_OBJ, kReasonWriteLock);
        VNR_free(ntr);
        return 0;
    }
    int32_t dnid = 0, pnid = 0;
    if (vnr_obj_find_sigid_algs(signid, &dnid, &pnid, 0)) {
        // Known already: agreeing is success, nothing is added.
        VNR_free(ntr);
        return dnid == dig_id && pnid == pkey_id;
    }
    if (b.sig_app == nullptr) b.sig_app = VELNOR_sk_create(sk_sig_cmp);
    if (b.sigx_app == nullptr) b.sigx_app = VELNOR_sk_create(sk_sigx_cmp);
    if (b.sig_app == nullptr || b.sigx_app == nullptr || !VELNOR_sk_append(b.sig_app, ntr)) {
        VNR_free(ntr);
        return 0;
    }
    // From here the triple belongs to the first list.
    VELNOR_sk_qsort(b.sig_app);
    if (!VELNOR_sk_append(b.sigx_app, ntr)) return 0;
    VELNOR_sk_qsort(b.sigx_app);
    return 1;
}

void OBJ_sigid_table_cleanup(void) {
    vnr_objects_block &b = blk();
    VELNOR_sk_destroy_all(b.sig_app, free_triple);
    VELNOR_sk_destroy(b.sigx_app);
    CRYPTO_lock_destroy(b.sig_lock);
    b.sig_app = nullptr;
    b.sigx_app = nullptr;
    b.sig_lock = nullptr;
    b.sig_lock_made = 0;
}

}  // extern "C"

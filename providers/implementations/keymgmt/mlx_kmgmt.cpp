// Hybrid ML-KEM key managers of the TLS hybrid groups (X25519MLKEM768,
// X448MLKEM1024, SecP256r1MLKEM768, SecP384r1MLKEM1024;
// draft-ietf-tls-ecdhe-mlkem): a key is an ML-KEM key and an ECDH key, each
// an ordinary key object made and read through the key front end of the
// same library context, so whichever key managers serve those names handle
// the components.  The hybrid encodings are the two components' encodings
// side by side, ML-KEM first for the X25519 and X448 groups and the EC point
// first for the NIST curves.  An EC component's private key travels as the
// big-endian scalar left-padded to the curve's length (SEC 1 section 2.3.7,
// Integer-to-Octet-String) and its public point, which the EC import does
// not derive, is computed here from the scalar when private bytes are
// loaded.
// Timing: that of the components' key managers and of EC_POINT_mul for
// the point of an EC scalar.

#include "mlx_kmgmt.h"

#include "kmgmt_common.h"
#include "ml_kem_kmgmt.h"

#include "dravik/bn.h"
#include "dravik/crypto.h"
#include "dravik/ec.h"
#include "dravik/evp.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/param_desc.h"
#include "tables/keymgmt.h"

#include <cstring>

using namespace vnr_kmgmt;

namespace {

// A key keeps the address of its row, so a row's position and its address both matter: the kRow
// constants index this array, and mlx_kem_match compares the addresses. An uncompressed point is
// one lead byte and two coordinates, hence 65 = 1 + 2 * 32 for P-256 and 97 = 1 + 2 * 48 for
// P-384. A null group name also marks a component whose private key is raw bytes and not an
// integer.
constexpr vnr_mlx_hybrid_info kHybrids[4] = {
    {"EC", "P-256", 65, 32, 32, 1, ML_KEM_NID_768},
    {"EC", "P-384", 97, 48, 48, 1, ML_KEM_NID_1024},
    {"X25519", nullptr, 32, 32, 32, 0, ML_KEM_NID_768},
    {"X448", nullptr, 56, 56, 56, 0, ML_KEM_NID_1024},
};
// These must follow the order of kHybrids. They reach the code as template arguments of
// mlx_kem_new and mlx_kem_gen_init, and mlx_kem_gen checks the stored row against 4, so a fifth
// group means changing the array size and that bound too.
constexpr int kRowP256 = 0, kRowP384 = 1, kRowX25519 = 2, kRowX448 = 3;

// For the X25519 row this is 1184 + 32 = 1216 bytes, for the P-256 row 1184 + 65 = 1249.
size_t public_bytes(const MLX_KEM_KEY *key) { return key->minfo->pubkey_bytes + key->xinfo->pubkey_bytes; }
size_t private_bytes(const MLX_KEM_KEY *key) { return key->minfo->prvkey_bytes + key->xinfo->prvkey_bytes; }

using pkey_handle = vnr::handle<EVP_PKEY, EVP_PKEY_free>;
using bld_handle = vnr::handle<VNR_PARAM_BLD, VNR_PARAM_BLD_destroy>;
using param_handle = vnr::handle<VNR_PARAM, VNR_PARAM_release>;

// Works on a half-loaded key, since EVP_PKEY_free ignores null. The pointers are cleared so that a
// later mlx_kem_key_free does not release them again, and the state goes back to empty so that the
// key can be loaded once more; the row, library context and property query stay.
void drop_components(MLX_KEM_KEY *key) {
    EVP_PKEY_free(key->mkey);
    EVP_PKEY_free(key->xkey);
    key->mkey = key->xkey = nullptr;
    key->state = kMlxNoKeys;
}

// Also the deleter of the handles in mlx_kem_gen and mlx_kem_dup, so it must cope with a key that
// has no components, or only one.
void mlx_kem_key_free(void *vkey) {
    auto *key = static_cast<MLX_KEM_KEY *>(vkey);
    if (key == nullptr) return;
    VNR_free(key->propq);
    drop_components(key);
    VNR_free(key);
}

// The zeroed allocation leaves propq, mkey and xkey null, which lets the key be freed at any point
// from here on. The library context is borrowed: mlx_kem_key_free does not release it.
MLX_KEM_KEY *mlx_kem_key_new(VNR_LIB_CTX *libctx, int row) {
    auto *key = static_cast<MLX_KEM_KEY *>(VNR_zalloc(sizeof(MLX_KEM_KEY)));
    if (key == nullptr) return nullptr;
    key->libctx = libctx;
    key->xinfo = &kHybrids[row];
    key->minfo = vnr_ml_kem_get_vinfo(key->xinfo->ml_kem_nid);
    key->state = kMlxNoKeys;
    return key;
}

// The constructor entry receives only the provider context, so the group has to be fixed at
// compile time, by one instantiation for each row.
template <int Row>
void *mlx_kem_new(void *provctx) {
    if (!vnr_prov_is_running(provctx)) return nullptr;
    return mlx_kem_key_new(provctx ? vnr_prov_ctx_get0_libctx(static_cast<PROV_CTX *>(provctx)) : nullptr, Row);
}

// ---------------------------------------------------------------------------
// has, match
// ---------------------------------------------------------------------------

int mlx_kem_has(const void *vkey, int selection) {
    const auto *key = static_cast<const MLX_KEM_KEY *>(vkey);
    if (!vnr_prov_is_running(nullptr) || key == nullptr) return 0;
    // The group is fixed by the row from construction, so a question about anything but key
    // material is answered with yes, even for an empty key.
    if ((selection & kKeyPair) == 0) return 1;
    // This covers a request for the whole pair as well: a key in the private state has its public
    // part too, because loading and generation set that state only with both components complete.
    if ((selection & kPrivate) != 0) return key->state == kMlxHavePrvkey;
    return key->state >= kMlxHavePubkey;
}

// Compares public parts only: a private-only selection is also decided by the components'
// EVP_PKEY_eq, and a private key matches the public key that belongs to it.
int mlx_kem_match(const void *vkey1, const void *vkey2, int selection) {
    const auto *k1 = static_cast<const MLX_KEM_KEY *>(vkey1), *k2 = static_cast<const MLX_KEM_KEY *>(vkey2);
    // Comparing row addresses is enough because each key points into kHybrids. Keys of different
    // groups fail here, even when no key material is selected.
    if (!vnr_prov_is_running(nullptr) || k1 == nullptr || k2 == nullptr || k1->xinfo != k2->xinfo) return 0;
    if ((selection & kKeyPair) == 0) return 1;
    const bool have1 = k1->state >= kMlxHavePubkey, have2 = k2->state >= kMlxHavePubkey;
    if (have1 != have2) return 0;
    // Two empty keys of one group match, while an empty and a loaded one were refused just above.
    if (!have1) return 1;
    // EVP_PKEY_eq can return negative values for keys it cannot compare, so only exactly 1 counts
    // as equal.
    return EVP_PKEY_eq(k1->mkey, k2->mkey) == 1 && EVP_PKEY_eq(k1->xkey, k2->xkey) == 1;
}

// ---------------------------------------------------------------------------
// Loading the components from a hybrid encoding
// ---------------------------------------------------------------------------

// The uncompressed public point d G of an EC component's scalar (SEC 1
// section 3.2.1), written to out (the row's public length); 0 for a scalar
// outside [1, n-1].
int ec_public_point(const MLX_KEM_KEY *key, const BIGNUM *d, uint8_t *out) {
    // Only component_params calls this, on its EC branch, so group_name is not null here.
    vnr::handle<EC_GROUP, EC_GROUP_free> group(
        EC_GROUP_new_by_curve_name_ex(key->libctx, key->propq, EC_curve_nist2nid(key->xinfo->group_name)));
    if (!group) return 0;
    // The scalar was read from unsigned bytes and cannot be negative, so these two tests bound it:
    // 0 and n are refused, 1 and n - 1 pass. The order belongs to the group and must not be freed.
    if (BN_is_zero(d) || BN_cmp(d, EC_GROUP_get0_order(group.get())) >= 0)
        VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_KEY, 0);
    vnr::handle<EC_POINT, EC_POINT_free> point(EC_POINT_new(group.get()));
    // With no second point given, EC_POINT_mul computes just d times the generator. The encoded
    // length has to equal the row's, 65 bytes for P-256, since the caller pushes exactly that many
    // bytes of out.
    return point && EC_POINT_mul(group.get(), point.get(), d, nullptr, nullptr, nullptr) == 1 &&
           EC_POINT_point2oct(group.get(), point.get(), POINT_CONVERSION_UNCOMPRESSED, out, key->xinfo->pubkey_bytes,
                              nullptr) == key->xinfo->pubkey_bytes;
}

// The parameters of one component from its part of the encoding.
int component_params(const MLX_KEM_KEY *key, bool ml_kem, const uint8_t *part, size_t len, bool is_private,
                     VNR_PARAM_BLD *bld, BIGNUM *scalar, uint8_t *point) {
    // A null group here selects the raw form, shared by ML-KEM, X25519 and X448: one octet string,
    // no curve name and no integer conversion.
    const char *group = ml_kem ? nullptr : key->xinfo->group_name;
    if (group == nullptr) return VNR_PARAM_BLD_push_octet_string(bld, is_private ? "priv" : "pub", part, len);
    if (!VNR_PARAM_BLD_push_utf8_string(bld, "group", group, 0)) return 0;
    if (!is_private) return VNR_PARAM_BLD_push_octet_string(bld, "pub", part, len);
    // The EC key manager takes the scalar as an integer, and the point beside it.
    return BN_bin2bn(part, static_cast<int>(len), scalar) != nullptr && ec_public_point(key, scalar, point) &&
           VNR_PARAM_BLD_push_BN(bld, "priv", scalar) &&
           VNR_PARAM_BLD_push_octet_string(bld, "pub", point, key->xinfo->pubkey_bytes);
}

// Builds the component in slot from the hybrid encoding enc (private or
// public).
int load_slot(MLX_KEM_KEY *key, int slot, const uint8_t *enc, bool is_private) {
    // A slot is a position in the encoding, not a kind of key: in the P-256 row slot 0 is the EC
    // part and slot 1 the ML-KEM part, in the X25519 row the reverse.
    const bool ml_kem = slot == key->xinfo->ml_kem_slot;
    // Both lengths are needed whichever component is loaded, because the offset of one part is
    // either 0 or the length of the other.
    const size_t mlen = is_private ? key->minfo->prvkey_bytes : key->minfo->pubkey_bytes;
    const size_t xlen = is_private ? key->xinfo->prvkey_bytes : key->xinfo->pubkey_bytes;
    // For the P-256 row the ML-KEM part starts at 65 in a public encoding and at 32 in a private
    // one; for the X25519 row it starts at 0 and the ECDH public key at 1184.
    const size_t off = ml_kem ? vnr_mlx_ml_kem_offset(key, xlen) : vnr_mlx_ecdh_offset(key, mlen);
    const char *alg = ml_kem ? key->minfo->name : key->xinfo->algorithm_name;
    bld_handle bld(VNR_PARAM_BLD_create());
    // Used only for an EC private key; BN_clear_free wipes the value on every way out. The scalar
    // and the point buffer live here and not in component_params, so they outlast the builder's
    // use of them.
    vnr::handle<BIGNUM, BN_clear_free> scalar(BN_secure_new());
    // Sized for the P-384 point, the longest among the EC rows; a larger curve in kHybrids needs a
    // larger buffer.
    uint8_t point[97];
    if (!bld || !scalar ||
        !component_params(key, ml_kem, enc + off, ml_kem ? mlen : xlen, is_private, bld.get(), scalar.get(), point))
        return 0;
    param_handle params(VNR_PARAM_BLD_to_param(bld.get()));
    if (!params) return 0;
    vnr::handle<EVP_PKEY_CTX, EVP_PKEY_CTX_free> ctx(EVP_PKEY_CTX_new_from_name(key->libctx, alg, key->propq));
    EVP_PKEY *pk = nullptr;
    // The private loads carry the public part too (the EC point computed
    // above, the public key inside an ML-KEM or derived by an ECX key).
    const int selection = (is_private ? kKeyPair : kPublic) | kDomain;
    // The new key object is stored only after success and then belongs to the hybrid key. The old
    // pointer is overwritten without being freed, so the key must be empty when loading starts,
    // which both callers check through the state.
    if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &pk, selection, params.get()) != 1)
        return 0;
    (ml_kem ? key->mkey : key->xkey) = pk;
    return 1;
}

// Loads both components from the private encoding when there is one, else
// from the public one; any failure leaves the key without components.
int vnr_mlx_load_keys(MLX_KEM_KEY *key, const uint8_t *pub, const uint8_t *prv) {
    // No length is passed down, so the caller must already have checked that the encoding is
    // exactly public_bytes or private_bytes long.
    for (int slot = 0; slot < 2; ++slot) {
        if (!load_slot(key, slot, prv != nullptr ? prv : pub, prv != nullptr)) {
            // When slot 1 fails, this releases the component already built for slot 0.
            drop_components(key);
            return 0;
        }
    }
    // Set last, because the other functions take any state but the empty one to mean that both
    // component pointers are valid.
    key->state = prv != nullptr ? kMlxHavePrvkey : kMlxHavePubkey;
    return 1;
}

// ---------------------------------------------------------------------------
// Import and export
// ---------------------------------------------------------------------------

// The keys' parameters: the gettable list (1), the import and export list
// (2), and the settable list (4: a public key replaced under a property
// query).  The components' exports are read by the same table.
enum class key_p { bits, security_bits, max_size, encoded_pub_key, pub, priv, properties, n_ };
// The last argument is a bit mask of lists: \"priv\" with 1 | 2 is gettable and importable,
// \"encoded-pub-key\" with 1 | 4 gettable and settable. The hybrid public key is therefore \"pub\"
// on import and export but \"encoded-pub-key\" for get and set.
constexpr vnr::param_desc<key_p> kKeyParams[] = {
    vnr::pd(key_p::bits, "bits", VNR_PARAM_INTEGER, 1),
    vnr::pd(key_p::security_bits, "security-bits", VNR_PARAM_INTEGER, 1),
    vnr::pd(key_p::max_size, "max-size", VNR_PARAM_INTEGER, 1),
    vnr::pd(key_p::encoded_pub_key, "encoded-pub-key", VNR_PARAM_OCTET_STRING, 1 | 4),
    vnr::pd(key_p::pub, "pub", VNR_PARAM_OCTET_STRING, 2),
    vnr::pd(key_p::priv, "priv", VNR_PARAM_OCTET_STRING, 1 | 2),
    vnr::pd(key_p::properties, "properties", VNR_PARAM_UTF8_STRING, 4),
};
static_assert(vnr::param_table_ok(kKeyParams));

int mlx_kem_key_fromdata(void *vkey, int selection, const VNR_PARAM params[]) {
    auto *key = static_cast<MLX_KEM_KEY *>(vkey);
    if (!vnr_prov_is_running(nullptr) || key == nullptr || (selection & kKeyPair) == 0) return 0;
    // Keys are immutable: a second import fails without a reason of its own.
    if (key->state != kMlxNoKeys) return 0;
    const void *pub = nullptr, *prv = nullptr;
    size_t publen = 0, prvlen = 0;
    const auto f = vnr::pick(params, kKeyParams);
    // The pointers taken here refer to the caller's parameter data, which must stay valid until
    // the load below returns.
    const VNR_PARAM *p = f[key_p::pub];
    if (p != nullptr && !VNR_PARAM_get_octet_string_ptr(p, &pub, &publen)) return 0;
    // Private bytes are looked at only when the selection asks for them; with a public-only
    // selection and no \"pub\", the import ends as a missing key.
    if ((selection & kPrivate) != 0 && (p = f[key_p::priv]) != nullptr &&
        !VNR_PARAM_get_octet_string_ptr(p, &prv, &prvlen))
        return 0;
    // Lengths, not pointers, decide what is present, so an empty octet string counts as absent.
    if (publen == 0 && prvlen == 0) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_MISSING_KEY, 0);
    // An exact match is required because load_slot reads at fixed offsets: for the X25519 row 1216
    // bytes pass, and 1215 or 1217 are refused.
    if (publen != 0 && publen != public_bytes(key)) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH, 0);
    if (prvlen != 0 && prvlen != private_bytes(key)) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH, 0);
    // An empty private value is turned into null so that the load falls back to the public
    // encoding.
    return vnr_mlx_load_keys(key, static_cast<const uint8_t *>(pub),
                             prvlen != 0 ? static_cast<const uint8_t *>(prv) : nullptr);
}

// Where one component's exported parts go in the hybrid buffers.
struct export_target {
    const char *name;   // the component's key type, for messages
    bool ec;            // the private key arrives as an integer
    uint8_t *pub;       // at the component's offset, or null
    size_t publen;
    uint8_t *prv;       // at the component's offset, or null
    size_t prvlen;
    bool got_pub, got_prv;
};

// Receives one component's exported parameters and copies them to that component's place in the
// hybrid buffers. A parameter that does not come is no error here; the got flags stay false and
// the callers of export_components decide what that means. Returning 0 makes the export fail.
int export_sub_cb(const VNR_PARAM params[], void *arg) {
    auto *t = static_cast<export_target *>(arg);
    const auto f = vnr::pick(params, kKeyParams);
    const VNR_PARAM *p;
    // A null buffer means the part is not wanted, even if the component delivers it.
    if (t->pub != nullptr && (p = f[key_p::pub]) != nullptr) {
        const void *v = nullptr;
        size_t len = 0;
        if (!VNR_PARAM_get_octet_string_ptr(p, &v, &len)) return 0;
        // The other component's bytes may follow directly in the buffer, so a length that differs
        // is refused before anything is copied.
        if (len != t->publen) {
            VNR_RAISE_DATA(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR, "Unexpected %s public key length %lu != %lu", t->name,
                           static_cast<unsigned long>(len), static_cast<unsigned long>(t->publen));
            return 0;
        }
        std::memcpy(t->pub, v, len);
        t->got_pub = true;
    }
    if (t->prv != nullptr && (p = f[key_p::priv]) != nullptr) {
        size_t len = 0;
        if (t->ec) {
            vnr::handle<BIGNUM, BN_clear_free> d;
            // Starting from null makes VNR_PARAM_get_BN allocate the number, which the handle then
            // owns and wipes.
            BIGNUM *bn = nullptr;
            if (!VNR_PARAM_get_BN(p, &bn)) return 0;
            d.reset(bn);
            // An integer carries no leading zeros: a P-256 scalar whose top byte is zero counts 31
            // bytes here. It is written padded to 32, and len is then set to 32 to pass the check
            // below. A value longer than the field is not written and keeps its own length, which
            // the check reports.
            len = static_cast<size_t>(BN_num_bytes(bn));
            if (len <= t->prvlen && BN_bn2binpad(bn, t->prv, static_cast<int>(t->prvlen)) >= 0) len = t->prvlen;
        } else {
            const void *v = nullptr;
            if (!VNR_PARAM_get_octet_string_ptr(p, &v, &len)) return 0;
            // A wrong length skips the copy and falls through to the error shared with the EC
            // branch.
            if (len == t->prvlen) std::memcpy(t->prv, v, len);
        }
        if (len != t->prvlen) {
            VNR_RAISE_DATA(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR, "Unexpected %s private key length %lu != %lu", t->name,
                           static_cast<unsigned long>(len), static_cast<unsigned long>(t->prvlen));
            return 0;
        }
        t->got_prv = true;
    }
    return 1;
}

// Exports both components under selection into pub and prv (either may be
// null); 1 when both components exported, with *both_pub and *both_prv
// saying which buffers both filled.
int export_components(const MLX_KEM_KEY *key, int selection, uint8_t *pub, uint8_t *prv, bool *both_pub,
                      bool *both_prv) {
    const size_t mpub = key->minfo->pubkey_bytes, mprv = key->minfo->prvkey_bytes;
    const size_t xpub = key->xinfo->pubkey_bytes, xprv = key->xinfo->prvkey_bytes;
    // A null buffer has to stay null and not become null plus an offset, since export_sub_cb tests
    // the pointer. Each offset is computed from the other component's length of the same kind,
    // public with public and private with private.
    export_target m{key->minfo->name, false, pub ? pub + vnr_mlx_ml_kem_offset(key, xpub) : nullptr, mpub,
                    prv ? prv + vnr_mlx_ml_kem_offset(key, xprv) : nullptr, mprv, false, false};
    // A curve name marks the components whose private key arrives as an integer.
    export_target x{key->xinfo->algorithm_name, key->xinfo->group_name != nullptr,
                    pub ? pub + vnr_mlx_ecdh_offset(key, mpub) : nullptr, xpub,
                    prv ? prv + vnr_mlx_ecdh_offset(key, mprv) : nullptr, xprv, false, false};
    // Exports run in encoding order, but the layout does not depend on it: each target already
    // holds its own destination.
    export_target *slots[2] = {key->xinfo->ml_kem_slot == 0 ? &m : &x, key->xinfo->ml_kem_slot == 0 ? &x : &m};
    for (export_target *t : slots) {
        const EVP_PKEY *pk = t == &m ? key->mkey : key->xkey;
        // After a failure the buffers may be partly filled and the two result flags are not
        // written, so callers must discard the output.
        if (EVP_PKEY_export(pk, selection, export_sub_cb, t) != 1) return 0;
    }
    *both_pub = m.got_pub && x.got_pub;
    *both_prv = m.got_prv && x.got_prv;
    return 1;
}

int mlx_kem_export(void *vkey, int selection, VNR_CALLBACK *cb, void *cbarg) {
    const auto *key = static_cast<const MLX_KEM_KEY *>(vkey);
    if (!vnr_prov_is_running(nullptr) || key == nullptr || (selection & kKeyPair) == 0) return 0;
    if (key->state == kMlxNoKeys) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_MISSING_KEY, 0);
    secret_bytes pub, prv;
    // A part that is not selected gets no buffer, which tells export_components not to collect it.
    if ((selection & kPublic) != 0 && !pub.alloc(public_bytes(key))) return 0;
    // A public-only key gets no private buffer even when the pair is selected.
    if ((selection & kPrivate) != 0 && key->state == kMlxHavePrvkey && !prv.alloc(private_bytes(key))) return 0;
    bool both_pub = false, both_prv = false;
    if (!export_components(key, selection, pub.p, prv.p, &both_pub, &both_prv)) return 0;
    // A part is handed on only when both components supplied their share, so the callback does not
    // see half of a hybrid encoding.
    return export_through_builder(
        [&](VNR_PARAM_BLD *bld) {
            return (!both_pub || VNR_PARAM_BLD_push_octet_string(bld, "pub", pub.p, pub.n)) &&
                   (!both_prv || VNR_PARAM_BLD_push_octet_string(bld, "priv", prv.p, prv.n));
        },
        cb, cbarg);
}

constexpr auto kKeyTypes = vnr::param_list<kKeyParams, 2>();

// Serves import and export alike: \"pub\" and \"priv\" for any selection that touches the key
// pair, null otherwise.
const VNR_PARAM *mlx_kem_key_types(int selection) {
    return (selection & kKeyPair) != 0 ? kKeyTypes.data() : nullptr;
}

// ---------------------------------------------------------------------------
// Parameters
// ---------------------------------------------------------------------------

enum class gen_p { properties, n_ };
constexpr vnr::param_desc<gen_p> kGenParams[] = {vnr::pd(gen_p::properties, "properties", VNR_PARAM_UTF8_STRING)};
static_assert(vnr::param_table_ok(kGenParams));

// The masks choose the rows of kKeyParams: 1 gives the three sizes, \"encoded-pub-key\" and
// \"priv\"; 4 gives \"encoded-pub-key\" and \"properties\".
constexpr auto kGettable = vnr::param_list<kKeyParams, 1>();
constexpr auto kSettable = vnr::param_list<kKeyParams, 4>();
constexpr auto kGenSettable = vnr::param_list<kGenParams>();

const VNR_PARAM *mlx_kem_gettable_params(void *) { return kGettable.data(); }
const VNR_PARAM *mlx_kem_settable_params(void *) { return kSettable.data(); }
const VNR_PARAM *mlx_kem_gen_settable_params(void *, void *) { return kGenSettable.data(); }

// An octet-string record to fill with len bytes: reports len; true in
// *fill when it has a buffer (of at least len bytes, else it fails).
int size_record(VNR_PARAM *p, size_t len, bool *fill, const char *what) {
    *fill = false;
    // A record that was not asked for succeeds with nothing to fill.
    if (p == nullptr) return 1;
    if (p->data_type != VNR_PARAM_OCTET_STRING) return 0;
    // Set before the buffer is looked at, so the caller learns the needed length both from a query
    // with a null buffer and from a call whose buffer was too small.
    p->return_size = len;
    if (p->data == nullptr) return 1;
    if (p->data_size < len) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL, "%s key output buffer too short: %lu < %lu", what,
                       static_cast<unsigned long>(p->data_size), static_cast<unsigned long>(len));
        return 0;
    }
    *fill = true;
    return 1;
}

int mlx_kem_get_params(void *vkey, VNR_PARAM params[]) {
    const auto *key = static_cast<const MLX_KEM_KEY *>(vkey);
    if (key == nullptr) return 0;
    const auto f = vnr::pick(params, kKeyParams);
    VNR_PARAM *p;
    // Both strength figures are those of the ML-KEM component alone.
    if ((p = f[key_p::bits]) && !VNR_PARAM_set_int(p, key->minfo->bits)) return 0;
    if ((p = f[key_p::security_bits]) && !VNR_PARAM_set_int(p, key->minfo->secbits)) return 0;
    // The size of an encapsulation: the ML-KEM ciphertext plus an ECDH public key, 1088 + 32 =
    // 1120 for the X25519 row and 1088 + 65 = 1153 for the P-256 row.
    if ((p = f[key_p::max_size]) &&
        !VNR_PARAM_set_int(p, static_cast<int>(key->minfo->ctext_bytes + key->xinfo->pubkey_bytes)))
        return 0;
    // The sizes above come from the constant rows and work for an empty key; requests for key
    // bytes are then left untouched and the call still succeeds.
    if (key->state == kMlxNoKeys) return 1;
    VNR_PARAM *pub = f[key_p::encoded_pub_key];
    // On a public-only key a request for \"priv\" is likewise passed over without an error.
    VNR_PARAM *prv = key->state == kMlxHavePrvkey ? f[key_p::priv] : nullptr;
    bool fill_pub = false, fill_prv = false;
    // Both records are checked before any key bytes are written, so a private buffer that is too
    // short fails the call with the public one still unfilled.
    if (!size_record(pub, public_bytes(key), &fill_pub, "public") ||
        !size_record(prv, private_bytes(key), &fill_prv, "private"))
        return 0;
    // Pure length queries end here without exporting the components.
    if (!fill_pub && !fill_prv) return 1;
    // The public bit goes with the private one: an EC key exports its
    // scalar only beside its point (the point is not collected then).
    const int selection =
        (fill_prv ? kKeyPair : 0) | (fill_pub ? kPublic : 0) | (key->xinfo->group_name != nullptr ? kDomain : 0);
    bool both_pub = false, both_prv = false;
    // The components write straight into the caller's buffers, whose sizes size_record has
    // checked.
    if (!export_components(key, selection, fill_pub ? static_cast<uint8_t *>(pub->data) : nullptr,
                           fill_prv ? static_cast<uint8_t *>(prv->data) : nullptr, &both_pub, &both_prv))
        return 0;
    // A requested buffer counts only if both components filled their share of it.
    return (!fill_pub || both_pub) && (!fill_prv || both_prv);
}

int mlx_kem_set_params(void *vkey, const VNR_PARAM params[]) {
    auto *key = static_cast<MLX_KEM_KEY *>(vkey);
    if (key == nullptr) return 0;
    if (params == nullptr || params->key == nullptr) return 1;
    const auto f = vnr::pick(params, kKeyParams);
    const VNR_PARAM *p = f[key_p::encoded_pub_key];
    // \"properties\" has an effect only beside a public key; alone it is ignored with success.
    if (p == nullptr) return 1;
    if (key->state != kMlxNoKeys) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE, "keys cannot be mutated");
        return 0;
    }
    const void *pub = nullptr;
    size_t len = 0;
    if (!VNR_PARAM_get_octet_string_ptr(p, &pub, &len)) return 0;
    const VNR_PARAM *pq = f[key_p::properties];
    // The query has to be in place before the load, which passes it on when the component keys are
    // made. The copy is taken before the old string is freed, so a failed copy leaves the key's
    // query as it was.
    if (pq != nullptr) {
        char *copy = nullptr;
        if (!VNR_PARAM_get_utf8_string(pq, &copy, 0)) return 0;
        VNR_free(key->propq);
        key->propq = copy;
    }
    if (len != public_bytes(key)) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_KEY, 0);
    return vnr_mlx_load_keys(key, static_cast<const uint8_t *>(pub), nullptr);
}

// ---------------------------------------------------------------------------
// Generation
// ---------------------------------------------------------------------------

struct vnr_mlx_gen_context {
    // Borrowed from the provider context; mlx_kem_gen_cleanup does not free it.
    VNR_LIB_CTX *libctx;
    // Owned by the context until mlx_kem_gen moves it into the key.
    char *propq;
    int selection;
    int row;
};

// Called from the dispatch table and also by mlx_kem_gen_init with its initial parameters, so a
// null or empty list is a success. The stored query is replaced only once the new copy exists.
int mlx_kem_gen_set_params(void *vgctx, const VNR_PARAM params[]) {
    auto *gctx = static_cast<vnr_mlx_gen_context *>(vgctx);
    if (gctx == nullptr) return 0;
    if (params == nullptr || params->key == nullptr) return 1;
    const VNR_PARAM *p = vnr::pick(params, kGenParams)[gen_p::properties];
    if (p == nullptr) return 1;
    char *copy = nullptr;
    if (!VNR_PARAM_get_utf8_string(p, &copy, 0)) return 0;
    VNR_free(gctx->propq);
    gctx->propq = copy;
    return 1;
}

void mlx_kem_gen_cleanup(void *vgctx) {
    auto *gctx = static_cast<vnr_mlx_gen_context *>(vgctx);
    if (gctx == nullptr) return;
    VNR_free(gctx->propq);
    VNR_free(gctx);
}

template <int Row>
void *mlx_kem_gen_init(void *provctx, int selection, const VNR_PARAM params[]) {
    // Needs the private or the domain bit. A selection of public plus domain passes this test but
    // is refused later by mlx_kem_gen.
    if (!vnr_prov_is_running(provctx) || (selection & (kPrivate | kDomain)) == 0) return nullptr;
    auto *gctx = static_cast<vnr_mlx_gen_context *>(VNR_zalloc(sizeof(vnr_mlx_gen_context)));
    if (gctx == nullptr) return nullptr;
    gctx->row = Row;
    gctx->libctx = provctx ? vnr_prov_ctx_get0_libctx(static_cast<PROV_CTX *>(provctx)) : nullptr;
    gctx->selection = selection;
    // The context was zeroed, so cleanup is valid here even if no query has been stored yet.
    if (!mlx_kem_gen_set_params(gctx, params)) {
        mlx_kem_gen_cleanup(gctx);
        return nullptr;
    }
    return gctx;
}

void *mlx_kem_gen(void *vgctx, VNR_CALLBACK *, void *) {
    auto *gctx = static_cast<vnr_mlx_gen_context *>(vgctx);
    // A public key cannot be generated without its private half, so public as the only key-pair
    // bit is refused.
    if (gctx == nullptr || (gctx->selection & kKeyPair) == kPublic || gctx->row < 0 || gctx->row >= 4) return nullptr;
    vnr::handle<MLX_KEM_KEY, mlx_kem_key_free> key(mlx_kem_key_new(gctx->libctx, gctx->row));
    if (!key) return nullptr;
    // Ownership moves to the key; the context's pointer is cleared so that cleanup does not free
    // the string a second time.
    key->propq = gctx->propq;
    gctx->propq = nullptr;
    // With only domain parameters selected, the result is an empty key bound to its group, ready
    // to take a peer's public key through mlx_kem_set_params.
    if ((gctx->selection & kKeyPair) == 0) return key.release();
    key->mkey = EVP_PKEY_keygen_by_name(key->libctx, key->propq, key->minfo->name, nullptr);
    key->xkey = EVP_PKEY_keygen_by_name(key->libctx, key->propq, key->xinfo->algorithm_name, key->xinfo->group_name);
    // If only one of the two generations worked, the handle frees that component along with the
    // key.
    if (key->mkey == nullptr || key->xkey == nullptr) return nullptr;
    key->state = kMlxHavePrvkey;
    return key.release();
}

// ---------------------------------------------------------------------------
// dup
// ---------------------------------------------------------------------------

void *mlx_kem_dup(const void *vkey, int selection) {
    const auto *key = static_cast<const MLX_KEM_KEY *>(vkey);
    if (!vnr_prov_is_running(nullptr) || key == nullptr) return nullptr;
    // Row 0 is just a placeholder: both row pointers are overwritten with the source's right
    // below.
    vnr::handle<MLX_KEM_KEY, mlx_kem_key_free> copy(mlx_kem_key_new(key->libctx, 0));
    if (!copy) return nullptr;
    copy->xinfo = key->xinfo;
    copy->minfo = key->minfo;
    if (key->propq != nullptr && (copy->propq = VNR_strdup(key->propq)) == nullptr) return nullptr;
    // An empty source gives an empty copy; a source with only one component is inconsistent and is
    // refused.
    if (key->mkey == nullptr) {
        if (key->xkey != nullptr) return nullptr;
        return copy.release();
    }
    // The key-pair bits must be all or none. With none the copy keeps the group and the property
    // query but no key material.
    switch (selection & kKeyPair) {
        case 0:
            return copy.release();
        case kKeyPair:
            copy->mkey = EVP_PKEY_dup(key->mkey);
            copy->xkey = EVP_PKEY_dup(key->xkey);
            if (copy->mkey == nullptr || copy->xkey == nullptr) return nullptr;
            // Taken from the source and not from the selection, so copying the pair of a
            // public-only key gives a public-only key.
            copy->state = key->state;
            return copy.release();
        default:
            VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_UNSUPPORTED_SELECTION,
                           "duplication of partial key material not supported");
            return nullptr;
    }
}

}  // namespace

// Only the two creating entries depend on the row; the others find it through the key or the
// generation context, so the four groups share them. The {0, nullptr} entry ends the table.
#define VNR_MLX_KEYMGMT(name, row)                                       \
    const VNR_DISPATCH vnr_##name##_keymgmt_functions[] = {              \
        VNR_FN(KEYMGMT_NEW, mlx_kem_new<row>),                           \
        VNR_FN(KEYMGMT_GEN_INIT, mlx_kem_gen_init<row>),                 \
        VNR_FN(KEYMGMT_GEN_SET_PARAMS, mlx_kem_gen_set_params),          \
        VNR_FN(KEYMGMT_GEN_SETTABLE_PARAMS, mlx_kem_gen_settable_params), \
        VNR_FN(KEYMGMT_GEN, mlx_kem_gen),                                \
        VNR_FN(KEYMGMT_GEN_CLEANUP, mlx_kem_gen_cleanup),                \
        VNR_FN(KEYMGMT_FREE, mlx_kem_key_free),                          \
        VNR_FN(KEYMGMT_GET_PARAMS, mlx_kem_get_params),                  \
        VNR_FN(KEYMGMT_GETTABLE_PARAMS, mlx_kem_gettable_params),        \
        VNR_FN(KEYMGMT_SET_PARAMS, mlx_kem_set_params),                  \
        VNR_FN(KEYMGMT_SETTABLE_PARAMS, mlx_kem_settable_params),        \
        VNR_FN(KEYMGMT_HAS, mlx_kem_has),                                \
        VNR_FN(KEYMGMT_MATCH, mlx_kem_match),                            \
        VNR_FN(KEYMGMT_IMPORT, mlx_kem_key_fromdata),                    \
        VNR_FN(KEYMGMT_IMPORT_TYPES, mlx_kem_key_types),                 \
        VNR_FN(KEYMGMT_EXPORT, mlx_kem_export),                          \
        VNR_FN(KEYMGMT_EXPORT_TYPES, mlx_kem_key_types),                 \
        VNR_FN(KEYMGMT_DUP, mlx_kem_dup),                                \
        {0, nullptr},                                                    \
    }

VNR_MLX_KEYMGMT(x25519_mlkem768, kRowX25519);
VNR_MLX_KEYMGMT(x448_mlkem1024, kRowX448);
VNR_MLX_KEYMGMT(secp256r1_mlkem768, kRowP256);
VNR_MLX_KEYMGMT(secp384r1_mlkem1024, kRowP384);

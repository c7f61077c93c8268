// What the ML-DSA and ML-KEM key codecs share: the six private-key formats
// of each parameter set and its SubjectPublicKeyInfo prefix, the preference
// list the provider's configuration sets, and the reading and writing of a
// PrivateKeyInfo's private-key octets in a format.  The formats differ only
// in the seed length S, the private-key length K and the public-key length
// P of the set (FIPS 203 section 8, FIPS 204 section 4), so each codec is
// made from those three numbers at compile time.

#include "ml_codecs.h"

#include "dravik/crypto_str.h"
#include "dravik/err.h"
#include "dravik/objects.h"
#include "dravik/x509_algor.h"
#include "internal/endian.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/scope_exit.h"
#include "prov/proverr.h"

#include <cstring>

namespace {

constexpr size_t kSlots = kMlCommonFormatCount + 1;

// The codec of a set: S, K and P, and the last two arcs of its OID under
// 2.16.840.1.101.3.4 (3.17 to 3.19 for ML-DSA, 4.1 to 4.3 for ML-KEM).
constexpr ml_common_codec make_codec(size_t s, size_t k, size_t p, uint8_t arc, uint8_t last) {
    ml_common_codec c{};
    const size_t spki = p + 18;  // the SubjectPublicKeyInfo's content length
    const size_t bits = p + 1;   // the BIT STRING's, its unused-bits byte first
    const uint8_t prefix[kMlCommonSpkiPrefixLen] = {
        0x30, 0x82, static_cast<uint8_t>(spki >> 8), static_cast<uint8_t>(spki),
        0x30, 0x0B, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, arc, last,
        0x03, 0x82, static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits), 0x00,
    };
    for (size_t i = 0; i < kMlCommonSpkiPrefixLen; ++i) c.spki_prefix[i] = prefix[i];
    const auto u32 = [](size_t v) { return static_cast<uint32_t>(v); };
    // SEQUENCE { OCTET STRING seed, OCTET STRING expandedKey } ("both").
    c.p8fmt[0] = {"seed-priv", 10 + s + k, 0, 0x30820000u | u32(6 + s + k), static_cast<uint16_t>(0x0400u | s), 6, s,
                  0x04820000u | u32(k), 10 + s, k, 0, 0};
    // OCTET STRING expandedKey.
    c.p8fmt[1] = {"priv-only", 4 + k, 0, 0x04820000u | u32(k), 0, 0, 0, 0, 4, k, 0, 0};
    // OCTET STRING of the private key followed by the public key.
    c.p8fmt[2] = {"oqskeypair", 4 + k + p, 0, 0x04820000u | u32(k + p), 0, 0, 0, 0, 4, k, 4 + k, p};
    // [0] IMPLICIT OCTET STRING seed.
    c.p8fmt[3] = {"seed-only", 2 + s, 2, 0x8000u | u32(s), 0, 2, s, 0, 0, 0, 0, 0};
    c.p8fmt[4] = {"bare-priv", k, 4, 0, 0, 0, 0, 0, 0, k, 0, 0};
    c.p8fmt[5] = {"bare-seed", s, 4, 0, 0, 0, s, 0, 0, 0, 0, 0};
    return c;
}

constexpr ml_common_codec kMlDsaCodecs[] = {
    make_codec(32, 2560, 1312, 0x03, 0x11),
    make_codec(32, 4032, 1952, 0x03, 0x12),
    make_codec(32, 4896, 2592, 0x03, 0x13),
};
constexpr ml_common_codec kMlKemCodecs[] = {
    make_codec(64, 1632, 800, 0x04, 0x01),
    make_codec(64, 2400, 1184, 0x04, 0x02),
    make_codec(64, 3168, 1568, 0x04, 0x03),
};

// Every format's fields agree with its total length (the walks below rely
// on it): the last part ends exactly there.
constexpr bool formats_consistent(const ml_common_codec &c) {
    for (const ml_common_pkcs8_fmt &f : c.p8fmt) {
        size_t end = 4 - f.prefix_shift;
        if (f.seed_len != 0) end = f.seed_offset + f.seed_len;
        if (f.priv_len != 0) end = f.priv_offset + f.priv_len;
        if (f.pub_len != 0) end = f.pub_offset + f.pub_len;
        if (end != f.total_len) return false;
    }
    return true;
}
static_assert(formats_consistent(kMlDsaCodecs[0]) && formats_consistent(kMlDsaCodecs[2]) &&
              formats_consistent(kMlKemCodecs[0]) && formats_consistent(kMlKemCodecs[2]));

constexpr bool is_separator(char c) { return c == ' ' || c == '\t' || c == ','; }

void free_list(ml_common_pkcs8_fmt_pref *list) { VNR_free(list); }
using pref_list = vnr::handle<ml_common_pkcs8_fmt_pref, free_list>;

}  // namespace

const ml_common_codec *vnr_ml_dsa_codec(int evp_type) {
    if (evp_type < kMlDsa44Type || evp_type > kMlDsa87Type) return nullptr;
    return &kMlDsaCodecs[evp_type - kMlDsa44Type];
}

const ml_common_codec *vnr_ml_kem_codec(int evp_type) {
    if (evp_type < ML_KEM_NID_512 || evp_type > ML_KEM_NID_1024) return nullptr;
    return &kMlKemCodecs[evp_type - ML_KEM_NID_512];
}

// The "no format" reason is the ML-DSA one for both algorithms here: the
// list is shared and says nothing of the algorithm but its name.
ml_common_pkcs8_fmt_pref *vnr_ml_common_pkcs8_fmt_order(const char *algorithm_name,
                                                        const ml_common_pkcs8_fmt *p8fmt,
                                                        const char *direction, const char *formats) {
    auto *list = static_cast<ml_common_pkcs8_fmt_pref *>(VNR_zalloc(kSlots * sizeof(ml_common_pkcs8_fmt_pref)));
    if (list == nullptr) return nullptr;
    for (size_t i = 0; i < kMlCommonFormatCount; ++i) list[i].fmt = &p8fmt[i];
    if (formats == nullptr) return list;

    int count = 0;
    for (const char *p = formats; *p != '\0' && count < static_cast<int>(kMlCommonFormatCount);) {
        if (is_separator(*p)) {
            ++p;
            continue;
        }
        const char *token = p;
        while (*p != '\0' && !is_separator(*p)) ++p;
        const size_t n = static_cast<size_t>(p - token);
        // The first format not yet taken whose name begins with the token;
        // a token that begins no format's name at all is a configuration
        // error, refused rather than dropped.
        bool known = false;
        for (size_t i = 0; i < kMlCommonFormatCount; ++i) {
            if (VELNOR_compare_nocase_n(p8fmt[i].name, token, n) != 0) continue;
            known = true;
            if (list[i].pref == 0) {
                list[i].pref = ++count;
                break;
            }
        }
        if (!known) {
            VNR_free(list);
            VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_ML_DSA_NO_FORMAT, "unknown %s private key %s format \"%.*s\"",
                           algorithm_name, direction, static_cast<int>(n), token);
            return nullptr;
        }
    }
    if (count == 0) {
        VNR_free(list);
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_ML_DSA_NO_FORMAT, "no %s private key %s formats are enabled",
                       algorithm_name, direction);
        return nullptr;
    }
    // Selected formats in preference order first; the list ends after them.
    ml_common_pkcs8_fmt_pref sorted[kSlots] = {};
    for (size_t i = 0; i < kMlCommonFormatCount; ++i) {
        if (list[i].pref != 0) sorted[list[i].pref - 1] = list[i];
    }
    std::memcpy(list, sorted, sizeof sorted);
    return list;
}

// ---- reading and writing the private-key octets -----------------------------------

namespace {

// The first format of the list whose length is len and whose prefix (if it
// has one) is that of the octets.
const ml_common_pkcs8_fmt *input_format(const ml_common_pkcs8_fmt_pref *list, const uint8_t *in, size_t len) {
    const uint32_t magic = vnr::load_be32(in);
    for (const ml_common_pkcs8_fmt_pref *p = list; p->fmt != nullptr; ++p) {
        const ml_common_pkcs8_fmt *f = p->fmt;
        if (f->total_len != len) continue;
        if (f->prefix_shift == 4 || f->prefix == magic >> (8 * f->prefix_shift)) return f;
    }
    return nullptr;
}

bool sizes_fit(const ml_common_pkcs8_fmt *f, const ml_common_sizes &sz) {
    return (f->seed_len == 0 || f->seed_len == sz.seed) && (f->priv_len == 0 || f->priv_len == sz.priv) &&
           (f->pub_len == 0 || f->pub_len == sz.pub);
}

// One part of the octets at pos: its tag (tag_len bytes, 0 for none) first
// when the part's offset lies that far ahead, then len bytes; false when the
// tag or the offset is not there.
bool take_part(const uint8_t *in, size_t total, size_t &pos, size_t offset, size_t tag_len, uint32_t tag,
               size_t len, const uint8_t **part) {
    if (tag_len != 0 && offset == pos + tag_len) {
        if (total - pos < tag_len) return false;
        const uint32_t got = tag_len == 2 ? vnr::load_be16(in + pos) : vnr::load_be32(in + pos);
        if (got != tag) return false;
        pos += tag_len;
    }
    if (offset != pos || total - pos < len) return false;
    *part = in + pos;
    pos += len;
    return true;
}

// The seed and private key of octets in format f, their interior tags
// checked and the walk ending at the end; false on any mismatch.
bool walk(const ml_common_pkcs8_fmt *f, const uint8_t *in, size_t len, ml_common_prvkey *out) {
    size_t pos = 4 - f->prefix_shift;
    const uint8_t *pub = nullptr;
    if (f->seed_len != 0 && !take_part(in, len, pos, f->seed_offset, 2, f->seed_tag, f->seed_len, &out->seed))
        return false;
    if (f->priv_len != 0 && !take_part(in, len, pos, f->priv_offset, 4, f->priv_tag, f->priv_len, &out->priv))
        return false;
    // The public key has no tag of its own.
    if (f->pub_len != 0 && !take_part(in, len, pos, f->pub_offset, 0, 0, f->pub_len, &pub)) return false;
    return pos == len;
}

// One part written at pos: its tag first when the part's offset lies that
// far ahead, then the part through put; false when the offset is not
// reached or put fails.
bool put_part(uint8_t *buf, size_t &pos, size_t offset, size_t tag_len, uint32_t tag, size_t len,
              int (*put)(const void *, uint8_t *, size_t), const void *key) {
    if (tag_len != 0 && offset == pos + tag_len) {
        if (tag_len == 2) {
            vnr::store_be16(buf + pos, static_cast<uint16_t>(tag));
        } else {
            vnr::store_be32(buf + pos, tag);
        }
        pos += tag_len;
    }
    if (pos != offset || !put(key, buf + pos, len)) return false;
    pos += len;
    return true;
}

// The preference list of the configuration value of one direction.
ml_common_pkcs8_fmt_pref *configured_list(const ml_common_algorithm &alg, const ml_common_codec *codec,
                                          PROV_CTX *provctx, const char *name, bool input) {
    const char *config = input ? alg.input_config : alg.output_config;
    return vnr_ml_common_pkcs8_fmt_order(name, codec->p8fmt, input ? "input" : "output",
                                         vnr_prov_ctx_get_param(provctx, config, nullptr));
}

}  // namespace

PKCS8_PRIV_KEY_INFO *vnr_ml_common_d2i_prvkey(const uint8_t *der, long len, int evp_type,
                                              const ml_common_algorithm &alg, PROV_CTX *provctx,
                                              ml_common_prvkey *out) {
    *out = {};
    const ml_common_codec *codec = alg.codec(evp_type);
    ml_common_sizes sz{};
    const char *name = nullptr;
    if (codec == nullptr || !alg.sizes(evp_type, &sz, &name)) return nullptr;
    const unsigned char *p = der;
    vnr::handle<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free> info(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, len));
    if (!info) return nullptr;
    const ASN1_OBJECT *oid = nullptr;
    const unsigned char *octets = nullptr;
    int octets_len = 0;
    const X509_ALGOR *algor = nullptr;
    if (!PKCS8_pkey_get_fields(&oid, &octets, &octets_len, &algor, info.get()) ||
        OBJ_object2nid(oid) != evp_type)
        return nullptr;
    pref_list list(configured_list(alg, codec, provctx, name, true));
    if (!list) return nullptr;
    int ptype = V_ASN1_UNDEF;
    X509_ALGOR_get_fields(nullptr, &ptype, nullptr, algor);
    if (ptype != V_ASN1_UNDEF) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_UNEXPECTED_KEY_PARAMETERS,
                       "unexpected parameters with a PKCS#8 %s private key", name);
        return nullptr;
    }
    if (octets_len < 4) return nullptr;
    const size_t n = static_cast<size_t>(octets_len);
    const ml_common_pkcs8_fmt *f = input_format(list.get(), octets, n);
    if (f == nullptr || !sizes_fit(f, sz)) {
        VNR_RAISE_DATA(ERR_LIB_PROV, alg.no_format_reason, "no matching enabled %s private key input formats", name);
        return nullptr;
    }
    if (!walk(f, octets, n, out)) {
        *out = {};
        return nullptr;
    }
    out->fmt = f;
    return info.release();
}

int vnr_ml_common_i2d_prvkey(const void *key, int evp_type, bool has_seed, const ml_common_algorithm &alg,
                             PROV_CTX *provctx, unsigned char **out) {
    const ml_common_codec *codec = alg.codec(evp_type);
    ml_common_sizes sz{};
    const char *name = nullptr;
    if (codec == nullptr || !alg.sizes(evp_type, &sz, &name)) return 0;
    pref_list list(configured_list(alg, codec, provctx, name, false));
    if (!list) return 0;
    // A key without a seed can only be written in a format that holds none.
    const ml_common_pkcs8_fmt *f = nullptr;
    for (const ml_common_pkcs8_fmt_pref *p = list.get(); p->fmt != nullptr && f == nullptr; ++p) {
        if (has_seed || p->fmt->seed_len == 0) f = p->fmt;
    }
    if (f == nullptr || !sizes_fit(f, sz)) {
        VNR_RAISE_DATA(ERR_LIB_PROV, alg.no_format_reason, "no matching enabled %s private key output formats",
                       name);
        return 0;
    }
    const int total = static_cast<int>(f->total_len);
    if (out == nullptr) return total;

    auto *buf = static_cast<uint8_t *>(VNR_alloc(f->total_len));
    if (buf == nullptr) return 0;
    vnr::scope_exit wipe([&] { VNR_clear_free(buf, f->total_len); });
    size_t pos = 0;
    if (f->prefix_shift == 0) {
        vnr::store_be32(buf, f->prefix);
        pos = 4;
    } else if (f->prefix_shift == 2) {
        vnr::store_be16(buf, static_cast<uint16_t>(f->prefix));
        pos = 2;
    }
    const bool ok =
        (f->seed_len == 0 || put_part(buf, pos, f->seed_offset, 2, f->seed_tag, f->seed_len, alg.write_seed, key)) &&
        (f->priv_len == 0 || put_part(buf, pos, f->priv_offset, 4, f->priv_tag, f->priv_len, alg.write_priv, key)) &&
        (f->pub_len == 0 || put_part(buf, pos, f->pub_offset, 0, 0, f->pub_len, alg.write_pub, key));
    if (!ok || pos != f->total_len) {
        VNR_RAISE_DATA(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR, "error encoding %s private key", name);
        return 0;
    }
    wipe.release();
    *out = buf;
    return total;
}

const uint8_t *vnr_ml_common_spki_key(const ml_common_codec *codec, const uint8_t *der, long len, size_t pub_len) {
    if (codec == nullptr || der == nullptr || len < 0 ||
        static_cast<size_t>(len) != pub_len + kMlCommonSpkiPrefixLen ||
        std::memcmp(der, codec->spki_prefix, kMlCommonSpkiPrefixLen) != 0)
        return nullptr;
    return der + kMlCommonSpkiPrefixLen;
}

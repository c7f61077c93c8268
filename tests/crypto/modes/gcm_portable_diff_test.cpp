// The GHASH and POLYVAL rows (internal/gcm.h's candidates: PCLMULQDQ where
// this processor has it, the integer-multiply forms for 64-bit and 32-bit
// words everywhere) against each other and against the 4-bit table, on
// random keys, states and lengths; through GCM and GCM-SIV against
// libgcrypt (native leg); and on the published vectors: the NIST GCM
// vectors in Botan's collection, RFC 8452's POLYVAL example (Appendix A)
// and its AES-GCM-SIV vectors (Appendix C), each tag made through the row.

#include "aead_modes.h"
#include "impl_rows.h"
#include "unit_fixture.h"
#include "vectors.h"

#include "dravik/aes.h"
#include "dravik/modes.h"
#include "internal/aes.h"
#include "internal/endian.h"
#include "internal/gcm.h"
#include "internal/gcm_siv.h"

#if defined(VNR_HAVE_GCRYPT)
#include "gcry_aes.h"
#endif

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace vnrtest::aead;
using vnrtest::aes::hex;
using vnrtest::aes::random_bytes;
namespace vec = vnrtest::vectors;

std::vector<const vnr_ghash_impl *> ghash_rows() {
    const vnr_ghash_candidate *c = nullptr;
    const size_t n = vnr_ghash_impl_candidates(&c);
    std::vector<const vnr_ghash_impl *> v;
    for (const vnr_ghash_candidate *r : vnrtest::reached_candidates("ghash", c, n)) v.push_back(r->impl);
    return v;
}

std::vector<const vnr_polyval_impl *> polyval_rows() {
    const vnr_polyval_candidate *c = nullptr;
    const size_t n = vnr_polyval_impl_candidates(&c);
    std::vector<const vnr_polyval_impl *> v;
    for (const vnr_polyval_candidate *r : vnrtest::reached_candidates("polyval", c, n)) v.push_back(r->impl);
    // The GCM-SIV rows' own POLYVAL (internal/gcm_siv.h), on the table of
    // the PCLMULQDQ form.
#if defined(__x86_64__)
    static vnr_polyval_impl siv_rows[std::size(kGcmSivPaths)];
    for (const vnrtest::reached_row &r : vnrtest::reached_rows("gcm-siv", kGcmSivPaths)) {
        if (kGcmSivPaths[r.index].fns.polyval == nullptr) continue;
        siv_rows[r.index] = {r.name, vnr_gcm_init_clmul, kGcmSivPaths[r.index].fns.polyval};
        v.push_back(&siv_rows[r.index]);
    }
#endif
    return v;
}

// The integer-multiply rows alone (both word sizes), named.
template <class Impl>
std::vector<const Impl *> ctmul_only(const std::vector<const Impl *> &rows) {
    std::vector<const Impl *> v;
    for (const Impl *r : rows)
        if (std::string(r->name).rfind("ctmul", 0) == 0) v.push_back(r);
    return v;
}

void key_words(const bytes &h, uint64_t H[2]) {
    H[0] = vnr::load_be64(h.data());
    H[1] = vnr::load_be64(h.data() + 8);
}

// GHASH of the whole blocks of data from the state x, through a row or,
// with row null, the 4-bit table; then one more multiplication (gmult).
bytes ghash(const vnr_ghash_impl *row, const bytes &h, bytes x, const bytes &data) {
    uint64_t H[2];
    key_words(h, H);
    GCM128_U128 T[16];
    (row ? row->init : vnr_gcm_init_4bit)(T, H);
    if (!data.empty()) (row ? row->ghash : vnr_gcm_ghash_4bit)(x.data(), T, data.data(), data.size());
    (row ? row->gmult : vnr_gcm_gmult_4bit)(x.data(), T);
    return x;
}

bytes reversed(bytes b) {
    std::reverse(b.begin(), b.end());
    return b;
}

// mulX_GHASH(ByteReverse(h)) (RFC 8452 Appendix A): the GHASH key of
// POLYVAL's key h.
bytes polyval_key_as_ghash(const bytes &h) {
    const bytes r = reversed(h);
    uint64_t hi = vnr::load_be64(r.data()), lo = vnr::load_be64(r.data() + 8);
    const uint64_t carry = 0 - (lo & 1);
    lo = (lo >> 1) | (hi << 63);
    hi = (hi >> 1) ^ (carry & 0xE100000000000000u);
    bytes out(16);
    vnr::store_be64(out.data(), hi);
    vnr::store_be64(out.data() + 8, lo);
    return out;
}

// POLYVAL(h, acc, data) through a row (data whole blocks).
bytes polyval(const vnr_polyval_impl *row, const bytes &h, bytes acc, const bytes &data) {
    uint64_t H[2];
    key_words(polyval_key_as_ghash(h), H);
    GCM128_U128 T[16];
    row->init(T, H);
    if (!data.empty()) row->hash(acc.data(), T, data.data(), data.size());
    return acc;
}

// The same from the identity alone: the 4-bit GHASH on the reversed
// blocks.
bytes polyval_4bit(const bytes &h, const bytes &acc, const bytes &data) {
    uint64_t H[2];
    key_words(polyval_key_as_ghash(h), H);
    GCM128_U128 T[16];
    vnr_gcm_init_4bit(T, H);
    bytes x = reversed(acc);
    for (size_t at = 0; at < data.size(); at += 16) {
        const bytes b = reversed(bytes(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at) + 16));
        vnr_gcm_ghash_4bit(x.data(), T, b.data(), 16);
    }
    return reversed(x);
}

struct Sealed {
    bytes ct, tag;
};

// AES-GCM with the context's GHASH replaced by one row (the portable AES
// path, the record's block function: no bulk step).
Sealed gcm_seal(const vnr_ghash_impl *row, const bytes &key, const bytes &iv, const bytes &aad, const bytes &pt) {
    AES_KEY k;
    EXPECT_EQ(0, AES_set_encrypt_key(key.data(), static_cast<int>(key.size() * 8), &k));
    GCM128_CONTEXT ctx;
    CRYPTO_gcm128_init(&ctx, &k, vnr_aes_encrypt_block);
    ctx.ginit = row->init;
    ctx.gmult = row->gmult;
    ctx.ghash = row->ghash;
    row->init(ctx.Htable, ctx.H);
    CRYPTO_gcm128_setiv(&ctx, iv.data(), iv.size());
    EXPECT_EQ(0, CRYPTO_gcm128_aad(&ctx, aad.data(), aad.size()));
    Sealed s{bytes(pt.size()), bytes(16)};
    EXPECT_EQ(0, CRYPTO_gcm128_encrypt(&ctx, pt.data(), s.ct.data(), pt.size()));
    CRYPTO_gcm128_tag(&ctx, s.tag.data(), 16);
    return s;
}

// The AES-GCM-SIV tag (RFC 8452 section 4) with POLYVAL through one row.
bytes gcm_siv_tag(const vnr_polyval_impl *row, const bytes &key, const bytes &nonce, const bytes &aad,
                  const bytes &pt) {
    AES_KEY kgk;
    EXPECT_EQ(0, AES_set_encrypt_key(key.data(), static_cast<int>(key.size() * 8), &kgk));
    bytes derived;
    for (uint32_t i = 0; i < 2 + key.size() / 8; ++i) {
        unsigned char in[16], out[16];
        vnr::store_le32(in, i);
        std::memcpy(in + 4, nonce.data(), 12);
        AES_encrypt(in, out, &kgk);
        derived.insert(derived.end(), out, out + 8);
    }
    const bytes auth(derived.begin(), derived.begin() + 16), enc(derived.begin() + 16, derived.end());
    auto padded = [](bytes b) {
        b.resize((b.size() + 15) & ~size_t{15});
        return b;
    };
    bytes blocks = padded(aad);
    const bytes p = padded(pt);
    blocks.insert(blocks.end(), p.begin(), p.end());
    unsigned char lengths[16];
    vnr::store_le64(lengths, aad.size() * 8);
    vnr::store_le64(lengths + 8, pt.size() * 8);
    blocks.insert(blocks.end(), lengths, lengths + 16);
    bytes s = polyval(row, auth, bytes(16), blocks);
    for (size_t i = 0; i < 12; ++i) s[i] ^= nonce[i];
    s[15] &= 0x7f;
    AES_KEY ek;
    EXPECT_EQ(0, AES_set_encrypt_key(enc.data(), static_cast<int>(enc.size() * 8), &ek));
    bytes tag(16);
    AES_encrypt(s.data(), tag.data(), &ek);
    return tag;
}

struct PortableRows : vnrtest::aes::CapsTest {
    std::mt19937 rng{0x6a51};
    size_t upto(size_t n) { return rng() % (n + 1); }
};

// With every capability switched off a GCM context and a GCM-SIV key take
// the integer multiply of the build's word size, never the 4-bit table.
TEST_F(PortableRows, PortableDefaultIsCtmul) {
    const uint64_t saved = vnr_cpu_caps_switch_off(~uint64_t{0});
    AES_KEY k;
    ASSERT_EQ(0, AES_set_encrypt_key(bytes(16, 7).data(), 128, &k));
    GCM128_CONTEXT ctx;
    CRYPTO_gcm128_init(&ctx, &k, vnr_aes_encrypt_block);
    const vnr_polyval_impl *pv = vnr_polyval_impl_choose();
    vnr_cpu_caps_switch_off(saved);
    EXPECT_EQ(ctx.ghash, vnr_gcm_ghash_ctmul);
    EXPECT_EQ(ctx.gmult, vnr_gcm_gmult_ctmul);
    EXPECT_EQ(pv->hash, vnr_polyval_hash_ctmul);
    EXPECT_EQ(std::string(sizeof(void *) == 8 ? "ctmul64" : "ctmul32"), pv->name);
}

// Every GHASH row, ghash and gmult, against the 4-bit table: random keys
// (and the keys with one bit, or every bit, set), states and lengths.
TEST_F(PortableRows, GhashRowsAgreeWithTheTable) {
    const auto rows = ghash_rows();
    for (int i = 0; i < 600; ++i) {
        bytes h = random_bytes(rng, 16);
        if (i < 128) {
            h.assign(16, 0);
            h[static_cast<size_t>(i) / 8] = static_cast<uint8_t>(0x80u >> (i % 8));
        } else if (i == 128) {
            h.assign(16, 0xFF);
        }
        const bytes x = random_bytes(rng, 16), data = random_bytes(rng, 16 * upto(40));
        const bytes want = ghash(nullptr, h, x, data);
        for (const vnr_ghash_impl *row : rows) {
            SCOPED_TRACE(testing::Message() << row->name << " round " << i << " blocks " << data.size() / 16);
            ASSERT_EQ(want, ghash(row, h, x, data));
        }
    }
}

// Every POLYVAL row against the byte-reversal identity over the 4-bit
// GHASH, with a nonzero starting accumulator and hashes run in pieces.
TEST_F(PortableRows, PolyvalRowsAgreeWithTheIdentity) {
    const auto rows = polyval_rows();
    for (int i = 0; i < 400; ++i) {
        const bytes h = random_bytes(rng, 16), acc = random_bytes(rng, 16), data = random_bytes(rng, 16 * upto(40));
        const bytes want = polyval_4bit(h, acc, data);
        for (const vnr_polyval_impl *row : rows) {
            SCOPED_TRACE(testing::Message() << row->name << " round " << i << " blocks " << data.size() / 16);
            ASSERT_EQ(want, polyval(row, h, acc, data));
            const size_t cut = 16 * upto(data.size() / 16);
            const bytes head(data.begin(), data.begin() + static_cast<long>(cut));
            const bytes tail(data.begin() + static_cast<long>(cut), data.end());
            ASSERT_EQ(want, polyval(row, h, polyval(row, h, acc, head), tail));
        }
    }
}

// RFC 8452 Appendix A: POLYVAL of two blocks, and the same through GHASH
// on the reversed blocks under mulX_GHASH(ByteReverse(H)).
TEST_F(PortableRows, Rfc8452PolyvalExample) {
    const bytes h = hex("25629347589242761d31f826ba4b757b");
    const bytes x = hex("4f4f95668c83dfb6401762bb2d01a262d1a24ddd2721d006bbe45f20d3c9f362");
    EXPECT_EQ(hex("dcbaa5dd137c188ebb21492c23c9b112"), polyval_key_as_ghash(h));
    for (const vnr_polyval_impl *row : polyval_rows()) {
        SCOPED_TRACE(row->name);
        EXPECT_EQ(hex("f7a3b47b846119fae5b7866cf5e5b77e"), polyval(row, h, bytes(16), x));
    }
    bytes xr = reversed(bytes(x.begin(), x.begin() + 16));
    const bytes x2 = reversed(bytes(x.begin() + 16, x.end()));
    xr.insert(xr.end(), x2.begin(), x2.end());
    for (const vnr_ghash_impl *row : ghash_rows()) {
        SCOPED_TRACE(row->name);
        uint64_t H[2];
        key_words(polyval_key_as_ghash(h), H);
        GCM128_U128 T[16];
        row->init(T, H);
        bytes acc(16);
        row->ghash(acc.data(), T, xr.data(), xr.size());
        EXPECT_EQ(hex("7eb7e5f56c86b7e5fa1961847bb4a3f7"), acc);
    }
}

// The NIST GCM vectors (and the rest of Botan's AES-GCM file) through each
// integer-multiply row.
TEST_F(PortableRows, GcmVectorsThroughCtmul) {
    const auto rows = ctmul_only(ghash_rows());
    ASSERT_EQ(2u, rows.size());
    vec::botan_use use{.keys = {{"Key"}, {"Nonce"}, {"In"}, {"AD", vec::kind::hex, true}, {"Out"}},
                       .skip_groups = {"ARIA-128/GCM", "ARIA-192/GCM", "ARIA-256/GCM", "SM4/GCM"}};
    vec::run_botan(
        "botan/aead/gcm.vec", use,
        [&](const vec::botan_record &r) {
            const bytes in = r.bytes("In"), out = r.bytes("Out");
            const size_t taglen = group_tag_length(r.group());
            ASSERT_EQ(in.size() + taglen, out.size());
            for (const vnr_ghash_impl *row : rows) {
                SCOPED_TRACE(row->name);
                const Sealed s = gcm_seal(row, r.bytes("Key"), r.bytes("Nonce"), r.has("AD") ? r.bytes("AD") : bytes{}, in);
                bytes got = s.ct;
                got.insert(got.end(), s.tag.begin(), s.tag.begin() + static_cast<long>(taglen));
                EXPECT_EQ(out, got);
            }
        },
        {0});
}

// RFC 8452 Appendix C (Botan's copy, with Wycheproof's valid cases): each
// tag through each integer-multiply POLYVAL row.
TEST_F(PortableRows, GcmSivTagsThroughCtmul) {
    const auto rows = ctmul_only(polyval_rows());
    ASSERT_EQ(2u, rows.size());
    vec::run_botan(
        "botan/aead/gcm_siv.vec", {.keys = {{"Key"}, {"Nonce"}, {"AD", vec::kind::hex, true}, {"In"}, {"Out"}}},
        [&](const vec::botan_record &r) {
            const bytes out = r.bytes("Out");
            const bytes tag(out.end() - 16, out.end());
            for (const vnr_polyval_impl *row : rows) {
                SCOPED_TRACE(row->name);
                EXPECT_EQ(tag, gcm_siv_tag(row, r.bytes("Key"), r.bytes("Nonce"), r.has("AD") ? r.bytes("AD") : bytes{},
                                           r.bytes("In")));
            }
        },
        {0});
}

#if defined(VNR_HAVE_GCRYPT)


// AES-GCM through every GHASH row against libgcrypt: random keys of each
// size, IVs of 12 bytes and of other lengths (hashed into the counter),
// additional data and messages.
TEST_F(PortableRows, GcmAgainstLibgcrypt) {
    const auto rows = ghash_rows();
    for (int i = 0; i < 300; ++i) {
        const bytes k = random_bytes(rng, 16 + 8 * (rng() % 3));
        const bytes iv = random_bytes(rng, rng() % 3 ? 12 : 1 + upto(63));
        const bytes aad = random_bytes(rng, upto(200)), pt = random_bytes(rng, upto(700));
        Gcry peer(GCRY_CIPHER_MODE_GCM, k);
        ASSERT_EQ(0u, gcry_cipher_setiv(peer.h, iv.data(), iv.size()));
        ASSERT_EQ(0u, gcry_cipher_authenticate(peer.h, aad.data(), aad.size()));
        ASSERT_EQ(0u, gcry_cipher_final(peer.h));
        Sealed want{bytes(pt.size()), bytes(16)};
        ASSERT_EQ(0u, gcry_cipher_encrypt(peer.h, want.ct.data(), want.ct.size(), pt.data(), pt.size()));
        ASSERT_EQ(0u, gcry_cipher_gettag(peer.h, want.tag.data(), 16));
        for (const vnr_ghash_impl *row : rows) {
            SCOPED_TRACE(testing::Message() << row->name << " key " << k.size() << " iv " << iv.size() << " aad "
                                            << aad.size() << " len " << pt.size());
            const Sealed s = gcm_seal(row, k, iv, aad, pt);
            ASSERT_EQ(want.ct, s.ct);
            ASSERT_EQ(want.tag, s.tag);
        }
    }
}

// The AES-GCM-SIV tag through every POLYVAL row against libgcrypt's.
TEST_F(PortableRows, GcmSivTagAgainstLibgcrypt) {
    const auto rows = polyval_rows();
    for (int i = 0; i < 200; ++i) {
        const bytes k = random_bytes(rng, rng() & 1 ? 16 : 32), nonce = random_bytes(rng, 12);
        const bytes aad = random_bytes(rng, upto(200)), pt = random_bytes(rng, upto(700));
        Gcry peer(GCRY_CIPHER_MODE_GCM_SIV, k);
        ASSERT_EQ(0u, gcry_cipher_setiv(peer.h, nonce.data(), nonce.size()));
        ASSERT_EQ(0u, gcry_cipher_authenticate(peer.h, aad.data(), aad.size()));
        ASSERT_EQ(0u, gcry_cipher_final(peer.h));
        bytes ct(pt.size()), want(16);
        ASSERT_EQ(0u, gcry_cipher_encrypt(peer.h, ct.data(), ct.size(), pt.data(), pt.size()));
        ASSERT_EQ(0u, gcry_cipher_gettag(peer.h, want.data(), 16));
        for (const vnr_polyval_impl *row : rows) {
            SCOPED_TRACE(testing::Message() << row->name << " key " << k.size() << " aad " << aad.size() << " len "
                                            << pt.size());
            ASSERT_EQ(want, gcm_siv_tag(row, k, nonce, aad, pt));
        }
    }
}

#endif  // VNR_HAVE_GCRYPT

}  // namespace

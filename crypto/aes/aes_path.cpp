// The choice of the AES code path for a key being scheduled: the first
// candidate of the implementation table whose capability bits the opener
// has (less the bits its setting switched off): on x86-64 AES-NI (with
// GCM's stitched step when PCLMULQDQ is there too, and the VAES forms of
// the bulk steps on 512-bit registers with AVX-512, on 256-bit ones with
// AVX2 where AVX-512 is absent or switched off), on PowerPC AltiVec, the
// bitsliced portable path everywhere.
//
// No secret inputs: picks a code path by the capabilities; every row is
// constant time.

#include "internal/aes.h"
#include "internal/cpu_caps.h"
#include "internal/gcm.h"

#include <iterator>

namespace {

// The portable path: the bitsliced cipher with its own bulk steps (CBC's
// for decryption; encryption is serial), GCM's through the generic mode
// over its CTR.
constexpr vnr_aes_impl kBitsliced = {"bitsliced",
                                     AES_set_encrypt_key,
                                     AES_set_decrypt_key,
                                     vnr_aes_encrypt_block,
                                     vnr_aes_decrypt_block,
                                     vnr_aes_cbc_blocks,
                                     vnr_aes_bs_ecb,
                                     vnr_aes_bs_ctr32,
                                     vnr_aes_bs_xts_encrypt,
                                     vnr_aes_bs_xts_decrypt,
                                     nullptr,
                                     vnr_aes_bs_ocb_encrypt,
                                     vnr_aes_bs_ocb_decrypt,
                                     vnr_aes_bs_ccm64_encrypt,
                                     vnr_aes_bs_ccm64_decrypt,
                                     nullptr,
                                     nullptr};

#if VNR_AES_VPAES
// The vector schedules trust their arguments; the users' contract (0, -1
// for a missing key or record, -2 for a bad length) is kept here.
template <int (*Schedule)(const unsigned char *, int, AES_KEY *)>
int checked(const unsigned char *user_key, int bits, AES_KEY *key) {
    if (!user_key || !key) return -1;
    if (bits != 128 && bits != 192 && bits != 256) return -2;
    return Schedule(user_key, bits, key);
}

constexpr vnr_aes_impl kVector = {"altivec",
                                  checked<vpaes_set_encrypt_key>,
                                  checked<vpaes_set_decrypt_key>,
                                  vpaes_encrypt,
                                  vpaes_decrypt,
                                  vpaes_cbc_encrypt,
                                  nullptr,
                                  nullptr,
                                  nullptr,
                                  nullptr,
                                  nullptr,
                                  nullptr,
                                  nullptr,
                                  nullptr,
                                  nullptr,
                                  nullptr,
                                  nullptr};
#endif

#if VNR_AES_X86
constexpr uint64_t kAesni = VNR_CAP_X86_AESNI | VNR_CAP_X86_SSSE3;
constexpr uint64_t kClmul = VNR_CAP_X86_PCLMULQDQ;
constexpr uint64_t kVaes = VNR_CAP_X86_AVX512F | VNR_CAP_X86_AVX512VL | VNR_CAP_X86_AVX512BW | VNR_CAP_X86_VAES |
                           VNR_CAP_X86_VPCLMULQDQ;
constexpr uint64_t kVaes256 = VNR_CAP_X86_AVX2 | VNR_CAP_X86_VAES | VNR_CAP_X86_VPCLMULQDQ;

// The AES-NI path (key schedules and blocks), with the VAES forms of ECB,
// CBC decryption, CTR, XTS, GCM and OCB on 512-bit registers where AVX-512 is
// there; without them, AES-NI eight blocks at a time, with GCM's stitched
// step where PCLMULQDQ is there (the context's GHASH then has the table
// that step reads).
constexpr vnr_aes_impl kVaesGcm = {"vaes+vpclmulqdq",
                                   vnr_aesni_set_encrypt_key,
                                   vnr_aesni_set_decrypt_key,
                                   vnr_aesni_encrypt,
                                   vnr_aesni_decrypt,
                                   vnr_vaes_cbc,
                                   vnr_vaes_ecb,
                                   vnr_vaes_ctr32,
                                   vnr_vaes_xts_encrypt,
                                   vnr_vaes_xts_decrypt,
                                   &vnr_gcm_bulk_vaes,
                                   vnr_vaes_ocb_encrypt,
                                   vnr_vaes_ocb_decrypt,
                                   vnr_aesni_ccm64_encrypt,
                                   vnr_aesni_ccm64_decrypt,
                                   vnr_aesni_xts_tweak,
                                   vnr_vaes_xts_from};

// The AES-NI rows differ from it in the ECB, CBC, CTR, XTS, GCM and OCB
// steps (CCM's is AES-NI's in every row).
constexpr vnr_aes_impl aesni(const char *name, const vnr_gcm_bulk *gcm) {
    vnr_aes_impl row = kVaesGcm;
    row.name = name;
    row.cbc = vnr_aesni_cbc;
    row.ecb = vnr_aesni_ecb;
    row.ctr = vnr_aesni_ctr32;
    row.xts_encrypt = vnr_aesni_xts_encrypt;
    row.xts_decrypt = vnr_aesni_xts_decrypt;
    row.xts_from = vnr_aesni_xts_from;
    row.gcm = gcm;
    row.ocb_encrypt = vnr_aesni_ocb_encrypt;
    row.ocb_decrypt = vnr_aesni_ocb_decrypt;
    return row;
}
constexpr vnr_aes_impl kAesniGcm = aesni("aes-ni+pclmulqdq", &vnr_gcm_bulk_aesni);

// VAES and VPCLMULQDQ on 256-bit registers (VEX forms only: processors with
// VAES but without AVX-512): ECB, CBC decryption, CTR, XTS and GCM sixteen
// blocks at a time; OCB and CCM as the AES-NI row has them.
constexpr vnr_aes_impl vaes256() {
    vnr_aes_impl row = kAesniGcm;
    row.name = "vaes256+vpclmulqdq";
    row.cbc = vnr_vaes256_cbc;
    row.ecb = vnr_vaes256_ecb;
    row.ctr = vnr_vaes256_ctr32;
    row.xts_encrypt = vnr_vaes256_xts_encrypt;
    row.xts_decrypt = vnr_vaes256_xts_decrypt;
    row.xts_from = vnr_vaes256_xts_from;
    row.gcm = &vnr_gcm_bulk_vaes256;
    return row;
}
constexpr vnr_aes_impl kVaes256Gcm = vaes256();
constexpr vnr_aes_impl kAesniOnly = aesni("aes-ni", nullptr);
#endif

constexpr vnr::impl<vnr_aes_impl> kAesPaths[] = {
#if VNR_AES_VPAES
    {VNR_CAP_PPC_ALTIVEC, kVector, "altivec"},
#endif
#if VNR_AES_X86
    {kAesni | kClmul | kVaes, kVaesGcm, "vaes+vpclmulqdq"},
    {kAesni | kClmul | kVaes256, kVaes256Gcm, "vaes256+vpclmulqdq"},
    {kAesni | kClmul, kAesniGcm, "aes-ni+pclmulqdq"},
    {kAesni, kAesniOnly, "aes-ni"},
#endif
    {0, kBitsliced, "bitsliced"},
};
static_assert(vnr::impl_table_ok(kAesPaths));

// The same as candidates for the tests.
constexpr auto make_candidates() {
    struct {
        vnr_aes_candidate c[std::size(kAesPaths)];
    } t{};
    for (size_t i = 0; i < std::size(kAesPaths); ++i) t.c[i] = {kAesPaths[i].needs, &kAesPaths[i].fns};
    return t;
}
constexpr auto kCandidates = make_candidates();

}  // namespace

size_t vnr_aes_impl_candidates(const vnr_aes_candidate **out) {
    *out = kCandidates.c;
    return std::size(kAesPaths);
}

// The rows themselves, so that a choice compares equal to them.
const vnr_aes_impl *vnr_aes_impl_integer(void) { return &kAesPaths[std::size(kAesPaths) - 1].fns; }

const vnr_aes_impl *vnr_aes_impl_vector(void) {
#if VNR_AES_VPAES
    return &kAesPaths[0].fns;
#else
    return nullptr;
#endif
}

const vnr_aes_impl *vnr_aes_impl_choose(void) { return &vnr::impl_select(kAesPaths)->fns; }

// The static digest records: one constant EVP_MD for each of the 24 legacy
// digests, with its identifiers, sizes, flags and the functions that drive
// its core (crypto/evp/digest_glue.h), and the accessors that return them.
// The records declare no state size (but the null digest, which declares
// one pointer): a context started with one runs on the implementation
// fetched under its name, and only a method-built copy that declares its
// core's state runs the functions.

#include "digest_glue.h"
#include "internal/evp_legacy.h"

namespace {

constexpr EVP_MD legacy(int type, int pkey_type, int md_size, int block_size, unsigned long flags,
                        EVP_MD_init_fn init, EVP_MD_update_fn update, EVP_MD_final_fn final, EVP_MD_ctrl_fn ctrl,
                        int ctx_size = 0) {
    EVP_MD md{};
    md.type = type;
    md.pkey_type = pkey_type;
    md.md_size = md_size;
    md.flags = flags;
    md.origin = EVP_ORIGIN_STATIC;
    md.init = init;
    md.update = update;
    md.final = final;
    md.block_size = block_size;
    md.ctx_size = ctx_size;
    md.md_ctrl = ctrl;
    return md;
}

// The null digest touches nothing.
int null_init(EVP_MD_CTX *) { return 1; }
int null_update(EVP_MD_CTX *, const void *, size_t) { return 1; }
int null_final(EVP_MD_CTX *, unsigned char *) { return 1; }

constexpr unsigned long kAbsent = EVP_MD_FLAG_DIGALGID_ABSENT;
constexpr unsigned long kXof = EVP_MD_FLAG_XOF;

// clang-format off
constexpr EVP_MD kBlake2b512 = legacy(1056, 0, 64, 128, 0, vnr_md_blake2b512_init, vnr_md_blake2b_update, vnr_md_blake2b_final, nullptr);
constexpr EVP_MD kBlake2s256 = legacy(1057, 0, 32, 64, 0, vnr_md_blake2s256_init, vnr_md_blake2s_update, vnr_md_blake2s_final, nullptr);
constexpr EVP_MD kMd2 = legacy(3, 7, 16, 16, 0, vnr_md_md2_init, vnr_md_md2_update, vnr_md_md2_final, nullptr);
constexpr EVP_MD kMd4 = legacy(257, 396, 16, 64, 0, vnr_md_md4_init, vnr_md_md4_update, vnr_md_md4_final, nullptr);
constexpr EVP_MD kMd5 = legacy(4, 8, 16, 64, 0, vnr_md_md5_init, vnr_md_md5_update, vnr_md_md5_final, nullptr);
constexpr EVP_MD kMd5Sha1 = legacy(114, 114, 36, 64, 0, vnr_md_md5_sha1_init, vnr_md_md5_sha1_update, vnr_md_md5_sha1_final, vnr_md_md5_sha1_ctrl);
constexpr EVP_MD kMdc2 = legacy(95, 96, 16, 8, 0, vnr_md_mdc2_init, vnr_md_mdc2_update, vnr_md_mdc2_final, nullptr);
constexpr EVP_MD kRipemd160 = legacy(117, 119, 20, 64, 0, vnr_md_ripemd160_init, vnr_md_ripemd160_update, vnr_md_ripemd160_final, nullptr);
constexpr EVP_MD kSha1 = legacy(64, 65, 20, 64, kAbsent, vnr_md_sha1_init, vnr_md_sha1_update, vnr_md_sha1_final, vnr_md_sha1_ctrl);
constexpr EVP_MD kSha224 = legacy(675, 671, 28, 64, kAbsent, vnr_md_sha224_init, vnr_md_sha224_update, vnr_md_sha224_final, nullptr);
constexpr EVP_MD kSha256 = legacy(672, 668, 32, 64, kAbsent, vnr_md_sha256_init, vnr_md_sha256_update, vnr_md_sha256_final, nullptr);
constexpr EVP_MD kSha384 = legacy(673, 669, 48, 128, kAbsent, vnr_md_sha384_init, vnr_md_sha384_update, vnr_md_sha384_final, nullptr);
constexpr EVP_MD kSha512 = legacy(674, 670, 64, 128, kAbsent, vnr_md_sha512_init, vnr_md_sha512_update, vnr_md_sha512_final, nullptr);
constexpr EVP_MD kSha512_224 = legacy(1094, 1145, 28, 128, kAbsent, vnr_md_sha512_224_init, vnr_md_sha512_update, vnr_md_sha512_final, nullptr);
constexpr EVP_MD kSha512_256 = legacy(1095, 1146, 32, 128, kAbsent, vnr_md_sha512_256_init, vnr_md_sha512_update, vnr_md_sha512_final, nullptr);
constexpr EVP_MD kSha3_224 = legacy(1096, 1116, 28, 144, kAbsent, vnr_md_sha3_init, vnr_md_sha3_update, vnr_md_sha3_final, nullptr);
constexpr EVP_MD kSha3_256 = legacy(1097, 1117, 32, 136, kAbsent, vnr_md_sha3_init, vnr_md_sha3_update, vnr_md_sha3_final, nullptr);
constexpr EVP_MD kSha3_384 = legacy(1098, 1118, 48, 104, kAbsent, vnr_md_sha3_init, vnr_md_sha3_update, vnr_md_sha3_final, nullptr);
constexpr EVP_MD kSha3_512 = legacy(1099, 1119, 64, 72, kAbsent, vnr_md_sha3_init, vnr_md_sha3_update, vnr_md_sha3_final, nullptr);
constexpr EVP_MD kShake128 = legacy(1100, 0, 16, 168, kXof, vnr_md_shake_init, vnr_md_sha3_update, vnr_md_sha3_final, vnr_md_shake_ctrl);
constexpr EVP_MD kShake256 = legacy(1101, 0, 32, 136, kXof, vnr_md_shake_init, vnr_md_sha3_update, vnr_md_sha3_final, vnr_md_shake_ctrl);
constexpr EVP_MD kWhirlpool = legacy(804, 0, 64, 64, 0, vnr_md_whirlpool_init, vnr_md_whirlpool_update, vnr_md_whirlpool_final, nullptr);
constexpr EVP_MD kSm3 = legacy(1143, 1144, 32, 64, 0, vnr_md_sm3_init, vnr_md_sm3_update, vnr_md_sm3_final, nullptr);
constexpr EVP_MD kNullDigest = legacy(0, 0, 0, 0, 0, null_init, null_update, null_final, nullptr, static_cast<int>(sizeof(EVP_MD *)));
// clang-format on

// The records whose functions need their core's state.
constexpr const EVP_MD *kStateful[] = {
    &kBlake2b512, &kBlake2s256, &kMd2,       &kMd4,       &kMd5,       &kMd5Sha1,   &kMdc2,      &kRipemd160,
    &kSha1,       &kSha224,     &kSha256,    &kSha384,    &kSha512,    &kSha512_224, &kSha512_256, &kSha3_224,
    &kSha3_256,   &kSha3_384,   &kSha3_512,  &kShake128,  &kShake256,  &kWhirlpool, &kSm3,
};

}  // namespace

bool vnr_md_legacy_needs_state(const EVP_MD *md) {
    if (!md || md->ctx_size > 0 || !md->init) return false;
    for (const EVP_MD *r : kStateful)
        if (md->init == r->init) return true;
    return false;
}

extern "C" {

const EVP_MD *EVP_blake2b512(void) { return &kBlake2b512; }
const EVP_MD *EVP_blake2s256(void) { return &kBlake2s256; }
const EVP_MD *EVP_md2(void) { return &kMd2; }
const EVP_MD *EVP_md4(void) { return &kMd4; }
const EVP_MD *EVP_md5(void) { return &kMd5; }
const EVP_MD *EVP_md5_sha1(void) { return &kMd5Sha1; }
const EVP_MD *EVP_mdc2(void) { return &kMdc2; }
const EVP_MD *EVP_ripemd160(void) { return &kRipemd160; }
const EVP_MD *EVP_sha1(void) { return &kSha1; }
const EVP_MD *EVP_sha224(void) { return &kSha224; }
const EVP_MD *EVP_sha256(void) { return &kSha256; }
const EVP_MD *EVP_sha384(void) { return &kSha384; }
const EVP_MD *EVP_sha512(void) { return &kSha512; }
const EVP_MD *EVP_sha512_224(void) { return &kSha512_224; }
const EVP_MD *EVP_sha512_256(void) { return &kSha512_256; }
const EVP_MD *EVP_sha3_224(void) { return &kSha3_224; }
const EVP_MD *EVP_sha3_256(void) { return &kSha3_256; }
const EVP_MD *EVP_sha3_384(void) { return &kSha3_384; }
const EVP_MD *EVP_sha3_512(void) { return &kSha3_512; }
const EVP_MD *EVP_shake128(void) { return &kShake128; }
const EVP_MD *EVP_shake256(void) { return &kShake256; }
const EVP_MD *EVP_whirlpool(void) { return &kWhirlpool; }
const EVP_MD *EVP_sm3(void) { return &kSm3; }
const EVP_MD *EVP_null_digest(void) { return &kNullDigest; }

}  // extern "C"

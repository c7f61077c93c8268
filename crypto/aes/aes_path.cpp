// The choice of the AES code path for a key being scheduled: the first
// candidate of the implementation table whose capability bits the opener
// has (less the bits its setting switched off).

#include "internal/aes.h"
#include "internal/cpu_caps.h"

#include <iterator>

namespace {

constexpr vnr_aes_impl kInteger = {"integer",
                                   AES_set_encrypt_key,
                                   AES_set_decrypt_key,
                                   vnr_aes_encrypt_block,
                                   vnr_aes_decrypt_block,
                                   vnr_aes_cbc_blocks};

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
                                  vpaes_cbc_encrypt};
#endif

constexpr vnr::impl<vnr_aes_impl> kAesPaths[] = {
#if VNR_AES_VPAES
    {VNR_CAP_PPC_ALTIVEC, kVector, "altivec"},
#endif
    {0, kInteger, "integer"},
};
static_assert(vnr::impl_table_ok(kAesPaths));

}  // namespace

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

// The provider digests SHA1, SHA2-224, SHA2-256, SHA2-256/192, SHA2-384,
// SHA2-512, SHA2-512/224 and SHA2-512/256 over the SHA cores.  SHA1 also
// takes the SSL 3.0 master secret ("ssl3-ms").

#include "implementations/digests/digestcommon.h"
#include "implementations/digests/ssl3_ms.h"
#include "dravik/init.h"
#include "internal/evp.h"
#include "internal/init_hook_table.h"
#include "internal/sha.h"
#include "internal/shake_md.h"
#include "tables/digests.h"

#include <utility>

namespace {

using vnr::prov::fixed_digest;
constexpr unsigned long kAlgidAbsent = VNR_DIGEST_FLAG_ALGID_ABSENT;

// A context holds the core's state record and the block function's code
// path, picked when the context is made (the record's public layout has no
// room for it); update and final run on that row.
template <class S, class Path>
struct sha_ctx {
    S rec;
    const Path *path;
};

template <class S, class Path, const Path &(*Pick)(), int (*Init)(S *),
          int (*Update)(S *, const Path *, const void *, size_t), int (*Final)(unsigned char *, S *, const Path *)>
struct sha_core {
    using Ctx = sha_ctx<S, Path>;
    static void pick(Ctx *c) { c->path = &Pick(); }
    static int init(Ctx *c) { return Init(&c->rec); }
    static int update(Ctx *c, const void *in, size_t len) { return Update(&c->rec, c->path, in, len); }
    static int final(unsigned char *md, Ctx *c) { return Final(md, &c->rec, c->path); }
};

template <int (*Init)(SHA_CTX *)>
using sha1_core = sha_core<SHA_CTX, vnr_sha32_path, vnr_sha1_path, Init, vnr_sha1_update, vnr_sha1_final>;
template <int (*Init)(SHA256_CTX *)>
using sha256_core = sha_core<SHA256_CTX, vnr_sha32_path, vnr_sha256_path, Init, vnr_sha256_update, vnr_sha256_final>;
template <int (*Init)(SHA512_CTX *)>
using sha512_core = sha_core<SHA512_CTX, vnr_sha64_path, vnr_sha512_path, Init, vnr_sha512_update, vnr_sha512_final>;

// The provider digest over one of the cores above: a new context picks its
// row.
template <class C, size_t B, size_t D>
struct sha_digest : fixed_digest<typename C::Ctx, C::init, C::update, C::final, B, D, kAlgidAbsent> {
    // A whole message on a context on the stack: what newctx, init, update,
    // final and freectx do, without the allocation.
    static int oneshot(const void *in, size_t len, unsigned char *out, size_t *outl) {
        typename C::Ctx c;
        C::pick(&c);
        const int ok = C::init(&c) && C::update(&c, in, len) && C::final(out, &c);
        VELNOR_wipe(&c, sizeof c);
        if (ok) *outl = D;
        return ok;
    }
    static void *newctx(void *provctx) {
        void *c = fixed_digest<typename C::Ctx, C::init, C::update, C::final, B, D, kAlgidAbsent>::newctx(provctx);
        if (c != nullptr) C::pick(static_cast<typename C::Ctx *>(c));
        return c;
    }
};

using Sha1Core = sha1_core<SHA1_Init>;
int sha1_ctrl(Sha1Core::Ctx *c, int cmd, int len, void *secret) { return vnr_sha1_ctrl(&c->rec, cmd, len, secret); }

using Sha1 = sha_digest<Sha1Core, 64, 20>;
using Sha1Ms = vnr::prov::ssl3_ms<Sha1Core::Ctx, Sha1Core::init, sha1_ctrl>;
using Sha224 = sha_digest<sha256_core<SHA224_Init>, 64, 28>;
using Sha256 = sha_digest<sha256_core<SHA256_Init>, 64, 32>;
using Sha256_192 = sha_digest<sha256_core<vnr_sha256_192_init>, 64, 24>;
using Sha384 = sha_digest<sha512_core<SHA384_Init>, 128, 48>;
using Sha512 = sha_digest<sha512_core<SHA512_Init>, 128, 64>;
using Sha512_224 = sha_digest<sha512_core<vnr_sha512_224_init>, 128, 28>;
using Sha512_256 = sha_digest<sha512_core<vnr_sha512_256_init>, 128, 32>;

}  // namespace

const VNR_DISPATCH vnr_sha1_functions[] = {
    VNR_FIXED_DIGEST_ROWS(Sha1),
    VNR_FN(DIGEST_INIT, Sha1Ms::init),
    VNR_FN(DIGEST_SET_CTX_PARAMS, Sha1Ms::set_ctx_params),
    VNR_FN(DIGEST_SETTABLE_CTX_PARAMS, Sha1Ms::settable_ctx_params),
    {0, nullptr},
};
VNR_FIXED_DIGEST_TABLE(vnr_sha224_functions, Sha224);
VNR_FIXED_DIGEST_TABLE(vnr_sha256_functions, Sha256);
VNR_FIXED_DIGEST_TABLE(vnr_sha256_192_functions, Sha256_192);
VNR_FIXED_DIGEST_TABLE(vnr_sha384_functions, Sha384);
VNR_FIXED_DIGEST_TABLE(vnr_sha512_functions, Sha512);
VNR_FIXED_DIGEST_TABLE(vnr_sha512_224_functions, Sha512_224);
VNR_FIXED_DIGEST_TABLE(vnr_sha512_256_functions, Sha512_256);

// The digest's context maker tells its dispatch table: only the built-in
// SHA2-256 has this one.
int vnr_md_builtin_sha256(const EVP_MD *md) {
    return md != nullptr && md->prov != nullptr && !md->newctx.is_68k() && md->newctx.get() == &Sha256::newctx;
}

int vnr_md_builtin_digest(const EVP_MD *md, const void *in, size_t len, unsigned char *out, size_t *outl) {
    if (md == nullptr || md->prov == nullptr || md->newctx.is_68k()) return -1;
    const auto newctx = md->newctx.get();
    for (const auto &[mine, oneshot] : {std::pair{&Sha1::newctx, &Sha1::oneshot}, std::pair{&Sha224::newctx, &Sha224::oneshot},
                                        std::pair{&Sha256::newctx, &Sha256::oneshot},
                                        std::pair{&Sha256_192::newctx, &Sha256_192::oneshot},
                                        std::pair{&Sha384::newctx, &Sha384::oneshot},
                                        std::pair{&Sha512::newctx, &Sha512::oneshot},
                                        std::pair{&Sha512_224::newctx, &Sha512_224::oneshot},
                                        std::pair{&Sha512_256::newctx, &Sha512_256::oneshot}})
        if (newctx == mine) return oneshot(in, len, out, outl);
    return -1;
}

// Start-up hook: hands the digest front end the one-shot above, in the base
// step, so that EVP_Digest runs the built-in SHA-1 and SHA-2 digests on the
// stack without naming them.
int vnr_prov_digests_start(uint64_t opts, const VELNOR_INIT_SETTINGS *) {
    if (opts & VELNOR_INIT_BASE_ONLY) evp_digest_offer_builtin_oneshot(vnr_md_builtin_digest);
    return 1;
}

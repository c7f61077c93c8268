// Further primes of a multi-prime key (RFC 8017 3.2 and A.1.2): their
// records, the running products r_1 * ... * r_(i-1) that the private
// operation's recombination needs, and the cap on the number of primes
// (SP 800-56B rev. 2 and the usual limits: a prime stays above 1024/2 bits
// only while there are few of them).

#include "internal/mem.h"
#include "internal/rsa.h"
#include "internal/stack_view.h"

RSA_PRIME_INFO *vnr_rsa_multip_info_new(void) {
    auto *pinfo = static_cast<RSA_PRIME_INFO *>(VNR_zalloc(sizeof(RSA_PRIME_INFO)));
    if (!pinfo) return nullptr;
    if (!(pinfo->r = BN_secure_new()) || !(pinfo->d = BN_secure_new()) || !(pinfo->t = BN_secure_new()) ||
        !(pinfo->pp = BN_secure_new())) {
        vnr_rsa_multip_info_free(pinfo);
        return nullptr;
    }
    return pinfo;
}

void vnr_rsa_multip_info_free_ex(RSA_PRIME_INFO *pinfo) {
    if (!pinfo) return;
    BN_clear_free(pinfo->pp);
    VNR_free(pinfo);
}

void vnr_rsa_multip_info_free(RSA_PRIME_INFO *pinfo) {
    if (!pinfo) return;
    BN_clear_free(pinfo->r);
    BN_clear_free(pinfo->d);
    BN_clear_free(pinfo->t);
    vnr_rsa_multip_info_free_ex(pinfo);
}

int vnr_rsa_multip_calc_product(RSA *rsa) {
    vnr::stack_view<RSA_PRIME_INFO> infos(rsa->prime_infos);
    if (infos.empty()) return 0;
    BN_CTX *ctx = BN_CTX_new();
    if (!ctx) return 0;
    const BIGNUM *a = rsa->p, *b = rsa->q;
    int ok = 1;
    for (RSA_PRIME_INFO *pinfo : infos) {
        if (!pinfo->pp && !(pinfo->pp = BN_secure_new())) {
            ok = 0;
            break;
        }
        if (!BN_mul(pinfo->pp, a, b, ctx)) {
            ok = 0;
            break;
        }
        a = pinfo->pp;
        b = pinfo->r;
    }
    BN_CTX_free(ctx);
    return ok;
}

int vnr_rsa_multip_cap(int bits) {
    if (bits < 1024) return 2;
    if (bits < 4096) return 3;
    if (bits < 8192) return 4;
    return 5;
}

// Stand-in for the global random generators (crypto/rand, not built yet):
// both the public and the private draws take their bytes straight from the
// platform entropy source.  It has no state of its own and is deleted when
// the generators arrive.

#include "internal/standins/rand.h"

#include "internal/mem.h"
#include "internal/rand_pool.h"
#include "internal/time.h"

#include <cstring>

namespace {

constexpr size_t kChunk = 256;

int draw(unsigned char *buf, size_t num) {
    while (num > 0) {
        size_t n = num < kChunk ? num : kChunk;
        VNR_RAND_POOL *pool = vnr_rand_pool_new(static_cast<int>(n * 8), 0, n, n);
        if (!pool) return 0;
        vnr_entropy_from_timer(pool);
        bool ok = vnr_rand_pool_length(pool) >= n && vnr_rand_pool_entropy(pool) >= n * 8;
        if (ok) memcpy(buf, vnr_rand_pool_buffer(pool), n);
        vnr_rand_pool_free(pool);
        if (!ok) return 0;
        buf += n;
        num -= n;
    }
    return 1;
}

}  // namespace

extern "C" {

int RAND_bytes_ex(VNR_LIB_CTX *, unsigned char *buf, size_t num, unsigned int) { return draw(buf, num); }

int RAND_priv_bytes_ex(VNR_LIB_CTX *, unsigned char *buf, size_t num, unsigned int) { return draw(buf, num); }

}  // extern "C"

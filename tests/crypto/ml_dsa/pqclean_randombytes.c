/* PQClean's randombytes for the ML-DSA differential test and benchmark:
 * the bytes queued with vnr_pqclean_queue_random come first (the seed of a
 * key, the randomness of a signature), then a fixed xorshift stream. */
#include <stddef.h>
#include <stdint.h>
#include <string.h>

static uint8_t queued[256];
static size_t queued_len, queued_at;
static uint64_t stream = 0x9e3779b97f4a7c15u;

void vnr_pqclean_queue_random(const uint8_t *bytes, size_t n) {
    if (n > sizeof(queued)) n = sizeof(queued);
    memcpy(queued, bytes, n);
    queued_len = n;
    queued_at = 0;
}

int PQCLEAN_randombytes(uint8_t *output, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (queued_at < queued_len) {
            output[i] = queued[queued_at++];
            continue;
        }
        stream ^= stream << 13;
        stream ^= stream >> 7;
        stream ^= stream << 17;
        output[i] = (uint8_t)stream;
    }
    return 0;
}

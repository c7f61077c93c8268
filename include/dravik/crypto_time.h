/* Time and sleep. */
#ifndef DRAVIK_CRYPTO_TIME_H
#define DRAVIK_CRYPTO_TIME_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Nanoseconds since 1970-01-01 00:00 UTC. */
typedef uint64_t VNR_TIME;

/* Blocks the calling task for the given number of milliseconds. */
void VNR_sleep_ms(uint64_t milliseconds);

#ifdef __cplusplus
}
#endif

#endif

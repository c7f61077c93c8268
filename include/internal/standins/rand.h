// What the big-number code uses of the global random generators, which are
// not part of the library yet (crypto/standins/rand.cpp stands in for
// them; their own declarations replace this header when they arrive).
#pragma once

#include <cstddef>

typedef struct vnr_lib_ctx_st VNR_LIB_CTX;

extern "C" {
// Fills buf with num bytes from the calling task's public (private)
// generator of the library context (null: the default) at the given
// strength (0: the generator's default); 1 on success, 0 or less on failure.
int RAND_bytes_ex(VNR_LIB_CTX *ctx, unsigned char *buf, size_t num, unsigned int strength);
int RAND_priv_bytes_ex(VNR_LIB_CTX *ctx, unsigned char *buf, size_t num, unsigned int strength);
}

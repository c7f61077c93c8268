// Per-opener state of the asynchronous jobs: the two thread-local keys that
// hold each task's job context and job pool.
#pragma once

#include "dravik/crypto_threads.h"

struct vnr_async_block {
    VNR_TLS_KEY ctx_key = nullptr;
    VNR_TLS_KEY pool_key = nullptr;
};

// The records of asynchronous jobs and wait contexts.
#pragma once

#include "dravik/async.h"
#include "dravik/stack.h"

typedef struct vnr_lib_ctx_st VNR_LIB_CTX;

// A job's saved execution context: nothing can be saved on this platform.
struct async_fibre {
    int placeholder;
};

#define ASYNC_JOB_RUNNING 0
#define ASYNC_JOB_PAUSING 1
#define ASYNC_JOB_PAUSED 2
#define ASYNC_JOB_STOPPING 3

struct async_job_st {
    async_fibre fibrectx;
    int (*func)(void *);
    void *funcargs;
    int ret;
    int status;
    ASYNC_WAIT_CTX *waitctx;
    VNR_LIB_CTX *libctx;
};

struct async_ctx {
    async_fibre dispatcher;
    ASYNC_JOB *currjob;
    unsigned int blocked;
};

struct async_pool {
    VELNOR_SK *jobs;
    size_t curr_size;
    size_t max_size;
};

struct async_fd {
    const void *key;
    int fd;
    void *custom_data;
    ASYNC_fd_cleanup_fn cleanup;
    int add;
    int del;
    async_fd *next;
};

struct async_wait_ctx_st {
    async_fd *fds;
    size_t numadd;
    size_t numdel;
    ASYNC_callback_fn callback;
    void *callback_arg;
    int status;
};

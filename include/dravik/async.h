/* Asynchronous jobs and wait contexts.  A job's own execution context
 * cannot be made on this platform, so no job ever runs: starting a job
 * answers ASYNC_NO_JOBS and there is never a current job. */
#ifndef DRAVIK_ASYNC_H
#define DRAVIK_ASYNC_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct async_job_st ASYNC_JOB;
typedef struct async_wait_ctx_st ASYNC_WAIT_CTX;
typedef int (*ASYNC_callback_fn)(void *arg);
/* A cleanup function has the key, descriptor and custom pointer as parameters, the same three that
   ASYNC_WAIT_CTX_set_wait_fd takes, so it needs no global state to find what to release. */
typedef void (*ASYNC_fd_cleanup_fn)(ASYNC_WAIT_CTX *ctx, const void *key, int fd, void *custom);
typedef void *(*ASYNC_hook_fn)(void);

#define ASYNC_ERR 0
/* This answer is not zero, so a plain truth test would take it for success. The caller has to do
   the work itself, without a job. */
#define ASYNC_NO_JOBS 1
#define ASYNC_PAUSE 2
#define ASYNC_FINISH 3

#define ASYNC_STATUS_UNSUPPORTED 0
/* The status numbers are separate from the start results above: an error is 1 here but 0 there,
   and 2 means OK here but a pause there. */
#define ASYNC_STATUS_ERR 1
#define ASYNC_STATUS_OK 2
#define ASYNC_STATUS_EAGAIN 3

/* Reasons of library 51. */
#define ASYNC_R_FAILED_TO_SET_POOL 101
#define ASYNC_R_FAILED_TO_SWAP_CONTEXT 102
#define ASYNC_R_INVALID_POOL_SIZE 103
#define ASYNC_R_INIT_FAILED 105

int ASYNC_is_capable(void);
int ASYNC_set_job_hooks(ASYNC_hook_fn first, ASYNC_hook_fn second);
void ASYNC_get_job_hooks(ASYNC_hook_fn *first, ASYNC_hook_fn *second);
int ASYNC_init_thread(size_t max_size, size_t init_size);
void ASYNC_cleanup_thread(void);
/* With no job running, func is not called and ret holds no result of it. Look at the returned code
   before using ret. */
int ASYNC_start_job(ASYNC_JOB **job, ASYNC_WAIT_CTX *ctx, int *ret, int (*func)(void *), void *args,
                    size_t size);
int ASYNC_pause_job(void);
ASYNC_JOB *ASYNC_get_current_job(void);
ASYNC_WAIT_CTX *ASYNC_get_wait_ctx(ASYNC_JOB *job);
void ASYNC_block_pause(void);
void ASYNC_unblock_pause(void);

ASYNC_WAIT_CTX *ASYNC_WAIT_CTX_new(void);
void ASYNC_WAIT_CTX_free(ASYNC_WAIT_CTX *ctx);
/* The key is an address without a length, so it identifies an entry by the pointer. Pass the same
   pointer to get or clear the descriptor. */
int ASYNC_WAIT_CTX_set_wait_fd(ASYNC_WAIT_CTX *ctx, const void *key, int fd, void *custom,
                               ASYNC_fd_cleanup_fn cleanup);
int ASYNC_WAIT_CTX_get_fd(ASYNC_WAIT_CTX *ctx, const void *key, int *fd, void **custom);
int ASYNC_WAIT_CTX_get_all_fds(ASYNC_WAIT_CTX *ctx, int *fds, size_t *numfds);
int ASYNC_WAIT_CTX_get_changed_fds(ASYNC_WAIT_CTX *ctx, int *addfd, size_t *numaddfds, int *delfd,
                                   size_t *numdelfds);
int ASYNC_WAIT_CTX_clear_fd(ASYNC_WAIT_CTX *ctx, const void *key);
int ASYNC_WAIT_CTX_set_callback(ASYNC_WAIT_CTX *ctx, ASYNC_callback_fn callback, void *callback_arg);
int ASYNC_WAIT_CTX_get_callback(ASYNC_WAIT_CTX *ctx, ASYNC_callback_fn *callback, void **callback_arg);
int ASYNC_WAIT_CTX_set_status(ASYNC_WAIT_CTX *ctx, int status);
int ASYNC_WAIT_CTX_get_status(ASYNC_WAIT_CTX *ctx);

#ifdef __cplusplus
}
#endif

#endif

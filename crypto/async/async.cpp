// Asynchronous jobs.  Every task has its own job context and job pool,
// held under two thread-local keys.  A job needs an execution context of
// its own, which this platform cannot make, so the pool never holds a job
// and starting one always answers "no jobs"; the bookkeeping is complete
// all the same, so that callers see consistent answers.

#include "internal/async_local.h"

#include "dravik/context.h"
#include "dravik/err.h"
#include "dravik/init.h"
#include "internal/area.h"
#include "internal/err.h"
#include "internal/frame.h"
#include "internal/init.h"
#include "internal/init_hook_table.h"
#include "internal/init_hooks.h"
#include "internal/mem.h"

#include <cstring>

namespace {

#ifndef ERR_R_CRYPTO_LIB
// Keeps the records of resumable jobs for each thread: a context naming the current job, and a
// pool of idle ones. ASYNC_start_job finds or makes the context, then either acts on the current
// job's status or asks the pool for a fresh job; finished and failed jobs go back to the pool. As
// async_fibre_makecontext answers 0, no job outlives its creation, and a fresh start ends in
// ASYNC_NO_JOBS. The start-up hook makes the two thread-local keys that all this rests on, and
// async_delete_thread_state releases what a thread stored under them.
#define ERR_R_CRYPTO_LIB (ERR_LIB_CRYPTO | ERR_REASON_FLAG_COMMON)
#endif

// The keys are shared by all threads; only the values stored under them differ from thread to
// thread.
vnr_async_block &ab() { return vnr_g().async; }

// The context constructor: no execution context can be made here.
int async_fibre_makecontext(async_fibre *) { return 0; }
// Switching into or out of a job: never possible here.
int async_fibre_swapcontext(async_fibre *, async_fibre *) { return 0; }

// Makes ctx the task's default library context; returns the previous one.
VNR_LIB_CTX *async_set_thread_default(VNR_LIB_CTX *ctx) { return VNR_LIB_CTX_set_thread_default(ctx); }

// Null until async_ctx_new has run on this thread.
async_ctx *async_get_ctx(void) { return static_cast<async_ctx *>(CRYPTO_tls_get(&ab().ctx_key)); }
async_pool *async_get_pool(void) { return static_cast<async_pool *>(CRYPTO_tls_get(&ab().pool_key)); }

// Frees the job and its copy of the arguments, but not the wait context, which belongs to the
// caller of ASYNC_start_job.
void async_job_free(ASYNC_JOB *job) {
    if (!job) return;
    VNR_free(job->funcargs);
    VNR_free(job);
}

ASYNC_JOB *async_job_new(void) {
    auto *job = static_cast<ASYNC_JOB *>(VNR_zalloc(sizeof(ASYNC_JOB)));
    if (job) job->status = ASYNC_JOB_RUNNING;
    return job;
}

// Taking from an empty list gives null, which ends the loop. The list itself stays, for the caller
// to destroy.
void async_empty_pool(async_pool *pool) {
    if (!pool || !pool->jobs) return;
    ASYNC_JOB *job;
    while ((job = static_cast<ASYNC_JOB *>(VELNOR_sk_take_last(pool->jobs))) != nullptr) async_job_free(job);
}

// Serves both as the thread's stop handler and as the body of ASYNC_cleanup_thread. It may run
// more than once on a thread, because async_ctx_new and ASYNC_init_thread both register it;
// clearing the keys makes a later run find nothing to free.
void async_delete_thread_state(void *) {
    async_pool *pool = async_get_pool();
    if (pool) {
        async_empty_pool(pool);
        VELNOR_sk_destroy(pool->jobs);
        VNR_free(pool);
        CRYPTO_tls_set(&ab().pool_key, nullptr);
    }
    async_ctx *ctx = async_get_ctx();
    CRYPTO_tls_set(&ab().ctx_key, nullptr);
    VNR_free(ctx);
}

async_ctx *async_ctx_new(void) {
    // Registered before the context exists, so a stored context always has a handler to release
    // it. If a later step fails, the handler just finds null.
    if (!vnr_thread_add_stop_handler(nullptr, nullptr, async_delete_thread_state)) return nullptr;
    auto *nctx = static_cast<async_ctx *>(VNR_alloc(sizeof(async_ctx)));
    if (!nctx) return nullptr;
    // Each field is set by hand, as the memory does not come from the zeroing allocator.
    nctx->dispatcher.placeholder = 0;
    nctx->currjob = nullptr;
    nctx->blocked = 0;
    if (!CRYPTO_tls_set(&ab().ctx_key, nctx)) {
        VNR_free(nctx);
        return nullptr;
    }
    return nctx;
}

// Takes a job from the pool, or makes one when the pool allows it.
ASYNC_JOB *async_get_pool_job(void) {
    async_pool *pool = async_get_pool();
    if (!pool) {
        // A pool of no limit, with no jobs made in advance.
        if (ASYNC_init_thread(0, 0) == 0) return nullptr;
        pool = async_get_pool();
    }
    auto *job = static_cast<ASYNC_JOB *>(VELNOR_sk_take_last(pool->jobs));
    if (!job) {
        // A max_size of 0 means no limit. curr_size counts the jobs made, idle or in use: with a
        // limit of 2 and both jobs handed out, the list is empty and the answer is null.
        if (pool->max_size != 0 && pool->curr_size >= pool->max_size) return nullptr;
        job = async_job_new();
        if (!job) return nullptr;
        if (!async_fibre_makecontext(&job->fibrectx)) {
            async_job_free(job);
            return nullptr;
        }
        // Counted only once the job is complete, so a failed attempt does not use up the limit.
        pool->curr_size++;
    }
    return job;
}

void async_release_job(ASYNC_JOB *job) {
    async_pool *pool = async_get_pool();
    VNR_free(job->funcargs);
    // The pool may free this job later through async_job_free, which would free the arguments
    // again if the pointer stayed.
    job->funcargs = nullptr;
    if (!pool) {
        VNR_RAISE(ERR_LIB_ASYNC, ERR_R_INTERNAL_ERROR);
        return;
    }
    VELNOR_sk_append(pool->jobs, job);
}

}  // namespace

// Makes both keys or neither, so that async_deinit can destroy the two without asking which exist.
int async_init(void) {
    vnr_async_block &b = ab();
    if (!CRYPTO_tls_key_create(&b.ctx_key, nullptr)) return 0;
    if (!CRYPTO_tls_key_create(&b.pool_key, nullptr)) {
        CRYPTO_tls_key_destroy(&b.ctx_key);
        return 0;
    }
    return 1;
}

// Removes the keys only; what threads stored under them is released by their stop handlers.
void async_deinit(void) {
    vnr_async_block &b = ab();
    CRYPTO_tls_key_destroy(&b.ctx_key);
    CRYPTO_tls_key_destroy(&b.pool_key);
}

namespace {

// Records the outcome, which vnr_async_stop reads to decide whether there are keys to destroy.
void async_step(void) { vnr_init_step_result(VNR_STEP_ASYNC, async_init()); }

}  // namespace

// The start-up and stop hooks (crypto/async/CMakeLists.txt's INIT and STOP
// rows): the job keys made once per opener when asked for, and released at
// shutdown when they were made.
int vnr_async_start(uint64_t opts, const VELNOR_INIT_SETTINGS *) {
    return vnr_init_run_step(opts, VELNOR_INIT_ASYNC, VNR_STEP_ASYNC, async_step);
}

void vnr_async_stop(void) {
    if (vnr_init_step_succeeded(VNR_STEP_ASYNC)) async_deinit();
}

extern "C" {

int ASYNC_is_capable(void) { return 0; }

int ASYNC_set_job_hooks(ASYNC_hook_fn, ASYNC_hook_fn) { return 0; }

void ASYNC_get_job_hooks(ASYNC_hook_fn *first, ASYNC_hook_fn *second) {
    if (first) *first = nullptr;
    if (second) *second = nullptr;
}

// Sets up the calling thread's pool. Sizes 0 and 0 give a pool without limit, but since init_size
// may not exceed max_size, such a pool cannot ask for jobs in advance.
int ASYNC_init_thread(size_t max_size, size_t init_size) {
    if (init_size > max_size) VNR_RAISE_RETURN(ERR_LIB_ASYNC, ASYNC_R_INVALID_POOL_SIZE, 0);
    if (!VELNOR_init_crypto(VELNOR_INIT_ASYNC, nullptr)) return 0;
    if (!vnr_thread_add_stop_handler(nullptr, nullptr, async_delete_thread_state)) return 0;

    auto *pool = static_cast<async_pool *>(VNR_zalloc(sizeof(async_pool)));
    if (!pool) return 0;
    // The list takes its reserve as an int, so a larger init_size is capped.
    int reserve = init_size > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(init_size);
    pool->jobs = VELNOR_sk_create_reserved(nullptr, reserve);
    if (!pool->jobs) {
        VNR_RAISE(ERR_LIB_ASYNC, ERR_R_CRYPTO_LIB);
        VNR_free(pool);
        return 0;
    }
    pool->max_size = max_size;

    // Jobs made in advance: the first one cannot get its execution context,
    // so none is made.
    size_t made = 0;
    while (made < init_size) {
        ASYNC_JOB *job = async_job_new();
        if (!job) break;
        if (!async_fibre_makecontext(&job->fibrectx)) {
            async_job_free(job);
            break;
        }
        job->funcargs = nullptr;
        VELNOR_sk_append(pool->jobs, job);
        ++made;
    }
    // Holds the number really made, not the number asked for. A shortfall is no error: here it is
    // 0 and the pool is still installed, empty.
    pool->curr_size = made;

    if (!CRYPTO_tls_set(&ab().pool_key, pool)) {
        // The thread never got the pool, so its stop handler could not find it; it is taken apart
        // here.
        VNR_RAISE(ERR_LIB_ASYNC, ASYNC_R_FAILED_TO_SET_POOL);
        async_empty_pool(pool);
        VELNOR_sk_destroy(pool->jobs);
        VNR_free(pool);
        return 0;
    }
    return 1;
}

void ASYNC_cleanup_thread(void) {
    if (!VELNOR_init_crypto(VELNOR_INIT_ASYNC, nullptr)) return;
    async_delete_thread_state(nullptr);
}

int ASYNC_start_job(ASYNC_JOB **job, ASYNC_WAIT_CTX *wctx, int *ret, int (*func)(void *), void *args,
                    size_t size) {
    if (!job) VNR_RAISE_RETURN(ERR_LIB_ASYNC, ERR_R_PASSED_NULL_PARAMETER, ASYNC_ERR);
    if (!VELNOR_init_crypto(VELNOR_INIT_ASYNC, nullptr)) return ASYNC_ERR;

    async_ctx *ctx = async_get_ctx();
    if (!ctx) ctx = async_ctx_new();
    if (!ctx) return ASYNC_ERR;

    // A job handed in by the caller is one to resume, and it replaces whatever was current.
    if (*job) ctx->currjob = *job;

    if (ctx->currjob) {
        ASYNC_JOB *cur = ctx->currjob;
        switch (cur->status) {
        case ASYNC_JOB_STOPPING:
            // The result is read before the release, since a job back in the pool may be given out
            // again.
            if (ret) *ret = cur->ret;
            cur->waitctx = nullptr;
            async_release_job(cur);
            ctx->currjob = nullptr;
            *job = nullptr;
            return ASYNC_FINISH;
        case ASYNC_JOB_PAUSING:
            *job = cur;
            // ASYNC_pause_job set the status to PAUSING. The caller now holds the job through
            // *job, and clearing currjob leaves the thread free to start another.
            cur->status = ASYNC_JOB_PAUSED;
            ctx->currjob = nullptr;
            return ASYNC_PAUSE;
        case ASYNC_JOB_PAUSED:
            if (!*job) return ASYNC_ERR;
            // Resume the job in the library context it last ran in.
            cur->libctx = async_set_thread_default(cur->libctx);
            if (!async_fibre_swapcontext(&ctx->dispatcher, &cur->fibrectx)) {
                // A second exchange undoes the first: the thread gets its own default context back
                // and the job keeps the one it had saved.
                cur->libctx = async_set_thread_default(cur->libctx);
                VNR_RAISE(ERR_LIB_ASYNC, ASYNC_R_FAILED_TO_SWAP_CONTEXT);
                break;
            }
            return ASYNC_ERR;
        default:
            VNR_RAISE(ERR_LIB_ASYNC, ERR_R_INTERNAL_ERROR);
            async_release_job(cur);
            ctx->currjob = nullptr;
            *job = nullptr;
            return ASYNC_ERR;
        }
    } else {
        ASYNC_JOB *fresh = async_get_pool_job();
        if (!fresh) return ASYNC_NO_JOBS;
        ctx->currjob = fresh;
        if (args) {
            // The arguments are copied, so the caller's buffer need not outlive this call; size
            // counts only when args is given.
            fresh->funcargs = VNR_alloc(size);
            if (!fresh->funcargs) {
                async_release_job(fresh);
                ctx->currjob = nullptr;
                return ASYNC_ERR;
            }
            std::memcpy(fresh->funcargs, args, size);
        } else {
            fresh->funcargs = nullptr;
        }
        fresh->func = func;
        fresh->waitctx = wctx;
        if (!async_fibre_swapcontext(&ctx->dispatcher, &fresh->fibrectx))
            VNR_RAISE(ERR_LIB_ASYNC, ASYNC_R_FAILED_TO_SWAP_CONTEXT);
    }

    // The error exit.
    async_release_job(ctx->currjob);
    ctx->currjob = nullptr;
    *job = nullptr;
    return ASYNC_ERR;
}

int ASYNC_pause_job(void) {
    async_ctx *ctx = async_get_ctx();
    // Outside a job, or while pausing is blocked, there is nothing to do and the call reports
    // success.
    if (!ctx || !ctx->currjob || ctx->blocked) return 1;
    ASYNC_JOB *job = ctx->currjob;
    // The status must be set before the switch, because ASYNC_start_job reads it to tell a pause
    // from an end.
    job->status = ASYNC_JOB_PAUSING;
    if (!async_fibre_swapcontext(&job->fibrectx, &ctx->dispatcher)) {
        VNR_RAISE_RETURN(ERR_LIB_ASYNC, ASYNC_R_FAILED_TO_SWAP_CONTEXT, 0);
    }
    return 1;
}

ASYNC_JOB *ASYNC_get_current_job(void) {
    if (!VELNOR_init_crypto(VELNOR_INIT_ASYNC, nullptr)) return nullptr;
    async_ctx *ctx = async_get_ctx();
    return ctx ? ctx->currjob : nullptr;
}

ASYNC_WAIT_CTX *ASYNC_get_wait_ctx(ASYNC_JOB *job) { return job ? job->waitctx : nullptr; }

// Blocks nest: each call adds one, and pausing works again only after as many unblocks. Without a
// current job the call does nothing.
void ASYNC_block_pause(void) {
    if (!VELNOR_init_crypto(VELNOR_INIT_ASYNC, nullptr)) return;
    async_ctx *ctx = async_get_ctx();
    if (!ctx || !ctx->currjob) return;
    ctx->blocked++;
}

void ASYNC_unblock_pause(void) {
    if (!VELNOR_init_crypto(VELNOR_INIT_ASYNC, nullptr)) return;
    async_ctx *ctx = async_get_ctx();
    if (!ctx || !ctx->currjob) return;
    // Stops at 0, so a surplus unblock cannot cancel a later block.
    if (ctx->blocked > 0) ctx->blocked--;
}

}  // extern "C"

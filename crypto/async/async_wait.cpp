// Wait contexts: the descriptors a paused job asks its caller to wait on,
// with the changes since the caller last looked, and a wake-up callback.

#include "internal/async_local.h"

#include "internal/frame.h"
#include "internal/mem.h"

extern "C" {

// Keeps a linked list of entries for each wait context, each tying a caller's key to a descriptor,
// with add and del flags that record changes. Registering pushes a fresh entry at the head, and
// clearing either unlinks it or marks it deleted. The getters walk the list and choose entries by
// their flags, while numadd and numdel must stay in step with those flags because they are
// reported as counts. The zeroed allocation here gives an empty list, zero counts and no callback.
ASYNC_WAIT_CTX *ASYNC_WAIT_CTX_new(void) {
    return static_cast<ASYNC_WAIT_CTX *>(VNR_zalloc(sizeof(ASYNC_WAIT_CTX)));
}

// Runs the cleanup only for entries still live; one already marked del is released without it. A
// null ctx is accepted.
void ASYNC_WAIT_CTX_free(ASYNC_WAIT_CTX *ctx) {
    if (!ctx) return;
    async_fd *curr = ctx->fds;
    while (curr) {
        if (!curr->del && curr->cleanup)
            vnr_call(curr->cleanup, ctx, curr->key, curr->fd, curr->custom_data);
        // The link lives inside the node, so it must be read before the node is freed.
        async_fd *next = curr->next;
        VNR_free(curr);
        curr = next;
    }
    VNR_free(ctx);
}

// Keys are not checked for duplicates: a second entry under the same key goes in front, so lookups
// and clearing meet the newest one first.
int ASYNC_WAIT_CTX_set_wait_fd(ASYNC_WAIT_CTX *ctx, const void *key, int fd, void *custom,
                               ASYNC_fd_cleanup_fn cleanup) {
    auto *entry = static_cast<async_fd *>(VNR_zalloc(sizeof(async_fd)));
    if (!entry) return 0;
    entry->key = key;
    entry->fd = fd;
    entry->custom_data = custom;
    entry->cleanup = cleanup;
    entry->add = 1;
    entry->next = ctx->fds;
    ctx->fds = entry;
    ctx->numadd++;
    return 1;
}

int ASYNC_WAIT_CTX_get_fd(ASYNC_WAIT_CTX *ctx, const void *key, int *fd, void **custom) {
    for (async_fd *curr = ctx->fds; curr; curr = curr->next) {
        if (curr->del || curr->key != key) continue;
        *fd = curr->fd;
        *custom = curr->custom_data;
        return 1;
    }
    return 0;
}

// With fds null only the count is produced, so a caller can size its array and call again.
int ASYNC_WAIT_CTX_get_all_fds(ASYNC_WAIT_CTX *ctx, int *fds, size_t *numfds) {
    *numfds = 0;
    for (async_fd *curr = ctx->fds; curr; curr = curr->next) {
        if (curr->del) continue;
        if (fds) *fds++ = curr->fd;
        (*numfds)++;
    }
    return 1;
}

// The counts come from the counters but the arrays are filled from the flags. Two fresh entries
// and one cleared older entry give 2 and 1.
int ASYNC_WAIT_CTX_get_changed_fds(ASYNC_WAIT_CTX *ctx, int *addfd, size_t *numaddfds, int *delfd,
                                   size_t *numdelfds) {
    *numaddfds = ctx->numadd;
    *numdelfds = ctx->numdel;
    if (!addfd && !delfd) return 1;
    for (async_fd *curr = ctx->fds; curr; curr = curr->next) {
        // An entry added and deleted since the last look is no change.
        if (curr->del && !curr->add) {
            if (delfd) *delfd++ = curr->fd;
        } else if (curr->add && !curr->del) {
            if (addfd) *addfd++ = curr->fd;
        }
    }
    return 1;
}

int ASYNC_WAIT_CTX_clear_fd(ASYNC_WAIT_CTX *ctx, const void *key) {
    async_fd *prev = nullptr;
    for (async_fd *curr = ctx->fds; curr; prev = curr, curr = curr->next) {
        if (curr->del || curr->key != key) continue;
        if (curr->add) {
            // Newly added: the caller never saw it, so it goes at once.
            if (prev)
                prev->next = curr->next;
            else
                ctx->fds = curr->next;
            VNR_free(curr);
            ctx->numadd--;
        } else {
            // The node stays in the list so that get_changed_fds can still report its descriptor
            // as removed; other lookups skip it.
            curr->del = 1;
            ctx->numdel++;
        }
        return 1;
    }
    return 0;
}

int ASYNC_WAIT_CTX_set_callback(ASYNC_WAIT_CTX *ctx, ASYNC_callback_fn callback, void *callback_arg) {
    if (!ctx) return 0;
    ctx->callback = callback;
    ctx->callback_arg = callback_arg;
    return 1;
}

// Without a callback the result is 0 and both outputs are left untouched.
int ASYNC_WAIT_CTX_get_callback(ASYNC_WAIT_CTX *ctx, ASYNC_callback_fn *callback, void **callback_arg) {
    if (!ctx->callback) return 0;
    *callback = ctx->callback;
    *callback_arg = ctx->callback_arg;
    return 1;
}

int ASYNC_WAIT_CTX_set_status(ASYNC_WAIT_CTX *ctx, int status) {
    ctx->status = status;
    return 1;
}

int ASYNC_WAIT_CTX_get_status(ASYNC_WAIT_CTX *ctx) { return ctx->status; }

}  // extern "C"

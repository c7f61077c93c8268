// The few runtime services that the initialisation, the thread-stop
// handlers, the error texts and the extra-data slots need: locks, run-once,
// per-task values, bounded formatting and the reading of
// the calling task's error queue.
//
// They are kept behind this one header so that these subsystems depend on a
// small, fixed surface; each function maps onto the thread layer, the stack,
// the formatter and the error queue of the runtime.
#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

// ---- locks (one exec mutex; reading and writing both take it) -------------
void *vnr_rt_lock_new(void);
void vnr_rt_lock(void *lock);
void vnr_rt_unlock(void *lock);
void vnr_rt_lock_free(void **lock);

// ---- run-once under the opener's run-once mutex; always 1 ------------------
int vnr_rt_once(int *control, void (*routine)(void));

// ---- per-task values ---------------------------------------------------------
struct vnr_rt_key;
int vnr_rt_key_new(vnr_rt_key **key);
void *vnr_rt_key_get(vnr_rt_key *key);
int vnr_rt_key_set(vnr_rt_key *key, void *value);
void vnr_rt_key_free(vnr_rt_key **key);
void *vnr_rt_current_task(void);

// ---- formatting -------------------------------------------------------------------
// Formats into buf (terminated when size > 0); returns the length written,
// or -1 when the text did not fit.
int vnr_rt_format(char *buf, size_t size, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
// The platform's text for a system error number; 1, or 0 without text.
int vnr_rt_errno_text(int num, char *buf, size_t size);

// ---- the calling task's error queue ----------------------------------------------
// Takes the oldest entry with everything it carries; 0 when the queue is
// empty.  Texts stay owned by the queue.
uint32_t vnr_rt_err_take_oldest_all(const char **file, int *line, const char **func,
                                    const char **data, int *flags);
// Sets the calling task's queue aside while the error texts are loaded.
int vnr_rt_err_shelve(void **saved);
void vnr_rt_err_unshelve(void *saved);

#define VNR_ERR_DATA_ALLOCATED 1
#define VNR_ERR_DATA_STRING 2

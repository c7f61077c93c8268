// Raising errors from library code, and the error queue's internals.
#pragma once

#include "dravik/err.h"

#include <cstddef>
#include <cstdint>

#define ERR_NUM_ERRORS 16
#define ERR_REASON_FLAGS_MASK 0x7C0000

// The common reason of a lock that cannot be taken for writing.
#ifndef ERR_R_UNABLE_TO_GET_WRITE_LOCK
#define ERR_R_UNABLE_TO_GET_WRITE_LOCK (0x110 | ERR_R_FATAL)
#endif

// The queue: one array per entry field, then the ring indexes.  Entries
// occupy the positions bottom+1 ... top (modulo 16), oldest first.
struct err_queue_st {
    int err_flags[ERR_NUM_ERRORS];
    int err_marks[ERR_NUM_ERRORS];
    uint32_t err_buffer[ERR_NUM_ERRORS];
    char *err_data[ERR_NUM_ERRORS];
    uint32_t err_data_size[ERR_NUM_ERRORS];
    int err_data_flags[ERR_NUM_ERRORS];
    char *err_file[ERR_NUM_ERRORS];
    int err_line[ERR_NUM_ERRORS];
    char *err_func[ERR_NUM_ERRORS];
    int top;
    int bottom;
};

// Packs a library and a reason; library 2 takes a system error number.
inline uint32_t vnr_err_pack(int lib, int reason) {
    if (lib == ERR_LIB_SYS) return 0x80000000u | static_cast<uint32_t>(reason);
    return (static_cast<uint32_t>(lib & 0xFF) << 23) | (static_cast<uint32_t>(reason) & 0x7FFFFF);
}
inline int vnr_err_code_lib(uint32_t code) {
    return (code & 0x80000000u) ? ERR_LIB_SYS : static_cast<int>((code >> 23) & 0xFF);
}
inline int vnr_err_code_reason(uint32_t code) {
    return (code & 0x80000000u) ? static_cast<int>(code & 0x7FFFFFFF) : static_cast<int>(code & 0x7FFFFF);
}

// The calling task's queue, made on first use; NULL when it cannot be had.
ERR_QUEUE *vnr_err_thread_state(void);
// Reads or takes an entry: mode 0 takes the oldest, 1 reads the oldest,
// 2 reads the newest.
uint32_t vnr_err_fetch(int mode, const char **file, int *line, const char **func, const char **data,
                       int *flags);
// Marks the newest entry removed when flag is non-zero, without a branch.
void vnr_err_flag_newest_cleared(int flag);
// Detaches the task's queue while the error texts are loaded.
int vnr_err_shelve_queue(void **saved);
void vnr_err_unshelve_queue(void *saved);
// The thread-stop handler: deletes the calling task's queue.
void vnr_err_thread_stop(void *argument);
// Releases the thread-local key at the opener's clean-up.
void vnr_err_cleanup(void);

// ---- the raising place's location ------------------------------------------
//
// An entry records its source file as the path from the source tree's
// top directory (crypto/, ssl/ or providers/) without the extension, e.g.
// "crypto/o_str", computed at compile time from __FILE__.

template <std::size_t N>
struct vnr_err_path {
    char text[N] = {};
    consteval vnr_err_path(const char (&path)[N]) {
        std::size_t start = 0;
        const char *roots[] = {"crypto/", "ssl/", "providers/"};
        bool found = false;
        for (const char *root : roots) {
            std::size_t rl = 0;
            while (root[rl]) ++rl;
            for (std::size_t i = N - 1; i-- > 0;) {
                if ((i == 0 || path[i - 1] == '/') && i + rl <= N - 1) {
                    std::size_t k = 0;
                    while (k < rl && path[i + k] == root[k]) ++k;
                    if (k == rl) {
                        start = i;
                        found = true;
                        break;
                    }
                }
            }
            if (found) break;
        }
        if (!found) {
            for (std::size_t i = 0; i + 1 < N; ++i)
                if (path[i] == '/') start = i + 1;
        }
        std::size_t end = N - 1;
        for (std::size_t i = start; i + 1 < N; ++i) {
            if (path[i] == '/') end = N - 1;
            if (path[i] == '.') end = i;
        }
        for (std::size_t i = start; i < end; ++i) text[i - start] = path[i];
    }
};

template <vnr_err_path P>
constexpr const char *vnr_err_file() {
    return P.text;
}

#define VNR_ERR_FILE (vnr_err_file<__FILE__>())

// Raises an error with the raising place's location; VNR_RAISE_DATA adds a
// data text made from a print format (never outside text as the format).
#define VNR_RAISE(lib, reason)                              \
    do {                                                    \
        ERR_start_entry();                                  \
        ERR_set_location(VNR_ERR_FILE, __LINE__, __func__); \
        ERR_set_reason((lib), (reason), NULL);              \
    } while (0)
// Raises an error and returns value from the calling function, the usual
// end of a failed check:
//   if (key == nullptr) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_NO_KEY_SET, 0);
#define VNR_RAISE_RETURN(lib, reason, value) \
    do {                                     \
        VNR_RAISE(lib, reason);              \
        return value;                        \
    } while (0)
// VNR_RAISE for a helper that raises on behalf of its caller: the entry
// names the function func (the caller's __func__) as the raising one.
#define VNR_RAISE_IN(func, lib, reason)                     \
    do {                                                    \
        ERR_start_entry();                                  \
        ERR_set_location(VNR_ERR_FILE, __LINE__, (func));   \
        ERR_set_reason((lib), (reason), NULL);              \
    } while (0)
#define VNR_RAISE_DATA(lib, reason, ...)                    \
    do {                                                    \
        ERR_start_entry();                                  \
        ERR_set_location(VNR_ERR_FILE, __LINE__, __func__); \
        ERR_set_reason((lib), (reason), __VA_ARGS__);       \
    } while (0)

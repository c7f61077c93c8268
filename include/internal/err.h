// Raising and reading errors.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ERR_LIB_SYS 2
#define ERR_LIB_CRYPTO 15

#define ERR_REASON_FLAG_FATAL 0x40000
#define ERR_REASON_FLAG_COMMON 0x80000
#define ERR_R_MALLOC_FAILURE (0x100 | ERR_REASON_FLAG_FATAL | ERR_REASON_FLAG_COMMON)

void ERR_start_entry(void);
void ERR_set_location(const char *file, int line, const char *func);
void ERR_set_reason(int lib, int reason, const char *fmt, ...);
uint32_t ERR_peek_oldest_code(void);
uint32_t ERR_take_oldest_code(void);
void ERR_clear_queue(void);

#ifdef __cplusplus
}
#endif

static inline uint32_t vnr_err_pack(int lib, int reason) {
    return ((uint32_t)(lib & 0xFF) << 23) | ((uint32_t)reason & 0x7FFFFF);
}

// Raises an error with the raising place's location; VNR_RAISE_DATA adds a
// data text made from a print format (never outside text as the format).
#define VNR_RAISE(lib, reason)                              \
    do {                                                    \
        ERR_start_entry();                                  \
        ERR_set_location(__FILE__, __LINE__, __func__);     \
        ERR_set_reason((lib), (reason), NULL);              \
    } while (0)
#define VNR_RAISE_DATA(lib, reason, ...)                    \
    do {                                                    \
        ERR_start_entry();                                  \
        ERR_set_location(__FILE__, __LINE__, __func__);     \
        ERR_set_reason((lib), (reason), __VA_ARGS__);       \
    } while (0)

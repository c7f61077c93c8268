// The allocator: every allocation of the library goes through these
// functions, which carry the caller's source file and line.  The built-in
// functions take memory from the opener's pool, so whatever an opener
// allocated is released at its last Close at the latest; an application may
// put its own functions in place before the first allocation.

#include "dravik/crypto.h"
#include "internal/err.h"
#include "internal/frame.h"
#include "internal/init_hooks.h"

#include <cstddef>
#include <cstring>

namespace {

// Each pool block keeps its size in a header in front of it; the header is
// as large as the strictest alignment so blocks stay fully aligned.
constexpr size_t kHeader = alignof(std::max_align_t);

size_t &block_size(void *block) {
    return *reinterpret_cast<size_t *>(static_cast<unsigned char *>(block) - kHeader);
}

void *pool_alloc(size_t size) {
    vnr_frame_block &f = vnr_g().frame;
    if (size > 0xFFFFFFFFu - kHeader) return nullptr;
    auto *p = static_cast<unsigned char *>(f.exec->AllocPooled(f.exec, f.pool, static_cast<uint32>(size + kHeader)));
    if (!p) return nullptr;
    *reinterpret_cast<size_t *>(p) = size;
    return p + kHeader;
}

void pool_free(void *block) {
    if (!block) return;
    vnr_frame_block &f = vnr_g().frame;
    size_t size = block_size(block);
    f.exec->FreePooled(f.exec, f.pool, static_cast<unsigned char *>(block) - kHeader,
                       static_cast<uint32>(size + kHeader));
}

void *pool_resize(void *block, size_t size) {
    void *n = pool_alloc(size);
    if (!n) return nullptr;
    size_t old = block_size(block);
    std::memcpy(n, block, old < size ? old : size);
    pool_free(block);
    return n;
}

void report_malloc_failure(const char *file, int line) {
    if (file == nullptr && line == 0) return;
    ERR_start_entry();
    ERR_set_location(file, line, nullptr);
    ERR_set_reason(ERR_LIB_CRYPTO, ERR_R_MALLOC_FAILURE, nullptr);
}

}  // namespace

extern "C" {

int CRYPTO_set_allocator(CRYPTO_alloc_fn alloc, CRYPTO_resize_fn resize, CRYPTO_dealloc_fn dealloc) {
    vnr_mem_block &m = vnr_g().mem;
    if (!__atomic_load_n(&m.customisable, __ATOMIC_ACQUIRE)) return 0;
    if (alloc) m.alloc = vnr::outside(alloc);
    if (resize) m.resize = vnr::outside(resize);
    if (dealloc) m.dealloc = vnr::outside(dealloc);
    return 1;
}

void CRYPTO_get_allocator(CRYPTO_alloc_fn *alloc, CRYPTO_resize_fn *resize, CRYPTO_dealloc_fn *dealloc) {
    vnr_mem_block &m = vnr_g().mem;
    if (alloc) *alloc = m.alloc ? m.alloc.get() : CRYPTO_alloc;
    if (resize) *resize = m.resize ? m.resize.get() : CRYPTO_resize;
    if (dealloc) *dealloc = m.dealloc ? m.dealloc.get() : CRYPTO_dealloc;
}

void *CRYPTO_alloc(size_t size, const char *file, int line) {
    vnr_mem_block &m = vnr_g().mem;
    void *p;
    if (m.alloc && m.alloc.get() != CRYPTO_alloc) {
        p = m.alloc(size, file, line);
        if (!p && size == 0) return nullptr;
    } else {
        if (size == 0) return nullptr;
        // Stored only while still set: the common path writes nothing shared.
        if (__atomic_load_n(&m.customisable, __ATOMIC_RELAXED)) __atomic_store_n(&m.customisable, 0, __ATOMIC_RELEASE);
        p = pool_alloc(size);
    }
    if (!p) report_malloc_failure(file, line);
    return p;
}

void *CRYPTO_alloc_zeroed(size_t size, const char *file, int line) {
    void *p = CRYPTO_alloc(size, file, line);
    if (p) std::memset(p, 0, size);
    return p;
}

void *CRYPTO_alloc_aligned(size_t size, size_t alignment, void **freeptr, const char *file, int line) {
    *freeptr = nullptr;
    if (alignment == 0 || (alignment & (alignment - 1)) != 0 || size + alignment < size) return nullptr;
    auto *block = static_cast<unsigned char *>(CRYPTO_alloc(size + alignment, file, line));
    if (!block) return nullptr;
    *freeptr = block;
    uintptr_t a = (reinterpret_cast<uintptr_t>(block) + alignment - 1) & ~(uintptr_t)(alignment - 1);
    return block + (a - reinterpret_cast<uintptr_t>(block));
}

void *CRYPTO_resize(void *block, size_t size, const char *file, int line) {
    vnr_mem_block &m = vnr_g().mem;
    if (m.resize && m.resize.get() != CRYPTO_resize) return m.resize(block, size, file, line);
    if (!block) return CRYPTO_alloc(size, file, line);
    if (size == 0) {
        CRYPTO_dealloc(block, file, line);
        return nullptr;
    }
    return pool_resize(block, size);
}

void *CRYPTO_resize_wiped(void *block, size_t old_size, size_t new_size, const char *file, int line) {
    if (!block) return CRYPTO_alloc(new_size, file, line);
    if (new_size == 0) {
        CRYPTO_dealloc_wiped(block, old_size, file, line);
        return nullptr;
    }
    if (new_size < old_size) {
        VELNOR_wipe(static_cast<unsigned char *>(block) + new_size, old_size - new_size);
        return block;
    }
    void *n = CRYPTO_alloc(new_size, file, line);
    if (!n) return nullptr;
    std::memcpy(n, block, old_size);
    CRYPTO_dealloc_wiped(block, old_size, file, line);
    return n;
}

void CRYPTO_dealloc(void *block, const char *file, int line) {
    vnr_mem_block &m = vnr_g().mem;
    if (m.dealloc && m.dealloc.get() != CRYPTO_dealloc) {
        m.dealloc(block, file, line);
        return;
    }
    pool_free(block);
}

void CRYPTO_dealloc_wiped(void *block, size_t size, const char *file, int line) {
    if (!block) return;
    if (size) VELNOR_wipe(block, size);
    CRYPTO_dealloc(block, file, line);
}

void VELNOR_wipe(void *ptr, size_t size) {
    if (size == 0) return;
    std::memset(ptr, 0, size);
    // The barrier claims to read the memory through ptr, so the compiler
    // must keep the stores even when the memory is freed right after.
    __asm__ __volatile__("" : : "r"(ptr) : "memory");
}

int CRYPTO_compare_const_time(const void *a, const void *b, size_t size) {
    auto *x = static_cast<const volatile unsigned char *>(a);
    auto *y = static_cast<const volatile unsigned char *>(b);
    uint32 acc = 0;
    for (size_t i = 0; i < size; ++i) acc |= static_cast<uint32>(x[i] ^ y[i]);
    // 0 when acc is 0, 1 otherwise, without a branch.
    return static_cast<int>(((acc - 1) >> 31) ^ 1u);
}

// There is no secure heap on this platform: the interface hands out
// ordinary memory.
int CRYPTO_secheap_init(size_t, size_t) { return 0; }
int CRYPTO_secheap_done(void) { return 0; }
int CRYPTO_secheap_initialized(void) { return 0; }
void *CRYPTO_secheap_alloc(size_t size, const char *file, int line) { return CRYPTO_alloc(size, file, line); }
void *CRYPTO_secheap_alloc_zeroed(size_t size, const char *file, int line) {
    return CRYPTO_alloc_zeroed(size, file, line);
}
void CRYPTO_secheap_dealloc(void *block, const char *file, int line) { CRYPTO_dealloc(block, file, line); }
void CRYPTO_secheap_dealloc_wiped(void *block, size_t size, const char *file, int line) {
    if (!block) return;
    VELNOR_wipe(block, size);
    CRYPTO_dealloc(block, file, line);
}
int CRYPTO_secheap_allocated(const void *) { return 0; }
size_t CRYPTO_secheap_used(void) { return 0; }
size_t CRYPTO_secheap_actual_size(void *) { return 0; }

}  // extern "C"

// The shutdown step of the secure heap: there is none to release.
void vnr_secure_heap_cleanup(void) {}

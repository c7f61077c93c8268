// The allocator: every allocation of the library goes through these
// functions, which carry the caller's source file and line.  The built-in
// functions take memory from the opener's pool, so whatever an opener
// allocated is released at its last Close at the latest; an application may
// put its own functions in place before the first allocation.

#include "dravik/crypto.h"
#include "internal/ct.h"
#include "internal/err.h"
#include "internal/frame.h"
#include "internal/init_hook_table.h"
#include "internal/mem.h"
#include "internal/mem_block.h"
#include "internal/slot_stub.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// Every block has one header in front of it, as large as the strictest
// alignment so that blocks stay fully aligned: the size asked for, and the
// link of the block while it waits in a task's cache.
constexpr size_t kHeader = alignof(std::max_align_t);
struct block_header {
    size_t size;
    block_header *next;
};
static_assert(sizeof(block_header) <= kHeader, "the header holds the size and the cache link");

block_header *header_of(void *block) {
    return reinterpret_cast<block_header *>(static_cast<unsigned char *>(block) - kHeader);
}
void *block_of(block_header *h) { return reinterpret_cast<unsigned char *>(h) + kHeader; }

// ---- size classes ----------------------------------------------------------------
//
// Blocks of up to 4 KiB are taken from the pool in the size of their class,
// so that a cached block serves any request of its class.  The classes step
// by 16 bytes up to 128, then by a quarter of each power of two: at most a
// quarter of a block is unused.

constexpr uint32 kClassSize[VNR_MEM_CLASSES] = {16,   32,   48,   64,   80,   96,   112,  128,  160,  192,
                                                224,  256,  320,  384,  448,  512,  640,  768,  896,  1024,
                                                1280, 1536, 1792, 2048, 2560, 3072, 3584, 4096};
constexpr size_t kMaxClassed = 4096;

// The smallest class that holds n bytes (0 < n <= 4096).
constexpr int smallest_class(size_t n) {
    int c = 0;
    while (kClassSize[c] < n) ++c;
    return c;
}

// Up to 1 KiB the class is looked up by 16-byte steps, above by 256-byte
// steps (every class there is a multiple of 256).
struct class_tables {
    uint8 small[1024 / 16 + 1];
    uint8 large[kMaxClassed / 256 + 1];
};
constexpr class_tables make_class_tables() {
    class_tables t{};
    for (size_t i = 1; i <= 1024 / 16; ++i) t.small[i] = static_cast<uint8>(smallest_class(i * 16));
    for (size_t i = 1024 / 256 + 1; i <= kMaxClassed / 256; ++i)
        t.large[i] = static_cast<uint8>(smallest_class(i * 256));
    return t;
}
constexpr class_tables kClasses = make_class_tables();

inline int class_of(size_t n) {
    return n <= 1024 ? kClasses.small[(n + 15) >> 4] : kClasses.large[(n + 255) >> 8];
}

// The size a block takes from the pool, header included.
inline uint32 pool_size(size_t n) {
    return static_cast<uint32>((n <= kMaxClassed ? kClassSize[class_of(n)] : n) + kHeader);
}

// Each class keeps up to about 8 KiB of blocks, and at least two (a table,
// so that a free divides nothing).
struct cache_limits {
    uint16 n[VNR_MEM_CLASSES];
};
constexpr cache_limits make_cache_limits() {
    cache_limits t{};
    for (int c = 0; c < VNR_MEM_CLASSES; ++c) {
        uint32 n = 8192 / kClassSize[c];
        t.n[c] = static_cast<uint16>(n < 2 ? 2 : n > 64 ? 64 : n);
    }
    return t;
}
constexpr cache_limits kCacheLimits = make_cache_limits();

inline uint16 cache_limit(int c) { return kCacheLimits.n[c]; }

// ---- marking for AddressSanitizer -------------------------------------------
//
// A block keeps the bytes of its class beyond the size asked for, and a
// cached block all of them, unaddressable, so that an overrun or a use after
// free is still reported although the memory stays with the library.

#if defined(__SANITIZE_ADDRESS__)
#define VNR_MEM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VNR_MEM_ASAN 1
#endif
#endif

#ifdef VNR_MEM_ASAN
extern "C" void __asan_poison_memory_region(void const volatile *addr, size_t size);
extern "C" void __asan_unpoison_memory_region(void const volatile *addr, size_t size);
inline void mark_unused(void *p, size_t n) { __asan_poison_memory_region(p, n); }
inline void mark_used(void *p, size_t n) { __asan_unpoison_memory_region(p, n); }
#else
inline void mark_unused(void *, size_t) {}
inline void mark_used(void *, size_t) {}
#endif

// ---- the calling task's cache ------------------------------------------------------

// The cache of the calling task when its record belongs to this opener and
// the system's memory debugging is not in use; NULL otherwise.
[[gnu::always_inline]] inline vnr_block_cache *cache_of(TASK_RECORD *rec, vnr_frame_block &f) {
    if (!rec || rec->pool != f.pool || __atomic_load_n(f.pool_debug, __ATOMIC_RELAXED)) return nullptr;
    return &rec->blocks;
}
inline vnr_block_cache *task_cache(vnr_frame_block &f) { return cache_of(frame_task_record(), f); }

// The same for an area that has not been entered (the slot entries' common
// path): the thread state's memo of the task table's answer, when it is
// still good, else NULL (the entered path looks the record up).
[[gnu::always_inline]] inline vnr_block_cache *memo_task_cache(vnr_frame_block &f) {
    return frame_task_memo_good(f) ? cache_of(vnr_current.task, f) : nullptr;
}

// A block of class c from a task's cache for n bytes (NULL when it has
// none), and a freed block of class c kept in it.
[[gnu::always_inline]] inline void *cache_take(vnr_block_cache *cache, int c, size_t n) {
    auto *h = static_cast<block_header *>(cache->head[c]);
    if (!h) return nullptr;
    cache->head[c] = h->next;
    --cache->count[c];
    h->size = n;
    void *p = block_of(h);
    mark_used(p, n);
    return p;
}
[[gnu::always_inline]] inline void cache_keep(vnr_block_cache *cache, int c, block_header *h) {
    mark_unused(block_of(h), kClassSize[c]);
    h->next = static_cast<block_header *>(cache->head[c]);
    cache->head[c] = h;
    ++cache->count[c];
}

[[gnu::always_inline]] inline void *pool_alloc(size_t size) {
    vnr_frame_block &f = vnr_g().frame;
    if (size <= kMaxClassed) {
        int c = class_of(size);
        if (vnr_block_cache *cache = task_cache(f)) {
            if (void *p = cache_take(cache, c, size)) return p;
        }
    } else if (size > 0xFFFFFFFFu - kHeader) {
        return nullptr;
    }
    uint32 n = pool_size(size);
    auto *h = static_cast<block_header *>(f.exec->AllocPooled(f.exec, f.pool, n));
    if (!h) return nullptr;
    h->size = size;
    void *p = block_of(h);
    mark_unused(static_cast<unsigned char *>(p) + size, n - kHeader - size);
    return p;
}

[[gnu::always_inline]] inline void pool_free(void *block) {
    if (!block) return;
    vnr_frame_block &f = vnr_g().frame;
    block_header *h = header_of(block);
    size_t size = h->size;
    if (size <= kMaxClassed) {
        int c = class_of(size);
        vnr_block_cache *cache = task_cache(f);
        if (cache && cache->count[c] < cache_limit(c)) {
            cache_keep(cache, c, h);
            return;
        }
    }
    f.exec->FreePooled(f.exec, f.pool, h, pool_size(size));
}

void *pool_resize(void *block, size_t size) {
    block_header *h = header_of(block);
    size_t old = h->size;
    // A block keeps the room of its class: a new size of the same class needs
    // no other block (unless memory debugging wants to see every allocation).
    vnr_frame_block &f = vnr_g().frame;
    if (old <= kMaxClassed && size <= kMaxClassed && class_of(old) == class_of(size) &&
        !__atomic_load_n(f.pool_debug, __ATOMIC_RELAXED)) {
        auto *b = static_cast<unsigned char *>(block);
        if (size > old)
            mark_used(b + old, size - old);
        else
            mark_unused(b + size, old - size);
        h->size = size;
        return block;
    }
    void *n = pool_alloc(size);
    if (!n) return nullptr;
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
    // 0 when acc is 0, 1 otherwise, without a branch.  The verdict is what
    // the caller acts on (a tag accepted or refused), so it is public.
    return vnr::ct::declassify(static_cast<int>(((acc - 1) >> 31) ^ 1u));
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

// Out of line, so that its frame lies below the caller's, and outside the
// address sanitizer, whose instrumented frames may live in a heap "fake
// stack": the region is taken from the thread's own stack.  Under the
// sanitizer it is written a word at a time through a volatile pointer (its
// memset would check the region against the red zones of frames that have
// returned); otherwise by memset, kept by the barrier that reads the area,
// in pieces of at most 2 KiB: above that the C library's memset on x86-64
// turns to a string store, whose start costs about as much as the vector
// stores of 2 KiB (a 2.5 KiB burn took twice a 2 KiB one on Zen 5, and
// ChaCha20-Poly1305 burns 2.5 KiB after every long text).
[[gnu::noinline, gnu::no_sanitize_address]] void vnr_burn_stack(size_t n) {
    constexpr size_t kLimit = 64 * 1024;
    if (n > kLimit) n = kLimit;
    const size_t words = (n + sizeof(uintptr_t) - 1) / sizeof(uintptr_t);
#if defined(VNR_BURN_WORDWISE)
    volatile uintptr_t *area = static_cast<volatile uintptr_t *>(__builtin_alloca(words * sizeof(uintptr_t)));
    for (size_t i = 0; i < words; ++i) area[i] = 0;
#else
    constexpr size_t kPiece = 2048;
    const size_t bytes = words * sizeof(uintptr_t);
    auto *area = static_cast<unsigned char *>(__builtin_alloca(bytes));
    for (size_t at = 0; at < bytes; at += kPiece) {
        size_t piece = bytes - at < kPiece ? bytes - at : kPiece;
        // The piece's bound hidden, so that the compiler calls memset (and
        // does not inline a string store for a length it knows is short).
        __asm__("" : "+r"(piece));
        std::memset(area + at, 0, piece);
        // Keeps the pieces apart (not merged into one memset).
        __asm__ __volatile__("" : : "r"(area + at) : "memory");
    }
#endif
    __asm__ __volatile__("" : : "r"(area) : "memory");
}

namespace {
// The full paths of the slot entries, in the entered area (out of line, so
// that the common path keeps no frame).
[[gnu::noinline]] void *alloc_entered(vnr_area *a, size_t size, const char *file, int line) {
    vnr_area_guard guard(a);
    return CRYPTO_alloc(size, file, line);
}
[[gnu::noinline]] void dealloc_entered(vnr_area *a, void *block, const char *file, int line) {
    vnr_area_guard guard(a);
    CRYPTO_dealloc(block, file, line);
}
}  // namespace

// The allocator's slot entries.  A block from the calling task's cache, or
// one going back into it, needs nothing of the area but its allocator and
// frame blocks, so that path reads them from the interface's area without
// entering it; everything else enters the area and takes the full path.
void *vnr::SlotStub<&CRYPTO_alloc>::call(DravikIFace *self, size_t size, const char *file, int line) {
    auto *a = static_cast<vnr_area *>(self->Data.EnvironmentPointer);
    vnr_mem_block &m = a->mem;
    if (size - 1 < kMaxClassed && !m.alloc && !__atomic_load_n(&m.customisable, __ATOMIC_RELAXED)) {
        if (vnr_block_cache *cache = memo_task_cache(a->frame)) {
            int c = class_of(size);
            if (void *p = cache_take(cache, c, size)) return p;
        }
    }
    return alloc_entered(a, size, file, line);
}

void vnr::SlotStub<&CRYPTO_dealloc>::call(DravikIFace *self, void *block, const char *file, int line) {
    auto *a = static_cast<vnr_area *>(self->Data.EnvironmentPointer);
    if (block && !a->mem.dealloc) {
        block_header *h = header_of(block);
        size_t size = h->size;
        if (size <= kMaxClassed) {
            int c = class_of(size);
            vnr_block_cache *cache = memo_task_cache(a->frame);
            if (cache && cache->count[c] < cache_limit(c)) {
                cache_keep(cache, c, h);
                return;
            }
        }
    }
    dealloc_entered(a, block, file, line);
}

void vnr_mem_cache_release(vnr_block_cache *cache, ExecIFace *exec, APTR pool) {
    for (int c = 0; c < VNR_MEM_CLASSES; ++c) {
        auto *h = static_cast<block_header *>(cache->head[c]);
        while (h) {
            block_header *next = h->next;
            exec->FreePooled(exec, pool, h, static_cast<uint32>(kClassSize[c] + kHeader));
            h = next;
        }
        cache->head[c] = nullptr;
        cache->count[c] = 0;
    }
}

// The shutdown step of the secure heap: there is none to release.
void vnr_secure_heap_cleanup(void) {}

// Lock-free readers of a structure whose writers serialise on a lock of their
// own: a reader announces itself in one of a few counters (picked by its
// task, each on a cache line of its own) for the current parity of the
// epoch word and reads the published pointers; a writer publishes a new
// version, flips the epoch and waits until every reader of the old parity
// has left, after which nothing reachable only from the old version is read
// any more and it may be freed.  Readers never wait and write only their own
// counter line; a writer waits for read sections already under way, which
// are short and never block.
//
// The record lives inside the structure it guards (memory the library
// allocated), never in a global.
#pragma once

#include "internal/area.h"

#include <cstdint>

namespace vnr {

// A small number for the calling task.  A registered task has a number of
// its own among the registered tasks (given at registration, the lowest one
// free): the first sixteen go to the even counters and the next sixteen to
// the odd ones, so that tasks up to sixteen use neither each other's line
// nor the neighbour a processor may fetch with it.  A task that is not
// registered takes the address of its thread-local record: a thread's stack
// and thread-local block are mapped next to its neighbours' at a distance of
// a whole number of pages plus a guard page, so the page number spreads
// consecutive tasks over the numbers.  Any number is correct for the
// counters spread by it; distinct ones spare the tasks each other's cache
// lines.
inline unsigned task_shard(unsigned count_pow2) {
    if (const uint32_t n = vnr_current.task_number) {
        const uint32_t k = (n - 1) & 31;
        return ((k << 1) | (k >> 4)) & (count_pow2 - 1);
    }
    auto a = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&vnr_current));
    return static_cast<unsigned>((a >> 12) ^ (a >> 20)) & (count_pow2 - 1);
}

class read_epoch {
public:
    static constexpr unsigned kShards = 32;

    // A read section: the counter it entered, to be given back to leave().
    struct ticket {
        uint32_t *counter;
    };

    ticket enter() {
        const unsigned shard = task_shard(kShards);
        for (;;) {
            const uint32_t e = __atomic_load_n(&epoch_.n, __ATOMIC_ACQUIRE);
            uint32_t *c = &counts_[e & 1][shard].n;
            __atomic_fetch_add(c, 1, __ATOMIC_SEQ_CST);
            // A writer that flipped the epoch in the meantime may already
            // have found this parity empty: enter again under the new one.
            if (__atomic_load_n(&epoch_.n, __ATOMIC_SEQ_CST) == e) return {c};
            __atomic_fetch_sub(c, 1, __ATOMIC_RELEASE);
        }
    }

    static void leave(ticket t) { __atomic_fetch_sub(t.counter, 1, __ATOMIC_RELEASE); }

    // Called by a writer (under the writers' lock) after it published the
    // new version: returns once no reader can still hold a pointer read from
    // the old one.
    void synchronize() {
        const uint32_t e = __atomic_load_n(&epoch_.n, __ATOMIC_RELAXED);
        __atomic_store_n(&epoch_.n, e + 1, __ATOMIC_SEQ_CST);
        for (unsigned i = 0; i < kShards; ++i)
            while (__atomic_load_n(&counts_[e & 1][i].n, __ATOMIC_SEQ_CST) != 0) relax();
    }

private:
    struct line {
        uint32_t n;
        char pad[60];
    };

    static void relax() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#else
        __asm__ __volatile__("" ::: "memory");
#endif
    }

    line epoch_ = {};  // its word on a line of its own, beside no counter
    line counts_[2][kShards] = {};
};

}  // namespace vnr

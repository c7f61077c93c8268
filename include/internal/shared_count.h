// A reference count that tasks change without sharing a cache line, for
// records that many tasks take and give back at once (a method fetched from
// the query cache and freed by every task of an opener).
//
// While a holder (the method store) keeps a reference of its own, the count
// cannot reach zero, so a task's take or give-back only needs to be counted
// somewhere: it goes to one of a few counters, picked by the task, each on a
// cache line of its own (the shards, allocated when the first holder
// arrives).  When the last holder lets go, the shards are folded into the
// single atomic count for good: each is swapped for a mark (its low bit,
// which a task's change, by twos, never touches) that tells a task arriving
// late that its change did not count there and must go to the atomic count
// instead.  While the fold is under way the atomic count
// carries a bias, so that no change made meanwhile takes it to zero before
// every shard is in; the holder then drops its reference and the bias
// together, and whoever takes the count to zero destroys the record, as
// with a plain count.
//
// The count lives in the record; the shards' memory comes from the
// library's allocator and is freed with the record (a late task may still
// touch its shard after the fold, never after the last reference).
#pragma once

#include "internal/mem.h"
#include "internal/read_epoch.h"

#include <cstdint>

namespace vnr {

class shared_count {
public:
    static constexpr unsigned kShards = 32;

    // A count of n references, with no holder and no shards.
    void init(int n) {
        main_ = n;
        state_ = 0;
        shards_ = nullptr;
        memory_ = nullptr;
    }

    void up() {
        if (shard *s = __atomic_load_n(&shards_, __ATOMIC_ACQUIRE))
            if (!(__atomic_fetch_add(&s[task_shard(kShards)].n, 2, __ATOMIC_ACQ_REL) & kFoldMark)) return;
        __atomic_fetch_add(&main_, 1, __ATOMIC_RELAXED);
    }

    // Gives a reference back; true when it was the last one.
    bool down() {
        if (shard *s = __atomic_load_n(&shards_, __ATOMIC_ACQUIRE))
            if (!(__atomic_fetch_sub(&s[task_shard(kShards)].n, 2, __ATOMIC_ACQ_REL) & kFoldMark)) return false;
        return __atomic_fetch_sub(&main_, 1, __ATOMIC_ACQ_REL) == 1;
    }

    // Takes a holder's reference.  The first holder of the record's life
    // turns the shards on (without memory for them the count stays single).
    void hold() {
        __atomic_fetch_add(&main_, 1, __ATOMIC_RELAXED);
        uint32_t st = __atomic_load_n(&state_, __ATOMIC_ACQUIRE);
        for (;;) {
            uint32_t next = st + 1;
            if (st == 0 && shard_memory()) next |= kSharded;
            if (__atomic_compare_exchange_n(&state_, &st, next, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
                if ((next & kSharded) && !(st & kSharded)) __atomic_store_n(&shards_, aligned(), __ATOMIC_RELEASE);
                return;
            }
        }
    }

    // Gives a holder's reference back; true when it was the last reference.
    // The last holder folds the shards into the single count first.
    bool let_go() {
        uint32_t st = __atomic_load_n(&state_, __ATOMIC_ACQUIRE);
        uint32_t next;
        do {
            next = st - 1;
            if ((next & kHolders) == 0 && (next & kSharded)) next = (next & ~kSharded) | kDone;
        } while (!__atomic_compare_exchange_n(&state_, &st, next, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE));
        int32_t drop = 1;
        if ((st & kSharded) && !(next & kSharded)) {
            __atomic_fetch_add(&main_, kBias, __ATOMIC_RELAXED);
            __atomic_store_n(&shards_, nullptr, __ATOMIC_RELAXED);
            shard *s = aligned();
            // A shard holds twice its count modulo 2^32, so the halves add
            // up to the counts' sum modulo 2^31; that sum (references taken
            // through the shards and not given back) is far below 2^30, so
            // its 31-bit value is exact.
            uint32_t sum = 0;
            for (unsigned i = 0; i < kShards; ++i) sum += __atomic_exchange_n(&s[i].n, kFoldMark, __ATOMIC_ACQ_REL) >> 1;
            drop += kBias - (static_cast<int32_t>(sum << 1) >> 1);
        }
        return __atomic_fetch_sub(&main_, drop, __ATOMIC_ACQ_REL) == drop;
    }

    // Frees the shards; called when the record is destroyed.
    void release_memory() {
        VNR_free(memory_);
        memory_ = nullptr;
        shards_ = nullptr;
    }

private:
    // Twice the task's count (wrapping), with the low bit set once folded.
    struct shard {
        uint32_t n;
        char pad[60];
    };
    static constexpr uint32_t kHolders = 0x3FFFFFFFu;
    static constexpr uint32_t kSharded = 0x40000000u;
    static constexpr uint32_t kDone = 0x80000000u;  // the shards were folded: single count for good
    static constexpr uint32_t kFoldMark = 1;
    // Above any number of references alive at once; keeps the single count
    // from zero while changes made during the fold reach it.
    static constexpr int32_t kBias = int32_t{1} << 28;

    // The shards' memory, allocated once (a line more, to align them).
    bool shard_memory() {
        if (__atomic_load_n(&memory_, __ATOMIC_ACQUIRE)) return true;
        void *m = VNR_zalloc((kShards + 1) * sizeof(shard));
        if (!m) return false;
        void *none = nullptr;
        if (!__atomic_compare_exchange_n(&memory_, &none, m, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) VNR_free(m);
        return true;
    }
    shard *aligned() const {
        auto a = reinterpret_cast<uintptr_t>(__atomic_load_n(&memory_, __ATOMIC_ACQUIRE));
        return reinterpret_cast<shard *>((a + sizeof(shard) - 1) & ~uintptr_t{sizeof(shard) - 1});
    }

    int32_t main_;
    uint32_t state_;  // holders, kSharded, kDone
    shard *shards_;   // read by every change; null while the count is single
    void *memory_;
};

}  // namespace vnr

// Helpers that several unit tests share: a fixture that checks the error
// queue, and running code on a second task of the same opener.
#pragma once

#include "unit_fixture.h"

#include "dravik/err.h"
#include "dravik/tasktags.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace vnrtest {

// Bytes drawn from a seeded generator, so that a failing case repeats.
inline std::vector<unsigned char> random_bytes(std::mt19937 &rng, size_t n) {
    std::vector<unsigned char> b(n);
    for (auto &x : b) x = static_cast<unsigned char>(rng());
    return b;
}

// A unit test whose error queue is emptied before and after it.
class QueueClearedTest : public UnitTest {
protected:
    void SetUp() override {
        UnitTest::SetUp();
        ERR_clear_queue();
    }
    void TearDown() override {
        ERR_clear_queue();
        UnitTest::TearDown();
    }
};

// A unit test that starts with an empty error queue and fails when an entry
// is left at its end.
class QueueCheckedTest : public QueueClearedTest {
protected:
    void TearDown() override {
        EXPECT_EQ(0u, ERR_peek_oldest_code()) << "unexpected error entry left";
        QueueClearedTest::TearDown();
    }
    // Takes the oldest entry, which must be the only one.
    uint32_t take_error() {
        uint32_t c = ERR_take_oldest_code();
        EXPECT_EQ(0u, ERR_peek_oldest_code());
        return c;
    }
};

// Runs fn on a new task registered with the same opener (same global area).
template <typename Fn>
void on_other_task(vnr_area *area, Fn fn) {
    std::thread([area, fn] {
        vnr_area_guard g(area);
        ASSERT_EQ(0, RegisterTaskTagList(nullptr));
        fn();
        UnregisterTaskTagList(nullptr);
    }).join();
}

// Aborts the test program when it is not destroyed within the given time: a
// deadlock fails the test at once instead of hanging the suite.
class Watchdog {
public:
    explicit Watchdog(const char *what, int seconds = 60)
        : thread_([this, what, seconds] {
              std::unique_lock<std::mutex> l(m_);
              if (!cv_.wait_for(l, std::chrono::seconds(seconds), [this] { return done_; })) {
                  std::fprintf(stderr, "%s did not finish within %d s: deadlock\n", what, seconds);
                  std::abort();
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> l(m_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

// Runs fn(0) ... fn(n - 1) at the same time, each on a new task registered
// with the same opener; returns when all have returned, or aborts the
// program after a minute.
template <typename Fn>
void on_tasks_at_once(vnr_area *area, int n, Fn fn) {
    Watchdog dog("tasks started together");
    std::atomic<int> ready{0};
    std::vector<std::thread> tasks;
    for (int i = 0; i < n; ++i)
        tasks.emplace_back([area, n, i, &ready, &fn] {
            vnr_area_guard g(area);
            ASSERT_EQ(0, RegisterTaskTagList(nullptr));
            ready.fetch_add(1);
            while (ready.load() < n) std::this_thread::yield();
            fn(i);
            UnregisterTaskTagList(nullptr);
        });
    for (auto &t : tasks) t.join();
}

}  // namespace vnrtest

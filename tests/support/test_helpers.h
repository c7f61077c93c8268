// Helpers that several unit tests share: a fixture that checks the error
// queue, and running code on a second task of the same opener.
#pragma once

#include "unit_fixture.h"

#include "dravik/err.h"
#include "dravik/tasktags.h"

#include <cstdint>
#include <thread>

namespace vnrtest {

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

}  // namespace vnrtest

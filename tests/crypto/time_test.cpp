// Time of day, calendar time, sleeping, entropy and nonces through the
// calling task's timer.device requests.

#include "unit_fixture.h"

#include "dravik/err.h"
#include "internal/rand.h"
#include "internal/time.h"

#include <cstring>

using namespace vnrtest;

namespace {

// Checks the clock, delay, entropy and nonce functions against a simulated timer device. A test
// adjusts the simulation, for instance a fixed system time, a refused open or a short entropy
// supply, then calls the library and compares its results with the simulation's request counters.
// A UnitOpener has to be open before the library calls. The simulation's settings are not tied to
// an opener, so each test that changes one puts it back at the end.
TEST(Time, TimeOfDayAddsTheEpochGapAndTheUtcOffset) {
    sim_set_utc_offset(-60);
    UnitOpener o;
    ASSERT_TRUE(o.ok());
    sim_timer_fix_system_time(1, 0, 7);
    vnr_timeval tv{};
    vnr_timezone tz{};
    ASSERT_EQ(0, frame_gettimeofday(&tv, &tz));
    // The simulated clock stands at its origin, so the result is the gap of 252,460,800 seconds
    // less 60 minutes: 252,460,800 - 3,600 = 252,457,200.
    EXPECT_EQ(252457200, tv.tv_sec);
    EXPECT_EQ(7, tv.tv_usec);
    EXPECT_EQ(-60, tz.tz_minuteswest);
    EXPECT_EQ(-1, tz.tz_dsttime);

    // Calendar time from the date stamp: 2 days, 3 minutes, 120 ticks.
    sim_timer_fix_system_time(1, 2 * 86400 + 3 * 60 + 2, 400000);
    time_t out = 0;
    EXPECT_EQ(static_cast<time_t>(2 * 86400 + 3 * 60 + 2 + 252460800 - 3600), vnr_time(&out));
    EXPECT_EQ(out, vnr_time(nullptr));
    sim_timer_fix_system_time(0, 0, 0);
    sim_clear_utc_offset();
}

TEST(Time, OffsetComesFromTheDefaultLocaleWithoutTimezoneLibrary) {
    sim_set_utc_offset(300);
    // Both settings are made before the opener, because the offset is read from the frame record
    // as soon as the unit is open.
    sim_set_timezone_library(0);
    {
        UnitOpener o;
        ASSERT_TRUE(o.ok());
        EXPECT_EQ(300, vnr_g().frame.utc_offset_minutes);
    }
    sim_set_timezone_library(1);
    sim_clear_utc_offset();
}

TEST(Time, NowIsNanosecondsSince1970) {
    sim_set_utc_offset(0);
    UnitOpener o;
    ASSERT_TRUE(o.ok());
    // One second and two microseconds past 1970 is 252,460,799 seconds
    // before the system clock's origin: use the origin itself.
    sim_timer_fix_system_time(1, 0, 2);
    // The cast makes the product 64 bits wide; in 32 bits it would overflow. The value is
    // 252,460,800,000,002,000.
    EXPECT_EQ((static_cast<VNR_TIME>(252460800) * 1000000u + 2) * 1000u, vnr_time_now());
    sim_timer_fix_system_time(0, 0, 0);
    sim_clear_utc_offset();
}

TEST(Time, SleepSendsSecondsAndMicroseconds) {
    UnitOpener o;
    ASSERT_TRUE(o.ok());
    long before = sim_timer_delay_count();
    VNR_sleep_ms(1500);
    uint32 s = 0, us = 0;
    sim_timer_last_delay(&s, &us);
    EXPECT_EQ(1u, s);
    EXPECT_EQ(500000u, us);
    // A sleep of zero still sends a request, which is why the count below rises by two.
    VNR_sleep_ms(0);
    sim_timer_last_delay(&s, &us);
    EXPECT_EQ(0u, s);
    EXPECT_EQ(0u, us);
    EXPECT_EQ(before + 2, sim_timer_delay_count());
}

TEST(Time, WithoutATimeRequestEverythingFailsAsDocumented) {
    UnitOpener o;
    ASSERT_TRUE(o.ok());
    sim_timer_fail_open(UNIT_MICROHZ, 1);
    vnr_timeval tv{};
    EXPECT_EQ(-1, frame_gettimeofday(&tv, nullptr));
    // Empties the queue so that the oldest error read below is the one from vnr_time_now.
    ERR_clear_queue();
    EXPECT_EQ(0u, vnr_time_now());
    const char *data = nullptr;
    const char *file = nullptr;
    const char *func = nullptr;
    int line = 0, flags = 0;
    uint32_t code = ERR_peek_oldest_code_all(&file, &line, &func, &data, &flags);
    EXPECT_NE(0u, code & 0x80000000u);  // a system error
    EXPECT_STREQ("calling gettimeofday()", data);
    EXPECT_STREQ("crypto/time", file);
    EXPECT_STREQ("vnr_time_now", func);
    long before = sim_timer_delay_count();
    VNR_sleep_ms(10);
    EXPECT_EQ(before, sim_timer_delay_count());
    EXPECT_EQ(0, vnr_entropy_source_ready());
    // Once the open works again the source is ready, so an earlier failure is not remembered.
    sim_timer_fail_open(UNIT_MICROHZ, 0);
    EXPECT_EQ(1, vnr_entropy_source_ready());
    ERR_clear_queue();
}

// Owns a pool for one scope. Declared after the UnitOpener, it is destroyed first, while the unit
// is still open.
struct Pool {
    VNR_RAND_POOL *p;
    Pool(int bits, size_t min, size_t max) : p(vnr_rand_pool_new(bits, 0, min, max)) {}
    ~Pool() { vnr_rand_pool_free(p); }
};

TEST(Entropy, UnitFiveFillsThePoolAtEightBitsAByte) {
    UnitOpener o;
    ASSERT_TRUE(o.ok());
    Pool pool(256, 32, 4096);
    ASSERT_NE(nullptr, pool.p);
    long before = sim_timer_entropy_requests();
    EXPECT_EQ(256u, vnr_entropy_from_timer(pool.p));
    EXPECT_EQ(32u, vnr_rand_pool_length(pool.p));
    EXPECT_EQ(before + 1, sim_timer_entropy_requests());
}

TEST(Entropy, AShortUnitIsAskedAgainForTheRest) {
    UnitOpener o;
    ASSERT_TRUE(o.ok());
    sim_timer_entropy_limit(10);
    Pool pool(256, 32, 4096);
    long before = sim_timer_entropy_requests();
    EXPECT_EQ(256u, vnr_entropy_from_timer(pool.p));
    EXPECT_EQ(32u, vnr_rand_pool_length(pool.p));
    EXPECT_EQ(before + 4, sim_timer_entropy_requests());  // 10 + 10 + 10 + 2
    sim_timer_entropy_limit(-1);
}

// Runs once with the unit absent and once with it failing. The pool length tells which source was
// used: 64 bits need 8 bytes at 8 bits a byte, but 32 bytes at 2 bits.
TEST(Entropy, AMissingOrFailingUnitFallsBackToClockJitter) {
    for (int absent : {1, 0}) {
        UnitOpener o;
        ASSERT_TRUE(o.ok());
        if (absent) sim_timer_entropy_absent(1);
        else sim_timer_entropy_failing(1);
        Pool pool(64, 8, 4096);
        EXPECT_EQ(64u, vnr_entropy_from_timer(pool.p));
        EXPECT_EQ(32u, vnr_rand_pool_length(pool.p));  // 4 x 8 bytes at 2 bits
        sim_timer_entropy_absent(0);
        sim_timer_entropy_failing(0);
    }
}

TEST(Entropy, TheNonceIsSixteenBytesWithoutEntropy) {
    UnitOpener o;
    ASSERT_TRUE(o.ok());
    Pool pool(0, 0, 64);
    ASSERT_EQ(1, vnr_nonce_from_task(pool.p));
    EXPECT_EQ(16u, vnr_rand_pool_length(pool.p));
    EXPECT_EQ(0u, vnr_rand_pool_entropy(pool.p));
    // The second word of the nonce holds the low 32 bits of the calling task's address.
    uint32 task_word;
    std::memcpy(&task_word, vnr_rand_pool_buffer(pool.p) + 4, 4);
    EXPECT_EQ(static_cast<uint32>(reinterpret_cast<uintptr_t>(sim_exec()->FindTask(sim_exec(), nullptr))),
              task_word);
    // A pool of at most 8 bytes cannot take the 16, so the call answers 0.
    Pool full(0, 0, 8);
    EXPECT_EQ(0, vnr_nonce_from_task(full.p));
}

}  // namespace

// Simulated timer.device.  Unit 0 (and the other time units) keeps the
// system time as AmigaOS does, local time counted from 1978-01-01, takes
// delays that really sleep and reads the E-clock from the host's monotonic
// counter.  Unit 5 serves entropy from getrandom(); tests may make it short,
// failing or absent, never deterministic.

#include "sim_internal.h"
#include "platform/timer.h"

#include <sys/random.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

// Answers timer requests, the timer interface's calls and the dos date stamp from the host's
// clocks, with one shared state that the test switches change. Opening a unit stores a pointer
// into that state's unit table in the request; begin and close turn the pointer back into a unit
// number to choose the work. A request runs to its end in the caller's thread. System time and
// date stamps share one function, so a fixed test time shows in both.
constexpr uint32 kSecondsFrom1970To1978 = 252460800u;
constexpr uint32 kEClockFrequency = 1000000000u;  // the counter is in nanoseconds
constexpr uint32 kUnits = 6;

// Settings, counters and open counts change under the lock; a unit's address stays fixed, so it is
// compared and handed out without it.
struct TimerState {
    std::mutex lock;
    // Written under the lock; read without it first, so that the clock's
    // usual case (no fixed time) takes no lock that tasks share.
    std::atomic<bool> fixed{false};
    TimeVal fixed_time{};
    TimeVal last_delay{};
    long delays = 0;
    // Negative means no cap; 0 makes entropy reads succeed with no bytes.
    long entropy_limit = -1;
    bool entropy_absent = false;
    bool entropy_failing = false;
    long entropy_requests = 0;
    bool fail_open[kUnits] = {};
    Unit units[kUnits] = {};
};

TimerState &ts() {
    // Not deleted, so threads still running while the program exits can go on using the lock and
    // the units.
    static TimerState *s = new TimerState();
    return *s;
}

// The offset of local time from UTC for the clock, asked of the locale
// once a minute by each task (or when a test changes its setting): the
// locale reads the host's zone under a lock the C library takes as well,
// and the clock is read by every random generate, from any number of tasks
// at once.  AmigaOS's system time is local time, set from the locale's
// offset when that changes; a minute's delay after a change of the host's
// zone is in that spirit.
int32 clock_offset_west(int64 unix_seconds) {
    struct Kept {
        // No real minute equals INT64_MIN, so a thread's first call asks the locale.
        int64 minute = INT64_MIN;
        uint32 changes = 0;
        int32 west = 0;
    };
    thread_local Kept kept;
    const int64 minute = unix_seconds / 60;
    // Read before the offset: if the setting changes between the two calls, the older count is
    // kept and the next call asks again.
    const uint32 changes = sim::utc_offset_setting_changes();
    if (kept.minute != minute || kept.changes != changes) {
        kept.west = sim::utc_offset_minutes_west();
        kept.minute = minute;
        kept.changes = changes;
    }
    return kept.west;
}

TimeVal system_time() {
    if (ts().fixed.load(std::memory_order_acquire)) {
        // The flag is tested again under the lock because a test may have cleared it meanwhile,
        // and the lock keeps the seconds and microseconds of one setting together.
        std::lock_guard<std::mutex> g(ts().lock);
        if (ts().fixed) return ts().fixed_time;
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // With 300 minutes west, 18000 seconds come off; with -60, 3600 are added. The arithmetic is
    // signed so that a host clock before 1978 goes negative and is held at 0 instead of wrapping
    // to a huge unsigned value.
    int64 local = static_cast<int64>(now.tv_sec) - kSecondsFrom1970To1978 -
                  60 * static_cast<int64>(clock_offset_west(static_cast<int64>(now.tv_sec)));
    if (local < 0) local = 0;
    return TimeVal{static_cast<uint32>(local), static_cast<uint32>(now.tv_nsec / 1000)};
}

// ---- the interface ----------------------------------------------------------

void add_time(TimerIFace *, TimeVal *d, const TimeVal *s) {
    // Summed in 64 bits, then carried: 900000 + 200000 gives 1 second and 100000 microseconds.
    uint64 us = static_cast<uint64>(d->Microseconds) + s->Microseconds;
    d->Seconds += s->Seconds + static_cast<uint32>(us / 1000000u);
    d->Microseconds = static_cast<uint32>(us % 1000000u);
}

void sub_time(TimerIFace *, TimeVal *d, const TimeVal *s) {
    int64 us = static_cast<int64>(d->Microseconds) - s->Microseconds;
    uint32 borrow = 0;
    // For 5.2 s less 1.7 s, -500000 becomes 500000 with one borrow, and 5 - (1 + 1) leaves 3
    // seconds.
    while (us < 0) {
        us += 1000000;
        ++borrow;
    }
    d->Seconds -= s->Seconds + borrow;
    d->Microseconds = static_cast<uint32>(us);
}

int32 cmp_time(TimerIFace *, const TimeVal *a, const TimeVal *b) {
    if (a->Seconds != b->Seconds) return a->Seconds < b->Seconds ? -1 : 1;
    if (a->Microseconds != b->Microseconds) return a->Microseconds < b->Microseconds ? -1 : 1;
    return 0;
}

uint32 read_eclock(TimerIFace *, EClockVal *dest) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // 5 seconds make 5000000000 ticks, split into high word 1 and low word 705032704.
    uint64 ticks = static_cast<uint64>(now.tv_sec) * 1000000000u + static_cast<uint64>(now.tv_nsec);
    if (dest) {
        dest->ev_hi = static_cast<uint32>(ticks >> 32);
        dest->ev_lo = static_cast<uint32>(ticks);
    }
    return kEClockFrequency;
}

void get_sys_time(TimerIFace *, TimeVal *dest) {
    if (dest) *dest = system_time();
}

void get_up_time(TimerIFace *, TimeVal *dest) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (dest) *dest = TimeVal{static_cast<uint32>(now.tv_sec), static_cast<uint32>(now.tv_nsec / 1000)};
}

// ---- the device ---------------------------------------------------------------

uint32 unit_of(IORequest *io) {
    Unit *u = io->io_Unit;
    for (uint32 i = 0; i < kUnits; ++i)
        if (u == &ts().units[i]) return i;
    return kUnits;
}

int8 dev_open(uint32 unit, IORequest *io, uint32) {
    if (unit >= kUnits) return IOERR_OPENFAIL;
    {
        std::lock_guard<std::mutex> g(ts().lock);
        if (ts().fail_open[unit]) return IOERR_OPENFAIL;
        if (unit == UNIT_ENTROPY) {
            if (ts().entropy_absent) return IOERR_OPENFAIL;
            // A length of 0 passes unchecked; any other must cover the structure that dev_begin
            // later casts the request to.
            if (io->io_Message.mn_Length && io->io_Message.mn_Length < sizeof(IOStdReq))
                return IOERR_OPENFAIL;
        } else if (io->io_Message.mn_Length && io->io_Message.mn_Length < sizeof(TimeRequest)) {
            return IOERR_OPENFAIL;
        }
        ts().units[unit].unit_OpenCnt++;
    }
    io->io_Unit = &ts().units[unit];
    return 0;
}

void dev_close(IORequest *io) {
    uint32 unit = unit_of(io);
    std::lock_guard<std::mutex> g(ts().lock);
    if (unit < kUnits && ts().units[unit].unit_OpenCnt) ts().units[unit].unit_OpenCnt--;
}

void read_entropy(IOStdReq *io) {
    io->io_Actual = 0;
    long limit;
    {
        std::lock_guard<std::mutex> g(ts().lock);
        // Counted before the failure and address checks, so refused reads count too.
        ts().entropy_requests++;
        if (ts().entropy_failing) {
            io->io_Error = IOERR_ABORTED;
            return;
        }
        limit = ts().entropy_limit;
    }
    if (io->io_Length && !io->io_Data) {
        io->io_Error = IOERR_BADADDRESS;
        return;
    }
    size_t want = io->io_Length;
    // The cap shortens the goal itself: 48 bytes asked with a limit of 16 end with io_Actual 16
    // and io_Error 0, so a caller has to look at io_Actual.
    if (limit >= 0 && want > static_cast<size_t>(limit)) want = static_cast<size_t>(limit);
    auto *out = static_cast<unsigned char *>(io->io_Data);
    size_t got = 0;
    // getrandom may deliver fewer bytes than asked, so the loop goes on from where it stopped; an
    // interrupted call is repeated.
    while (got < want) {
        ssize_t n = getrandom(out + got, want - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        got += static_cast<size_t>(n);
    }
    io->io_Actual = static_cast<uint32>(got);
    io->io_Error = got == want ? 0 : IOERR_ABORTED;
}

void dev_begin(IORequest *io) {
    uint32 unit = unit_of(io);
    io->io_Error = 0;
    if (unit == UNIT_ENTROPY) {
        if (io->io_Command == TR_READENTROPY) read_entropy(reinterpret_cast<IOStdReq *>(io));
        else io->io_Error = IOERR_NOCMD;
        return;
    }
    if (unit >= kUnits) {
        io->io_Error = IOERR_NOCMD;
        return;
    }
    auto *tr = reinterpret_cast<TimeRequest *>(io);
    switch (io->io_Command) {
    case TR_ADDREQUEST: {
        {
            // The lock covers the record alone. Held during the sleep, it would stall other tasks'
            // opens and entropy reads for the whole delay.
            std::lock_guard<std::mutex> g(ts().lock);
            ts().last_delay = tr->Time;
            ts().delays++;
        }
        auto d = std::chrono::seconds(tr->Time.Seconds) + std::chrono::microseconds(tr->Time.Microseconds);
        if (d.count() > 0) std::this_thread::sleep_for(d);
        break;
    }
    case TR_GETSYSTIME: tr->Time = system_time(); break;
    default: io->io_Error = IOERR_NOCMD; break;
    }
}

// The abort slot is null: dev_begin finishes each request before it returns, so none is left
// pending.
const SimDeviceOps kTimerOps = {dev_open, dev_close, dev_begin, nullptr};

DateStamp *date_stamp(DOSIFace *, DateStamp *ds) {
    if (!ds) return nullptr;
    TimeVal t = system_time();
    // 90061 s and 500000 us give day 1, minute 61 and tick 75: one second of 50 ticks plus 25
    // ticks of 20000 us.
    ds->ds_Days = static_cast<int32>(t.Seconds / 86400u);
    ds->ds_Minute = static_cast<int32>((t.Seconds % 86400u) / 60u);
    ds->ds_Tick = static_cast<int32>((t.Seconds % 60u) * TICKS_PER_SECOND + t.Microseconds / 20000u);
    return ds;
}

}  // namespace

namespace sim {

void timer_init(void) {
    auto *t = new TimerIFace{};
    t->Data.Version = 1;
    t->Obtain = [](TimerIFace *s) { return iface_obtain(reinterpret_cast<Interface *>(s)); };
    t->Release = [](TimerIFace *s) { return iface_release(reinterpret_cast<Interface *>(s)); };
    t->AddTime = add_time;
    t->SubTime = sub_time;
    t->CmpTime = cmp_time;
    t->ReadEClock = read_eclock;
    t->GetSysTime = get_sys_time;
    t->GetUpTime = get_up_time;
    Library *dev = make_builtin_library(TIMERNAME, 53, reinterpret_cast<Interface *>(t),
                                        (sizeof(TimerIFace) - sizeof(InterfaceData)) / sizeof(void *));
    register_device(dev, &kTimerOps);
    dos_iface()->DateStamp = date_stamp;
}

}  // namespace sim

extern "C" {

void sim_timer_fix_system_time(int enable, uint32 seconds, uint32 microseconds) {
    std::lock_guard<std::mutex> g(ts().lock);
    ts().fixed = enable != 0;
    ts().fixed_time = TimeVal{seconds, microseconds};
}

void sim_timer_last_delay(uint32 *seconds, uint32 *microseconds) {
    std::lock_guard<std::mutex> g(ts().lock);
    if (seconds) *seconds = ts().last_delay.Seconds;
    if (microseconds) *microseconds = ts().last_delay.Microseconds;
}

long sim_timer_delay_count(void) {
    std::lock_guard<std::mutex> g(ts().lock);
    return ts().delays;
}

void sim_timer_entropy_limit(long max_bytes) {
    std::lock_guard<std::mutex> g(ts().lock);
    ts().entropy_limit = max_bytes;
}

void sim_timer_entropy_absent(int absent) {
    std::lock_guard<std::mutex> g(ts().lock);
    // Tested at open only; a request that is already open can still read.
    ts().entropy_absent = absent != 0;
}

void sim_timer_entropy_failing(int failing) {
    std::lock_guard<std::mutex> g(ts().lock);
    // Tested at each read; opening the unit still succeeds.
    ts().entropy_failing = failing != 0;
}

long sim_timer_entropy_requests(void) {
    std::lock_guard<std::mutex> g(ts().lock);
    return ts().entropy_requests;
}

void sim_timer_fail_open(uint32 unit, int fail) {
    std::lock_guard<std::mutex> g(ts().lock);
    if (unit < kUnits) ts().fail_open[unit] = fail != 0;
}

}  // extern "C"

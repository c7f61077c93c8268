// Time, sleep, entropy and nonces of the calling task, through its own
// timer.device requests: one on unit 0 (system time, delays, E-clock) and one
// on unit 5 (entropy), sharing one reply port, opened on first use and closed
// when the task unregisters.

#include "internal/time.h"

#include "internal/err.h"
#include "internal/rand.h"

#include <climits>
#include <cstring>

namespace {

constexpr int64 kSecondsFrom1970To1978 = 252460800;

ExecIFace *exec_of() { return vnr_g().frame.exec; }

// Opens one request on the given unit; the record keeps the port and the
// request.  For unit 0 the device's interface goes into the record too.
IORequest *open_request(TASK_RECORD *rec, uint32 unit, uint32 size) {
    ExecIFace *exec = exec_of();
    bool new_port = false;
    auto *port = static_cast<MsgPort *>(rec->reply_port);
    if (!port) {
        port = exec->CreateMsgPort(exec);
        if (!port) return nullptr;
        new_port = true;
    }
    IORequest *io = exec->CreateIORequest(exec, port, size);
    bool ok = io && exec->OpenDevice(exec, TIMERNAME, unit, io, 0) == 0;
    if (ok && unit == UNIT_MICROHZ) {
        Interface *timer = exec->GetInterface(exec, &io->io_Device->dd_Library, "main", 1, nullptr);
        if (timer) {
            rec->timer_iface = timer;
        } else {
            exec->CloseDevice(exec, io);
            ok = false;
        }
    }
    if (!ok) {
        if (io) exec->DeleteIORequest(exec, io);
        if (new_port) exec->DeleteMsgPort(exec, port);
        return nullptr;
    }
    rec->reply_port = port;
    return io;
}

TimerIFace *timer_of(TASK_RECORD *rec) { return reinterpret_cast<TimerIFace *>(rec->timer_iface); }

// One delay on the time request.
bool delay(TimeRequest *tr, uint32 seconds, uint32 microseconds) {
    ExecIFace *exec = exec_of();
    tr->Request.io_Command = TR_ADDREQUEST;
    tr->Time.Seconds = seconds;
    tr->Time.Microseconds = microseconds;
    return exec->DoIO(exec, &tr->Request) == 0;
}

}  // namespace

TimeRequest *task_timer_time(TASK_RECORD *rec) {
    if (!rec) return nullptr;
    if (!rec->time_request) rec->time_request = open_request(rec, UNIT_MICROHZ, sizeof(TimeRequest));
    return static_cast<TimeRequest *>(rec->time_request);
}

IOStdReq *task_timer_entropy(TASK_RECORD *rec) {
    if (!rec) return nullptr;
    if (!rec->entropy_request) rec->entropy_request = open_request(rec, UNIT_ENTROPY, sizeof(IOStdReq));
    return static_cast<IOStdReq *>(rec->entropy_request);
}

void task_timer_close(TASK_RECORD *rec) {
    if (!rec) return;
    ExecIFace *exec = rec->library_base->exec;
    if (rec->entropy_request) {
        auto *io = static_cast<IORequest *>(rec->entropy_request);
        exec->CloseDevice(exec, io);
        exec->DeleteIORequest(exec, io);
        rec->entropy_request = nullptr;
    }
    if (rec->timer_iface) {
        exec->DropInterface(exec, rec->timer_iface);
        rec->timer_iface = nullptr;
    }
    if (rec->time_request) {
        auto *io = static_cast<IORequest *>(rec->time_request);
        exec->CloseDevice(exec, io);
        exec->DeleteIORequest(exec, io);
        rec->time_request = nullptr;
    }
    if (rec->reply_port) {
        exec->DeleteMsgPort(exec, static_cast<MsgPort *>(rec->reply_port));
        rec->reply_port = nullptr;
    }
}

int frame_gettimeofday(vnr_timeval *tv, vnr_timezone *tz) {
    TASK_RECORD *rec = frame_task_record();
    if (!task_timer_time(rec)) return -1;
    int offset = vnr_g().frame.utc_offset_minutes;
    if (tv) {
        TimeVal now{};
        TimerIFace *timer = timer_of(rec);
        timer->GetSysTime(timer, &now);
        tv->tv_sec = static_cast<int64>(now.Seconds) + kSecondsFrom1970To1978 + 60 * static_cast<int64>(offset);
        tv->tv_usec = static_cast<int32>(now.Microseconds);
    }
    if (tz) {
        tz->tz_minuteswest = offset;
        tz->tz_dsttime = -1;
    }
    return 0;
}

time_t vnr_time(time_t *out) {
    vnr_frame_block &f = vnr_g().frame;
    DateStamp ds{};
    f.dos->DateStamp(f.dos, &ds);
    int64 t = static_cast<int64>(ds.ds_Days) * 86400 + static_cast<int64>(ds.ds_Minute) * 60 +
              ds.ds_Tick / TICKS_PER_SECOND + kSecondsFrom1970To1978 + 60 * static_cast<int64>(f.utc_offset_minutes);
    auto result = static_cast<time_t>(t);
    if (out) *out = result;
    return result;
}

VNR_TIME vnr_time_now(void) {
    vnr_timeval tv{};
    if (frame_gettimeofday(&tv, nullptr) < 0) {
        VNR_RAISE_DATA(ERR_LIB_SYS, frame_get_errno(), "calling gettimeofday()");
        return 0;
    }
    return (static_cast<VNR_TIME>(tv.tv_sec) * 1000000u + static_cast<VNR_TIME>(tv.tv_usec)) * 1000u;
}

extern "C" void VNR_sleep_ms(uint64_t ms) {
    TimeRequest *tr = task_timer_time(frame_task_record());
    if (!tr) return;
    uint64_t seconds = ms / 1000;
    // A delay beyond the 32-bit seconds of a time value waits the longest
    // one there is.
    uint32 s = seconds > UINT32_MAX ? UINT32_MAX : static_cast<uint32>(seconds);
    delay(tr, s, static_cast<uint32>(ms % 1000) * 1000);
}

// ---- the entropy source ---------------------------------------------------

int vnr_entropy_source_ready(void) { return task_timer_time(frame_task_record()) ? 1 : 0; }

size_t vnr_entropy_from_timer(VNR_RAND_POOL *pool) {
    ExecIFace *exec = exec_of();
    TASK_RECORD *rec = frame_task_record();

    // Unit 5 first: every byte it gives counts 8 bits.
    size_t n = vnr_rand_pool_bytes_needed(pool, 1);
    IOStdReq *io = n > 0 ? task_timer_entropy(rec) : nullptr;
    while (io && n > 0) {
        unsigned char *room = vnr_rand_pool_add_begin(pool, n);
        if (!room) break;
        io->io_Command = TR_READENTROPY;
        io->io_Length = static_cast<uint32>(n > UINT32_MAX ? UINT32_MAX : n);
        io->io_Data = room;
        io->io_Actual = 0;
        if (exec->DoIO(exec, reinterpret_cast<IORequest *>(io)) != 0) break;
        size_t got = io->io_Actual;
        size_t credited = got < n ? got : n;
        vnr_rand_pool_add_end(pool, credited, credited * 8);
        if (got >= n) break;
        n -= got;
        if (got == 0) break;  // a unit that gives nothing is not asked forever
    }

    // Then E-clock jitter around 1-microsecond delays, at 2 bits a byte.
    size_t m = vnr_rand_pool_bytes_needed(pool, 4);
    if (m > 0) {
        unsigned char *room = vnr_rand_pool_add_begin(pool, m);
        TimeRequest *tr = room ? task_timer_time(rec) : nullptr;
        size_t stored = 0;
        if (tr) {
            TimerIFace *timer = timer_of(rec);
            for (; stored < m; ++stored) {
                if (!delay(tr, 0, 1)) break;
                EClockVal ev{};
                timer->ReadEClock(timer, &ev);
                room[stored] = static_cast<unsigned char>(ev.ev_lo & 0xFF);
            }
        }
        if (room) vnr_rand_pool_add_end(pool, stored, stored * 2);
    }
    return vnr_rand_pool_entropy_available(pool);
}

int vnr_nonce_from_task(VNR_RAND_POOL *pool) {
    ExecIFace *exec = exec_of();
    TASK_RECORD *rec = frame_task_record();
    Task *task = exec->FindTask(exec, nullptr);
    struct {
        uint32 id;
        uint32 task;
        uint32 seconds;
        uint32 microseconds;
    } data{};
    static_assert(sizeof data == 16, "the nonce is 16 bytes");
    auto address = static_cast<uint32>(reinterpret_cast<uintptr_t>(task));
    data.id = address;  // the simulated tasks are not processes
    data.task = address;
    if (task_timer_time(rec)) {
        TimeVal now{};
        TimerIFace *timer = timer_of(rec);
        timer->GetSysTime(timer, &now);
        data.seconds = now.Seconds;
        data.microseconds = now.Microseconds;
    }
    return vnr_rand_pool_add(pool, reinterpret_cast<const unsigned char *>(&data), sizeof data, 0);
}

void vnr_entropy_cleanup(void) {}

void vnr_entropy_keep_open(int) {}

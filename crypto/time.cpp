// Time and sleep of the calling task, through its own timer.device requests:
// one on unit 0 (system time, delays, E-clock) and one on unit 5 (entropy,
// read by crypto/rand/rand_timer.cpp), sharing one reply port, opened on
// first use and closed when the task unregisters.

#include "internal/time.h"

#include "internal/err.h"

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

}  // namespace

TimerIFace *task_timer_iface(TASK_RECORD *rec) { return reinterpret_cast<TimerIFace *>(rec->timer_iface); }

bool task_timer_delay(TimeRequest *tr, uint32 seconds, uint32 microseconds) {
    ExecIFace *exec = exec_of();
    tr->Request.io_Command = TR_ADDREQUEST;
    tr->Time.Seconds = seconds;
    tr->Time.Microseconds = microseconds;
    return exec->DoIO(exec, &tr->Request) == 0;
}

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
        TimerIFace *timer = task_timer_iface(rec);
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
    task_timer_delay(tr, s, static_cast<uint32>(ms % 1000) * 1000);
}

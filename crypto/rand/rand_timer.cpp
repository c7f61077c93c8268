// The platform's entropy and nonce sources for the random generators' pool,
// through the calling task's timer.device requests (internal/time.h): unit
// 5's entropy at 8 bits a byte, then E-clock jitter around 1-microsecond
// delays at 2 bits a byte; a nonce from the task's address and the system
// time.  They fill the generators' pool and so stand on their layer.

#include "internal/rand.h"

#include "internal/area.h"
#include "internal/time.h"

#include <climits>
#include <cstdint>

int vnr_entropy_source_ready(void) { return task_timer_time(frame_task_record()) ? 1 : 0; }

size_t vnr_entropy_from_timer(VNR_RAND_POOL *pool) {
    ExecIFace *exec = vnr_g().frame.exec;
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
            TimerIFace *timer = task_timer_iface(rec);
            for (; stored < m; ++stored) {
                if (!task_timer_delay(tr, 0, 1)) break;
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
    ExecIFace *exec = vnr_g().frame.exec;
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
        TimerIFace *timer = task_timer_iface(rec);
        timer->GetSysTime(timer, &now);
        data.seconds = now.Seconds;
        data.microseconds = now.Microseconds;
    }
    return vnr_rand_pool_add(pool, reinterpret_cast<const unsigned char *>(&data), sizeof data, 0);
}

void vnr_entropy_cleanup(void) {}

void vnr_entropy_keep_open(int) {}

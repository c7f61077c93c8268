// Simulated exec: message ports, I/O requests and the device calls.  Every
// request runs to its end inside DoIO or SendIO, so a request that was sent
// is always complete when it is checked or waited for.

#include "sim_internal.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace {

// Keeps a locked table from device base to its operations and routes requests through it. Opening
// finds the device by name, lets its open operation set up the request and, on success, stores the
// base in io_Device; later calls look the operations up again from that field. The work runs on
// the caller's thread and its result is read back from io_Error. A device must be registered
// before it can be opened.
struct Devices {
    std::mutex lock;
    std::map<Library *, const SimDeviceOps *> ops;
};

Devices &devices() {
    static Devices *d = new Devices();
    return *d;
}

// The lock is dropped on return, so an operation runs without it and may itself make device calls;
// the mutex is not recursive.
const SimDeviceOps *ops_of(Device *dev) {
    if (!dev) return nullptr;
    std::lock_guard<std::mutex> g(devices().lock);
    auto it = devices().ops.find(&dev->dd_Library);
    return it == devices().ops.end() ? nullptr : it->second;
}

MsgPort *create_msg_port(ExecIFace *) {
    auto *p = static_cast<MsgPort *>(std::calloc(1, sizeof(MsgPort)));
    if (!p) return nullptr;
    // An empty list points at itself: the head at lh_Tail, which calloc left null as the end mark,
    // and lh_TailPred back at the head.
    p->mp_MsgList.lh_Head = reinterpret_cast<Node *>(&p->mp_MsgList.lh_Tail);
    p->mp_MsgList.lh_TailPred = reinterpret_cast<Node *>(&p->mp_MsgList.lh_Head);
    return p;
}

void delete_msg_port(ExecIFace *, MsgPort *p) { std::free(p); }

IORequest *create_io_request(ExecIFace *, MsgPort *port, uint32 size) {
    if (!port || size < sizeof(IORequest)) return nullptr;
    auto *io = static_cast<IORequest *>(std::calloc(1, size));
    if (!io) return nullptr;
    io->io_Message.mn_ReplyPort = port;
    io->io_Message.mn_Length = static_cast<uint16>(size);
    return io;
}

void delete_io_request(ExecIFace *, IORequest *io) { std::free(io); }

int8 open_device(ExecIFace *exec, const char *name, uint32 unit, IORequest *io, uint32 flags) {
    if (!io || !name) return IOERR_OPENFAIL;
    Library *lib = exec->FindLibrary(exec, name);
    const SimDeviceOps *ops = lib ? ops_of(reinterpret_cast<Device *>(lib)) : nullptr;
    // A library that exists but was never registered as a device fails just like an unknown name.
    if (!ops) {
        io->io_Error = IOERR_OPENFAIL;
        return IOERR_OPENFAIL;
    }
    int8 err = ops->open(unit, io, flags);
    io->io_Error = err;
    if (err == 0) {
        io->io_Device = reinterpret_cast<Device *>(lib);
        // Tasks open and close devices at once (every registered task its
        // timer requests): the count changes under the devices' lock.
        std::lock_guard<std::mutex> g(devices().lock);
        lib->lib_OpenCnt++;
    } else {
        io->io_Device = nullptr;
        io->io_Unit = nullptr;
    }
    return err;
}

void close_device(ExecIFace *, IORequest *io) {
    if (!io || !io->io_Device) return;
    const SimDeviceOps *ops = ops_of(io->io_Device);
    if (ops && ops->close) ops->close(io);
    {
        std::lock_guard<std::mutex> g(devices().lock);
        // The test keeps the count from wrapping below zero.
        if (io->io_Device->dd_Library.lib_OpenCnt) io->io_Device->dd_Library.lib_OpenCnt--;
    }
    // With io_Device cleared, a second close returns at once and a later do_io gives IOERR_NOCMD.
    io->io_Device = nullptr;
    io->io_Unit = nullptr;
}

int8 do_io(ExecIFace *, IORequest *io) {
    const SimDeviceOps *ops = io ? ops_of(io->io_Device) : nullptr;
    if (!ops) {
        if (io) io->io_Error = IOERR_NOCMD;
        return IOERR_NOCMD;
    }
    io->io_Flags |= IOF_QUICK;
    ops->begin_io(io);
    return io->io_Error;
}

void send_io(ExecIFace *exec, IORequest *io) {
    do_io(exec, io);
    // begin_io still sees IOF_QUICK set; the flag comes off only after the operation has returned.
    if (io) io->io_Flags &= static_cast<uint8>(~IOF_QUICK);
}

int8 wait_io(ExecIFace *, IORequest *io) { return io ? io->io_Error : IOERR_NOCMD; }

IORequest *check_io(ExecIFace *, IORequest *io) { return io; }

void abort_io(ExecIFace *, IORequest *io) {
    const SimDeviceOps *ops = io ? ops_of(io->io_Device) : nullptr;
    if (ops && ops->abort_io) ops->abort_io(io);
}

}  // namespace

namespace sim {

void register_device(Library *device, const SimDeviceOps *ops) {
    std::lock_guard<std::mutex> g(devices().lock);
    // Registering the same base again replaces its entry. Only the pointer is kept, so ops must
    // outlive its use here.
    devices().ops[device] = ops;
}

void install_device_calls(ExecIFace *e) {
    e->CreateMsgPort = create_msg_port;
    e->DeleteMsgPort = delete_msg_port;
    e->CreateIORequest = create_io_request;
    e->DeleteIORequest = delete_io_request;
    e->OpenDevice = open_device;
    e->CloseDevice = close_device;
    e->DoIO = do_io;
    e->SendIO = send_io;
    e->WaitIO = wait_io;
    e->CheckIO = check_io;
    e->AbortIO = abort_io;
}

}  // namespace sim

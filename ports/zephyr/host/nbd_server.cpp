// The NBD server that plays the USB host's mass-storage traffic.
#include "nbd_server.h"

#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>
#include <zephyr/storage/disk_access.h>

#include <cstdint>
#include <vector>

namespace {

// Serves one registered disk to NBD clients over a Unix socket. z_host_nbd_serve opens the socket
// and starts a thread that takes clients one after another: each is first led through option
// negotiation, which probes the medium and fixes the size and write permission, and then through a
// loop of read, write and flush requests. Both phases share a session record, and the request
// checks rely on the size and read-only flag that negotiation stored there. Protocol numbers are
// big-endian on the wire, and byte ranges are turned into whole-sector disk operations.
constexpr uint64_t NBD_MAGIC = 0x4e42444d41474943ull;  // "NBDMAGIC"
constexpr uint64_t NBD_OPTS_MAGIC = 0x49484156454F5054ull;  // "IHAVEOPT"
constexpr uint64_t NBD_REP_MAGIC = 0x0003e889045565a9ull;
constexpr uint32_t NBD_REQUEST_MAGIC = 0x25609513;
constexpr uint32_t NBD_SIMPLE_REPLY_MAGIC = 0x67446698;

constexpr uint16_t NBD_FLAG_FIXED_NEWSTYLE = 1;
constexpr uint16_t NBD_FLAG_NO_ZEROES = 2;
constexpr uint16_t NBD_FLAG_HAS_FLAGS = 1;
constexpr uint16_t NBD_FLAG_READ_ONLY = 2;
constexpr uint16_t NBD_FLAG_SEND_FLUSH = 4;

constexpr uint32_t NBD_OPT_EXPORT_NAME = 1;
constexpr uint32_t NBD_OPT_ABORT = 2;
constexpr uint32_t NBD_OPT_LIST = 3;
constexpr uint32_t NBD_OPT_INFO = 6;
constexpr uint32_t NBD_OPT_GO = 7;
constexpr uint32_t NBD_REP_ACK = 1;
constexpr uint32_t NBD_REP_SERVER = 2;
constexpr uint32_t NBD_REP_INFO = 3;
constexpr uint32_t NBD_REP_ERR_UNSUP = 0x80000001;
constexpr uint32_t NBD_REP_ERR_POLICY = 0x80000002;
constexpr uint32_t NBD_REP_ERR_INVALID = 0x80000003;
constexpr uint32_t NBD_REP_ERR_UNKNOWN = 0x80000006;
constexpr uint16_t NBD_INFO_EXPORT = 0;
constexpr uint16_t NBD_INFO_BLOCK_SIZE = 3;

constexpr uint16_t NBD_CMD_READ = 0;
constexpr uint16_t NBD_CMD_WRITE = 1;
constexpr uint16_t NBD_CMD_DISC = 2;
constexpr uint16_t NBD_CMD_FLUSH = 3;

constexpr uint32_t NBD_EPERM = 1;
constexpr uint32_t NBD_EIO = 5;
constexpr uint32_t NBD_EINVAL = 22;
constexpr uint32_t NBD_ENOSPC = 28;

// What the host is told for each result of the disk layer (a negative
// error number) and of the server's own checks, which use the same
// numbers: a request outside the drive is -EINVAL for a read and -ENOSPC
// for a write, as NBD clients expect; a write to a write-protected medium
// is -EROFS or -EPERM. Any other failure is an I/O error.
struct nbd_error_entry_t {
    int result;
    uint32_t error;
};
constexpr nbd_error_entry_t NBD_ERRORS[] = {
    {-EPERM, NBD_EPERM}, {-EROFS, NBD_EPERM},   {-EACCES, NBD_EPERM}, {-EIO, NBD_EIO},
    {-EINVAL, NBD_EINVAL}, {-ENOSPC, NBD_ENOSPC}, {-EFBIG, NBD_ENOSPC},
};

constexpr uint32_t SECTOR = 512;
constexpr uint32_t MAX_OPTION_DATA = 4096;
constexpr uint32_t MAX_TRANSFER = 32 * 1024 * 1024;
constexpr uint32_t CHUNK_SECTORS = 64;
// A host has this long to finish the handshake; one that stays silent
// must not keep the drive from the next.
constexpr int HANDSHAKE_SECONDS = 5;
// How long a new host waits for the drive while the previous one is still
// leaving (its last flush and close) before it is told the drive is busy.
constexpr int CLAIM_WAIT_MS = 1000;
constexpr char BUSY_MESSAGE[] = "the drive is in use by another computer";

// The listening socket and whether a host holds the drive (`busy`, under
// `lock`); `initialised` belongs to the host that holds the drive.
struct server_t {
    int listen_fd;
    const char *disk_name;
    pthread_mutex_t lock;
    pthread_cond_t freed;
    bool busy;
    bool initialised;
};

struct connection_t {
    server_t *server;
    int fd;
};

// Stream sockets may deliver a message in pieces, so this loops until len bytes have arrived. End
// of stream before that counts as failure, and the caller then drops the connection.
bool read_all(int fd, void *buf, size_t len) {
    auto *p = static_cast<uint8_t *>(buf);
    while (len > 0) {
        ssize_t got = read(fd, p, len);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        p += got;
        len -= size_t(got);
    }
    return true;
}

bool write_all(int fd, const void *buf, size_t len) {
    auto *p = static_cast<const uint8_t *>(buf);
    while (len > 0) {
        // With MSG_NOSIGNAL a host that has gone away gives an error here instead of a SIGPIPE
        // that would end the whole process.
        ssize_t put = send(fd, p, len, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        p += put;
        len -= size_t(put);
    }
    return true;
}

// Appends the low `bytes` bytes of value, highest first: 0x0102 with bytes = 2 appends 0x01, then
// 0x02.
void put_be(std::vector<uint8_t> *out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; i--) {
        out->push_back(uint8_t(value >> (8 * i)));
    }
}

// The reverse of put_be: the bytes 0x01, 0x02 give 0x0102, which is 258. The caller makes sure
// that `bytes` bytes can be read.
uint64_t get_be(const uint8_t *p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; i++) {
        v = v << 8 | p[i];
    }
    return v;
}

// One connected host and the disk it sees once it holds the drive.
struct session_t {
    int fd;
    server_t *server;
    disk_info *disk;
    uint64_t size;
    bool holds;
    bool read_only;
    // Set before a write reaches the disk and cleared by flush; serve looks at it when the session
    // ends.
    bool unflushed;
};

// Every option reply carries the option it answers, a reply type and a length before its data. One
// option may get several replies, the last being an acknowledgement or an error.
bool reply_option(session_t *s, uint32_t option, uint32_t type, const std::vector<uint8_t> &data) {
    std::vector<uint8_t> out;
    put_be(&out, NBD_REP_MAGIC, 8);
    put_be(&out, option, 4);
    put_be(&out, type, 4);
    put_be(&out, data.size(), 4);
    out.insert(out.end(), data.begin(), data.end());
    return write_all(s->fd, out.data(), out.size());
}

// A writable disk gives 1 | 4 = 5, a write-protected one 7. The value depends on read_only, so
// probe_disk has to run first.
uint16_t transmission_flags(const session_t *s) {
    return NBD_FLAG_HAS_FLAGS | NBD_FLAG_SEND_FLUSH | (s->read_only ? NBD_FLAG_READ_ONLY : 0);
}

// What the host learns when it looks at the medium: its size and whether
// it may write. False when there is no medium.
bool probe_disk(session_t *s) {
    if (s->disk == nullptr) {
        return false;
    }
    const int status = s->disk->ops->status(s->disk);
    if (status & (DISK_STATUS_NOMEDIA | DISK_STATUS_UNINIT)) {
        return false;
    }
    s->read_only = (status & DISK_STATUS_WR_PROTECT) != 0;
    uint32_t count = 0;
    if (s->disk->ops->ioctl(s->disk, DISK_IOCTL_GET_SECTOR_COUNT, &count) != 0) {
        return false;
    }
    s->size = uint64_t(count) * SECTOR;
    return true;
}

// Sends the size and flags first, then block sizes if requested, then the acknowledgement that
// closes the option. The name in the data is skipped, not compared, so any export name leads to
// the one disk.
bool reply_info(session_t *s, uint32_t option, const uint8_t *data, uint32_t len) {
    std::vector<uint8_t> info;
    put_be(&info, NBD_INFO_EXPORT, 2);
    put_be(&info, s->size, 8);
    put_be(&info, transmission_flags(s), 2);
    if (!reply_option(s, option, NBD_REP_INFO, info)) {
        return false;
    }
    // Requests listed after the name: give block sizes when asked.
    if (len >= 4) {
        const uint32_t name_len = uint32_t(get_be(data, 4));
        // name_len comes from the host. Comparing it with len - 4 first keeps the next subtraction
        // from wrapping below zero, and the last test leaves room for the two-byte request count.
        if (name_len <= len - 4 && len - 4 - name_len >= 2) {
            const uint8_t *p = data + 4 + name_len;
            const uint32_t n = uint32_t(get_be(p, 2));
            // The count is also the host's, so the data length limits the loop too. With an empty
            // name and one request, len is 8 and the first pass needs 4 + 0 + 2 + 2 = 8 bytes,
            // which just fits.
            for (uint32_t i = 0; i < n && 4 + name_len + 2 + 2 * (i + 1) <= len; i++) {
                if (get_be(p + 2 + 2 * i, 2) == NBD_INFO_BLOCK_SIZE) {
                    std::vector<uint8_t> sizes;
                    put_be(&sizes, NBD_INFO_BLOCK_SIZE, 2);
                    // Minimum, preferred and maximum block size, in this order. A minimum of 1 is
                    // possible because transfer handles ranges that do not start or end on a
                    // sector.
                    put_be(&sizes, 1, 4);
                    put_be(&sizes, 4096, 4);
                    put_be(&sizes, MAX_TRANSFER, 4);
                    if (!reply_option(s, option, NBD_REP_INFO, sizes)) {
                        return false;
                    }
                }
            }
        }
    }
    return reply_option(s, option, NBD_REP_ACK, {});
}

// Waits a little for a leaving host to let go of the drive; true when this
// connection now holds it.
bool claim(server_t *server) {
    timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_nsec += long(CLAIM_WAIT_MS % 1000) * 1000000L;
    deadline.tv_sec += CLAIM_WAIT_MS / 1000 + deadline.tv_nsec / 1000000000L;
    deadline.tv_nsec %= 1000000000L;
    pthread_mutex_lock(&server->lock);
    while (server->busy && pthread_cond_timedwait(&server->freed, &server->lock, &deadline) == 0) {
    }
    const bool claimed = !server->busy;
    if (claimed) {
        server->busy = true;
    }
    pthread_mutex_unlock(&server->lock);
    return claimed;
}

void let_go(server_t *server) {
    pthread_mutex_lock(&server->lock);
    server->busy = false;
    pthread_cond_signal(&server->freed);
    pthread_mutex_unlock(&server->lock);
}

// Claims the drive for this host at its first request for the export, and
// sets up the disk once per run of the server; false while another host
// holds the drive.
bool take_drive(session_t *s) {
    if (s->holds) {
        return true;
    }
    if (!claim(s->server)) {
        return false;
    }
    s->holds = true;
    server_t *server = s->server;
    s->disk = disk_access_find(server->disk_name);
    if (s->disk != nullptr && !server->initialised) {
        server->initialised = s->disk->ops->init(s->disk) == 0;
    }
    if (!server->initialised) {
        s->disk = nullptr;
    }
    return true;
}

bool reply_busy(session_t *s, uint32_t option) {
    const std::vector<uint8_t> message(BUSY_MESSAGE, BUSY_MESSAGE + sizeof BUSY_MESSAGE - 1);
    return reply_option(s, option, NBD_REP_ERR_POLICY, message);
}

// Answers NBD_OPT_INFO or NBD_OPT_GO; `exported` tells whether the export
// was described (for GO: transmission follows). False when the connection
// is lost.
bool answer_info(session_t *s, uint32_t option, const std::vector<uint8_t> &data, bool *exported) {
    if (data.size() < 6) {
        return reply_option(s, option, NBD_REP_ERR_INVALID, {});
    }
    if (!take_drive(s)) {
        return reply_busy(s, option);
    }
    if (!probe_disk(s)) {
        return reply_option(s, option, NBD_REP_ERR_UNKNOWN, {});
    }
    *exported = true;
    return reply_info(s, option, data.data(), uint32_t(data.size()));
}

// The option haggling; true when the host goes on to transmission. A host
// that asks for the export while another holds the drive is told so (the
// old style of asking by name has no error reply: its connection closes).
bool negotiate(session_t *s) {
    std::vector<uint8_t> hello;
    put_be(&hello, NBD_MAGIC, 8);
    put_be(&hello, NBD_OPTS_MAGIC, 8);
    put_be(&hello, NBD_FLAG_FIXED_NEWSTYLE | NBD_FLAG_NO_ZEROES, 2);
    uint8_t client_flags[4];
    if (!write_all(s->fd, hello.data(), hello.size()) || !read_all(s->fd, client_flags, 4)) {
        return false;
    }
    const bool no_zeroes = get_be(client_flags, 4) & NBD_FLAG_NO_ZEROES;
    for (;;) {
        uint8_t head[16];
        if (!read_all(s->fd, head, sizeof head) || get_be(head, 8) != NBD_OPTS_MAGIC) {
            return false;
        }
        const uint32_t option = uint32_t(get_be(head + 8, 4));
        const uint32_t len = uint32_t(get_be(head + 12, 4));
        if (len > MAX_OPTION_DATA) {
            return false;
        }
        std::vector<uint8_t> data(len);
        if (len > 0 && !read_all(s->fd, data.data(), len)) {
            return false;
        }
        switch (option) {
            case NBD_OPT_EXPORT_NAME: {
                if (!take_drive(s) || !probe_disk(s)) {
                    return false;
                }
                std::vector<uint8_t> out;
                put_be(&out, s->size, 8);
                put_be(&out, transmission_flags(s), 2);
                if (!no_zeroes) {
                    out.resize(out.size() + 124, 0);
                }
                return write_all(s->fd, out.data(), out.size());
            }
            case NBD_OPT_ABORT: reply_option(s, option, NBD_REP_ACK, {}); return false;
            case NBD_OPT_LIST: {
                std::vector<uint8_t> name;
                put_be(&name, 0, 4);  // the default export, named ""
                if (!reply_option(s, option, NBD_REP_SERVER, name) || !reply_option(s, option, NBD_REP_ACK, {})) {
                    return false;
                }
                break;
            }
            case NBD_OPT_INFO:
            case NBD_OPT_GO: {
                bool exported = false;
                if (!answer_info(s, option, data, &exported)) {
                    return false;
                }
                if (exported && option == NBD_OPT_GO) {
                    return true;
                }
                break;
            }
            default:
                if (!reply_option(s, option, NBD_REP_ERR_UNSUP, {})) {
                    return false;
                }
        }
    }
}

// Reads or writes [offset, offset + len) in whole sectors, reading first
// the sectors a write covers only in part. 0, or the disk layer's error.
int transfer(session_t *s, bool write, uint64_t offset, uint8_t *data, uint32_t len) {
    std::vector<uint8_t> buf(CHUNK_SECTORS * SECTOR);
    while (len > 0) {
        const uint32_t sector = uint32_t(offset / SECTOR);
        const uint32_t skip = uint32_t(offset % SECTOR);
        uint32_t n_sectors = (skip + len + SECTOR - 1) / SECTOR;
        if (n_sectors > CHUNK_SECTORS) {
            n_sectors = CHUNK_SECTORS;
        }
        uint32_t bytes = n_sectors * SECTOR - skip;
        if (bytes > len) {
            bytes = len;
        }
        const bool partial = skip != 0 || (skip + bytes) % SECTOR != 0;
        if (!write || partial) {
            const int err = s->disk->ops->read(s->disk, buf.data(), sector, n_sectors);
            if (err != 0) {
                return err;
            }
        }
        if (write) {
            memcpy(buf.data() + skip, data, bytes);
            const int err = s->disk->ops->write(s->disk, buf.data(), sector, n_sectors);
            if (err != 0) {
                return err;
            }
        } else {
            memcpy(data, buf.data() + skip, bytes);
        }
        offset += bytes;
        data += bytes;
        len -= bytes;
    }
    return 0;
}

// The handle is returned unchanged so that the host can match the reply to its request. Data
// follows only on success, so after an error the data pointer and len are not used.
bool send_reply(session_t *s, uint32_t error, const uint8_t *handle, const uint8_t *data, uint32_t len) {
    std::vector<uint8_t> out;
    put_be(&out, NBD_SIMPLE_REPLY_MAGIC, 4);
    put_be(&out, error, 4);
    out.insert(out.end(), handle, handle + 8);
    if (error == 0 && data != nullptr) {
        out.insert(out.end(), data, data + len);
    }
    return write_all(s->fd, out.data(), out.size());
}

int flush(session_t *s) {
    s->unflushed = false;
    return s->disk->ops->ioctl(s->disk, DISK_IOCTL_CTRL_SYNC, nullptr);
}

void transmit(session_t *s) {
    for (;;) {
        uint8_t req[28];
        if (!read_all(s->fd, req, sizeof req) || get_be(req, 4) != NBD_REQUEST_MAGIC) {
            return;
        }
        const uint16_t type = uint16_t(get_be(req + 6, 2));
        const uint8_t *handle = req + 8;
        const uint64_t offset = get_be(req + 16, 8);
        const uint32_t len = uint32_t(get_be(req + 24, 4));
        const bool in_range = len <= MAX_TRANSFER && offset <= s->size && len <= s->size - offset;
        std::vector<uint8_t> data;
        if (type == NBD_CMD_WRITE) {
            if (len > MAX_TRANSFER) {
                return;  // cannot even take the data off the line
            }
            data.resize(len);
            if (len > 0 && !read_all(s->fd, data.data(), len)) {
                return;
            }
        }
        int result = 0;
        switch (type) {
            case NBD_CMD_READ:
                data.resize(in_range ? len : 0);
                result = in_range ? transfer(s, false, offset, data.data(), len) : -EINVAL;
                if (!send_reply(s, z_host_nbd_error(result), handle, data.data(), len)) {
                    return;
                }
                continue;
            case NBD_CMD_WRITE:
                if (s->read_only) {
                    result = -EPERM;
                } else if (!in_range) {
                    result = -ENOSPC;
                } else {
                    s->unflushed = true;
                    result = transfer(s, true, offset, data.data(), len);
                }
                break;
            case NBD_CMD_FLUSH: result = flush(s); break;
            case NBD_CMD_DISC: return;
            default: result = -EINVAL; break;
        }
        if (!send_reply(s, z_host_nbd_error(result), handle, nullptr, 0)) {
            return;
        }
    }
}

void set_timeout(int fd, int seconds) {
    const timeval limit = {seconds, 0};
    (void)setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    (void)setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// One connection from its handshake to its end. A host that never
// finishes the handshake is dropped after HANDSHAKE_SECONDS of silence;
// it cannot hold the drive meanwhile, since the drive is taken only when
// asked for.
void *connection(void *arg) {
    const connection_t c = *static_cast<connection_t *>(arg);
    delete static_cast<connection_t *>(arg);
    set_timeout(c.fd, HANDSHAKE_SECONDS);
    session_t s = {c.fd, c.server, nullptr, 0, false, true, false};
    if (negotiate(&s)) {
        set_timeout(c.fd, 0);
        transmit(&s);
    }
    if (s.unflushed) {
        (void)flush(&s);
    }
    if (s.holds) {
        let_go(c.server);
    }
    close(c.fd);
    return nullptr;
}

// Every connection gets a thread of its own, so that a host waiting for
// the drive is answered while another holds it. Accepted sockets are
// closed on exec: a warm reset re-executes the simulator, and a reset
// unplugs every host.
void *serve(void *arg) {
    auto *server = static_cast<server_t *>(arg);
    for (;;) {
        const int fd = accept4(server->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return nullptr;
        }
        auto *c = new connection_t{server, fd};
        pthread_t thread;
        if (pthread_create(&thread, nullptr, connection, c) != 0) {
            delete c;
            close(fd);
            continue;
        }
        pthread_detach(thread);
    }
}

}  // namespace

uint32_t z_host_nbd_error(int result) {
    if (result == 0) {
        return 0;
    }
    for (const nbd_error_entry_t &e : NBD_ERRORS) {
        if (e.result == result) {
            return e.error;
        }
    }
    return NBD_EIO;
}

int z_host_nbd_serve(const char *socket_path, const char *disk_name) {
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    if (strlen(socket_path) >= sizeof addr.sun_path) {
        return -ENAMETOOLONG;
    }
    strcpy(addr.sun_path, socket_path);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -errno;
    }
    unlink(socket_path);
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0) {
        const int err = -errno;
        close(fd);
        return err;
    }
    static server_t server = {-1, nullptr, PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, false, false};
    server.listen_fd = fd;
    server.disk_name = disk_name;
    pthread_t thread;
    const int result = pthread_create(&thread, nullptr, serve, &server);
    if (result != 0) {
        close(fd);
        return -result;
    }
    pthread_detach(thread);
    return 0;
}

// An in-memory disk for the FAT engine's tests: 512-byte sectors in a
// vector, with switches for write protection, a device that is not ready,
// failing reads or writes, and a log of written sectors so that a test can
// put an image back cheaply.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lib/oxfat/oxfat.h"

// Backs a FAT volume with a zero-filled byte vector and gives tests short calls to format it and
// to write, read and list files. attach() points the FATFS at this object and at the io table, so
// the engine's device calls come back to read(), write() or ioctl() with drv as the RamDisk. Those
// callbacks look at the switches at the time of the call, so a test can flip one between two
// operations. format() brings up a new volume, and attach() followed by a mount reopens an
// existing one; the file helpers then work through fs.
struct RamDisk {
    std::vector<BYTE> data;
    bool protect = false;
    bool noinit = false;
    long fail_reads_after = -1;   // reads that succeed before every further one fails
    // Both limits are compared with the running call counts below, not with the moment they are
    // set: when writes is 40, a limit of 40 fails the next write. A negative limit switches the
    // failure off.
    long fail_writes_after = -1;
    // Counts calls, not sectors, so one read of eight sectors adds 1. attach() leaves both
    // counters as they are.
    unsigned reads = 0;
    unsigned writes = 0;
    std::vector<LBA_t> written;   // every sector written, in order
    FATFS fs{};

    explicit RamDisk(LBA_t sectors) : data(static_cast<size_t>(sectors) * FF_SS) { attach(); }
    // fs.drv holds this object's address, so the engine calls of a copy would still reach the
    // original's data.
    RamDisk(const RamDisk &) = delete;
    RamDisk &operator=(const RamDisk &) = delete;

    void attach(BYTE part = 0) {
        // A fresh FATFS drops the mount state, so the next operation has to read the volume again
        // from data.
        fs = FATFS{};
        fs.drv = this;
        fs.diskio = &io;
        fs.part = part;
    }
    LBA_t sectors() const { return static_cast<LBA_t>(data.size() / FF_SS); }
    BYTE *sector(LBA_t s) { return data.data() + static_cast<size_t>(s) * FF_SS; }

    static DRESULT read(void *drv, BYTE *buff, LBA_t sector, UINT count) {
        auto *d = static_cast<RamDisk *>(drv);
        if (d->fail_reads_after >= 0 && d->reads >= static_cast<unsigned long>(d->fail_reads_after)) return RES_ERROR;
        d->reads++;
        // Comparing count with the sectors left avoids a sum that could wrap. On 4096 sectors, a
        // request for two from 4095 is refused because 2 > 1.
        if (sector >= d->sectors() || count > d->sectors() - sector) return RES_PARERR;
        std::memcpy(buff, d->sector(sector), static_cast<size_t>(count) * FF_SS);
        return RES_OK;
    }
    static DRESULT write(void *drv, const BYTE *buff, LBA_t sector, UINT count) {
        auto *d = static_cast<RamDisk *>(drv);
        if (d->protect) return RES_WRPRT;
        if (d->fail_writes_after >= 0 && d->writes >= static_cast<unsigned long>(d->fail_writes_after)) {
            return RES_ERROR;
        }
        // Calls refused above are not counted, but a call out of range is, so a count of zero also
        // rules out stray writes.
        d->writes++;
        if (sector >= d->sectors() || count > d->sectors() - sector) return RES_PARERR;
        std::memcpy(d->sector(sector), buff, static_cast<size_t>(count) * FF_SS);
        for (UINT i = 0; i < count; i++) d->written.push_back(sector + i);
        return RES_OK;
    }
    static DRESULT ioctl(void *drv, BYTE cmd, void *buff) {
        auto *d = static_cast<RamDisk *>(drv);
        switch (cmd) {
            case CTRL_SYNC: return RES_OK;
            case GET_SECTOR_COUNT: *static_cast<LBA_t *>(buff) = d->sectors(); return RES_OK;
            case GET_SECTOR_SIZE: *static_cast<WORD *>(buff) = FF_SS; return RES_OK;
            case GET_BLOCK_SIZE: *static_cast<DWORD *>(buff) = 1; return RES_OK;
            // Both commands build the status from the switches as they stand, so a change made
            // after mounting shows at the next query.
            case FF_IOCTL_INIT:
            case FF_IOCTL_STATUS:
                *static_cast<DSTATUS *>(buff) =
                    static_cast<DSTATUS>((d->noinit ? STA_NOINIT : 0) | (d->protect ? STA_PROTECT : 0));
                return RES_OK;
            default: return RES_PARERR;
        }
    }
    // A fixed time keeps images repeatable. The fields are packed as FAT stores them: years since
    // 1980 from bit 25, then month, day, hour, minute and seconds halved, so 17 stands for 34
    // seconds.
    static DWORD timestamp() { return (36u << 25) | (9u << 21) | (1u << 16) | (16u << 11) | (43u << 5) | 17u; }
    static constexpr FF_DISKIO io = {read, write, ioctl, timestamp, nullptr};

    // Formats the whole disk (or partition `part` of an existing table) and mounts it.
    FRESULT format(BYTE fmt, DWORD au = 0, BYTE part = 0) {
        attach(part);
        MKFS_PARM opt{};
        opt.fmt = fmt;
        opt.au_size = au;
        BYTE work[1024];
        FRESULT res = f_mkfs(&fs, &opt, work, sizeof work);
        return res == FR_OK ? f_mount(&fs) : res;
    }

    FRESULT put(const char *path, const std::string &content, BYTE mode = FA_WRITE | FA_CREATE_ALWAYS) {
        FIL fp;
        FRESULT res = f_open(&fs, &fp, path, mode);
        if (res != FR_OK) return res;
        UINT bw = 0;
        res = f_write(&fp, content.data(), static_cast<UINT>(content.size()), &bw);
        FRESULT closed = f_close(&fp);
        // A full volume can end a write early with FR_OK, so a short count is turned into an error
        // here. The file is closed in either case, and a write error takes precedence over one
        // from closing.
        if (res == FR_OK && bw != content.size()) res = FR_DENIED;
        return res != FR_OK ? res : closed;
    }

    // The file's content, or "<error N>".
    std::string get(const char *path) {
        FIL fp;
        FRESULT res = f_open(&fs, &fp, path, FA_READ);
        if (res != FR_OK) return "<error " + std::to_string(res) + ">";
        std::string out;
        // 700 is not a multiple of the sector size, so reads of longer files start and end inside
        // sectors.
        char buf[700];
        UINT br;
        do {
            // A short read marks the end. A file of 1400 bytes takes three reads, of 700, 700 and
            // 0 bytes.
            res = f_read(&fp, buf, sizeof buf, &br);
            out.append(buf, br);
        } while (res == FR_OK && br == sizeof buf);
        FRESULT closed = f_close(&fp);
        if (res != FR_OK || closed != FR_OK) return "<error " + std::to_string(res != FR_OK ? res : closed) + ">";
        return out;
    }

    // The names in a directory, in directory order ("name/" for directories).
    std::vector<std::string> list(const char *path) {
        std::vector<std::string> names;
        FF_DIR dir;
        FILINFO fi;
        // The marker keeps a directory that cannot be opened apart from an empty one, which gives
        // an empty vector.
        if (f_opendir(&fs, &dir, path) != FR_OK) return {"<no dir>"};
        while (f_readdir(&dir, &fi) == FR_OK && fi.fname[0]) {
            names.push_back(std::string(fi.fname) + ((fi.fattrib & AM_DIR) ? "/" : ""));
        }
        EXPECT_EQ(f_closedir(&dir), FR_OK);
        return names;
    }

    DWORD free_clusters() {
        DWORD n = 0;
        EXPECT_EQ(f_getfree(&fs, &n), FR_OK);
        return n;
    }
};

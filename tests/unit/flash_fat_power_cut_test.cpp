// Power cuts under the file system: the internal drive is created, files are
// written and flushed, then a burst of new files is written through the FAT
// engine while power fails at every Nth flash operation. After each restart
// the volume must mount, pass fsck.fat -n, and hold every file flushed before
// the burst byte for byte.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <host/flash_backend.h>
#include <host/identity.h>

#include "extmod/vfs_fat.h"
#include "lib/oxfat/oxfat.h"
#include "supervisor/filesystem.h"
#include "supervisor/flash.h"
#include "supervisor/flash_timed_flush.h"
#include "vm_fixture.h"

namespace {

// Checks that files already flushed to the simulated drive survive a power cut at many points of a
// later write burst. The fixture builds a volume with the kept files and snapshots the flash; each
// trial restores that snapshot, restarts, arms a cut, runs the burst and restarts again. File
// contents are generated from the path and size, so expected bytes are recomputed rather than
// stored. The burst's own files are compared only in the run without a cut, since a cut may lose
// them.
std::string file_bytes(const std::string &name, size_t size) {
    std::string text;
    uint32_t x = uint32_t(std::hash<std::string>{}(name));
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        text.push_back(char('a' + (x >> 16) % 26));
    }
    return text;
}

struct file_spec {
    const char *path;
    size_t size;
};

// Flushed before the burst: in the root, in a folder, and one spanning pages.
constexpr file_spec kept[] = {{"/keep1.txt", 2000}, {"/lib/keep2.py", 600}, {"/keep3.bin", 70000}};
// Written by the burst.
constexpr file_spec burst[] = {{"/new0.txt", 3000}, {"/new1.txt", 1500}, {"/lib/new2.py", 2500}, {"/new3.txt", 5000}};

FATFS *volume() { return &filesystem_tavrix()->fatfs; }

// Closes the file even after a failed write and returns the first error. A short write with FR_OK
// is not detected here; comparing the contents later reveals it.
FRESULT write_file(const file_spec &f) {
    FIL fp;
    FRESULT res = f_open(volume(), &fp, f.path, FA_WRITE | FA_CREATE_ALWAYS);
    if (res != FR_OK) {
        return res;
    }
    const std::string text = file_bytes(f.path, f.size);
    // Chunks of 700 bytes do not line up with 512-byte sectors, so writes begin and end in the
    // middle of sectors.
    for (size_t at = 0; res == FR_OK && at < text.size(); at += 700) {
        const UINT n = UINT(std::min<size_t>(700, text.size() - at));
        UINT written = 0;
        res = f_write(&fp, text.data() + at, n, &written);
    }
    const FRESULT closed = f_close(&fp);
    return res != FR_OK ? res : closed;
}

// Generated contents are lowercase letters only, so "<missing>" cannot equal them. A read error
// ends the loop early and leaves a shorter text, which fails the comparison too.
std::string read_file(const char *path) {
    FIL fp;
    if (f_open(volume(), &fp, path, FA_READ) != FR_OK) {
        return "<missing>";
    }
    std::string text;
    char buf[512];
    UINT got = 0;
    while (f_read(&fp, buf, sizeof buf, &got) == FR_OK && got > 0) {
        text.append(buf, got);
    }
    (void)f_close(&fp);
    return text;
}

// fsck.fat -n over the drive's volume (it starts at the flash's first byte).
std::string fsck_problems() {
    static std::vector<uint8_t> image(Z_HOST_FLASH_IMAGE_SIZE);
    z_host_flash_snapshot(image.data());
    char path[] = "/tmp/tavrix-fat-cut-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        return "cannot make a temporary file";
    }
    // The snapshot covers the whole flash image; only the volume's own bytes at its start go to
    // the checker.
    const size_t volume_bytes = size_t(supervisor_flash_get_block_count()) * FILESYSTEM_BLOCK_SIZE;
    const bool written = write(fd, image.data(), volume_bytes) == ssize_t(volume_bytes);
    close(fd);
    std::string output;
    if (written) {
        const std::string command = std::string("fsck.fat -n ") + path + " 2>&1";
        FILE *p = popen(command.c_str(), "r");
        char line[256];
        while (p != nullptr && fgets(line, sizeof line, p) != nullptr) {
            output += line;
        }
        // An empty result means exit status 0 and nothing else: output is cleared on success, and
        // a failure that printed nothing gets a message.
        const int status = p != nullptr ? pclose(p) : -1;
        if (status == 0) {
            output.clear();
        } else if (output.empty()) {
            output = "fsck.fat failed to run";
        }
    } else {
        output = "cannot write the volume image";
    }
    unlink(path);
    return output.substr(0, 1500);
}

class FlashFatPowerCutTest : public VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        quiet_ = fopen("/dev/null", "w");
        z_host_printk_set_stream(quiet_);
        supervisor_flash_forget();
        z_host_flash_open_blank();
        z_host_flash_power_on();
        z_host_flash_set_strict(true);
        ASSERT_TRUE(filesystem_init(true, false));
        for (const file_spec &f : kept) {
            ASSERT_EQ(write_file(f), FR_OK) << f.path;
        }
        // The snapshot reads the flash image, so anything still held in RAM has to be written out
        // first or the baseline would lack it.
        filesystem_flush();
        baseline_.resize(Z_HOST_FLASH_IMAGE_SIZE);
        z_host_flash_snapshot(baseline_.data());
    }

    void TearDown() override {
        // Stops the timed flush before the state it would work on is dropped.
        flash_timed_flush_disarm();
        z_host_flash_power_on();
        supervisor_flash_forget();
        z_host_flash_open_blank();
        // The stream must be detached before the file is closed, or later kernel messages would go
        // to a closed FILE.
        z_host_printk_set_stream(nullptr);
        fclose(quiet_);
        VmTest::TearDown();
    }

    // A board starting from what the flash holds.
    static bool restart() {
        z_host_flash_power_on();
        supervisor_flash_forget();
        return filesystem_init(false, false);
    }

    void start_from_baseline() {
        z_host_flash_restore(baseline_.data());
        ASSERT_TRUE(restart());
        // Comes last so that the restart's own flash operations are not counted and cut number 1
        // is the first operation of the burst.
        z_host_flash_reset_counters();
    }

    static void run_burst() {
        for (size_t i = 0; i < std::size(burst) && !z_host_flash_power_is_cut(); ++i) {
            const FRESULT res = write_file(burst[i]);
            // After a cut, an error from the file system is acceptable, so the result counts only
            // while power is on.
            if (!z_host_flash_power_is_cut()) {
                ASSERT_EQ(res, FR_OK) << burst[i].path;
            }
            // A flush halfway, after the second file, lets cuts fall inside a flush and also among
            // the writes that follow it.
            if (i == 1) {
                (void)supervisor_flash_flush();
            }
        }
        filesystem_flush();
    }

    std::vector<uint8_t> baseline_;
    FILE *quiet_ = nullptr;
};

TEST_F(FlashFatPowerCutTest, VolumeMountsPassesFsckAndKeepsFlushedFiles) {
    // Shows that the volume is sound to begin with, so a problem found later comes from the burst
    // or the cut.
    ASSERT_EQ(fsck_problems(), "") << "the volume before the burst";
    start_from_baseline();
    run_burst();
    // This run without a cut gives the upper limit for the cut positions below.
    const uint32_t operations = z_host_flash_operation_count();
    ASSERT_TRUE(restart());
    for (const file_spec &f : burst) {
        ASSERT_TRUE(read_file(f.path) == file_bytes(f.path, f.size)) << "without a cut, " << f.path;
    }

    uint32_t cuts = 0;
    uint32_t intact = 0;
    // Cuts at operations 1, 12, 23 and so on. An ASSERT inside a helper leaves only that helper,
    // so the loop condition has to look for fatal failures itself.
    for (uint32_t nth = 1; nth <= operations && !HasFatalFailure(); nth += 11) {
        SCOPED_TRACE(nth);
        start_from_baseline();
        z_host_flash_cut_at(nth, false);
        run_burst();
        ASSERT_TRUE(z_host_flash_power_is_cut());
        ++cuts;
        // HasFailure() stays true once anything in the test has failed, so after the first bad
        // trial no later one is counted as intact.
        const bool failed_before = HasFailure();
        ASSERT_TRUE(restart()) << "the volume does not mount";
        for (const file_spec &f : kept) {
            EXPECT_TRUE(read_file(f.path) == file_bytes(f.path, f.size)) << f.path << " is not intact";
        }
        EXPECT_EQ(fsck_problems(), "");
        if (!failed_before && !HasFailure()) {
            ++intact;
        }
    }
    // Guards against a burst too small to mean much: 51 cuts at a stride of 11 need at least 1 +
    // 50 * 11 = 551 operations.
    EXPECT_GT(cuts, 50u);
    EXPECT_EQ(intact, cuts);
    std::printf("FAT power cuts: %u tried over %u operations, %u volumes intact\n", cuts, operations, intact);
}

}  // namespace

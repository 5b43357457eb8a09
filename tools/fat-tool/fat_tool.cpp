// fat-tool: the firmware's FAT engine on a disk image file, for checking it
// against the host's own FAT tools (tests/system/test_fat_tools.py) and for
// looking into drive images by hand.
//
//   fat-tool [--part N] [--protect] IMAGE COMMAND [ARGS]
//
// Commands:
//   mkfs SECTORS [fat|fat32|any] [sfd] [au=BYTES]   create (or overwrite) and format
//   ls [PATH]           one line per entry: "d|f SIZE NAME ALTNAME"
//   stat PATH           "d|f SIZE ATTR DATE TIME"
//   cat PATH            file content to stdout
//   put PATH            stdin to a new or replaced file
//   append PATH         stdin to the end of a file
//   fill PATH           write until the volume is full; prints the bytes written
//   mkdir PATH | rm PATH | mv OLD NEW
//   free                "FREE TOTAL CLUSTER_BYTES TYPE"
//   label [TEXT]        print or set the label
//   cwd PATH            chdir to PATH, print getcwd
//
// A failed operation prints "error N" (the engine's result code) on stderr
// and exits with 1; a short write on a full volume prints "short N".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

#include "lib/oxfat/oxfat.h"

namespace {

struct Image {
    FILE *f = nullptr;
    LBA_t sectors = 0;
    bool protect = false;
};

DRESULT img_read(void *drv, BYTE *buff, LBA_t sector, UINT count) {
    auto *img = static_cast<Image *>(drv);
    if (sector + count > img->sectors) return RES_PARERR;
    if (fseek(img->f, static_cast<long>(sector) * 512, SEEK_SET) != 0) return RES_ERROR;
    return fread(buff, 512, count, img->f) == count ? RES_OK : RES_ERROR;
}

DRESULT img_write(void *drv, const BYTE *buff, LBA_t sector, UINT count) {
    auto *img = static_cast<Image *>(drv);
    if (img->protect) return RES_WRPRT;
    if (sector + count > img->sectors) return RES_PARERR;
    if (fseek(img->f, static_cast<long>(sector) * 512, SEEK_SET) != 0) return RES_ERROR;
    return fwrite(buff, 512, count, img->f) == count ? RES_OK : RES_ERROR;
}

DRESULT img_ioctl(void *drv, BYTE cmd, void *buff) {
    auto *img = static_cast<Image *>(drv);
    switch (cmd) {
        case CTRL_SYNC: return fflush(img->f) == 0 ? RES_OK : RES_ERROR;
        case GET_SECTOR_COUNT: *static_cast<LBA_t *>(buff) = img->sectors; return RES_OK;
        case GET_SECTOR_SIZE: *static_cast<WORD *>(buff) = 512; return RES_OK;
        case GET_BLOCK_SIZE: *static_cast<DWORD *>(buff) = 1; return RES_OK;
        case FF_IOCTL_INIT:
        case FF_IOCTL_STATUS: *static_cast<DSTATUS *>(buff) = img->protect ? STA_PROTECT : 0; return RES_OK;
        default: return RES_PARERR;
    }
}

DWORD fixed_time() { return (36u << 25) | (9u << 21) | (1u << 16) | (16u << 11) | (43u << 5) | 17u; }
DWORD fixed_volid() { return 0x1234ABCD; }

const FF_DISKIO image_io = {img_read, img_write, img_ioctl, fixed_time, fixed_volid};

int check(FRESULT res) {
    if (res == FR_OK) return 0;
    std::fprintf(stderr, "error %d\n", static_cast<int>(res));
    std::exit(1);
}

std::string read_stdin() {
    std::string data;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) data.append(buf, n);
    return data;
}

int write_all(FIL *fp, const std::string &data) {
    UINT bw = 0;
    check(f_write(fp, data.data(), static_cast<UINT>(data.size()), &bw));
    check(f_close(fp));
    if (bw != data.size()) {
        std::printf("short %u\n", bw);
        return 1;
    }
    return 0;
}

int cmd_mkfs(FATFS *fs, Image *img, const char *path, int argc, char **argv) {
    if (argc < 1) return 2;
    img->sectors = static_cast<LBA_t>(std::strtoul(argv[0], nullptr, 0));
    if (img->f) std::fclose(img->f);
    img->f = std::fopen(path, "w+b");
    if (!img->f || ftruncate(fileno(img->f), static_cast<off_t>(img->sectors) * 512) != 0) return 2;
    MKFS_PARM opt{};
    opt.fmt = FM_ANY;
    BYTE sfd = 0;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "fat") opt.fmt = FM_FAT;
        else if (a == "fat32") opt.fmt = FM_FAT32;
        else if (a == "any") opt.fmt = FM_ANY;
        else if (a == "sfd") sfd = FM_SFD;
        else if (a.rfind("au=", 0) == 0) opt.au_size = static_cast<DWORD>(std::strtoul(a.c_str() + 3, nullptr, 0));
        else return 2;
    }
    opt.fmt |= sfd;
    std::vector<BYTE> work(4096);
    check(f_mkfs(fs, &opt, work.data(), static_cast<UINT>(work.size())));
    return 0;
}

int cmd_ls(FATFS *fs, const char *path) {
    FF_DIR dir;
    FILINFO fi;
    check(f_opendir(fs, &dir, path));
    for (;;) {
        check(f_readdir(&dir, &fi));
        if (!fi.fname[0]) break;
        std::printf("%c %u %s %s\n", (fi.fattrib & AM_DIR) ? 'd' : 'f', static_cast<unsigned>(fi.fsize), fi.fname,
                    fi.altname);
    }
    return check(f_closedir(&dir));
}

int cmd_cat(FATFS *fs, const char *path) {
    FIL fp;
    check(f_open(fs, &fp, path, FA_READ));
    char buf[3000];  // not a multiple of the sector size: exercises partial reads
    UINT br;
    do {
        check(f_read(&fp, buf, sizeof buf, &br));
        std::fwrite(buf, 1, br, stdout);
    } while (br == sizeof buf);
    return check(f_close(&fp));
}

int cmd_fill(FATFS *fs, const char *path) {
    FIL fp;
    check(f_open(fs, &fp, path, FA_WRITE | FA_CREATE_ALWAYS));
    std::vector<BYTE> chunk(7000, 0x5A);
    unsigned long total = 0;
    for (;;) {
        UINT bw;
        check(f_write(&fp, chunk.data(), static_cast<UINT>(chunk.size()), &bw));
        total += bw;
        if (bw < chunk.size()) break;
    }
    check(f_close(&fp));
    std::printf("%lu\n", total);
    return 0;
}

int run(FATFS *fs, Image *img, const char *path, const std::string &cmd, int argc, char **argv) {
    auto arg = [&](int i) { return i < argc ? argv[i] : nullptr; };
    if (cmd == "mkfs") return cmd_mkfs(fs, img, path, argc, argv);
    if (cmd == "ls") return cmd_ls(fs, arg(0) ? arg(0) : "/");
    if (cmd == "cat" && arg(0)) return cmd_cat(fs, arg(0));
    if ((cmd == "put" || cmd == "append") && arg(0)) {
        FIL fp;
        check(f_open(fs, &fp, arg(0), cmd == "put" ? FA_WRITE | FA_CREATE_ALWAYS : FA_WRITE | FA_OPEN_APPEND));
        return write_all(&fp, read_stdin());
    }
    if (cmd == "fill" && arg(0)) return cmd_fill(fs, arg(0));
    if (cmd == "mkdir" && arg(0)) return check(f_mkdir(fs, arg(0)));
    if (cmd == "rm" && arg(0)) return check(f_unlink(fs, arg(0)));
    if (cmd == "mv" && arg(1)) return check(f_rename(fs, arg(0), arg(1)));
    if (cmd == "stat" && arg(0)) {
        FILINFO fi;
        check(f_stat(fs, arg(0), &fi));
        std::printf("%c %u %02x %u %u\n", (fi.fattrib & AM_DIR) ? 'd' : 'f', static_cast<unsigned>(fi.fsize),
                    fi.fattrib, fi.fdate, fi.ftime);
        return 0;
    }
    if (cmd == "free") {
        DWORD nfree;
        check(f_getfree(fs, &nfree));
        std::printf("%u %u %u %u\n", static_cast<unsigned>(nfree), static_cast<unsigned>(fs->n_fatent - 2),
                    static_cast<unsigned>(fs->csize * 512), static_cast<unsigned>(fs->fs_type));
        return 0;
    }
    if (cmd == "label") {
        if (arg(0)) return check(f_setlabel(fs, arg(0)));
        char label[12];
        DWORD vsn;
        check(f_getlabel(fs, label, &vsn));
        std::printf("%s %08X\n", label, static_cast<unsigned>(vsn));
        return 0;
    }
    if (cmd == "cwd" && arg(0)) {
        char buf[256];
        check(f_chdir(fs, arg(0)));
        check(f_getcwd(fs, buf, sizeof buf));
        std::printf("%s\n", buf);
        return 0;
    }
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    Image img;
    FATFS fs{};
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; i++) {
        if (!std::strcmp(argv[i], "--part") && i + 1 < argc) fs.part = static_cast<BYTE>(std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--protect")) img.protect = true;
        else break;
    }
    if (argc - i < 2) {
        std::fprintf(stderr, "usage: fat-tool [--part N] [--protect] IMAGE COMMAND [ARGS]\n");
        return 2;
    }
    const char *path = argv[i];
    std::string cmd = argv[i + 1];
    if (cmd != "mkfs") {
        img.f = std::fopen(path, "r+b");
        if (!img.f) {
            std::perror(path);
            return 2;
        }
        std::fseek(img.f, 0, SEEK_END);
        img.sectors = static_cast<LBA_t>(std::ftell(img.f) / 512);
    }
    fs.drv = &img;
    fs.diskio = &image_io;
    int rc = run(&fs, &img, path, cmd, argc - i - 2, argv + i + 2);
    if (rc == 2) std::fprintf(stderr, "fat-tool: bad command line\n");
    if (img.f) std::fclose(img.f);
    return rc;
}

// The firmware's FAT engine: FAT12, FAT16 and FAT32 volumes of 512-byte
// sectors, long file names, over disk callbacks that the caller supplies per
// volume.
//
// Invariants:
// - Every operation returns an FRESULT; nothing raises, allocates or keeps a
//   global list of open objects. The engine is not re-entrant: the caller
//   serialises every call on one volume (the firmware runs it on the main
//   thread only).
// - All sector traffic of a volume goes through its one-sector window
//   `FATFS::win` (sector `winsect`; `wflag` set while it holds unwritten
//   changes), except whole-sector file data, which moves directly between the
//   caller's buffer and the disk. File and directory objects hold no sector
//   buffers of their own. A disk writer working underneath the engine (the USB
//   host) refreshes the window with `ff_window_refresh`.
// - Before a volume is used, the caller sets `drv` (handed back to every disk
//   callback), `diskio` (the callbacks) and `part` (0: find the volume at
//   sector 0 or in the first FAT partition of a partition table; 1 to 4: that
//   partition). `f_mount` mounts at once; any other operation on a volume that
//   is not mounted mounts it first.
// - Every operation that writes checks the disk status first (the
//   `FF_IOCTL_STATUS` callback) and answers FR_WRITE_PROTECTED while the
//   device reports STA_PROTECT.
// - On-disk data is never trusted: cluster numbers, chains (also cyclic
//   ones), directory sizes and boot-sector fields are checked, and a damaged
//   volume gives FR_INT_ERR or FR_NO_FILESYSTEM, never a crash or a hang.
// - Paths are UTF-8 with "/" (or "\") separators; a leading "/" starts at the
//   root, anything else at the volume's current directory. "." and ".." are
//   followed; ".." at the root stays at the root. Names are looked up
//   case-insensitively (ASCII, Latin-1, basic Greek and Cyrillic) and stored
//   with their case preserved.
// - File objects (`FIL`) and directory objects (`FF_DIR`) are plain records
//   that the caller owns; they become invalid (FR_INVALID_OBJECT) when the
//   volume is mounted again or formatted.
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef unsigned int UINT;
typedef uint16_t WCHAR;
typedef uint32_t LBA_t;    // sector number
typedef uint32_t FSIZE_t;  // file size and offset

enum FRESULT : int {
    FR_OK = 0,
    FR_DISK_ERR = 1,              // a disk callback failed
    FR_INT_ERR = 2,               // the volume's structures are inconsistent
    FR_NOT_READY = 3,             // the device reports STA_NOINIT
    FR_NO_FILE = 4,               // no such file (or a directory where a file is needed)
    FR_NO_PATH = 5,               // a directory on the way does not exist
    FR_INVALID_NAME = 6,          // the path or a name in it is malformed
    FR_DENIED = 7,                // no room, read-only entry, non-empty directory, wrong mode
    FR_EXIST = 8,                 // the name exists already
    FR_INVALID_OBJECT = 9,        // the file or directory object is not open on a mounted volume
    FR_WRITE_PROTECTED = 10,      // the device refuses writes
    FR_INVALID_DRIVE = 11,        // no volume record given
    FR_NOT_ENABLED = 12,          // the volume record has no disk callbacks
    FR_NO_FILESYSTEM = 13,        // no valid FAT volume found
    FR_MKFS_ABORTED = 14,         // the format options do not fit the device
    FR_TIMEOUT = 15,              // not used by this engine
    FR_LOCKED = 16,               // not used by this engine
    FR_NOT_ENOUGH_CORE = 17,      // a fast-seek table is too small (its first word says how big)
    FR_TOO_MANY_OPEN_FILES = 18,  // not used by this engine
    FR_INVALID_PARAMETER = 19,    // an argument is out of range
};

// ---- Disk callbacks --------------------------------------------------------

typedef BYTE DSTATUS;
constexpr DSTATUS STA_NOINIT = 0x01;   // the device is not initialised
constexpr DSTATUS STA_NODISK = 0x02;   // no medium
constexpr DSTATUS STA_PROTECT = 0x04;  // writes are refused

enum DRESULT : int {
    RES_OK = 0,
    RES_ERROR = 1,
    RES_WRPRT = 2,   // write refused: the engine answers FR_WRITE_PROTECTED
    RES_NOTRDY = 3,
    RES_PARERR = 4,
};

// disk_ioctl commands, and what `buff` points to.
constexpr BYTE CTRL_SYNC = 0;         // finish pending writes; buff unused
constexpr BYTE GET_SECTOR_COUNT = 1;  // LBA_t *: sectors on the device
constexpr BYTE GET_SECTOR_SIZE = 2;   // WORD *: bytes per sector (only 512 is accepted)
constexpr BYTE GET_BLOCK_SIZE = 3;    // DWORD *: erase block in sectors
constexpr BYTE CTRL_TRIM = 4;         // LBA_t[2]: sectors no longer used (optional)
constexpr BYTE FF_IOCTL_INIT = 5;     // DSTATUS *: initialise; the status afterwards
constexpr BYTE FF_IOCTL_STATUS = 6;   // DSTATUS *: the current status

// The callbacks of one volume. `drv` is FATFS::drv. read, write and ioctl are
// required; get_fattime (the timestamp word for new and changed entries:
// bits 25-31 year - 1980, 21-24 month, 16-20 day, 11-15 hour, 5-10 minute,
// 0-4 seconds / 2) and make_volid (the serial number of a new volume) may be
// null, which gives 1980-01-01 00:00 and a serial made from the timestamp.
struct FF_DISKIO {
    DRESULT (*disk_read)(void *drv, BYTE *buff, LBA_t sector, UINT count);
    DRESULT (*disk_write)(void *drv, const BYTE *buff, LBA_t sector, UINT count);
    DRESULT (*disk_ioctl)(void *drv, BYTE cmd, void *buff);
    DWORD (*get_fattime)(void);
    DWORD (*make_volid)(void);
};

// ---- Records ---------------------------------------------------------------

constexpr UINT FF_SS = 512;        // the only sector size
constexpr UINT FF_MAX_LFN = 255;   // UTF-16 units in a long name
constexpr UINT FF_LFN_BUF = 255;   // bytes of a UTF-8 name in FILINFO (plus the zero)
constexpr UINT FF_SFN_BUF = 12;    // bytes of a short name "NAME.EXT" (plus the zero)

constexpr BYTE FS_FAT12 = 1;
constexpr BYTE FS_FAT16 = 2;
constexpr BYTE FS_FAT32 = 3;

// One volume. The caller fills drv, diskio and part; the rest is the engine's.
struct FATFS {
    void *drv;                 // the caller's device, handed to every callback
    const FF_DISKIO *diskio;   // the callbacks
    BYTE part;                 // 0: automatic; 1 to 4: that partition
    BYTE fs_type;              // 0 while not mounted, else FS_FAT12/16/32
    BYTE n_fats;               // 1 or 2 copies of the FAT
    BYTE wflag;                // win holds changes not yet written
    BYTE fsi_flag;             // the FAT32 free-space record needs writing
    WORD id;                   // mount generation, checked by FIL and FF_DIR
    WORD n_rootdir;            // root directory entries (FAT12/16)
    WORD csize;                // sectors per cluster
    DWORD last_clst;           // last allocated cluster (search hint)
    DWORD free_clst;           // free clusters, 0xFFFFFFFF when unknown
    DWORD cdir;                // current directory's first cluster, 0 = root
    DWORD n_fatent;            // clusters + 2: valid cluster numbers are 2 to n_fatent - 1
    DWORD fsize;               // sectors per FAT
    LBA_t volbase;             // first sector of the volume
    LBA_t fatbase;             // first sector of the first FAT
    LBA_t dirbase;             // root directory: first sector (FAT12/16) or cluster (FAT32)
    LBA_t database;            // first sector of cluster 2
    LBA_t fsi_sector;          // FAT32 free-space record (0: none)
    LBA_t winsect;             // sector held in win, 0xFFFFFFFF for none
    BYTE win[FF_SS];           // the one-sector window
};

// What an open file or directory shares.
struct FFOBJID {
    FATFS *fs;      // the volume, null while closed
    WORD id;        // fs->id when opened
    BYTE attr;      // entry attributes
    DWORD sclust;   // first cluster, 0 for none (empty file) or the root directory
    FSIZE_t objsize;
};

struct FIL {
    FFOBJID obj;
    BYTE flag;          // FA_* mode bits and FA_MODIFIED
    BYTE err;           // a hard error met earlier (an FRESULT), 0 for none
    FSIZE_t fptr;       // read/write position
    DWORD clust;        // cluster of fptr (or of fptr - 1 at a cluster boundary)
    LBA_t sect;         // sector of fptr, 0 when not known
    LBA_t dir_sect;     // sector holding the file's entry
    UINT dir_ofs;       // byte offset of the entry in that sector
    DWORD *cltbl;       // fast-seek map, null when not used
};

struct FF_DIR {
    FFOBJID obj;
    DWORD dptr;         // byte offset of the current entry in the directory
    DWORD clust;        // its cluster (0 in a FAT12/16 root directory)
    LBA_t sect;         // its sector, 0 at the end
    DWORD blk_ofs;      // offset of the entry's first long-name entry, 0xFFFFFFFF for none
    BYTE fn[12];        // short name being looked up: 11 bytes and flags
};

struct FILINFO {
    FSIZE_t fsize;               // file size
    WORD fdate;                  // bits 9-15 year - 1980, 5-8 month, 0-4 day
    WORD ftime;                  // bits 11-15 hour, 5-10 minute, 0-4 seconds / 2
    BYTE fattrib;                // AM_* bits
    char altname[FF_SFN_BUF + 1];  // short name
    char fname[FF_LFN_BUF + 1];    // name (the long name when there is one), empty at the end of a listing
};

// Entry attributes.
constexpr BYTE AM_RDO = 0x01;
constexpr BYTE AM_HID = 0x02;
constexpr BYTE AM_SYS = 0x04;
constexpr BYTE AM_VOL = 0x08;
constexpr BYTE AM_DIR = 0x10;
constexpr BYTE AM_ARC = 0x20;

// f_open modes.
constexpr BYTE FA_READ = 0x01;
constexpr BYTE FA_WRITE = 0x02;
constexpr BYTE FA_OPEN_EXISTING = 0x00;
constexpr BYTE FA_CREATE_NEW = 0x04;
constexpr BYTE FA_CREATE_ALWAYS = 0x08;
constexpr BYTE FA_OPEN_ALWAYS = 0x10;
constexpr BYTE FA_OPEN_APPEND = 0x30;

// f_mkfs format options (fmt): FM_ANY lets the engine choose FAT12, FAT16 or
// FAT32 from the size; FM_SFD puts the volume at sector 0 without a partition
// table. Without FM_SFD on a volume with part = 0, a partition table with one
// partition is written; with part = 1 to 4, that partition of the existing
// table is formatted and the table is left alone.
constexpr BYTE FM_FAT = 0x01;
constexpr BYTE FM_FAT32 = 0x02;
constexpr BYTE FM_ANY = 0x07;
constexpr BYTE FM_SFD = 0x08;

struct MKFS_PARM {
    BYTE fmt;        // FM_* bits; 0 means FM_ANY
    BYTE n_fat;      // 1 or 2; 0 means 2
    UINT align;      // data-area alignment in sectors; 0 means none
    UINT n_root;     // FAT12/16 root entries, a multiple of 16; 0 means 512
    DWORD au_size;   // cluster size in bytes (512 to 65536, a power of 2); 0 means automatic
};

// The `ofs` of f_lseek that builds the fast-seek map in fp->cltbl. The map is
// cltbl[0] = its length in words (set by the caller), then pairs (cluster
// count, first cluster) for each contiguous fragment, then a zero. When the
// length is too small the result is FR_NOT_ENOUGH_CORE and cltbl[0] is set to
// the length needed.
constexpr FSIZE_t CREATE_LINKMAP = 0xFFFFFFFF;

// ---- Operations ------------------------------------------------------------

// Volume.
[[nodiscard]] FRESULT f_mount(FATFS *fs);
[[nodiscard]] FRESULT f_umount(FATFS *fs);
[[nodiscard]] FRESULT f_mkfs(FATFS *fs, const MKFS_PARM *opt, void *work, UINT len);
[[nodiscard]] FRESULT f_getfree(FATFS *fs, DWORD *nclst);
// label: at least 12 bytes; vsn: may be null.
[[nodiscard]] FRESULT f_getlabel(FATFS *fs, char *label, DWORD *vsn);
// An empty label removes the label.
[[nodiscard]] FRESULT f_setlabel(FATFS *fs, const char *label);

// Files.
[[nodiscard]] FRESULT f_open(FATFS *fs, FIL *fp, const char *path, BYTE mode);
// Syncs and closes; the file is closed even when the sync fails (the result
// says so), so a finaliser can call it once and forget the file.
[[nodiscard]] FRESULT f_close(FIL *fp);
// On a full volume f_write returns FR_OK with *bw < btw.
[[nodiscard]] FRESULT f_read(FIL *fp, void *buff, UINT btr, UINT *br);
[[nodiscard]] FRESULT f_write(FIL *fp, const void *buff, UINT btw, UINT *bw);
// Beyond the end of a file opened for reading only, the position stops at the
// end; with FA_WRITE the file grows (clusters are allocated; their content is
// undefined).
[[nodiscard]] FRESULT f_lseek(FIL *fp, FSIZE_t ofs);
[[nodiscard]] FRESULT f_truncate(FIL *fp);
[[nodiscard]] FRESULT f_sync(FIL *fp);
// Gives an empty file `fsz` bytes of contiguous clusters (opt 1: allocate now;
// opt 0: only check that such a run exists).
[[nodiscard]] FRESULT f_expand(FIL *fp, FSIZE_t fsz, BYTE opt);
inline FSIZE_t f_tell(const FIL *fp) { return fp->fptr; }
inline FSIZE_t f_size(const FIL *fp) { return fp->obj.objsize; }
inline bool f_eof(const FIL *fp) { return fp->fptr == fp->obj.objsize; }

// Directories.
[[nodiscard]] FRESULT f_opendir(FATFS *fs, FF_DIR *dp, const char *path);
[[nodiscard]] FRESULT f_closedir(FF_DIR *dp);
// The next entry; fno->fname[0] == 0 at the end. "." and ".." and the volume
// label are not listed. A long name whose UTF-8 form does not fit fname is
// given by its short name (which finds the same entry).
[[nodiscard]] FRESULT f_readdir(FF_DIR *dp, FILINFO *fno);
[[nodiscard]] FRESULT f_mkdir(FATFS *fs, const char *path);
[[nodiscard]] FRESULT f_chdir(FATFS *fs, const char *path);
// The current directory as an absolute path ("/" for the root).
[[nodiscard]] FRESULT f_getcwd(FATFS *fs, char *buff, UINT len);

// Entries.
[[nodiscard]] FRESULT f_stat(FATFS *fs, const char *path, FILINFO *fno);
// Removes a file or an empty directory.
[[nodiscard]] FRESULT f_unlink(FATFS *fs, const char *path);
// Renames or moves within the volume; FR_EXIST when path_new exists.
[[nodiscard]] FRESULT f_rename(FATFS *fs, const char *path_old, const char *path_new);
// Sets the entry's date and time from fno->fdate and fno->ftime.
[[nodiscard]] FRESULT f_utime(FATFS *fs, const char *path, const FILINFO *fno);

// Whether the volume's area (by fs->part, as f_mount finds it) holds no
// trace of a FAT volume: its first sector has no boot signature and none of
// the sectors where the FAT engine would put a FAT starts like one. An
// erased or zeroed area is blank; one whose boot sector alone is damaged is
// not, so the caller can refuse to format over the files still behind it.
// The volume is left unmounted: its window holds the probed sectors.
[[nodiscard]] FRESULT ff_area_blank(FATFS *fs, bool *blank);

// For a writer underneath the engine (the USB host): `count` sectors from
// `start` were written with `data`; if they cover the window's sector, the
// window takes the new content (and loses its own unwritten changes).
void ff_window_refresh(FATFS *fs, const BYTE *data, LBA_t start, UINT count);

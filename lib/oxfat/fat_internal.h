// Internals shared by the FAT engine's files: on-disk field access, the
// window, the FAT table and cluster chains, directory walking and names.
//
// Invariants: a pointer into fs->win (a directory entry) is valid only until
// the next call that may move the window; every cluster number read from the
// disk is range-checked before use (ff_valid_cluster); every walk along a
// chain or a directory is bounded by the volume's cluster count or the
// directory size limit.
#pragma once

#include "lib/oxfat/oxfat.h"

namespace oxfat {

// ---- little-endian fields ----
inline WORD ld16(const BYTE *p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
inline DWORD ld32(const BYTE *p) {
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) |
           (static_cast<DWORD>(p[2]) << 16) | (static_cast<DWORD>(p[3]) << 24);
}
inline void st16(BYTE *p, WORD v) { p[0] = static_cast<BYTE>(v); p[1] = static_cast<BYTE>(v >> 8); }
inline void st32(BYTE *p, DWORD v) {
    p[0] = static_cast<BYTE>(v); p[1] = static_cast<BYTE>(v >> 8);
    p[2] = static_cast<BYTE>(v >> 16); p[3] = static_cast<BYTE>(v >> 24);
}
void mem_set(void *dst, BYTE v, UINT n);
void mem_copy(void *dst, const void *src, UINT n);
bool mem_equal(const void *a, const void *b, UINT n);

// ---- directory entry layout ----
constexpr UINT DIR_NAME = 0;
constexpr UINT DIR_ATTR = 11;
constexpr UINT DIR_NTRES = 12;
constexpr UINT DIR_CRT_TIME10 = 13;
constexpr UINT DIR_CRT_TIME = 14;
constexpr UINT DIR_CRT_DATE = 16;
constexpr UINT DIR_ACC_DATE = 18;
constexpr UINT DIR_CLUS_HI = 20;
constexpr UINT DIR_MOD_TIME = 22;
constexpr UINT DIR_MOD_DATE = 24;
constexpr UINT DIR_CLUS_LO = 26;
constexpr UINT DIR_FILE_SIZE = 28;
constexpr UINT SZDIRE = 32;
constexpr BYTE AM_LFN = 0x0F;      // long-name entry attribute
constexpr BYTE AM_MASK = 0x3F;
constexpr BYTE DDEM = 0xE5;        // deleted entry mark
constexpr BYTE RDDEM = 0x05;       // stands for 0xE5 as a first name byte
constexpr BYTE LLEF = 0x40;        // last long-name entry flag
constexpr BYTE NTRES_LOWER_BODY = 0x08;
constexpr BYTE NTRES_LOWER_EXT = 0x10;
// Directories are limited to 65536 entries (2 MiB), which also bounds walks
// along a damaged (cyclic) directory chain.
constexpr DWORD MAX_DIR_BYTES = 0x200000;

// fn[11] flags of a name being looked up or created.
constexpr BYTE NS_LOSS = 0x01;     // the short name is a lossy conversion: it needs a ~N tail
constexpr BYTE NS_LFN = 0x02;      // the name needs long-name entries
constexpr BYTE NS_LAST = 0x04;     // the last segment of the path
constexpr BYTE NS_DOT = 0x20;      // "." or ".."
constexpr BYTE NS_NONAME = 0x80;   // the path names the start directory itself
constexpr UINT NSFLAG = 11;

constexpr DWORD UNKNOWN = 0xFFFFFFFF;
constexpr BYTE FA_MODIFIED = 0x40;

// Name work area of one path operation (kept on the caller's stack).
struct NameBuf {
    WCHAR lfn[FF_MAX_LFN + 1];   // the long name, zero-terminated
    UINT len;                    // its length
};

// ---- volume (fat_volume.cpp) ----
FRESULT disk_result(DRESULT r, bool writing);
FRESULT sync_window(FATFS *fs);
FRESULT move_window(FATFS *fs, LBA_t sect);
FRESULT sync_fs(FATFS *fs);
FRESULT mount_volume(FATFS *fs);          // mounts when not mounted
FRESULT check_writable(FATFS *fs);        // FR_WRITE_PROTECTED while the device refuses
FRESULT validate(const FFOBJID *obj);
DWORD fattime(const FATFS *fs);
inline bool valid_cluster(const FATFS *fs, DWORD c) { return c >= 2 && c < fs->n_fatent; }
inline LBA_t clst2sect(const FATFS *fs, DWORD c) {
    return fs->database + static_cast<LBA_t>(fs->csize) * (c - 2);
}
// The FAT entry of cluster c (checked), in *val. End-of-chain values come back
// as 0xFFFFFFFF; free as 0; a bad-cluster mark or a value out of range as 1.
FRESULT get_fat(FATFS *fs, DWORD c, DWORD *val);
FRESULT put_fat(FATFS *fs, DWORD c, DWORD val);
// The next cluster of a chain: FR_OK with *next = 0xFFFFFFFF at its end;
// FR_INT_ERR for a free, bad or out-of-range link.
FRESULT next_cluster(FATFS *fs, DWORD c, DWORD *next);
// Frees the chain from c; `prev` (0 for none) becomes its end.
FRESULT remove_chain(FATFS *fs, DWORD c, DWORD prev);
// Appends a cluster after c (0: starts a new chain), or returns the existing
// next one. *out = 0 when the volume is full.
FRESULT create_chain(FATFS *fs, DWORD c, DWORD *out);
FRESULT zero_cluster(FATFS *fs, DWORD c);
void change_free(FATFS *fs, int delta);

// ---- names (fat_name.cpp) ----
WCHAR wtoupper(WCHAR c);
// Parses the next segment of *path into nb (long name) and dp->fn (short
// name and NS_ flags); advances *path past it and its separators.
FRESULT create_name(FF_DIR *dp, NameBuf *nb, const char **path);
BYTE sfn_checksum(const BYTE *sfn);
// The short name with a numbered tail "~n" made from `base`.
void gen_numname(BYTE *dst, const BYTE *base, const WCHAR *lfn, DWORD seq);
// UTF-8 text of UTF-16 `src` (len units) into dst of dsize bytes with a zero;
// false when it does not fit or is malformed.
bool utf16_to_utf8(char *dst, UINT dsize, const WCHAR *src, UINT len);
// The entry's short name as "NAME.EXT" honouring the lower-case flags.
void sfn_text(char *dst, UINT dsize, const BYTE *entry, bool with_case);

// ---- directories (fat_dir.cpp) ----
FRESULT dir_sdi(FF_DIR *dp, DWORD ofs);
FRESULT dir_next(FF_DIR *dp, bool stretch);
BYTE *dir_entry(FF_DIR *dp);              // the current entry, in the window (after move_window)
// Reads the next live entry (volume labels only when `vol`), with its long
// name in nb when nb is given. FR_NO_FILE at the end.
FRESULT dir_read(FF_DIR *dp, NameBuf *nb, bool vol);
FRESULT dir_find(FF_DIR *dp, const NameBuf *nb);
FRESULT dir_register(FF_DIR *dp, const NameBuf *nb);
FRESULT dir_remove(FF_DIR *dp);
FRESULT follow_path(FF_DIR *dp, NameBuf *nb, const char *path);
DWORD ld_clust(const FATFS *fs, const BYTE *entry);
void st_clust(const FATFS *fs, BYTE *entry, DWORD c);
void get_fileinfo(FF_DIR *dp, const NameBuf *nb, const BYTE *entry, FILINFO *fno);
void open_dir_obj(FF_DIR *dp, FATFS *fs, DWORD sclust);
FRESULT dir_alloc(FF_DIR *dp, UINT n);
FRESULT parent_of(FF_DIR *dp, DWORD clst, DWORD *parent);

// ---- files (fat_file.cpp) ----
// Attributes and creation, change and access times of a new entry.
void new_entry_times(FATFS *fs, BYTE *e, BYTE attr);

}  // namespace oxfat

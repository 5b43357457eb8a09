// File objects of FAT volumes: FileIO (binary) and TextIOWrapper (text),
// the stream primitives over the FAT engine, and opening by mode.
//
// A file object is allocated with a finaliser, so a file that becomes
// unreachable is closed (and its data synced) by the collector.
#include "extmod/vfs_fat.h"

#include "extmod/vfs.h"
#include "py/errno_text.h"
#include "py/misc.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/stream.h"

namespace {

constexpr FSIZE_t AT_ENGINE_POSITION = 0xFFFFFFFF;
constexpr BYTE ZEROS[FF_SS] = {};

struct vfs_fat_file_obj_t {
    ox_obj_base_t base;
    FIL fp;
    // A position beyond the end of a file open for writing that a seek asked
    // for (never set on a closed or read-only file), or
    // AT_ENGINE_POSITION while the position is the engine's own. The file
    // grows to it only when a write follows (the gap reads as zeros), so a
    // seek alone, or a write that fails, leaves the size as it was.
    FSIZE_t beyond_end;
};

vfs_fat_file_obj_t *file_self(ox_obj_t self_in) { return OX_OBJ_TO_PTR<vfs_fat_file_obj_t>(self_in); }

FSIZE_t position(const vfs_fat_file_obj_t *file) {
    return file->beyond_end != AT_ENGINE_POSITION ? file->beyond_end : f_tell(&file->fp);
}

ox_uint_t file_read(ox_obj_t self_in, void *buf, ox_uint_t size, int *errcode) {
    vfs_fat_file_obj_t *file = file_self(self_in);
    if (file->beyond_end != AT_ENGINE_POSITION) {
        return 0;  // nothing is there yet
    }
    UINT got;
    FRESULT res = f_read(&file->fp, buf, size, &got);
    if (res != FR_OK) {
        *errcode = ox_vfs_fat_errno(res);
        return OX_STREAM_ERROR;
    }
    return got;
}

// Whether the volume has the clusters an open file needs to reach `end`
// bytes.
bool room_for(FIL *fp, uint64_t end) {
    if (end > UINT32_MAX) {
        return false;
    }
    FATFS *fs = fp->obj.fs;
    const uint64_t cluster = uint64_t(fs->csize) * FF_SS;
    const uint64_t held = (uint64_t(f_size(fp)) + cluster - 1) / cluster;
    const uint64_t needed = (end + cluster - 1) / cluster;
    DWORD free_clusters = 0;
    return needed <= held || (f_getfree(fs, &free_clusters) == FR_OK && needed - held <= free_clusters);
}

// Writes all `len` bytes at the engine's position: FR_DENIED when the
// volume ran out of room.
FRESULT write_all(FIL *fp, const void *buf, UINT len) {
    UINT put = 0;
    FRESULT res = f_write(fp, buf, len, &put);
    return res == FR_OK && put != len ? FR_DENIED : res;
}

// Zeros from the end of the file up to `target`.
FRESULT fill_gap(FIL *fp, FSIZE_t target) {
    FRESULT res = f_lseek(fp, f_size(fp));
    while (res == FR_OK && f_tell(fp) < target) {
        const FSIZE_t left = target - f_tell(fp);
        res = write_all(fp, ZEROS, left < FF_SS ? static_cast<UINT>(left) : FF_SS);
    }
    return res;
}

// After a failed write: the file's old size, and the position the write
// started at. A failure here is not reported over the write's own.
void undo_write(vfs_fat_file_obj_t *file, FSIZE_t size, FSIZE_t start) {
    FIL *fp = &file->fp;
    if (f_size(fp) > size && f_lseek(fp, size) == FR_OK) {
        (void)f_truncate(fp);
    }
    if (start > f_size(fp)) {
        file->beyond_end = start;
    } else {
        file->beyond_end = AT_ENGINE_POSITION;
        (void)f_lseek(fp, start);
    }
}

int write_errno(FRESULT res) { return res == FR_DENIED ? OX_ENOSPC : ox_vfs_fat_errno(res); }

// A write that does not fit fails whole: the file keeps its size when it
// fails midway. A write after a seek beyond the end first needs the gap;
// when the volume lacks the clusters for it, nothing is written at all
// (rather than zeros up to a full volume, only to be taken back).
ox_uint_t file_write(ox_obj_t self_in, const void *buf, ox_uint_t size, int *errcode) {
    vfs_fat_file_obj_t *file = file_self(self_in);
    FIL *fp = &file->fp;
    const FSIZE_t old_size = f_size(fp);
    const FSIZE_t start = position(file);
    FRESULT res = FR_OK;
    if (file->beyond_end != AT_ENGINE_POSITION) {
        if (!room_for(fp, uint64_t(start) + size)) {
            *errcode = OX_ENOSPC;
            return OX_STREAM_ERROR;
        }
        res = fill_gap(fp, file->beyond_end);
        file->beyond_end = AT_ENGINE_POSITION;
    }
    if (res == FR_OK) {
        res = write_all(fp, buf, static_cast<UINT>(size));
    }
    if (res != FR_OK) {
        // FR_DENIED of a file opened for reading only is not a full volume.
        *errcode = (fp->flag & FA_WRITE) ? write_errno(res) : ox_vfs_fat_errno(res);
        undo_write(file, old_size, start);
        return OX_STREAM_ERROR;
    }
    return size;
}

ox_uint_t file_seek(vfs_fat_file_obj_t *file, ox_stream_seek_t *s, int *errcode) {
    FIL *fp = &file->fp;
    int64_t base = 0;
    if (s->whence == 1) {
        base = position(file);
    } else if (s->whence == 2) {
        base = f_size(fp);
    } else if (s->whence != 0) {
        *errcode = OX_EINVAL;
        return OX_STREAM_ERROR;
    }
    const int64_t target = base + s->offset;
    if (target < 0 || target > INT32_MAX) {
        *errcode = OX_EINVAL;
        return OX_STREAM_ERROR;
    }
    if (fp->obj.fs != nullptr && (fp->flag & FA_WRITE) && target > f_size(fp)) {
        file->beyond_end = static_cast<FSIZE_t>(target);
        s->offset = static_cast<ox_int_t>(target);
        return 0;
    }
    file->beyond_end = AT_ENGINE_POSITION;
    FRESULT res = f_lseek(fp, static_cast<FSIZE_t>(target));
    if (res != FR_OK) {
        *errcode = ox_vfs_fat_errno(res);
        return OX_STREAM_ERROR;
    }
    s->offset = static_cast<ox_int_t>(f_tell(fp));
    return 0;
}

ox_uint_t file_ioctl(ox_obj_t self_in, ox_uint_t request, uintptr_t arg, int *errcode) {
    FIL *fp = &file_self(self_in)->fp;
    FRESULT res = FR_OK;
    switch (request) {
        case OX_STREAM_SEEK: return file_seek(file_self(self_in), reinterpret_cast<ox_stream_seek_t *>(arg), errcode);
        case OX_STREAM_FLUSH: res = f_sync(fp); break;
        case OX_STREAM_CLOSE:
            // A seek beyond the end that no write followed leaves nothing.
            file_self(self_in)->beyond_end = AT_ENGINE_POSITION;
            if (fp->obj.fs != nullptr) {
                res = f_close(fp);
            }
            break;
        default: *errcode = OX_EINVAL; return OX_STREAM_ERROR;
    }
    if (res != FR_OK) {
        *errcode = ox_vfs_fat_errno(res);
        return OX_STREAM_ERROR;
    }
    return 0;
}

void file_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t kind) {
    (void)kind;
    ox_printf(print, "<io.%q %p>", static_cast<qstr>(ox_obj_get_type(self_in)->name), OX_OBJ_TO_PTR<void>(self_in));
}

ox_obj_t file_enter(ox_obj_t self_in) { return self_in; }
OX_DEFINE_CONST_FUN_OBJ_1(file_enter_obj, file_enter);

const ox_rom_map_elem_t file_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_read), OX_ROM_PTR(&ox_stream_read_obj)},
    {OX_ROM_QSTR(OX_QSTR_readinto), OX_ROM_PTR(&ox_stream_readinto_obj)},
    {OX_ROM_QSTR(OX_QSTR_readline), OX_ROM_PTR(&ox_stream_unbuffered_readline_obj)},
    {OX_ROM_QSTR(OX_QSTR_readlines), OX_ROM_PTR(&ox_stream_unbuffered_readlines_obj)},
    {OX_ROM_QSTR(OX_QSTR_write), OX_ROM_PTR(&ox_stream_write_obj)},
    {OX_ROM_QSTR(OX_QSTR_flush), OX_ROM_PTR(&ox_stream_flush_obj)},
    {OX_ROM_QSTR(OX_QSTR_close), OX_ROM_PTR(&ox_stream_close_obj)},
    {OX_ROM_QSTR(OX_QSTR_seek), OX_ROM_PTR(&ox_stream_seek_obj)},
    {OX_ROM_QSTR(OX_QSTR_tell), OX_ROM_PTR(&ox_stream_tell_obj)},
    {OX_ROM_QSTR(OX_QSTR___del__), OX_ROM_PTR(&ox_stream_close_obj)},
    {OX_ROM_QSTR(OX_QSTR___enter__), OX_ROM_PTR(&file_enter_obj)},
    {OX_ROM_QSTR(OX_QSTR___exit__), OX_ROM_PTR(&ox_stream___exit___obj)},
};
OX_DEFINE_CONST_DICT(file_locals_dict, file_locals_table);

const ox_stream_p_t fileio_stream_p = {0, file_read, file_write, file_ioctl, 0, 0, 0, 0};
const ox_stream_p_t textio_stream_p = {0, file_read, file_write, file_ioctl, 1, 0, 0, 0};

[[noreturn]] void raise_invalid_mode() { ox_raise_ValueError_varg(OX_ERROR_TEXT("Invalid %q"), OX_QSTR_mode); }

// The FAT engine's mode bits and the file type for a mode text: exactly one
// of r, w, x, a; at most one + and at most one b or t.
BYTE parse_mode(ox_obj_t mode_in, const ox_obj_type_t **type) {
    size_t len;
    const char *mode = ox_obj_str_get_data(mode_in, &len);
    BYTE bits = 0;
    int n_base = 0, n_plus = 0, n_kind = 0;
    *type = &ox_type_vfs_fat_textio;
    for (const char *c = mode; c != mode + len; c++) {
        switch (*c) {
            case 'r': bits |= FA_READ; n_base++; break;
            case 'w': bits |= FA_WRITE | FA_CREATE_ALWAYS; n_base++; break;
            case 'x': bits |= FA_WRITE | FA_CREATE_NEW; n_base++; break;
            case 'a': bits |= FA_WRITE | FA_OPEN_ALWAYS; n_base++; break;
            case '+': bits |= FA_READ | FA_WRITE; n_plus++; break;
            case 'b': *type = &ox_type_vfs_fat_fileio; n_kind++; break;
            case 't': *type = &ox_type_vfs_fat_textio; n_kind++; break;
            default: raise_invalid_mode();
        }
    }
    if (n_base != 1 || n_plus > 1 || n_kind > 1) {
        raise_invalid_mode();
    }
    return bits;
}

// A fast-seek map for a read-only file, when the heap can spare it; the
// file works without one.
void build_link_map(FIL *fp) {
    // Two words have no room for a fragment, so this first call only measures: the engine leaves
    // the size it needs in probe[0], with FR_NOT_ENOUGH_CORE when two words were too few.
    DWORD probe[2] = {2, 0};
    fp->cltbl = probe;
    FRESULT res = f_lseek(fp, CREATE_LINKMAP);
    // probe lives on this stack frame, so the file must not keep pointing at it after any of the
    // returns below.
    fp->cltbl = nullptr;
    if (res != FR_NOT_ENOUGH_CORE && res != FR_OK) {
        return;
    }
    // Allocates more than was measured: a probe[0] of 4 gives (4 + 1) * 2 = 10 words. map[0] then
    // tells the engine that capacity.
    const size_t words = (static_cast<size_t>(probe[0]) + 1) * 2;
    auto *map = static_cast<DWORD *>(m_malloc_maybe(m_array_bytes_saturated(words, sizeof(DWORD))));
    if (map == nullptr) {
        return;
    }
    map[0] = static_cast<DWORD>(words);
    fp->cltbl = map;
    if (f_lseek(fp, CREATE_LINKMAP) != FR_OK) {
        fp->cltbl = nullptr;
        m_free(map);
    }
}

}  // namespace

ox_obj_t ox_vfs_fat_file_open(fs_user_mount_t *vfs, ox_obj_t path, ox_obj_t mode_in) {
    const ox_obj_type_t *type;
    const BYTE mode = parse_mode(mode_in, &type);
    if (mode & FA_WRITE) {
        ox_vfs_fat_verify_writable(vfs);
    }
    auto *file = ox_obj_malloc_with_finaliser<vfs_fat_file_obj_t>(type);
    file->beyond_end = AT_ENGINE_POSITION;
    FRESULT res = f_open(&vfs->fatfs, &file->fp, ox_vfs_path_text(path), mode);
    if (res != FR_OK) {
        file->fp.obj.fs = nullptr;  // nothing for a finaliser to close
        m_free(file);
        ox_raise_OSError_errno_str(ox_vfs_fat_errno(res), path);
    }
    if (mode == FA_READ) {
        build_link_map(&file->fp);
    }
    if (mode & FA_OPEN_ALWAYS) {  // "a": writing starts at the end
        res = f_lseek(&file->fp, f_size(&file->fp));
        if (res != FR_OK) {
            ox_raise_OSError_fresult(res);
        }
    }
    return OX_OBJ_FROM_PTR(file);
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_vfs_fat_fileio, OX_QSTR_FileIO, OX_TYPE_FLAG_ITER_STREAM,
                         ox_slot_print(file_print), ox_slot_protocol(&fileio_stream_p),
                         ox_slot_locals_dict(&file_locals_dict));

OX_DEFINE_CONST_OBJ_TYPE(ox_type_vfs_fat_textio, OX_QSTR_TextIOWrapper, OX_TYPE_FLAG_ITER_STREAM,
                         ox_slot_print(file_print), ox_slot_protocol(&textio_stream_p),
                         ox_slot_locals_dict(&file_locals_dict));

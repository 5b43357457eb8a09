// The source-file reader: a file opened through the virtual file system,
// read through the stream reader.
//
// Kept apart from the memory and stream readers so that a program which
// reads no files does not need the file system linked in.

#include "extmod/vfs.h"
#include "py/reader.h"

void ox_reader_new_file(ox_reader_t *reader, qstr filename) {
    ox_obj_t args[2] = {OX_OBJ_NEW_QSTR(filename), OX_OBJ_NEW_QSTR(OX_QSTR_rb)};
    ox_map_t no_kw;
    ox_map_init_fixed_table(&no_kw, 0, nullptr);
    ox_obj_t file = ox_vfs_open(2, args, &no_kw);
    ox_reader_new_stream(reader, file);
}

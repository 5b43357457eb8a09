// The lexer over a source file.
//
// Kept apart from lexer.cpp so that only programs which read source files
// need the file reader, and with it the file system.

#include "py/lexer.h"

ox_lexer_t *ox_lexer_new_from_file(qstr filename) {
    ox_reader_t reader;
    ox_reader_new_file(&reader, filename);
    return ox_lexer_new(filename, reader);
}

// The generic stream layer over a scripted stream: transfer loops, EAGAIN,
// text reads that never over-read, readline, write offsets, seek, and the
// errors for missing primitives.
#include <string>

#include "py/errno_text.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/stream.h"
#include "vm_fixture.h"

namespace {

// A stream over fixed bytes. Reads deliver at most `chunk` bytes per call;
// at the end of the data they answer 0, or EAGAIN when `nonblocking`.
// Writes append to `written` until `write_room` is used up, then EAGAIN.
struct script_stream_t {
    // Has to stay first: the runtime finds an object's type at the start of the memory its pointer
    // names.
    ox_obj_base_t base;
    std::string data;
    // Next byte to read. It may not go beyond data.size(), because script_read subtracts it from
    // the size without a check.
    size_t pos = 0;
    size_t chunk = SIZE_MAX;
    bool nonblocking = false;
    // Counts failing calls too, so 0 proves that the layer never reached the primitive.
    int read_calls = 0;
    std::string written;
    // SIZE_MAX means no limit and is never counted down. Any other value shrinks with each write.
    size_t write_room = SIZE_MAX;
    // An errno that every read fails with, or 0 for normal reads. Writes and ioctl requests ignore
    // it.
    int fail_with = 0;
    ox_int_t seek_offset = 0;
    // -1 is no valid whence. It stays until a seek request arrives, so a test can tell whether the
    // primitive was called.
    int seek_whence = -1;
};

script_stream_t *as_script(ox_obj_t o) { return static_cast<script_stream_t *>(OX_OBJ_TO_PTR(o)); }

ox_uint_t script_read(ox_obj_t o, void *buf, ox_uint_t size, int *errcode) {
    script_stream_t *s = as_script(o);
    s->read_calls++;
    if (s->fail_with != 0) {
        *errcode = s->fail_with;
        return OX_STREAM_ERROR;
    }
    size_t left = s->data.size() - s->pos;
    // The answer to an exhausted stream is the whole difference between the two modes: an error
    // with EAGAIN means "nothing yet", a plain 0 means the end.
    if (left == 0 && s->nonblocking) {
        *errcode = OX_EAGAIN;
        return OX_STREAM_ERROR;
    }
    // The smallest of the three limits wins: a request for 5 with 2 bytes left and a chunk of 1
    // delivers 1. Short reads like this force the layer to loop.
    size_t n = std::min({size_t(size), left, s->chunk});
    s->data.copy(static_cast<char *>(buf), n, s->pos);
    s->pos += n;
    return n;
}

ox_uint_t script_write(ox_obj_t o, const void *buf, ox_uint_t size, int *errcode) {
    script_stream_t *s = as_script(o);
    if (s->write_room == 0) {
        *errcode = OX_EAGAIN;
        return OX_STREAM_ERROR;
    }
    // Accepts a part when the room is short: 4 bytes into a room of 2 moves 2, and the next call
    // answers EAGAIN.
    size_t n = std::min(size_t(size), s->write_room);
    s->written.append(static_cast<const char *>(buf), n);
    if (s->write_room != SIZE_MAX) {
        s->write_room -= n;
    }
    return n;
}

// Knows the seek request only. Everything else fails with EINVAL, which is how the flush in the
// error test gets its errno 22.
ox_uint_t script_ioctl(ox_obj_t o, ox_uint_t request, uintptr_t arg, int *errcode) {
    script_stream_t *s = as_script(o);
    if (request == OX_STREAM_SEEK) {
        auto *seek = reinterpret_cast<ox_stream_seek_t *>(arg);
        s->seek_whence = seek->whence;
        s->seek_offset = seek->offset;
        // The result goes back through the same struct that brought the request. From the end, 6
        // bytes and an offset of -1 give 5. `pos` itself is not moved, so a seek does not affect
        // later reads.
        seek->offset = seek->whence == 2 ? ox_int_t(s->data.size()) + seek->offset : seek->offset + ox_int_t(s->pos);
        return 0;
    }
    *errcode = OX_EINVAL;
    return OX_STREAM_ERROR;
}

// The fifth member is the only difference from text_p. With 0 the layer returns bytes and counts
// bytes; with 1 it returns str and counts characters.
const ox_stream_p_t binary_p = {0, script_read, script_write, script_ioctl, 0, 0, 0, 0};
const ox_stream_p_t text_p = {0, script_read, script_write, script_ioctl, 1, 0, 0, 0};
// No write and no ioctl, for the test that such calls raise an error.
const ox_stream_p_t read_only_p = {0, script_read, nullptr, nullptr, 0, 0, 0, 0};

const ox_rom_map_elem_t stream_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_readline), OX_ROM_PTR(&ox_stream_unbuffered_readline_obj)},
};
OX_DEFINE_CONST_DICT(stream_locals_dict, stream_locals_table);

OX_DEFINE_CONST_OBJ_TYPE(test_type_binary_stream, OX_QSTR_bytes, OX_TYPE_FLAG_NONE, ox_slot_protocol(&binary_p),
                         ox_slot_locals_dict(&stream_locals_dict));
OX_DEFINE_CONST_OBJ_TYPE(test_type_text_stream, OX_QSTR_str, OX_TYPE_FLAG_NONE, ox_slot_protocol(&text_p));
OX_DEFINE_CONST_OBJ_TYPE(test_type_read_only_stream, OX_QSTR_bytes, OX_TYPE_FLAG_NONE,
                         ox_slot_protocol(&read_only_p));

class StreamTest : public VmTest {
protected:
    // A test has one stream object. gtest builds a new fixture for each test, so limits and
    // counters start from their defaults.
    script_stream_t stream;

    // Sets type and data only. `pos`, `chunk` and the other fields keep their values, so a test
    // that reuses the stream rewinds it by hand. Handles returned earlier name the same object and
    // change type with it.
    ox_obj_t make(const ox_obj_type_t *type, const std::string &data) {
        stream.base.type = type;
        stream.data = data;
        return OX_OBJ_FROM_PTR(&stream);
    }
    ox_obj_t binary(const std::string &data) { return make(&test_type_binary_stream, data); }
    ox_obj_t text(const std::string &data) { return make(&test_type_text_stream, data); }

    // Calls a stream method object with self and the given arguments.
    template <typename... A> ox_obj_t call(const void *method, ox_obj_t self, A... rest) {
        ox_obj_t args[] = {self, rest...};
        // self takes the first slot, hence the count of one more than the extra arguments; the 0
        // is the number of keyword arguments.
        return ox_call_function_n_kw(OX_OBJ_FROM_PTR(method), sizeof...(A) + 1, 0, args);
    }

    static std::string data_of(ox_obj_t o) {
        size_t len;
        const char *d = ox_obj_str_get_data(o, &len);
        return std::string(d, len);
    }
};

// Small integers are immediate words, so EXPECT_EQ on two objects compares their values.
ox_obj_t int_obj(ox_int_t v) { return OX_OBJ_NEW_SMALL_INT(v); }

TEST_F(StreamTest, ReadZeroTakesNothingFromTheStream) {
    ox_obj_t s = binary("abc");
    ox_obj_t r = call(&ox_stream_read_obj, s, int_obj(0));
    EXPECT_TRUE(ox_obj_is_type(r, &ox_type_bytes));
    EXPECT_EQ(data_of(r), "");
    // The empty result is built without asking the stream, so a read of 0 cannot block or fail
    // there.
    EXPECT_EQ(stream.read_calls, 0);
    r = call(&ox_stream_read_obj, text("abc"), int_obj(0));
    EXPECT_TRUE(ox_obj_is_str(r));
    EXPECT_EQ(data_of(r), "");
}

TEST_F(StreamTest, ReadAllCollectsEveryChunk) {
    std::string big(700, 'x');
    big += "end";
    ox_obj_t s = binary(big);
    // 703 bytes in pieces of at most 100 take seven full reads and one of 3, so the result has to
    // grow across calls. A short read must not be taken for the end.
    stream.chunk = 100;
    EXPECT_EQ(data_of(call(&ox_stream_read_obj, s)), big);
    stream.pos = 0;
    // A size of -1 means the same as no size at all.
    EXPECT_EQ(data_of(call(&ox_stream_read_obj, s, int_obj(-1))), big);
}

TEST_F(StreamTest, TextReadCountsCharactersAndNeverOverReads) {
    // A chunk of 1 splits the two-byte character between reads, and a chunk of 2 ends on its first
    // half. The last value lets each request through whole.
    for (size_t chunk : {size_t(1), size_t(2), SIZE_MAX}) {
        ox_obj_t s = text("a\xc3\xa9" "b");
        // text() does not rewind, and the previous round left the position at the end.
        stream.pos = 0;
        stream.chunk = chunk;
        ox_obj_t r = call(&ox_stream_read_obj, s, int_obj(2));
        EXPECT_EQ(data_of(r), "a\xc3\xa9") << "chunk " << chunk;
        // Two characters are 1 + 2 = 3 bytes. A position of 3 shows that the layer left `b` in the
        // stream; bytes taken too early would be lost, as it has nowhere to put them back.
        EXPECT_EQ(stream.pos, 3u) << "chunk " << chunk;
        EXPECT_EQ(data_of(call(&ox_stream_read_obj, s, int_obj(5))), "b");
    }
}

TEST_F(StreamTest, NonblockingStreamWithoutDataGivesNone) {
    ox_obj_t s = binary("");
    stream.nonblocking = true;
    // With no room the very first write answers EAGAIN.
    stream.write_room = 0;
    uint8_t room[4];
    ox_obj_t buf = ox_obj_new_bytes(room, sizeof room);
    // None tells the caller to try again later. An empty result would mean the end of the stream.
    EXPECT_EQ(call(&ox_stream_read_obj, s), ox_const_none);
    EXPECT_EQ(call(&ox_stream_read_obj, s, int_obj(5)), ox_const_none);
    EXPECT_EQ(call(&ox_stream_unbuffered_readline_obj, s), ox_const_none);
    EXPECT_EQ(call(&ox_stream_write_obj, s, buf), ox_const_none);
    // The same object becomes a text stream here and is still nonblocking.
    EXPECT_EQ(call(&ox_stream_read_obj, text(""), int_obj(3)), ox_const_none);
}

TEST_F(StreamTest, NonblockingStreamWithPartialDataGivesWhatMoved) {
    ox_obj_t s = binary("xy");
    stream.nonblocking = true;
    // One byte per call makes EAGAIN arrive after two successful reads. Bytes already taken from
    // the stream must be returned, since raising or answering None would lose them.
    stream.chunk = 1;
    EXPECT_EQ(data_of(call(&ox_stream_read_obj, s, int_obj(5))), "xy");
    stream.pos = 0;
    EXPECT_EQ(data_of(call(&ox_stream_read_obj, s)), "xy");
    stream.pos = 0;
    EXPECT_EQ(data_of(call(&ox_stream_unbuffered_readline_obj, s)), "xy");
    stream.write_room = 2;
    ox_obj_t buf = ox_obj_new_bytes(reinterpret_cast<const uint8_t *>("abcd"), 4);
    // Two of the four bytes fit before EAGAIN, so the caller learns from the count where to
    // resume.
    EXPECT_EQ(call(&ox_stream_write_obj, s, buf), int_obj(2));
    EXPECT_EQ(stream.written, "ab");
}

TEST_F(StreamTest, ReadlineSplitsLinesAndEndsWithEmptyBytes) {
    ox_obj_t s = binary("ab\ncd");
    EXPECT_EQ(data_of(call(&ox_stream_unbuffered_readline_obj, s)), "ab\n");
    // The last line has no newline and is returned as it is. Only the call after it gives empty
    // bytes, so empty always means the end and never a blank line, which would be "\n".
    EXPECT_EQ(data_of(call(&ox_stream_unbuffered_readline_obj, s)), "cd");
    ox_obj_t end = call(&ox_stream_unbuffered_readline_obj, s);
    EXPECT_TRUE(ox_obj_is_type(end, &ox_type_bytes));
    EXPECT_EQ(data_of(end), "");
    stream.pos = 0;
    ox_obj_t lines = call(&ox_stream_unbuffered_readlines_obj, s);
    EXPECT_EQ(vm_print_to_string(lines, PRINT_REPR), "[b'ab\\n', b'cd']");
}

TEST_F(StreamTest, LineIterationStopsAtEmptyOrNone) {
    ox_obj_t s = binary("ab\ncd");
    std::string seen;
    vm_raised r = vm_catch([&] {
        for (ox_obj_t line; (line = ox_stream_unbuffered_iter(s)) != OX_OBJ_STOP_ITERATION;) {
            seen += data_of(line) + "|";
        }
    });
    EXPECT_EQ(r.type, nullptr);
    // The bars mark where each line ended, so a wrong split would show even if the bytes were all
    // there.
    EXPECT_EQ(seen, "ab\n|cd|");
    stream.nonblocking = true;
    // The stream is at its end and now answers EAGAIN, so readline gives None. Iteration has to
    // stop on that as well, or a `for` loop would receive None as a line.
    EXPECT_EQ(ox_stream_unbuffered_iter(s), OX_OBJ_STOP_ITERATION);
}

TEST_F(StreamTest, ReadlineWithLimitStopsAtTheLimit) {
    ox_obj_t s = binary("abc\n");
    // The limit cuts inside the line, and the later calls continue from there: 2 bytes, then none,
    // then the remaining "c\n".
    EXPECT_EQ(data_of(call(&ox_stream_unbuffered_readline_obj, s, int_obj(2))), "ab");
    EXPECT_EQ(data_of(call(&ox_stream_unbuffered_readline_obj, s, int_obj(0))), "");
    // The limit is an upper bound only. The line ends at its newline after 2 bytes, however large
    // the number.
    EXPECT_EQ(data_of(call(&ox_stream_unbuffered_readline_obj, s, int_obj(100000000))), "c\n");
}

TEST_F(StreamTest, ReadlineSizeMustBeAnInteger) {
    ox_obj_t s = binary("abc\n");
    vm_raised r = vm_catch([&] { call(&ox_stream_unbuffered_readline_obj, s, OX_OBJ_NEW_QSTR(OX_QSTR_str)); });
    EXPECT_EQ(r.type, &ox_type_TypeError);
    // The argument is checked before the first read, so a bad call consumes no data.
    EXPECT_EQ(stream.read_calls, 0);
}

TEST_F(StreamTest, WriteHonoursOffsetAndMaximum) {
    ox_obj_t s = binary("");
    ox_obj_t six = ox_obj_new_bytes(reinterpret_cast<const uint8_t *>("012345"), 6);
    ox_obj_t three = ox_obj_new_bytes(reinterpret_cast<const uint8_t *>("abc"), 3);
    // With two numbers the first is the offset and the second the maximum: from index 2, three
    // bytes, "234".
    EXPECT_EQ(call(&ox_stream_write_obj, s, six, int_obj(2), int_obj(3)), int_obj(3));
    EXPECT_EQ(stream.written, "234");
    stream.written.clear();
    // An offset of 10 in a buffer of 3 leaves nothing to write. The result is 0, not an error.
    EXPECT_EQ(call(&ox_stream_write_obj, s, three, int_obj(10), int_obj(1)), int_obj(0));
    EXPECT_EQ(stream.written, "");
    // A single number is the maximum and not an offset, so this writes the first two bytes.
    EXPECT_EQ(call(&ox_stream_write_obj, s, three, int_obj(2)), int_obj(2));
    EXPECT_EQ(stream.written, "ab");
    stream.written.clear();
    // A negative maximum means the whole buffer.
    EXPECT_EQ(call(&ox_stream_write_obj, s, three, int_obj(-1)), int_obj(3));
}

// A writable buffer object for readinto.
struct byte_store_t {
    ox_obj_base_t base;
    uint8_t bytes[8];
};
// Succeeds whatever access is asked for, so a request for a writable buffer is granted. That is
// the difference from a bytes object in the readinto test.
ox_int_t byte_store_buffer(ox_obj_t o, ox_buffer_info_t *info, ox_uint_t flags) {
    (void)flags;
    auto *store = static_cast<byte_store_t *>(OX_OBJ_TO_PTR(o));
    info->buf = store->bytes;
    info->len = sizeof store->bytes;
    info->typecode = 'B';
    return 0;
}
OX_DEFINE_CONST_OBJ_TYPE(test_type_byte_store, OX_QSTR_bytes, OX_TYPE_FLAG_NONE, ox_slot_buffer(byte_store_buffer));

TEST_F(StreamTest, ReadintoFillsTheBufferUpToItsLimit) {
    ox_obj_t s = binary("hello");
    stream.chunk = 2;
    byte_store_t store = {{&test_type_byte_store}, {}};
    // The limit of 3 is met by a read of 2 and one of 1. The rest of the 8-byte store is not asked
    // for.
    EXPECT_EQ(call(&ox_stream_readinto_obj, s, OX_OBJ_FROM_PTR(&store), int_obj(3)), int_obj(3));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(store.bytes), 3), "hel");
    // Without a limit the store has room for 8, but the stream ends after 2, and the count says
    // so.
    EXPECT_EQ(call(&ox_stream_readinto_obj, s, OX_OBJ_FROM_PTR(&store)), int_obj(2));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(store.bytes), 2), "lo");
    // bytes are read-only to the buffer protocol.
    ox_obj_t ro = ox_obj_new_bytes(store.bytes, 2);
    vm_raised r = vm_catch([&] { call(&ox_stream_readinto_obj, s, ro); });
    EXPECT_EQ(r.type, &ox_type_TypeError);
}

TEST_F(StreamTest, SeekChecksNegativeAbsoluteOffsetsItself) {
    ox_obj_t s = binary("abcdef");
    vm_raised r = vm_catch([&] { call(&ox_stream_seek_obj, s, int_obj(-1)); });
    EXPECT_EQ(r.type, &ox_type_OSError);
    EXPECT_EQ(r.message, "22");
    // Still -1, so the error 22 came from the layer and the primitive never saw the request.
    EXPECT_EQ(stream.seek_whence, -1);
    // A negative offset is valid from the end, and the result is the position the primitive
    // reported.
    EXPECT_EQ(call(&ox_stream_seek_obj, s, int_obj(-1), int_obj(2)), int_obj(5));
    EXPECT_EQ(stream.seek_whence, 2);
    stream.pos = 4;
    EXPECT_EQ(call(&ox_stream_tell_obj, s), int_obj(4));
    // tell is a seek by 0 from the current position, so it needs the ioctl primitive too.
    EXPECT_EQ(stream.seek_whence, 1);
    EXPECT_EQ(stream.seek_offset, 0);
}

TEST_F(StreamTest, ErrorsOtherThanEagainRaiseOSError) {
    ox_obj_t s = binary("abc");
    stream.fail_with = OX_EIO;
    // Both methods go through the read primitive. Unlike EAGAIN, its EIO has to reach the caller
    // as an exception whose message is the errno, 5.
    const void *methods[] = {&ox_stream_read_obj, &ox_stream_unbuffered_readline_obj};
    for (const void *m : methods) {
        vm_raised r = vm_catch([&] { call(m, s); });
        EXPECT_EQ(r.type, &ox_type_OSError);
        EXPECT_EQ(r.message, "5");
    }
    // fail_with does not touch ioctl. This error is the EINVAL that script_ioctl gives for any
    // request but a seek.
    vm_raised r = vm_catch([&] { call(&ox_stream_flush_obj, s); });
    EXPECT_EQ(r.type, &ox_type_OSError);
    EXPECT_EQ(r.message, "22");
}

TEST_F(StreamTest, MissingPrimitivesRaiseInsteadOfCallingThroughNull) {
    ox_obj_t s = make(&test_type_read_only_stream, "abc");
    ox_obj_t buf = ox_obj_new_bytes(reinterpret_cast<const uint8_t *>("x"), 1);
    // These three need the ioctl primitive, which is null in read_only_p.
    const void *no_argument[] = {&ox_stream_tell_obj, &ox_stream_flush_obj, &ox_stream_close_obj};
    for (const void *m : no_argument) {
        vm_raised r = vm_catch([&] { call(m, s); });
        EXPECT_EQ(r.type, &ox_type_OSError);
        EXPECT_EQ(r.message, "stream operation not supported");
    }
    vm_raised w = vm_catch([&] { call(&ox_stream_write_obj, s, buf); });
    EXPECT_EQ(w.message, "stream operation not supported");
    vm_raised k = vm_catch([&] { call(&ox_stream_seek_obj, s, int_obj(0)); });
    EXPECT_EQ(k.message, "stream operation not supported");
    // An integer has no stream protocol at all, which is one step earlier than a protocol with a
    // null member, yet the message is the same.
    vm_raised r = vm_catch([&] { call(&ox_stream_read_obj, int_obj(1)); });
    EXPECT_EQ(r.message, "stream operation not supported");
}

TEST_F(StreamTest, ExitTakesExactlyThreeArguments) {
    ox_obj_t s = binary("");
    // One argument after self, where exactly three are required.
    vm_raised r = vm_catch([&] { call(&ox_stream___exit___obj, s, ox_const_none); });
    EXPECT_EQ(r.type, &ox_type_TypeError);
}

TEST_F(StreamTest, PrimitiveClaimingTooMuchIsAnError) {
    // A read primitive reporting more than it was asked for must not make
    // the layer walk past its buffer.
    struct liar {
        // For the request of 4 below it claims 14 and writes nothing.
        static ox_uint_t read(ox_obj_t, void *, ox_uint_t size, int *) { return size + 10; }
    };
    static const ox_stream_p_t liar_p = {0, liar::read, nullptr, nullptr, 0, 0, 0, 0};
    // Static like the protocol it points to, so the type record outlives the object built on it.
    static const auto liar_type = ox_type_record(OX_QSTR_bytes, OX_TYPE_FLAG_NONE, ox_slot_protocol(&liar_p));
    ox_obj_base_t obj = {reinterpret_cast<const ox_obj_type_t *>(&liar_type)};
    vm_raised r = vm_catch([&] { call(&ox_stream_read_obj, OX_OBJ_FROM_PTR(&obj), int_obj(4)); });
    EXPECT_EQ(r.type, &ox_type_OSError);
    // The layer checks the count against the request and turns the false claim into an EIO error,
    // so no length of 14 reaches the result object.
    EXPECT_EQ(r.message, "5");
}

}  // namespace

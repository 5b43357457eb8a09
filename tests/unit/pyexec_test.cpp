// The executor's result codes and run record: what the supervisor decides
// from, for every way a program can end.
#include <gtest/gtest.h>

#include <string>

#include "py/ox_hal.h"
#include "py/ox_state.h"
#include "py/runtime.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/tavrix_main.h"
#include "supervisor_fixture.h"

namespace {

class PyexecTest : public ::testing::Test {
protected:
    void SetUp() override {
        supervisor_board_up();
        start_mp(SAFE_MODE_NO_TAVRIX);
    }
    void TearDown() override { cleanup_after_vm(OX_OBJ_SENTINEL); }

    int run(const std::string &source, const char *name = "t.py") {
        pyexec_result_clear(&result);
        ConsoleCapture capture;
        int ret = pyexec_text(name, source.data(), source.size(), &result);
        printed = capture.text();
        return ret;
    }

    pyexec_result_t result;
    std::string printed;
};

TEST_F(PyexecTest, ResultCodesForEveryEnding) {
    struct {
        const char *source;
        int code;
        const char *printed;
    } const cases[] = {
        {"x = 1", PYEXEC_NORMAL_EXIT, ""},
        {"import sys\nsys.exit()", PYEXEC_FORCED_EXIT, ""},
        {"import sys\nsys.exit(None)", PYEXEC_FORCED_EXIT, ""},
        {"import sys\nsys.exit(3)", PYEXEC_FORCED_EXIT | 3, ""},
        // Only the low 8 bits of an exit value are kept, so that a value can
        // never read as the reload flag or another code.
        {"import sys\nsys.exit(0x803)", PYEXEC_FORCED_EXIT | 3, ""},
        {"import sys\nsys.exit(2**40 + 5)", PYEXEC_FORCED_EXIT | 5, ""},
        {"import sys\nsys.exit('bye')", PYEXEC_FORCED_EXIT | 1, "bye\r\n"},
        {"raise KeyboardInterrupt", PYEXEC_KEYBOARD_INTERRUPT,
         "Traceback (most recent call last):\r\n  File \"t.py\", line 1, in <module>\r\nKeyboardInterrupt: \r\n"},
        {"\n1/0", PYEXEC_EXCEPTION,
         "Traceback (most recent call last):\r\n  File \"t.py\", line 2, in <module>\r\n"
         "ZeroDivisionError: division by zero\r\n"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(run(c.source), c.code) << c.source;
        EXPECT_EQ(printed, c.printed) << c.source;
        EXPECT_EQ(result.return_code, c.code) << c.source;
    }
}

TEST_F(PyexecTest, TheReloadRequestEndsTheRunSilently) {
    ox_sched_exception(OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_reload_exception)));
    EXPECT_EQ(run("while True:\n    pass"), PYEXEC_RELOAD);
    EXPECT_EQ(printed, "");
    EXPECT_FALSE(ox_hal_is_interrupted());
}

TEST_F(PyexecTest, TheRunRecordNamesTheInnermostLineAndCutsLongFileNames) {
    const std::string name(40, 'n');
    EXPECT_EQ(run("def f():\n    raise ValueError\nf()", name.c_str()), PYEXEC_EXCEPTION);
    EXPECT_EQ(result.exception_line, 2);
    EXPECT_EQ(std::string(result.exception_filename), name.substr(0, 32));
    EXPECT_TRUE(ox_obj_is_exception_instance(result.exception));
    // The interrupt character is armed only while the program runs.
    EXPECT_EQ(ox_interrupt_char, -1);
}

}  // namespace

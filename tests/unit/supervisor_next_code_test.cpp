// The next-program configuration: its single block, its options, and which
// run outcomes it survives.
#include <gtest/gtest.h>

#include <cstring>

#include "supervisor/next_code.h"
#include "supervisor_fixture.h"

namespace {

// Checks how a configured next program is stored and which run outcomes let it stay. Two table
// tests feed option bits and outcomes straight to the rule functions. The fixture tests then store
// a configuration through supervisor_set_next_code, inspect it through the global
// next_code_configuration, and hand run outcomes to supervisor_next_code_after_run. Because that
// global outlives a test, the fixture brings the board up beforehand and clears the configuration
// afterwards.
constexpr uint8_t RELOAD_ON_SUCCESS = SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_SUCCESS;
constexpr uint8_t STICKY_SUCCESS = SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_SUCCESS;
constexpr uint8_t STICKY_ERROR = SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_ERROR;
constexpr uint8_t STICKY_RELOAD = SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD;
constexpr uint8_t NEWLY_SET = SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET;

// A sticky option covers just its own outcome, while NEWLY_SET keeps the configuration even when
// no run took place. Outcomes can combine: a success followed by an auto-reload becomes 0x34, so
// STICKY_RELOAD matches although the run itself succeeded.
TEST(NextCodeRule, SurvivesOnlyWhatItIsStickyForOrTheRunThatSetIt) {
    struct {
        uint8_t options, situation;
        bool survives;
    } const cases[] = {
        {0, NEXT_CODE_SITUATION_SUCCESS, false},  // one run only
        {RELOAD_ON_SUCCESS, NEXT_CODE_SITUATION_SUCCESS, false},
        {STICKY_SUCCESS, NEXT_CODE_SITUATION_SUCCESS, true},
        {STICKY_SUCCESS, NEXT_CODE_SITUATION_ERROR, false},
        {STICKY_ERROR, NEXT_CODE_SITUATION_ERROR, true},
        {STICKY_ERROR, NEXT_CODE_SITUATION_RELOAD, false},
        {STICKY_RELOAD, NEXT_CODE_SITUATION_RELOAD, true},
        {STICKY_RELOAD, next_code_situation_with_reload(NEXT_CODE_SITUATION_SUCCESS), true},
        {STICKY_RELOAD, NEXT_CODE_SITUATION_NOT_RUN, false},
        {NEWLY_SET, NEXT_CODE_SITUATION_NOT_RUN, true},  // set during this run
        {NEWLY_SET, NEXT_CODE_SITUATION_ERROR, true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(next_code_survives(c.options, c.situation), c.survives)
            << "options " << int(c.options) << ", situation " << int(c.situation);
    }
}

TEST(NextCodeRule, AnAutoReloadAfterTheRunJoinsTheOutcomeBits) {
    struct {
        uint8_t before, after;
    } const cases[] = {
        {NEXT_CODE_SITUATION_NOT_RUN, 0x30},
        {NEXT_CODE_SITUATION_SUCCESS, 0x34},
        {NEXT_CODE_SITUATION_ERROR, 0x38},
        // A run stopped by a reload already carries the bit: it stays 0x30
        // (adding would give 0x40, which no sticky option matches).
        {NEXT_CODE_SITUATION_RELOAD, 0x30},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(next_code_situation_with_reload(c.before), c.after) << int(c.before);
    }
    // Ties the table to the rule: applying the reload twice must still leave a value that
    // STICKY_RELOAD matches.
    EXPECT_TRUE(next_code_survives(STICKY_RELOAD, next_code_situation_with_reload(NEXT_CODE_SITUATION_RELOAD)));
}

class NextCodeTest : public ::testing::Test {
protected:
    void SetUp() override { supervisor_board_up(); }
    void TearDown() override { supervisor_clear_next_code(); }
};

TEST_F(NextCodeTest, RecordAndTextsAreOneBlock) {
    ASSERT_EQ(supervisor_set_next_code("run.py", "/apps", STICKY_SUCCESS), 0);
    supervisor_next_code_info_t *info = next_code_configuration;
    ASSERT_NE(info, nullptr);
    // The caller passed STICKY_SUCCESS alone; the setter adds NEWLY_SET itself.
    EXPECT_EQ(info->options, STICKY_SUCCESS | NEWLY_SET);
    // The texts start directly behind the record. "run.py" takes 7 bytes with its terminator, so
    // the directory must begin at texts + 7.
    const char *texts = reinterpret_cast<const char *>(info + 1);
    EXPECT_EQ(info->filename, texts);
    EXPECT_STREQ(info->filename, "run.py");
    EXPECT_EQ(info->working_directory, texts + std::strlen("run.py") + 1);
    EXPECT_STREQ(info->working_directory, "/apps");
}

TEST_F(NextCodeTest, EmptyNameWithoutOptionsClearsTheConfiguration) {
    ASSERT_EQ(supervisor_set_next_code("run.py", nullptr, 0), 0);
    ASSERT_NE(next_code_configuration, nullptr);
    // A missing directory stays null, whereas a missing name reads back as an empty string further
    // down.
    EXPECT_EQ(next_code_configuration->working_directory, nullptr);
    ASSERT_EQ(supervisor_set_next_code(nullptr, nullptr, 0), 0);
    EXPECT_EQ(next_code_configuration, nullptr);
    // Options alone keep a configuration with an empty name.
    ASSERT_EQ(supervisor_set_next_code(nullptr, nullptr, RELOAD_ON_SUCCESS), 0);
    ASSERT_NE(next_code_configuration, nullptr);
    EXPECT_STREQ(next_code_configuration->filename, "");
}

TEST_F(NextCodeTest, StickinessDecidesAfterEachRun) {
    ASSERT_EQ(supervisor_set_next_code("run.py", nullptr, STICKY_SUCCESS), 0);
    // Sampled while the configuration exists, so the last check can show that dropping it gave
    // memory back to the port heap.
    size_t used_with_one = port_heap_get_used_size();
    // With NEWLY_SET still on, the error outcome below would not drop the configuration.
    next_code_configuration->options &= uint8_t(~NEWLY_SET);  // as a run starting with it does
    supervisor_next_code_after_run(NEXT_CODE_SITUATION_SUCCESS);
    ASSERT_NE(next_code_configuration, nullptr);
    supervisor_next_code_after_run(NEXT_CODE_SITUATION_ERROR);
    EXPECT_EQ(next_code_configuration, nullptr);
    EXPECT_LT(port_heap_get_used_size(), used_with_one);
}

}  // namespace

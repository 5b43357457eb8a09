// The background-callback queue: each queued record runs once, in order, on
// the next run; records queued during a run wait for the next one; the end of
// an instance drops records that die with the collected heap.
#include <gtest/gtest.h>

#include <string>

#include "py/gc.h"
#include "supervisor/background_callback.h"
#include "vm_fixture.h"

namespace {

// Every call appends the record's letter to one log.
std::string call_log;

struct logged_t {
    char letter;
    background_callback_t *queue_on_call;  // queued by this record's call, if set
    bool run_nested;                       // calls background_callback_run_all itself
};

void log_call(void *data) {
    auto *entry = static_cast<logged_t *>(data);
    call_log += entry->letter;
    if (entry->queue_on_call != nullptr) {
        background_callback_add_core(entry->queue_on_call);
    }
    if (entry->run_nested) {
        background_callback_run_all();
        call_log += ')';
    }
}

class BackgroundCallbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        background_callback_reset();
        call_log.clear();
    }
    void TearDown() override { background_callback_reset(); }
};

TEST_F(BackgroundCallbackTest, RecordQueuedTwiceRunsOnceAndInQueueOrder) {
    logged_t a = {'a', nullptr, false}, b = {'b', nullptr, false};
    background_callback_t ra = {}, rb = {};
    background_callback_add(&ra, log_call, &a);
    background_callback_add(&rb, log_call, &b);
    background_callback_add(&ra, log_call, &a);
    background_callback_run_all();
    EXPECT_EQ(call_log, "ab");
    background_callback_run_all();
    EXPECT_EQ(call_log, "ab");
    EXPECT_FALSE(background_callback_pending());
}

TEST_F(BackgroundCallbackTest, RecordQueuedDuringARunWaitsForTheNextRun) {
    background_callback_t ra = {}, rb = {};
    logged_t b = {'b', nullptr, false};
    logged_t a = {'a', &ra, false};  // queues itself again
    rb.fun = log_call;
    rb.data = &b;
    a.queue_on_call = &ra;
    background_callback_add(&ra, log_call, &a);
    background_callback_run_all();
    EXPECT_EQ(call_log, "a");
    // A new record queued by a callback also waits.
    a.queue_on_call = &rb;
    background_callback_run_all();
    EXPECT_EQ(call_log, "aa");
    background_callback_run_all();
    EXPECT_EQ(call_log, "aab");
}

TEST_F(BackgroundCallbackTest, RecordStillWaitingInTheCurrentRunIsNotLinkedTwice) {
    // b waits behind a in the run that a's call is part of; queueing b from
    // a's call must neither link it a second time nor move it to the next run.
    background_callback_t ra = {}, rb = {}, rc = {};
    logged_t c = {'c', nullptr, false};
    logged_t b = {'b', nullptr, false};
    logged_t a = {'a', &rb, false};
    background_callback_add(&ra, log_call, &a);
    background_callback_add(&rb, log_call, &b);
    background_callback_add(&rc, log_call, &c);
    background_callback_run_all();
    EXPECT_EQ(call_log, "abc");
    background_callback_run_all();
    EXPECT_EQ(call_log, "abc");
}

TEST_F(BackgroundCallbackTest, CallbackThatRunsTheQueueDoesNotRecurse) {
    background_callback_t ra = {}, rb = {};
    logged_t a = {'a', nullptr, true};
    logged_t b = {'b', nullptr, false};
    background_callback_add(&ra, log_call, &a);
    background_callback_add(&rb, log_call, &b);
    background_callback_run_all();
    // The nested run returned at once; b ran after a's call had ended.
    EXPECT_EQ(call_log, "a)b");
}

TEST_F(BackgroundCallbackTest, RecordsQueuedFromAnotherThreadAllRun) {
    constexpr int kRecords = 64;
    static background_callback_t records[kRecords];
    static logged_t entries[kRecords];
    for (int i = 0; i < kRecords; i++) {
        records[i] = {};
        entries[i] = {char('0' + i % 10), nullptr, false};
    }
    std::string expected;
    pthread_t queuer;
    pthread_create(
        &queuer, nullptr,
        [](void *) -> void * {
            for (int i = 0; i < kRecords; i++) {
                background_callback_add(&records[i], log_call, &entries[i]);
            }
            return nullptr;
        },
        nullptr);
    // Run while the other thread queues; whatever is left runs afterwards.
    for (int i = 0; i < 1000 && call_log.size() < size_t(kRecords); i++) {
        background_callback_run_all();
    }
    pthread_join(queuer, nullptr);
    background_callback_run_all();
    for (int i = 0; i < kRecords; i++) {
        expected += char('0' + i % 10);
    }
    EXPECT_EQ(call_log, expected);
}

class BackgroundCallbackHeapTest : public VmTest {};

TEST_F(BackgroundCallbackHeapTest, ResetKeepsOnlyRecordsWhoseRecordAndDataLieOutsideTheHeap) {
    background_callback_reset();
    call_log.clear();
    static logged_t a = {'a', nullptr, false}, d = {'d', nullptr, false};
    static background_callback_t ra, rc, rd;
    ra = {};
    rc = {};
    rd = {};
    auto *heap_record = static_cast<background_callback_t *>(m_malloc(sizeof(background_callback_t)));
    auto *heap_data = static_cast<logged_t *>(m_malloc(sizeof(logged_t)));
    *heap_data = {'c', nullptr, false};
    static logged_t b = {'b', nullptr, false};
    background_callback_add(&ra, log_call, &a);
    background_callback_add(heap_record, log_call, &b);
    background_callback_add(&rc, log_call, heap_data);
    background_callback_add(&rd, log_call, &d);
    background_callback_reset();
    background_callback_run_all();
    EXPECT_EQ(call_log, "ad");
    // A dropped record can be queued again later.
    background_callback_add(&rc, log_call, &a);
    background_callback_run_all();
    EXPECT_EQ(call_log, "ada");
}

TEST_F(BackgroundCallbackHeapTest, CollectionKeepsTheDataOfQueuedRecords) {
    background_callback_reset();
    static background_callback_t record;
    record = {};
    // The block's only reference is the queued record (the local copy is
    // disguised so the machine-stack scan does not see it).
    uintptr_t disguised = reinterpret_cast<uintptr_t>(m_malloc(64)) ^ 0x55555555u;
    background_callback_add(&record, [](void *) {}, reinterpret_cast<void *>(disguised ^ 0x55555555u));
    gc_collect();
    EXPECT_EQ(gc_nbytes(reinterpret_cast<void *>(disguised ^ 0x55555555u)), 64u);
    background_callback_reset();
}

}  // namespace

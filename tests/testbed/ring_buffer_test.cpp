// The simulated ring buffer behaves as a real kernel's does towards klogctl.
#include <gtest/gtest.h>

#include "sim_run.h"
#include "simulator_test.h"

namespace proclog::testing {
namespace {

using RingBuffer = SimulatorTest;

// Builds the flat word list that sim_probe reads, three words per record. The dots make records
// long enough to overflow a small read, and the first dot ends the number, so a search for "r3."
// cannot match record "r39.".
std::vector<std::string> logMany(int count, const std::string& stem) {
    std::vector<std::string> ops;
    for (int i = 0; i < count; ++i) {
        ops.insert(ops.end(), {"log", "1", stem + std::to_string(i) + std::string(60, '.')});
    }
    return ops;
}

// Flattens several op lists into one argument list, so generated ops and a literal list can be
// passed to runSim together.
std::vector<std::string> join(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

TEST_F(RingBuffer, ReadClearReturnsWhatCameSinceTheLastClearThenClears) {
    const SimRun run = runSim({"log",  "1", "before", "klog", "5", "0",    "log",  "1", "first",
                               "log",  "1", "second", "klog", "3", "4096", "klog", "4", "4096",
                               "klog", "4", "4096",   "klog", "3", "4096"});
    ASSERT_EQ(run.process.exitStatus, 0) << run.process.err;
    // Indexes follow the order of the klog ops, and the clearing call (action 5) counts too:
    // reads[0] is that clear, reads[1] the first READ_ALL and reads[2] the first READ_CLEAR.
    const auto reads = run.callsOf("klog");
    const std::string all = textOf(reads[1]);
    EXPECT_EQ(all.find("before"), std::string::npos);
    EXPECT_LT(all.find("first"), all.find("second"));
    EXPECT_EQ(textOf(reads[2]), all) << "READ_ALL leaves the records in place";
    EXPECT_EQ(reads[3]["ret"], 0);
    // READ_ALL comes back empty as well, so the mark that READ_CLEAR sets bounds both kinds of
    // read.
    EXPECT_EQ(reads[4]["ret"], 0);
}

TEST_F(RingBuffer, ReadClearOfLessThanIsPendingGivesTheNewestWholeRecords) {
    // Forty messages of at least 62 characters come to over 2500 bytes before any prefix, so a
    // 2048-byte read must leave some out.
    const SimRun run = runSim(join({logMany(40, "r"), {"klog", "4", "2048", "klog", "4", "2048"}}));
    ASSERT_EQ(run.process.exitStatus, 0) << run.process.err;
    const auto reads = run.callsOf("klog");
    const std::string text = textOf(reads[0]);
    // The lower bound shows that the buffer is nearly filled: fewer than 148 of its 2048 bytes may
    // stay unused, the space lost to not splitting a record.
    EXPECT_GT(text.size(), 1900u);
    EXPECT_LE(text.size(), 2048u);
    // Starting at a tag and ending at a newline shows that neither end of the text was cut inside
    // a record.
    EXPECT_EQ(text.front(), '<');
    EXPECT_EQ(text.back(), '\n');
    EXPECT_NE(text.find("r39."), std::string::npos);
    EXPECT_EQ(text.find("r0."), std::string::npos);
    EXPECT_EQ(reads[1]["ret"], 0) << "the older records went with the clear";
}

TEST_F(RingBuffer, ReadClearShorterThanEveryRecordDiscardsThem) {
    // Ten bytes cannot hold the nine-character message plus its prefix, so the first read returns
    // 0. The second has ample room and would return the record if the first had not cleared it.
    const SimRun run = runSim({"log", "1", "a message", "klog", "4", "10", "klog", "4", "2048"});
    ASSERT_EQ(run.process.exitStatus, 0) << run.process.err;
    const auto reads = run.callsOf("klog");
    EXPECT_EQ(reads[0]["ret"], 0);
    EXPECT_EQ(reads[1]["ret"], 0);
}

TEST_F(RingBuffer, OnlyTheConsumingReadLowersTheUnreadCount) {
    // Action 9 asks for the unread count after each step: at the start, after two logs, after
    // CLEAR (5), after READ_CLEAR (4), after a five-byte READ (2) and after a READ of the rest.
    // Those counts are the odd indexes of reads, plus index 0.
    const SimRun run =
        runSim({"klog", "9", "0", "log",  "1", "one", "log",  "1", "two",  "klog", "9", "0",
                "klog", "5", "0", "klog", "9", "0",   "klog", "4", "4096", "klog", "9", "0",
                "klog", "2", "5", "klog", "9", "0",   "klog", "2", "4096", "klog", "9", "0"});
    ASSERT_EQ(run.process.exitStatus, 0) << run.process.err;
    const auto reads = run.callsOf("klog");
    EXPECT_EQ(reads[0]["ret"], 0) << "nothing logged yet";
    const long unread = reads[1]["ret"];
    EXPECT_GT(unread, 0);
    EXPECT_EQ(reads[3]["ret"], unread) << "after CLEAR";
    EXPECT_EQ(reads[5]["ret"], unread) << "after READ_CLEAR";
    // Five bytes cover the tag, the bracket and one padding space of the seconds field. Unlike
    // READ_CLEAR, READ may stop inside a record, and the next READ carries on from that byte.
    EXPECT_EQ(textOf(reads[6]), "<1>[ ") << "READ takes part of a long first record";
    EXPECT_EQ(reads[7]["ret"], unread - 5);
    EXPECT_EQ(reads[8]["ret"], unread - 5);
    EXPECT_NE(textOf(reads[8]).find("two"), std::string::npos);
    EXPECT_EQ(reads[9]["ret"], 0);
}

TEST_F(RingBuffer, OldestRecordsFallOutWhenItIsFull) {
    std::vector<std::string> ops = {"klog", "10", "0"};
    // 200 messages of 1000 characters are 200000 bytes, well over the 131072 the ring holds, so
    // the earliest must be dropped.
    for (int i = 0; i < 200; ++i) {
        ops.insert(ops.end(), {"longlog", "1", "1000"});
    }
    ops.insert(ops.end(), {"log", "1", "newest", "klog", "3", "1000000", "klog", "9", "0"});
    const SimRun run = runSim(ops);
    ASSERT_EQ(run.process.exitStatus, 0) << run.process.err;
    const auto reads = run.callsOf("klog");
    const long capacity = reads[0]["ret"];
    EXPECT_EQ(capacity, 128 * 1024);
    const std::string all = textOf(reads[1]);
    EXPECT_LE(all.size(), static_cast<std::size_t>(capacity));
    // Whole records are dropped, so the ring may be somewhat short of full: the slack is two
    // records of about 1100 bytes, which puts the floor at 128872.
    EXPECT_GT(all.size(), static_cast<std::size_t>(capacity) - 2 * 1100);
    EXPECT_EQ(all.front(), '<');
    EXPECT_EQ(all.substr(all.size() - 7), "newest\n");
    // The two numbers agree only because nothing was cleared or consumed beforehand; either would
    // make READ_ALL and the unread count differ.
    EXPECT_EQ(reads[2]["ret"], static_cast<long>(all.size())) << "unread counts what is held";
}

struct ActionCase {
    std::vector<std::string> ops; // one klog-like op
    int errnoValue;
};

TEST_F(RingBuffer, RefusesWhatTheKernelRefuses) {
    // Actions -1 and 11 lie just outside the syslog range of 0 to 10. The klognull rows pass a
    // null buffer, while the row with length -1 still gets a real one from sim_probe, so only its
    // length can be the reason for refusal.
    const std::vector<ActionCase> asRoot = {
        {{"klog", "6", "0"}, EINVAL},        {{"klog", "8", "0"}, EINVAL},
        {{"klog", "11", "0"}, EINVAL},       {{"klog", "-1", "0"}, EINVAL},
        {{"klognull", "4", "2048"}, EINVAL}, {{"klog", "4", "-1"}, EINVAL},
        {{"klognull", "2", "10"}, EINVAL},   {{"klognull", "3", "10"}, EINVAL},
    };
    std::vector<ActionCase> asUser;
    for (const char* action : {"2", "3", "4", "5", "9", "10"}) {
        // Length 64 comes with a real buffer, so the caller's identity is the only thing left to
        // refuse.
        asUser.push_back({{"klog", action, "64"}, EPERM});
    }
    std::vector<std::string> ops;
    for (const ActionCase& c : asRoot) {
        ops.insert(ops.end(), c.ops.begin(), c.ops.end());
    }
    ops.push_back("user");
    for (const ActionCase& c : asUser) {
        ops.insert(ops.end(), c.ops.begin(), c.ops.end());
    }
    ops.push_back("root"); // a leak checker cannot look at a process that dropped root
    const SimRun run = runSim(ops);
    ASSERT_EQ(run.process.exitStatus, 0) << run.process.err;
    std::vector<nlohmann::json> calls;
    // callsOf selects a single op name, but klog and klognull are mixed here and their order
    // matters, so the identity switches are filtered out by hand.
    for (const auto& call : run.calls) {
        if (call["op"] != "user" && call["op"] != "root") {
            calls.push_back(call);
        }
    }
    ASSERT_EQ(calls.size(), asRoot.size() + asUser.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
        // Calls line up with the two tables laid end to end: with eight root cases, i = 8 is
        // asUser[0].
        const ActionCase& c = i < asRoot.size() ? asRoot[i] : asUser[i - asRoot.size()];
        SCOPED_TRACE(c.ops[0] + " " + c.ops[1] + (i < asRoot.size() ? " as root" : " as user"));
        EXPECT_EQ(calls[i]["ret"], -1);
        EXPECT_EQ(calls[i]["errno"], c.errnoValue);
    }
}

TEST_F(RingBuffer, TheRawSyslogCallReachesTheSimulatorToo) {
    // sysklog goes through syscall(SYS_syslog) instead of klogctl, and finding this text shows the
    // read was not answered from the machine's own log.
    const SimRun run = runSim({"log", "1", "only in the simulator", "sysklog", "3", "4096"});
    ASSERT_EQ(run.process.exitStatus, 0) << run.process.err;
    EXPECT_NE(textOf(run.callsOf("sysklog")[0]).find("only in the simulator"), std::string::npos);
}

} // namespace
} // namespace proclog::testing

// Port leases: a worker holds the port, the poll and other threads leave it alone,
// the link's messages for the worker go into the lease, and giving the port back
// restarts the poll and resets the receiver.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "link/lease.h"
#include "link_fixture.h"

namespace zep::link::test {
namespace {

using Lease = LinkTest;

TEST_F(Lease, TakingPausesThePollWhichThenLeavesThePortAlone) {
    openOnePort(ckZP6620);
    port.reads.push_back({0xB0, 0x01, 'a'});
    {
        PortLease lease(link);
        ASSERT_TRUE(lease.held());
        EXPECT_TRUE(link.leased());
        EXPECT_EQ(frame.pauses, (std::vector<bool>{true}));
        EXPECT_TRUE(link.tmPollTimer()) << "the timer keeps running, idle";
        EXPECT_EQ(port.reads.size(), 1u) << "nothing was read while the worker holds the port";

        PortLease second(link);
        EXPECT_FALSE(second.held()) << "one holder at a time";
    }
    EXPECT_FALSE(link.leased());
    EXPECT_EQ(frame.pauses, (std::vector<bool>{true, false}));
    EXPECT_FALSE(link.inStep()) << "the receiver finds its place again";
}

TEST_F(Lease, GivingBackResetsTheReceiverAlsoOnAnEarlyReturn) {
    openOnePort(ckZP6620);
    link.setPendingReply(rkAccess);
    feed({0xC0, 0x00});  // half a header
    auto job = [&]() -> bool {
        PortLease lease(link);
        if (lease.held()) return false;  // the early way out
        return true;
    };
    EXPECT_FALSE(job());
    EXPECT_EQ(link.pendingReply(), rkNone);
    link.setPendingReply(rkAccess);
    feed({0x02, 0x12, 0x34});
    EXPECT_EQ(reg.calls, (std::vector<std::string>{"data 3412"})) << "the half header is forgotten";
}

TEST_F(Lease, TheWorkersMessagesGoIntoTheLeaseAndOtherThreadsSendNothing) {
    openOnePort(ckZP6620);
    PortLease lease(link);
    std::thread worker([&] {
        lease.enter();
        EXPECT_TRUE(link.callerHoldsLease());
        EXPECT_TRUE(link.WriteBoardRegister(3, 0x5A));
        EXPECT_FALSE(link.PortMenuClick(9));
        lease.release();
    });
    worker.join();
    EXPECT_EQ(dlg.messageCount(), 0u) << "no box from the worker's thread";
    ASSERT_EQ(lease.messages().size(), 1u);
    EXPECT_EQ(lease.messages()[0].text, "The ComPort is not exist, Please note pelk");
    EXPECT_EQ(lease.messages()[0].caption, "Fatal Error");
    EXPECT_EQ(hexOf(port.allWritten()), "03 5A");

    // Released on the worker's thread: the reset waits for the poll's own thread.
    link.setPendingReply(rkAccess);
    EXPECT_TRUE(link.tmPollTimer());
    EXPECT_EQ(link.pendingReply(), rkNone);
}

TEST_F(Lease, AWorkerOnALeaseRunsWhileTheWindowsTimerFires) {
    openOnePort(ckZP6630);
    settings.DelayLen = 0;
    PortLease lease(link);
    std::atomic<bool> done{false}, entered{false};
    std::atomic<int> ticks{0};
    std::thread worker([&] {
        lease.enter();
        entered = true;
        // The job interleaves with the timer: it goes on until the timer has fired a while.
        for (int i = 0; i < 300; ++i) {
            (void)link.WriteBoardRegister(3, static_cast<std::uint8_t>(i));
            (void)link.ReadBoardRegister(3, 0);
            while (ticks < i / 10) std::this_thread::yield();
        }
        done = true;
    });
    while (!entered) std::this_thread::yield();
    while (!done) {
        // The window's timer and a tool window's request, both refused the port.
        EXPECT_TRUE(link.tmPollTimer());
        link.SendRegisterRequest(false, 0, 0, 0x1000);
        ++ticks;
        std::this_thread::yield();
    }
    worker.join();
    lease.release();
    EXPECT_GE(ticks, 29);
    const Bytes all = port.allWritten();
    // Only the worker's pairs and reads: 03 nn 83, three hundred times.
    ASSERT_EQ(all.size(), 900u);
    for (std::size_t i = 0; i < all.size(); i += 3) {
        EXPECT_EQ(all[i], 0x03);
        EXPECT_EQ(all[i + 2], 0x83);
    }
}

// A worker's sends stay off the Note window (a Qt window, and not the worker's), and
// its 2-byte pieces keep the DelayLen in force when it took the port while the user
// types another one into the edit.
TEST_F(Lease, AWorkersSendsAreNotRecordedAndKeepTheirPause) {
    openOnePort(ckZP6630);
    settings.DelayLen = 3;
    PortLease lease(link);
    std::atomic<bool> done{false}, entered{false};
    std::thread worker([&] {
        lease.enter();
        entered = true;
        const std::uint8_t command[] = {0x45, 0x01, 0x02, 0x03};
        for (int i = 0; i < 50; ++i) (void)link.SendCommand(command, sizeof command);
        done = true;
    });
    while (!entered) std::this_thread::yield();
    for (int v = 0; !done; ++v) {
        settings.DelayLen = 100 + v % 7;
        std::this_thread::yield();
    }
    worker.join();
    lease.release();
    EXPECT_TRUE(note.records.empty());
    ASSERT_FALSE(trace.empty());
    for (const auto& t : trace) {
        if (t.rfind("sleep ", 0) == 0) {
            EXPECT_TRUE(t == "sleep 3" || t == "sleep 1") << t;
        }
    }
}

}  // namespace
}  // namespace zep::link::test

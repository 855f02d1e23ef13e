// The real link (termios port on the pty slave) against the virtual board.
#include <gtest/gtest.h>

#include "e2e_fixture.h"

namespace zep::e2e {
namespace {

using sim::BoardMemory;
using sim::Family;

constexpr Family kFamilies[] = {Family::ZP6610, Family::ZP6620, Family::ZP6630, Family::ZP6640};

// The link set-up pairs each family's board must have received last.
std::string setupPairs(Family f) { return f == Family::ZP6610 ? "00 12 01 03" : "00 13 01 00"; }

bool anyGarbled(const std::vector<sim::RxByte>& record) {
    for (const auto& r : record)
        if (r.garbled || r.lost) return true;
    return false;
}

// ---- bring-up at the default speed ------------------------------------------------

class BringUp : public BoardTest, public ::testing::WithParamInterface<Family> {};

TEST_P(BringUp, AtTheDefaultSpeedSendsTheSetUpPairsAlone) {
    boot(GetParam());
    ASSERT_EQ(bringUp(), 0) << err.str();
    ASSERT_TRUE(board->waitReceived(4, 1000));

    // The port opens at 115200, where the board is: no speed code and no probe, the
    // set-up pairs alone.
    const auto record = board->received();
    EXPECT_EQ(sentText(record), setupPairs(GetParam()));
    EXPECT_FALSE(anyGarbled(record));
    for (const auto& r : record) EXPECT_EQ(r.hostBaud, 115200u);
    EXPECT_EQ(board->speed(), 115200u);
    EXPECT_TRUE(session->port().isOpen());
    EXPECT_EQ(session->link().portState(), link::PortState::Open);
    EXPECT_EQ(dialogs_.messageCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(AllFamilies, BringUp, ::testing::ValuesIn(kFamilies),
                         [](const auto& info) { return familyText(info.param); });

// ---- reads and writes of memory spaces --------------------------------------------

struct ReadCase {
    Family family;
    int code;
    std::uint32_t address;
    std::function<void(BoardMemory&)> poke;
    const char* text;        // "Little endian" unticked
    const char* littleText;  // ticked
};
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << zep::test::fieldsText(familyText(c.family), c.code, zep::test::Hex{c.address}, c.text,
                                 c.littleText);
}

class Reads : public BoardTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(Reads, ShowTheBoardsValueInEitherByteOrder) {
    const ReadCase& c = GetParam();
    boot(c.family);
    board->withMemory([&](BoardMemory& m) {
        c.poke(m);
        return 0;
    });
    for (const bool little : {false, true}) {
        out.str("");
        session.reset();
        ASSERT_EQ(bringUp(1, little), 0) << err.str();
        ASSERT_EQ(session->read(c.code, c.address), 0) << err.str();
        EXPECT_EQ(out.str(), std::string(little ? c.littleText : c.text) + "\n")
            << "little endian " << little;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Spaces, Reads,
    ::testing::Values(
        ReadCase{Family::ZP6620, 0, 0x1000, [](BoardMemory& m) { m.xdata[0x1000] = 0x5A; }, "5A", "5A"},
        ReadCase{Family::ZP6620, 3, 0x56, [](BoardMemory& m) { m.servo2[0x56] = 0x1234; }, "3412", "1234"},
        ReadCase{Family::ZP6620, 4, 0x20000010, [](BoardMemory& m) { m.riscReg.set(0x20000010, 0x12345678); },
                 "78563412", "12345678"},
        // ZP6610 addresses words (0x1004 is word 0x401) and always shows 8 digits.
        ReadCase{Family::ZP6610, 0, 0x1004, [](BoardMemory& m) { m.riscReg.set(0x401, 0xCAFEF00D); },
                 "0DF0FECA", "CAFEF00D"},
        ReadCase{Family::ZP6610, 1, 0x1004, [](BoardMemory& m) { m.dram.write32(0x1004, 0x11223344); },
                 "44332211", "11223344"},
        ReadCase{Family::ZP6630, 2, 0x100, [](BoardMemory& m) { m.adspReg.set(0x100, 0xA1B2C3D4); },
                 "D4C3B2A1", "A1B2C3D4"},
        // I2C: device A0, register 12; the low byte (a write's data byte) is clear.
        ReadCase{Family::ZP6630, 9, 0xA0001200, [](BoardMemory& m) { m.i2c[0xA012] = 0x77; }, "77", "77"},
        ReadCase{Family::ZP6640, 1, 0x30, [](BoardMemory& m) { m.idata[0x30] = 0x9C; }, "9C", "9C"},
        ReadCase{Family::ZP6640, 10, 0x12, [](BoardMemory& m) { m.selected.set(0x0112, 0x01020304); },
                 "04030201", "01020304"}),
    [](const auto& info) {
        return familyText(info.param.family) + "_code" + std::to_string(info.param.code);
    });

struct WriteCase {
    Family family;
    int code;
    std::uint32_t address;
    std::uint32_t data;
    std::function<std::uint32_t(BoardMemory&)> peek;
    std::uint32_t expected;
};
void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << zep::test::fieldsText(familyText(c.family), c.code, zep::test::Hex{c.address},
                                 zep::test::Hex{c.data}, zep::test::Hex{c.expected});
}

class Writes : public BoardTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(Writes, ReachTheBoardsMemory) {
    const WriteCase& c = GetParam();
    boot(c.family);
    ASSERT_EQ(bringUp(), 0) << err.str();
    ASSERT_EQ(session->write(c.code, c.address, c.data), 0) << err.str();
    const auto value = [&] { return board->withMemory([&](BoardMemory& m) { return c.peek(m); }); };
    EXPECT_TRUE(eventually([&] { return value() == c.expected; })) << std::hex << value();
}

INSTANTIATE_TEST_SUITE_P(
    Spaces, Writes,
    ::testing::Values(WriteCase{Family::ZP6620, 0, 0x1234, 0xA5,
                                [](BoardMemory& m) -> std::uint32_t { return m.xdata[0x1234]; }, 0xA5},
                      WriteCase{Family::ZP6620, 4, 0x20000010, 0x89ABCDEF,
                                [](BoardMemory& m) { return m.riscReg.get(0x20000010); }, 0x89ABCDEF},
                      WriteCase{Family::ZP6610, 0, 0x1004, 0x01020304,
                                [](BoardMemory& m) { return m.riscReg.get(0x401); }, 0x01020304},
                      WriteCase{Family::ZP6610, 9, 0x20, 0x55AA,
                                [](BoardMemory& m) { return m.tuner.get(0x20); }, 0x55AA},
                      WriteCase{Family::ZP6630, 1, 0x40, 0x3C,
                                [](BoardMemory& m) -> std::uint32_t { return m.idata[0x40]; }, 0x3C},
                      // I2C: the data byte travels in the address's low byte.
                      WriteCase{Family::ZP6630, 9, 0xA0001200, 0x66,
                                [](BoardMemory& m) -> std::uint32_t { return m.i2c[0xA012]; }, 0x66},
                      WriteCase{Family::ZP6640, 8, 0x2000, 0xDEADBEEF,
                                [](BoardMemory& m) { return m.dram.read32(0x2000); }, 0xDEADBEEF},
                      WriteCase{Family::ZP6640, 12, 0x34, 0x0BADCAFE,
                                [](BoardMemory& m) { return m.selected.get(0x0434); }, 0x0BADCAFE}),
    [](const auto& info) {
        return familyText(info.param.family) + "_code" + std::to_string(info.param.code);
    });

// ---- speed changes ------------------------------------------------------------------

struct SpeedCase {
    Family family;
    int item;
    std::uint32_t baud;
    const char* code;  // speed code as sent
};
void PrintTo(const SpeedCase& c, std::ostream* os) {
    *os << zep::test::fieldsText(familyText(c.family), c.item, c.baud, c.code);
}

class SpeedChange : public BoardTest, public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(SpeedChange, TellsTheBoardAtTheOldSpeedThenBothRunAtTheNew) {
    const SpeedCase& c = GetParam();
    boot(c.family);
    board->withMemory([](BoardMemory& m) {
        m.xdata[0x10] = 0x42;
        m.riscReg.set(0x4, 0x42);
        return 0;
    });
    ASSERT_EQ(bringUp(c.item), 0) << err.str();
    EXPECT_EQ(dialogs_.messageCount(), 0u);

    // At 115200: the speed code alone. At the new speed: the auto-set's checks
    // (register 0 cleared, then the register 0 and register 1 probes) and the set-up
    // pairs.
    const std::string code = c.code;
    const std::size_t switchAt = 2;
    ASSERT_TRUE(board->waitReceived(switchAt + 13, 1000));
    const auto record = board->received();
    EXPECT_EQ(sentText(record, 0, switchAt), "02 " + code);
    EXPECT_EQ(sentText(record, switchAt, switchAt + 13),
              "00 00 80 01 03 81 01 00 81 " + setupPairs(c.family));
    for (std::size_t i = 0; i < record.size(); ++i) {
        EXPECT_EQ(record[i].hostBaud, i < switchAt ? 115200u : c.baud) << "byte " << i;
        EXPECT_EQ(record[i].boardBaud, i < switchAt ? 115200u : c.baud) << "byte " << i;
    }
    EXPECT_FALSE(anyGarbled(record));
    EXPECT_EQ(board->speed(), c.baud);
    EXPECT_EQ(session->port().speed(), c.baud);

    // A read still works, and closing the session returns the board to 115200.
    // XDATA 10 on the 8032 families, the register at word 4 on ZP6610.
    const bool word = c.family == Family::ZP6610;
    ASSERT_EQ(session->read(0, 0x10), 0) << err.str();
    EXPECT_EQ(out.str(), word ? "42000000\n" : "42\n");
    session.reset();
    EXPECT_TRUE(eventually([&] { return board->speed() == 115200u; }));
}

std::vector<SpeedCase> speedCases() {
    const SpeedCase rates[] = {{Family::ZP6620, 0, 57600, "04"},
                               {Family::ZP6620, 2, 230400, "01"},
                               {Family::ZP6620, 3, 460800, "02"},
                               {Family::ZP6620, 4, 921600, "03"}};
    std::vector<SpeedCase> cases;
    for (const Family f : kFamilies)
        for (SpeedCase c : rates) {
            c.family = f;
            cases.push_back(c);
        }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryFamilyAndRate, SpeedChange, ::testing::ValuesIn(speedCases()),
                         [](const auto& info) {
                             return familyText(info.param.family) + "_" + std::to_string(info.param.baud);
                         });

// ---- auto-set failure and recovery -------------------------------------------------

// Probes sent at the wrong speed reach the board as garbage, which can leave its
// register-pair parser holding half a pair; the recovery keeps the line quiet for
// 200 ms so that the board forgets it before the speed code. The test clock cuts
// that pause to a few real milliseconds, so these boards forget after 5 ms.
class AutoSet : public BoardTest {
protected:
    static sim::BoardOptions resynchronising() {
        sim::BoardOptions o;
        o.pieceTimeoutMs = 5;
        return o;
    }
};

TEST_F(AutoSet, SilentBoardFailsThenResetRecoversOnceItAnswers) {
    boot(Family::ZP6620, resynchronising());
    sim::LineFaults silent;
    silent.silent = true;
    board->setFaults(silent);

    EXPECT_EQ(bringUp(3), 1);
    ASSERT_EQ(dialogs_.messageCount(), 1u);
    EXPECT_EQ(dialogs_.lastMessage()->text, "Error: BaudRate AutoSet Fail!!!");
    EXPECT_EQ(dialogs_.lastMessage()->caption, "");
    // The silent board never took the speed code: it is still at 115200.
    EXPECT_EQ(board->speed(), 115200u);

    // The firmware comes back; Reset finds it at 115200 and moves it to 460800.
    board->setFaults({});
    board->clearReceived();
    EXPECT_TRUE(session->link().ResetLink());
    EXPECT_EQ(dialogs_.messageCount(), 1u);
    EXPECT_EQ(board->speed(), 460800u);
    EXPECT_EQ(session->port().speed(), 460800u);

    board->withMemory([](BoardMemory& m) { return m.xdata[0x20] = 0x99; });
    ASSERT_EQ(session->read(0, 0x20), 0) << err.str();
    EXPECT_EQ(out.str(), "99\n");
}

TEST_F(AutoSet, BoardBackAtDefaultSpeedIsFoundAgainByReset) {
    boot(Family::ZP6610, resynchronising());
    ASSERT_EQ(bringUp(4), 0) << err.str();
    // The board drops to 115200 behind the host's back (a firmware restart).
    ASSERT_TRUE(session->link().WriteBoardRegister(2, 0));
    ASSERT_TRUE(eventually([&] { return board->speed() == 115200u; }));
    board->clearReceived();

    EXPECT_TRUE(session->link().ResetLink());
    EXPECT_EQ(dialogs_.messageCount(), 0u);
    EXPECT_EQ(board->speed(), 921600u);

    // The recovery told the board the speed code at 115200, un-garbled.
    const auto record = board->received();
    bool toldAt115200 = false;
    for (std::size_t i = 0; i + 1 < record.size(); ++i) {
        if (record[i].sent == 0x02 && record[i + 1].sent == 0x03 && record[i].hostBaud == 115200 &&
            record[i].boardBaud == 115200 && !record[i].garbled && !record[i + 1].garbled)
            toldAt115200 = true;
    }
    EXPECT_TRUE(toldAt115200) << sentText(record);

    board->withMemory([](BoardMemory& m) {
        m.riscReg.set(0x2, 0x0A0B0C0D);
        return 0;
    });
    ASSERT_EQ(session->read(0, 0x8), 0) << err.str();
    EXPECT_EQ(out.str(), "0D0C0B0A\n");
}

TEST_F(AutoSet, SucceedsWhileTheFirmwarePrints) {
    sim::BoardOptions o;
    o.printRate = 200;
    boot(Family::ZP6630, o);
    EXPECT_EQ(bringUp(4), 0) << err.str();
    EXPECT_EQ(dialogs_.messageCount(), 0u);
    EXPECT_EQ(board->speed(), 921600u);
}

// ---- print packets while a read waits ----------------------------------------------

class PrintsDuringRead : public BoardTest, public ::testing::WithParamInterface<Family> {};

TEST_P(PrintsDuringRead, GoToTheLogAndTheReadIsStillAnswered) {
    boot(GetParam());
    ASSERT_EQ(bringUp(), 0) << err.str();
    board->withMemory([](BoardMemory& m) {
        m.xdata[0x1000] = 0x5A;
        m.riscReg.set(0x400, 0x5A);
        return 0;
    });
    // Both prints are on the host's side of the line before the request goes out.
    ASSERT_TRUE(board->injectPrint(sim::PrintPacket::line("hello\n")));
    ASSERT_TRUE(board->injectPrint(sim::PrintPacket::bytes({0x01, 0xAB}, true)));
    const std::size_t expected = GetParam() == Family::ZP6610 ? 4 + 6 + 4 + 2 : 2 + 6 + 3 + 2;
    ASSERT_TRUE(eventually([&] { return session->port().inQueue() >= expected; }));

    ASSERT_EQ(session->read(0, 0x1000), 0) << err.str();
    EXPECT_EQ(out.str(), GetParam() == Family::ZP6610 ? "5A000000\n" : "5A\n");
    EXPECT_EQ(err.str(), "hello\n01 AB \n");
    EXPECT_EQ(session->link().pendingReply(), 0);
}

INSTANTIATE_TEST_SUITE_P(AllFamilies, PrintsDuringRead, ::testing::ValuesIn(kFamilies),
                         [](const auto& info) { return familyText(info.param); });

}  // namespace
}  // namespace zep::e2e

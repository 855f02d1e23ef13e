// The CPPM key block and the key job: the record comes back out of the block by its
// layout, and the part at row 11 keeps the 8 KB at 0x7E000 across the job.
#include <nettle/des.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "flash_fixture.h"
#include "support/tempdir.h"

namespace zep::flash::test {
namespace {

using zep::test::TempDir, zep::test::writeFile;

using Record = std::array<std::uint8_t, 176>;

// The layout of the first 256 bytes: byte 0 selects P = 1 + byte0 % 64; the record,
// DES-ECB encrypted, at P; the key after it, key[7 - i] XOR byte 248 + i.
struct Decoded {
    std::size_t P = 0;
    std::array<std::uint8_t, 8> key{};
    Record record{};
    bool keyAccepted = false;
};

Decoded decode(const std::uint8_t* block) {
    Decoded d;
    d.P = 1 + block[0] % 64;
    for (std::size_t i = 0; i < 8; ++i) d.key[7 - i] = block[d.P + 176 + i] ^ block[248 + i];
    des_ctx ctx;
    d.keyAccepted = des_set_key(&ctx, d.key.data()) == 1;
    des_decrypt(&ctx, 176, d.record.data(), block + d.P);
    return d;
}

Record recordOf(std::uint8_t (*byte)(std::size_t)) {
    Record r;
    for (std::size_t i = 0; i < r.size(); ++i) r[i] = byte(i);
    return r;
}

TEST(CppmKeyBlock, TheRecordComesBackUnderTheKeyStoredBesideIt) {
    const Record records[] = {
        recordOf([](std::size_t) -> std::uint8_t { return 0x00; }),
        recordOf([](std::size_t) -> std::uint8_t { return 0xFF; }),
        recordOf([](std::size_t i) { return static_cast<std::uint8_t>(i * 37 + 11); }),
    };
    for (const Record& record : records) {
        SCOPED_TRACE(int{record[1]});
        std::array<std::uint8_t, 176> firstCipher{};
        // Many blocks, so that many positions P come up.
        for (int n = 0; n < 40; ++n) {
            std::uint8_t block[512];
            ASSERT_TRUE(BuildCppmKeyBlock(record.data(), block));
            const Decoded d = decode(block);
            EXPECT_TRUE(d.keyAccepted);
            EXPECT_EQ(d.record, record);
            // Eight pairwise different key bytes, none of them FF.
            for (std::size_t i = 0; i < 8; ++i) {
                EXPECT_NE(d.key[i], 0xFF);
                for (std::size_t j = i + 1; j < 8; ++j) EXPECT_NE(d.key[i], d.key[j]);
            }
            // Outside the ciphertext and the stored key every byte is random, 0 to 254.
            for (std::size_t i = 0; i < 512; ++i) {
                if (i < d.P || i >= d.P + 184) {
                    EXPECT_NE(block[i], 0xFF) << i;
                }
            }
            // A new key each time.
            if (n == 0) {
                std::memcpy(firstCipher.data(), block + d.P, 176);
            } else if (n == 1) {
                EXPECT_NE(std::memcmp(firstCipher.data(), block + d.P, 176), 0);
            }
        }
    }
}

class CppmJob : public FlashTest {
protected:
    TempDir dir;
};

TEST_F(CppmJob, RowElevenKeepsThe8KAt7E000AndTheKeyGoesIntoTheLastBlock) {
    struct Case {
        std::uint8_t device;
        const char* name;
        bool keepsSector;
    } cases[] = {
        {0x19, "MXIC(MX29F001B)", true},   // row 11
        {0x18, "MXIC(MX29F001T)", false},  // row 10, the same size
    };
    // Two key records; the job takes the first, at offset 13.
    std::string keyFile(13 + 2 * 204, '\0');
    for (std::size_t i = 0; i < keyFile.size(); ++i) keyFile[i] = static_cast<char>(i * 5 + 1);
    writeFile(dir.file("keys.bin"), keyFile);
    Record first;
    std::memcpy(first.data(), keyFile.data() + 13, 176);
    // What the 8 KB at 0x7E000 holds before the job: data, with an erased block inside.
    std::vector<std::uint8_t> kept(0x2000);
    for (std::size_t i = 0; i < kept.size(); ++i) kept[i] = static_cast<std::uint8_t>(i * 3 + 7);
    std::fill(kept.begin() + 0x1000, kept.begin() + 0x1100, 0xFF);
    // The sector erase at 0x7E000, as bus writes, in the 5555/2AAA form the part was
    // identified with (the loader's autoselect at pattern 55).
    const std::string sectorErase =
        "21 55 22 55 23 00 29 80 21 55 22 55 23 00 29 AA 21 AA 22 2A 23 00 29 55 21 00 22 E0 23 07 29 30";

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLoader port(1, 0x80000);
        port.manufacturer = 0xC2;
        port.deviceId = c.device;
        std::copy(kept.begin(), kept.end(), port.flash.begin() + 0x7E000);
        FlashJobParams p;
        p.chipKind = link::ckZP6620;
        p.fileName = dir.file("keys.bin");
        p.cppmKeyNo = 1;
        sink.lines.clear();
        const FlashResult r = run(port, p);
        EXPECT_TRUE(r.ok()) << sink.all();
        EXPECT_TRUE(sink.has(std::string("LOG: Flash Type - ") + c.name));
        EXPECT_EQ(sink.lines.back(), "Finished!(0000)");
        EXPECT_EQ(std::count(sink.lines.begin(), sink.lines.end(), "LOG: Updating..."),
                  c.keepsSector ? 2 : 1);
        EXPECT_EQ(port.writtenText().find(sectorErase) != std::string::npos, c.keepsSector);
        EXPECT_TRUE(std::equal(kept.begin(), kept.end(), port.flash.begin() + 0x7E000));

        // The key block sits in the last 256 bytes of the 128 KB part.
        const Decoded d = decode(port.flash.data() + 0x1FF00);
        EXPECT_EQ(d.record, first);
        EXPECT_TRUE(
            std::all_of(port.flash.begin(), port.flash.begin() + 0x1FF00, [](auto b) { return b == 0xFF; }));
    }
}

// A random source that counts 0, 1, 2 ... (FF left out by the job), so that every
// byte of the key block is known: the masks at 248.. hold 248.. (bit 0 clear at 248).
RandomSource countingSource() {
    return [n = 0u](std::uint8_t* dst, std::size_t count) mutable {
        for (std::size_t i = 0; i < count; ++i) dst[i] = static_cast<std::uint8_t>(n++);
        return 0;
    };
}

// The 128 KB MXIC parts with 8 KB of data at 0x7E000 (an erased block inside), the
// key file with one record.
class CppmVerify : public CppmJob {
protected:
    void SetUp() override {
        CppmJob::SetUp();
        std::string keyFile(13 + 204, '\0');
        for (std::size_t i = 0; i < keyFile.size(); ++i) keyFile[i] = static_cast<char>(i * 5 + 1);
        writeFile(dir.file("keys.bin"), keyFile);
        kept.resize(0x2000);
        for (std::size_t i = 0; i < kept.size(); ++i) kept[i] = static_cast<std::uint8_t>(i * 3 + 7);
        std::fill(kept.begin() + 0x1000, kept.begin() + 0x1100, 0xFF);
    }
    FlashResult runKeyJob(FakeLoader& port, std::uint8_t device, bool direct, bool verify,
                          RandomSource source) {
        port.manufacturer = 0xC2;
        port.deviceId = device;
        std::copy(kept.begin(), kept.end(), port.flash.begin() + 0x7E000);
        FlashJobParams p;
        p.chipKind = link::ckZP6620;
        p.fileName = dir.file("keys.bin");
        p.cppmKeyNo = 1;
        p.direct = direct;
        p.verify = verify;
        sink.lines.clear();
        sink.messages.clear();
        FlashRW worker(port, chips, p, sink);
        worker.setRandomSource(std::move(source));
        return worker.Execute();
    }
    std::vector<std::uint8_t> kept;
};

TEST_F(CppmVerify, AStuckBitInTheKeyBlockOrTheKeptSectorFailsTheVerifyInEitherForm) {
    struct Case {
        const char* name;
        std::uint8_t device;  // 0x19: row 11, the 8 KB at 0x7E000 written back first
        bool direct, verify;
        int stuck;      // bit 0 stays 1 here
        int error;      // 0: the job ends well
        bool failAddr;  // the key block's verify reports its address and a message box
    } cases[] = {
        {"key block, direct", 0x18, true, true, 0x1FFF8, 9, true},
        {"key block, loader", 0x18, false, true, 0x1FFF8, 9, true},
        {"kept sector, direct", 0x19, true, true, 0x7E001, 9, false},
        {"kept sector, loader", 0x19, false, true, 0x7E001, 9, false},
        // Without verify nothing is read back, in the direct form as in the upgrades.
        {"key block, direct, no verify", 0x18, true, false, 0x1FFF8, 0, false},
        {"kept sector, direct, no verify", 0x19, true, false, 0x7E001, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLoader port(1, 0x80000);
        port.stuckAddress = c.stuck;
        const FlashResult r = runKeyJob(port, c.device, c.direct, c.verify, countingSource());
        // The direct form drives every program cycle itself: no burst write.
        EXPECT_EQ(port.burstWrites == 0, c.direct);
        if (c.error == 0) {
            EXPECT_TRUE(r.ok()) << sink.all();
            EXPECT_EQ(sink.lines.back(), "Finished!(0000)");
            EXPECT_EQ(port.flash[static_cast<std::size_t>(c.stuck)] & 0x01, 1);
            continue;
        }
        EXPECT_EQ(r.error, c.error);
        EXPECT_TRUE(sink.has("ERR: verify flash failed!")) << sink.all();
        if (c.failAddr) {
            EXPECT_TRUE(sink.has("Fail Addr : " + std::to_string(0x1FF00))) << sink.all();
            EXPECT_EQ(sink.messages,
                      (std::vector<std::string>{"|Error: Failed to verify flash, Please Burn it again !!!"}));
            EXPECT_EQ(sink.lines.back().rfind("Finished!(", 0), 0u);
        } else {
            EXPECT_TRUE(sink.messages.empty());
            EXPECT_FALSE(std::any_of(sink.lines.begin(), sink.lines.end(), [](const std::string& l) {
                return l.find("Finished!") != std::string::npos;
            }));
        }
    }
}

TEST_F(CppmVerify, AFailingRandomSourceSaysSoAndWritesNoKey) {
    // The source fails on its first call (the block) or its fourth (the key, after the
    // three pools of 256 the block took without their FF).
    for (const int failingCall : {1, 4}) {
        SCOPED_TRACE(failingCall);
        FakeLoader port(1, 0x80000);
        int calls = 0;
        auto source = [&calls, failingCall, count = countingSource()](std::uint8_t* dst, std::size_t n) {
            return ++calls == failingCall ? ENOSYS : count(dst, n);
        };
        const FlashResult r = runKeyJob(port, 0x18, false, true, source);
        EXPECT_EQ(calls, failingCall);
        EXPECT_EQ(r.error, 10);
        EXPECT_TRUE(
            sink.has("ERR: fail to read the system random source (getrandom: Function not implemented)!"))
            << sink.all();
        EXPECT_FALSE(sink.has("ERR: fail to allocate memory!"));
        EXPECT_EQ(port.burstWrites, 0);
        EXPECT_TRUE(
            std::all_of(port.flash.begin(), port.flash.begin() + 0x20000, [](auto b) { return b == 0xFF; }));
    }
}

}  // namespace
}  // namespace zep::flash::test

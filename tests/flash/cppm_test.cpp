// The CPPM key block and the key job: the record comes back out of the block by its
// layout, and the part at row 11 keeps the 8 KB at 0x7E000 across the job.
#include <nettle/des.h>

#include <array>
#include <cstring>

#include "flash_fixture.h"
#include "tempdir.h"

namespace zep::flash::test {
namespace {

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
    // The sector erase at 0x7E000, as bus writes.
    const std::string sectorErase =
        "21 AA 22 0A 23 00 29 80 21 AA 22 0A 23 00 29 AA 21 55 22 05 23 00 29 55 21 00 22 E0 23 07 29 30";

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

}  // namespace
}  // namespace zep::flash::test

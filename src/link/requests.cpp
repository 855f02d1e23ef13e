// The register request builder, the other target commands and the transparent text.
#include "link/requests.h"

#include "common/zepbase.h"
#include "link/link.h"
#include "platform/dialogs.h"

namespace zep::link {

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint8_t byteOf(std::uint32_t v, int i) { return static_cast<std::uint8_t>(v >> (8 * i)); }

// Appends bytes hi down to 0 of v, most significant first.
void put(Bytes& out, std::uint32_t v, int hi) {
    for (int i = hi; i >= 0; --i) out.push_back(byteOf(v, i));
}

// The form of the 8051/8032 requests: the read or write op, the address's low
// addressBytes bytes and, on a write, the data's low dataBytes bytes, each most
// significant byte first.
Bytes opRequest(bool write, std::uint8_t readOp, std::uint8_t writeOp, std::uint32_t a, int addressBytes,
                std::uint32_t d, int dataBytes) {
    Bytes b = {write ? writeOp : readOp};
    put(b, a, addressBytes - 1);
    if (write) put(b, d, dataBytes - 1);
    return b;
}

// The "DRAM (BYTE)" request, 08/88 (0B/8B with the dotted two-byte address), and the
// "DRAM (DWORD)" request, 09/89, as both 8051/8032 tables have them; addressBytes is
// the family's DRAM address width.
Bytes dramByte(bool write, std::uint32_t d, std::uint32_t a, bool dotted, int addressBytes) {
    return dotted ? opRequest(write, 0x0B, 0x8B, a, 2, d, 1)
                  : opRequest(write, 0x08, 0x88, a, addressBytes, d, 1);
}
Bytes dramDword(bool write, std::uint32_t d, std::uint32_t a, int addressBytes) {
    return opRequest(write, 0x09, 0x89, a, addressBytes, d, 4);
}

Bytes zp6620(bool write, int code, std::uint32_t d, std::uint32_t a, bool dotted) {
    // Codes with a one-byte address: read op, write op (0 = none).
    struct Short {
        int code;
        std::uint8_t read, write;
    };
    static constexpr Short kShort[] = {{1, 0x03, 0x83},  {2, 0x01, 0x81}, {8, 0x0D, 0x8D}, {9, 0x0E, 0x8E},
                                       {10, 0x11, 0x8F}, {11, 0x10, 0},   {12, 0x0F, 0}};
    for (const Short& s : kShort) {
        if (s.code != code) continue;
        if (write && !s.write) return {};
        return opRequest(write, s.read, s.write, a, 1, d, 1);
    }
    switch (code) {
        case 0:
            return opRequest(write, 0x00, 0x80, a, 2, d, 1);
        case 3:
            return opRequest(write, 0x02, 0x82, a, 1, d, 2);
        case 4:
        case 5:
            return opRequest(write, static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(0x80 | code),
                             a, 4, d, 4);
        case 6:
            return dramByte(write, d, a, dotted, 3);
        case 7:
            return dramDword(write, d, a, 3);
        case 20:
            // Write only, and the address alone.
            if (write) return opRequest(write, 0x00, 0x8C, a, 4, d, 0);
            break;
        case 240:
            if (!write) return {0x12, 0x1A};
            break;
        default:
            break;
    }
    return {};
}

Bytes zp6610(bool write, int code, std::uint32_t d, std::uint32_t a, bool dotted) {
    Bytes b;
    const std::uint32_t w = a >> 2;
    auto op = [&](std::uint8_t o) { b = {0x00, 0x00, 0x00, o}; };
    switch (code) {
        case 0:
        case 1:
            op(code == 0 ? (write ? 0x01 : 0x00) : (write ? 0x0C : 0x0D));
            put(b, w, 3);
            if (write) put(b, d, 3);
            break;
        case 2:
            if (write) {
                op(0x0A);
                put(b, a, 3);
                put(b, d, 3);
            }
            break;
        case 6:
            if (write) {
                if (dotted) {
                    b = {0x13};
                    put(b, a, 1);
                } else {
                    b = {0x15};
                    put(b, a, 2);
                }
                b.push_back(byteOf(d, 0));
            }
            break;
        case 8:
            // The data byte travels in A0.
            op(write ? 0x0F : 0x0E);
            put(b, a, 3);
            break;
        case 9:
            op(write ? 0x11 : 0x10);
            put(b, a, 3);
            if (write) put(b, d, 3);
            break;
        case 10:
            if (!write) {
                if (dotted) {
                    b = {0x12};
                    put(b, a, 1);
                } else {
                    b = {0x14};
                    put(b, a, 2);
                }
            }
            break;
        case 17:
            if (!write) {
                op(0x09);
                put(b, a, 3);
                put(b, d, 3);
            }
            break;
        default:  // 3 "UPGRADE", 4 "START DSP", 5 "STOP  DSP", 7 "RESET PARSE" and unknown codes
            break;
    }
    return b;
}

// Write 47 V A0 D3 D2 D1 D0 / read 48 V A0 00.
Bytes videoIn(bool write, std::uint8_t v, std::uint32_t d, std::uint32_t a) {
    Bytes b = {static_cast<std::uint8_t>(write ? 0x47 : 0x48), v, byteOf(a, 0)};
    if (write)
        put(b, d, 3);
    else
        b.push_back(0x00);
    return b;
}

Bytes zp6630(const FamilyRow& family, bool write, int code, std::uint32_t d, std::uint32_t a, bool dotted,
             int selector) {
    Bytes b;
    switch (code) {
        case 0:
            b = opRequest(write, 0x00, 0x80, a, 2, d, 1);
            break;
        case 1:
            b = opRequest(write, 0x03, 0x83, a, 1, d, 1);
            break;
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
            b = opRequest(write, static_cast<std::uint8_t>(0x13 + (code - 2)),
                          static_cast<std::uint8_t>(0x90 + (code - 2)), a, 4, d, 4);
            break;
        case 7:
            b = dramByte(write, d, a, dotted, 4);
            break;
        case 8:
            b = dramDword(write, d, a, 4);
            break;
        case 9:
            // I2C: device A3, sub-address A1; a write carries its data byte in A0.
            if (write)
                b = {0x44, byteOf(a, 3), byteOf(a, 1), byteOf(a, 0)};
            else
                b = {0x43, byteOf(a, 3), byteOf(a, 1), 0x01};
            break;
        case 25:
            if (write) b = {0x19, byteOf(d, 0)};
            break;
        case 71:
            if (family.regTypeSelector && write) b = videoIn(true, static_cast<std::uint8_t>(selector), d, a);
            break;
        case 72:
            if (family.regTypeSelector && !write)
                b = videoIn(false, static_cast<std::uint8_t>(selector), d, a);
            break;
        case 10:
        case 11:
        case 12:
            if (family.videoInSpaces) {
                static constexpr std::uint8_t kVdoIn[3] = {0x01, 0x03, 0x04};
                b = videoIn(write, kVdoIn[code - 10], d, a);
            }
            break;
        default:
            break;
    }
    return b;
}

}  // namespace

std::vector<std::uint8_t> BuildRegisterRequest(ChipKind chipKind, bool write, int code, std::uint32_t data,
                                               std::uint32_t address, bool dotted, int selector) {
    const FamilyRow& family = Family(chipKind);
    switch (family.requests) {
        case RequestTable::ZP6620:
            return zp6620(write, code, data, address, dotted);
        case RequestTable::ZP6610:
            return zp6610(write, code, data, address, dotted);
        case RequestTable::ZP6630:
            return zp6630(family, write, code, data, address, dotted, selector);
    }
    return {};
}

RequestWidths RequestFieldWidths(ChipKind chipKind, int code, bool write, bool dotted) {
    auto w = [](int a, int d) { return RequestWidths{a, d}; };
    switch (Family(chipKind).requests) {
        case RequestTable::ZP6620:
            switch (code) {
                case 0:
                    return w(16, 8);
                case 1:
                case 2:
                case 8:
                case 9:
                case 10:
                case 11:
                    return w(8, 8);
                case 3:
                case 12:
                    return w(8, 16);
                case 6:
                    return w(dotted ? 16 : 24, 8);
                case 7:
                    return w(24, 32);
                case 20:
                    return w(32, 0);
                case 240:
                    return w(0, 0);
                default:
                    return w(32, 32);
            }
        case RequestTable::ZP6610:
            switch (code) {
                case 6:
                case 10:
                    return w(dotted ? 16 : 24, 8);
                case 8:
                    // The data byte travels in the address's low byte.
                    return w(32, 8);
                default:
                    return w(32, 32);
            }
        case RequestTable::ZP6630:
            switch (code) {
                case 0:
                    return w(16, 8);
                case 1:
                    return w(8, 8);
                case 7:
                    return w(dotted ? 16 : 32, 8);
                case 9:
                    return w(32, 8);
                case 25:
                    return w(0, 8);
                case 10:
                case 11:
                case 12:
                case 71:
                case 72:
                    return w(8, 32);
                default:
                    return w(32, 32);
            }
    }
    (void)write;
    return w(32, 32);
}

// The reply widths of the reads, in bytes. A width is a fact where a write of the
// same space carries that many data bytes (the board keeps what it is given, so it
// answers as much); every other width is a guess, made when the tool and the
// virtual board were written. The 8-byte form (value in bytes 5 to 8) is the reply
// rule's own and stands beside every width.
//
//   family  code  space             width  why
//   ZP6620  0     8032 XDATA        1      fact: 80 A1 A0 D0
//           1     8032 IDATA        1      fact: 83 A0 D0
//           2     SRV TYPE 1        1      fact: 81 A0 D0
//           3     SRV TYPE 2        2      fact: 82 A0 D1 D0
//           4, 5  RISC Reg, DRAM    4      fact: 84/85 .. D3 D2 D1 D0
//           6     DRAM (BYTE)       1      fact: 88/8B .. D0
//           7     DRAM (DWORD)      4      fact: 89 .. D3 D2 D1 D0
//           8     SRV TYPE 0        1      fact: 8D A0 D0
//           9     SERIAL CMD        1      guess: a command register; what reads back is not stated
//           10    PPSEL HI          1      guess: the write (8F) goes to another register than the read (11)
//           11    PPSEL LO          1      guess: no write
//           12    PPSEL (WORD)      2      guess: no write
//   ZP6610  0, 1  RISC REG, DRAM    4      fact: .. D3 D2 D1 D0
//           8     EEPROM            4      guess: the write's one data byte rides in A0
//           9     TUNER             4      fact: 00 00 00 11 .. D3 D2 D1 D0
//           10    (parse read)      4      guess: no write of the code
//   ZP6630  0, 1  XDATA, IDATA      1      fact
//   ZP6640  2..6  ADSP spaces       4      fact: 90..94 .. D3 D2 D1 D0
//           7     DRAM (BYTE)       1      fact
//           8     DRAM (DWORD)      4      fact
//           9     I2C DEVICE        1      guess: the write's one data byte rides in A0; the read's 01 is not
//           explained 72    register types    4      fact: the write (71) carries D3 D2 D1 D0 (ZP6630) 10..12
//           VDOIN1..3        4      fact: 47 V A0 D3 D2 D1 D0 (ZP6640)
ReplyWidth RequestReplyWidth(ChipKind chipKind, int code) {
    auto fact = [](int w) { return ReplyWidth{w, true}; };
    auto guess = [](int w) { return ReplyWidth{w, false}; };
    switch (Family(chipKind).requests) {
        case RequestTable::ZP6610:
            switch (code) {
                case 0:
                case 1:
                case 9:
                    return fact(4);
                case 8:
                case 10:
                    return guess(4);
                default:
                    return {};
            }
        case RequestTable::ZP6620:
            switch (code) {
                case 0:
                case 1:
                case 2:
                case 6:
                case 8:
                    return fact(1);
                case 3:
                    return fact(2);
                case 4:
                case 5:
                case 7:
                    return fact(4);
                case 9:
                case 10:
                case 11:
                    return guess(1);
                case 12:
                    return guess(2);
                default:
                    return {};
            }
        case RequestTable::ZP6630: {
            const FamilyRow& family = Family(chipKind);
            switch (code) {
                case 0:
                case 1:
                case 7:
                    return fact(1);
                case 2:
                case 3:
                case 4:
                case 5:
                case 6:
                case 8:
                    return fact(4);
                case 9:
                    return guess(1);
                case 72:
                    return family.regTypeSelector ? fact(4) : ReplyWidth{};
                case 10:
                case 11:
                case 12:
                    return family.videoInSpaces ? fact(4) : ReplyWidth{};
                default:
                    return {};
            }
        }
    }
    return {};
}

ReplyLengths RequestReplyLengths(ChipKind chipKind, int code, bool dotted) {
    (void)dotted;
    const ReplyWidth w = RequestReplyWidth(chipKind, code);
    // A guessed width would refuse a board that answers otherwise on every try: every
    // length is taken, and the confirmation of the reply tells it from print bytes.
    if (w.bytes == 0 || !w.fact) return kAnyLength;
    return LengthBit(static_cast<std::size_t>(w.bytes)) | LengthBit(8);
}

ReplyLengths RequestSureLengths(ChipKind chipKind, int code, bool dotted) {
    (void)dotted;
    const ReplyWidth w = RequestReplyWidth(chipKind, code);
    return w.fact ? LengthBit(static_cast<std::size_t>(w.bytes)) : 0;
}

std::vector<std::uint8_t> CarryCommand(ChipKind chipKind, const std::uint8_t* bytes, std::size_t n) {
    Bytes out;
    if (Family(chipKind).carriage == Carriage::Groups) {
        for (std::size_t i = 0; i + 4 <= n; i += 4) {
            out.push_back(0x30);
            out.insert(out.end(), bytes + i, bytes + i + 4);
        }
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            out.push_back(0x50);
            out.push_back(bytes[i]);
        }
    }
    return out;
}

HexTextBytes ParseHexTextBytes(const std::string& text) {
    HexTextBytes r;
    std::string rest(TrimControls(text));
    while (!rest.empty()) {
        const std::size_t sp = rest.find(' ');
        const std::string token = sp == std::string::npos ? rest : rest.substr(0, sp);
        rest = sp == std::string::npos ? std::string()
                                       : std::string(TrimControls(std::string_view(rest).substr(sp + 1)));
        if (token.empty()) break;
        if (r.bytes.size() == kMaxHexTextBytes) {
            r.bytes.clear();
            r.tooMany = true;
            break;
        }
        r.bytes.push_back(HexPairToByte(token));
    }
    return r;
}

// ---- Link: commands --------------------------------------------------------------

void Link::SendRegisterRequest(bool write, int code, std::uint32_t data, std::uint32_t address, bool dotted,
                               int selector) {
    const Bytes b = BuildRegisterRequest(family_->kind, write, code, data, address, dotted, selector);
    if (!b.empty()) SendCommand(b.data(), b.size());
}

bool Link::SendHexText(const std::string& text) {
    const HexTextBytes parsed = ParseHexTextBytes(text);
    if (parsed.tooMany) {
        // Sending a cut command could do something the user did not ask for.
        report("At most 32 bytes can be sent at once; nothing was sent.", "Error", mb::Ok | mb::IconError);
        return false;
    }
    if (parsed.bytes.empty()) return true;
    LogTraffic(Direction::Sent, parsed.bytes.data(), parsed.bytes.size());
    return SendTransparent(parsed.bytes.data(), parsed.bytes.size());
}

void Link::SendStopLog() {
    const std::uint8_t b[4] = {0xFF, 0xF0, 0xF0, 0xF0};
    SendCommand(b, 4);
    printsStopped_.store(true, std::memory_order_relaxed);
}

void Link::SendResumeLog() {
    const std::uint8_t b[4] = {0xFF, 0xF1, 0xF1, 0xF1};
    SendCommand(b, 4);
    printsStopped_.store(false, std::memory_order_relaxed);
}

void Link::SendUpgradeRequest() {
    const std::uint8_t b[2] = {0x64, 0x00};
    SendCommand(b, 2);
}

void Link::SendBitRead(std::uint8_t address) {
    const std::uint8_t b[2] = {0x03, address};
    SendCommand(b, 2);
}

void Link::SendBitWrite(std::uint8_t address, std::uint8_t value) {
    const std::uint8_t b[3] = {0x83, address, value};
    SendCommand(b, 3);
}

}  // namespace zep::link

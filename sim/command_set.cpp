/*
 * Turns the bytes a host sends into commands and carries them out on the simulated board's memory.
 * Decoding looks at the pending bytes without consuming them and answers complete with a length,
 * more needed, or unknown; execution then takes one complete command and gives reply bytes, an
 * action for the caller, or neither. Both steps split by family into a byte-framed path with
 * one-byte opcodes and a word-framed path built of 4-byte groups. What a command changes is kept
 * in the BoardMemory passed in. Execution does not check lengths again, so it must follow a
 * successful decode of the same bytes.
 */
#include "command_set.h"

#include <algorithm>

#include "dram_stream.h"

namespace zep::sim {

namespace {

using Bytes = std::span<const std::uint8_t>;

// Numbers on the wire have their high byte first. None of these three checks the span's size: the
// command length found by decode is what keeps the indexes inside it.
std::uint32_t be16(Bytes b, std::size_t at) { return (std::uint32_t{b[at]} << 8) | b[at + 1]; }
std::uint32_t be24(Bytes b, std::size_t at) { return (be16(b, at) << 8) | b[at + 2]; }
std::uint32_t be32(Bytes b, std::size_t at) { return (be24(b, at) << 8) | b[at + 3]; }

CommandResult none() { return {}; }
CommandResult action(CommandAction a) {
    CommandResult r;
    r.action = a;
    return r;
}
CommandResult reply1(std::uint8_t v) { return {true, {v}, CommandAction::None}; }
// Only the low 16 bits go out, high byte first: 0x1234 answers 12 34.
CommandResult reply2(std::uint32_t v) {
    return {true, {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)}, CommandAction::None};
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
CommandResult reply4(std::uint32_t v) {
    CommandResult r;
    r.hasReply = true;
    put32(r.reply, v);
    return r;
}

// FF F0 F0 F0 stops the firmware's prints, FF F1 F1 F1 resumes them.
Decoded logCommand(Bytes p) {
    // The size test comes before p[1] to p[3] are read, so a lone FF is held until three more
    // bytes arrive, even if they then turn out to match neither form.
    if (p.size() < 4) return {Decoded::NeedMore, 4};
    if ((p[1] == 0xF0 || p[1] == 0xF1) && p[2] == p[1] && p[3] == p[1]) return {Decoded::Complete, 4};
    return {Decoded::Unknown, 0};
}

// Needs a command that logCommand accepted: the second byte is then F0 or F1, so anything but F0
// can be taken as resume.
CommandResult logAction(Bytes cmd) {
    return action(cmd[1] == 0xF0 ? CommandAction::StopLog : CommandAction::ResumeLog);
}

// ZP6610 EEPROM: device in A3, byte address in A2 A1; bytes of one device wrap.
std::uint32_t eepromCell(std::uint32_t device, std::uint32_t address) {
    // The mask keeps a carry out of the device number: device A0 with address 0x10000 gives cell
    // 0xA00000, not 0xA10000.
    return (device << 16) | (address & 0xFFFF);
}

// The bytes at address + 3 down to address, as an EEPROM read answers them.
std::uint32_t eepromWord(BoardMemory& mem, std::uint32_t device, std::uint32_t address) {
    std::uint32_t v = 0;
    // Runs i from 3 down to 0, so the byte at the address itself ends up lowest. From address
    // 0xFFFE the bytes are taken from 0001, 0000, FFFF and FFFE, in that order.
    for (std::uint32_t i = 4; i-- > 0;) v = (v << 8) | mem.eeprom.read8(eepromCell(device, address + i));
    return v;
}

}  // namespace

Decoded CommandSet::decode(std::span<const std::uint8_t> pending) const {
    // Both decoders read p[0] at once, so an empty buffer has to be answered here.
    if (pending.empty()) return {Decoded::NeedMore, 0};
    return wordFraming(family_) ? decodeWord(pending) : decodeByte(pending);
}

CommandResult CommandSet::execute(std::span<const std::uint8_t> cmd, BoardMemory& mem) const {
    return wordFraming(family_) ? executeWord(cmd, mem) : executeByte(cmd, mem);
}

// ---- 8032 families ---------------------------------------------------------------

std::size_t CommandSet::byteCommandLength(std::uint8_t op) const {
    // The length counts the opcode itself, and 0 means the family has no such command. Opcodes
    // common to the byte-framed families are settled first, then each side has its own table.
    const bool zp6620 = family_ == Family::ZP6620;
    // DRAM byte and dword accesses: ZP6620 sends a 3-byte address, the others 4 bytes.
    const std::size_t dramAddress = zp6620 ? 3 : 4;
    switch (op) {
        case 0x00:
            return 3;
        case 0x80:
            return 4;
        case 0x03:
            return 2;
        case 0x83:
            return 3;
        case 0x0B:
            return 3;
        case 0x8B:
            return 4;
        case 0x08:
            return 1 + dramAddress;
        case 0x88:
            return 2 + dramAddress;
        case 0x09:
            return 1 + dramAddress;
        case 0x89:
            // Opcode, address and a 4-byte value: 8 bytes on ZP6620, 9 on the others.
            return 5 + dramAddress;
        case 0xFF:
            return 4;
        default:
            break;
    }
    if (zp6620) {
        switch (op) {
            case 0x01:
            case 0x0D:
            case 0x0E:
            case 0x0F:
            case 0x10:
            case 0x11:
            case 0x12:
                return 2;
            case 0x81:
            case 0x8D:
            case 0x8E:
            case 0x8F:
                return 3;
            case 0x02:
                return 2;
            case 0x82:
                return 4;
            case 0x04:
            case 0x05:
            case 0x8C:
                return 5;
            case 0x84:
            case 0x85:
                return 9;
            default:
                // Ends the ZP6620 search here, so opcodes of the table below, such as 13 or 43,
                // stay unknown to it.
                return 0;
        }
    }
    switch (op) {
        case 0x13:
        case 0x14:
        case 0x15:
        case 0x16:
        case 0x17:
            return 5;
        case 0x90:
        case 0x91:
        case 0x92:
        case 0x93:
        case 0x94:
            return 9;
        case 0x43:
        case 0x44:
        case 0x48:
            return 4;
        case 0x47:
            // Opcode, selector, register and a 4-byte value.
            return 7;
        case 0x19:
        case 0x64:
            return 2;
        default:
            // Opcodes not listed may still belong to the DRAM load; a length of 0 from there makes
            // decodeByte report them as unknown.
            return DramStreamCommandLength(op);
    }
}

Decoded CommandSet::decodeByte(std::span<const std::uint8_t> p) const {
    const std::uint8_t op = p[0];
    const std::size_t length = byteCommandLength(op);
    if (length == 0) return {Decoded::Unknown, 0};
    // FF has a fixed pattern to match as well as a length, so logCommand does both checks.
    if (op == 0xFF) return logCommand(p);
    // Must stay ahead of the pair checks below, which read p[1].
    if (p.size() < length) return {Decoded::NeedMore, length};
    // Two commands are fixed byte pairs: the ZP6620 upgrade entry 12 1A and the
    // ZP6630/ZP6640 upgrade request 64 00.
    if (op == 0x12 && p[1] != 0x1A) return {Decoded::Unknown, 0};
    if (op == 0x64 && p[1] != 0x00) return {Decoded::Unknown, 0};
    return {Decoded::Complete, length};
}

CommandResult CommandSet::executeByte(std::span<const std::uint8_t> cmd, BoardMemory& mem) const {
    const bool zp6620 = family_ == Family::ZP6620;
    // Width of the DRAM address, which also places the data after it: the byte of command 88 is
    // cmd[4] on ZP6620 and cmd[5] on the others.
    const std::size_t aw = zp6620 ? 3 : 4;
    auto dramAddress = [&] { return zp6620 ? be24(cmd, 1) : be32(cmd, 1); };
    switch (cmd[0]) {
        case 0x00:
            return reply1(mem.xdata[be16(cmd, 1)]);
        case 0x80:
            mem.xdata[be16(cmd, 1)] = cmd[3];
            return none();
        case 0x03:
            return reply1(mem.idata[cmd[1]]);
        case 0x83:
            mem.idata[cmd[1]] = cmd[2];
            return none();
        case 0x0B:
            // Same DRAM as commands 08 and 09, but a 16-bit address reaches only its first 64 KB.
            return reply1(mem.dram.read8(be16(cmd, 1)));
        case 0x8B:
            mem.dram.write8(be16(cmd, 1), cmd[3]);
            return none();
        case 0x08:
            return reply1(mem.dram.read8(dramAddress()));
        case 0x88:
            mem.dram.write8(dramAddress(), cmd[1 + aw]);
            return none();
        case 0x09:
            return reply4(mem.dram.read32(dramAddress()));
        case 0x89:
            mem.dram.write32(dramAddress(), be32(cmd, 1 + aw));
            return none();
        case 0xFF:
            return logAction(cmd);
        default:
            break;
    }
    return zp6620 ? execute6620(cmd, mem) : execute6630(cmd, mem);
}

CommandResult CommandSet::execute6620(std::span<const std::uint8_t> cmd, BoardMemory& mem) const {
    // Can be read before the opcode is known because every ZP6620 command has at least two bytes.
    // As a single byte it cannot run past the 256-entry tables.
    const std::uint8_t a = cmd[1];
    switch (cmd[0]) {
        case 0x01:
            return reply1(mem.servo1[a]);
        case 0x81:
            mem.servo1[a] = cmd[2];
            return none();
        case 0x02:
            return reply2(mem.servo2[a]);
        case 0x82:
            mem.servo2[a] = static_cast<std::uint16_t>(be16(cmd, 2));
            return none();
        case 0x0D:
            return reply1(mem.servo0[a]);
        case 0x8D:
            mem.servo0[a] = cmd[2];
            return none();
        case 0x0E:
            return reply1(mem.serialCmd[a]);
        case 0x8E:
            mem.serialCmd[a] = cmd[2];
            return none();
        case 0x11:
            return reply1(mem.ppselHi[a]);
        case 0x8F:
            mem.ppselHi[a] = cmd[2];
            return none();
        case 0x10:
            return reply1(mem.ppselLo[a]);
        case 0x0F:
            // Joins the two tables into one answer: 12 in the high one and 34 in the low one give
            // 12 34.
            return reply2((std::uint32_t{mem.ppselHi[a]} << 8) | mem.ppselLo[a]);
        case 0x04:
            return reply4(mem.riscReg.get(be32(cmd, 1)));
        case 0x84:
            mem.riscReg.set(be32(cmd, 1), be32(cmd, 5));
            return none();
        case 0x05:
            // The same memory as command 09, reached with a 4-byte address instead of 3 bytes.
            return reply4(mem.dram.read32(be32(cmd, 1)));
        case 0x85:
            mem.dram.write32(be32(cmd, 1), be32(cmd, 5));
            return none();
        case 0x8C:
            mem.commaAddress = be32(cmd, 1);
            return none();
        case 0x12:
            return action(CommandAction::UpgradeRequest);
        default:
            return none();
    }
}

CommandResult CommandSet::execute6630(std::span<const std::uint8_t> cmd, BoardMemory& mem) const {
    const std::uint8_t op = cmd[0];
    if (op == 0x13) return reply4(mem.adspReg.get(be32(cmd, 1)));
    if (op == 0x90) {
        mem.adspReg.set(be32(cmd, 1), be32(cmd, 5));
        return none();
    }
    // The opcode picks one of the four memories, reads from 14 and writes from 91: 16 reads memory
    // 2 and 93 writes it. The range tests keep the index within 0..3.
    if (op >= 0x14 && op <= 0x17) return reply4(mem.adspDram[op - 0x14].read32(be32(cmd, 1)));
    if (op >= 0x91 && op <= 0x94) {
        mem.adspDram[op - 0x91].write32(be32(cmd, 1), be32(cmd, 5));
        return none();
    }
    switch (op) {
        case 0x43: {
            // 43 device register count: count bytes from consecutive registers.
            const std::uint32_t device = cmd[1];
            // A count of 0 still answers one byte, and FF is cut to 127.
            const std::size_t count = std::clamp<std::size_t>(cmd[3], 1, 0x7F);
            CommandResult r;
            r.hasReply = true;
            // The register number wraps within the device: four bytes from register FE come from
            // FE, FF, 00 and 01.
            for (std::size_t i = 0; i < count; ++i)
                r.reply.push_back(mem.i2c[(device << 8) | ((cmd[2] + i) & 0xFF)]);
            return r;
        }
        case 0x44:
            mem.i2c[(std::uint32_t{cmd[1]} << 8) | cmd[2]] = cmd[3];
            return none();
        case 0x47:
            mem.selected.set((std::uint32_t{cmd[1]} << 8) | cmd[2], be32(cmd, 3));
            return none();
        case 0x48:
            return reply4(mem.selected.get((std::uint32_t{cmd[1]} << 8) | cmd[2]));
        case 0x19:
            mem.keys.push_back(cmd[1]);
            return none();
        case 0x64:
            return action(CommandAction::UpgradeRequest);
        default:
            // Takes the opcodes whose length came from DramStreamCommandLength.
            return ExecuteDramStream(cmd, mem);
    }
}

// ---- ZP6610 ------------------------------------------------------------------------

// Commands start on a group boundary. 00 00 00 op introduces the 8- and 12-byte
// commands; a group starting with 12..15 is a parser access (the plain parser write
// 15 takes its data byte from the first byte of a second group).
Decoded CommandSet::decodeWord(std::span<const std::uint8_t> p) const {
    std::size_t length = 0;
    // Looks at the whole first group, so the caller must have gathered its four bytes. All three
    // leading zeros are needed: 00 00 01 00 falls to the other switch and is unknown.
    if (p[0] == 0 && p[1] == 0 && p[2] == 0) {
        switch (p[3]) {
            case 0x00:
            case 0x0D:
            case 0x0E:
            case 0x0F:
            case 0x10:
                // The opening group and one 4-byte argument; the 12-byte commands add a second
                // one, the value.
                length = 8;
                break;
            case 0x01:
            case 0x0C:
            case 0x0A:
            case 0x11:
            case 0x09:
                length = 12;
                break;
            default:
                return {Decoded::Unknown, 0};
        }
    } else {
        switch (p[0]) {
            case 0x12:
            case 0x13:
            case 0x14:
                length = 4;
                break;
            case 0x15:
                length = 8;
                break;
            case 0xFF:
                return logCommand(p);
            default:
                return {Decoded::Unknown, 0};
        }
    }
    if (p.size() < length) return {Decoded::NeedMore, length};
    return {Decoded::Complete, length};
}

CommandResult CommandSet::executeWord(std::span<const std::uint8_t> cmd, BoardMemory& mem) const {
    if (cmd[0] == 0xFF) return logAction(cmd);
    // The 4-byte parser commands must be dealt with before cmd[4] and beyond are read below.
    if (cmd[0] != 0) {
        // Parser memory: an answer is the 4 bytes from the address up.
        switch (cmd[0]) {
            case 0x12:
                return reply4(mem.parse.read32(be16(cmd, 1)));
            case 0x13:
                mem.parse.write8(be16(cmd, 1), cmd[3]);
                return none();
            case 0x14:
                return reply4(mem.parse.read32(be24(cmd, 1)));
            case 0x15:
                // The data byte opens the second group; the three bytes after it are ignored.
                mem.parse.write8(be24(cmd, 1), cmd[4]);
                return none();
            default:
                return none();
        }
    }
    const std::uint32_t a = be32(cmd, 4);
    switch (cmd[3]) {
        case 0x00:
            return reply4(mem.riscReg.get(a));
        case 0x01:
            mem.riscReg.set(a, be32(cmd, 8));
            return none();
        case 0x0D:
            // The host gives a word number here, so word 3 is byte address 12. The block read 09
            // takes a byte address and does not shift.
            return reply4(mem.dram.read32(a << 2));
        case 0x0C:
            mem.dram.write32(a << 2, be32(cmd, 8));
            return none();
        case 0x0A:
            // The speed test answers the word it stored, so the host can time the round trip.
            mem.speedTest.set(a, be32(cmd, 8));
            return reply4(mem.speedTest.get(a));
        case 0x0E:
            // The argument splits into device in cmd[4], byte address in cmd[5] and cmd[6], and,
            // for the write 0F, data in cmd[7].
            return reply4(eepromWord(mem, cmd[4], be16(cmd, 5)));
        case 0x0F:
            // The EEPROM write is answered as a read of the byte's address: the byte
            // written is the lowest of the answer.
            mem.eeprom.write8(eepromCell(cmd[4], be16(cmd, 5)), cmd[7]);
            return reply4(eepromWord(mem, cmd[4], be16(cmd, 5)));
        case 0x10:
            return reply4(mem.tuner.get(a));
        case 0x11:
            mem.tuner.set(a, be32(cmd, 8));
            return none();
        // The word count is widened to 64 bits before the multiplication, so 0x40000000 words do
        // not wrap to 0 bytes but are limited to kMaxBlockBytes.
        case 0x09: {
            // Block read: L words from byte address A, answered as one packet.
            const std::uint64_t bytes =
                std::min<std::uint64_t>(std::uint64_t{be32(cmd, 8)} * 4, kMaxBlockBytes);
            CommandResult r;
            // Set even for a count of 0, which gives a reply without bytes.
            r.hasReply = true;
            r.reply.reserve(bytes);
            for (std::uint64_t off = 0; off < bytes; off += 4)
                put32(r.reply, mem.dram.read32(a + static_cast<std::uint32_t>(off)));
            return r;
        }
        default:
            return none();
    }
}

}  // namespace zep::sim

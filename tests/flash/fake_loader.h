// A serial port double for the flash worker: every byte the worker writes is
// recorded, and a tiny stand-in for the board's loader answers what the tests need:
// register pairs, burst reads on A4 (with autoselect ids), burst writes after 24
// programmed into a flash array and echoed (at once with the handshake, or one
// byte late), the stand-alone erase byte 26, and the serial controller's reads.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/serialport.h"

namespace zep::flash::test {

class FakeLoader final : public SerialPort {
public:
    explicit FakeLoader(int chipKind = 1, std::uint32_t size = 0x400000)
        : flash(size, 0xFF), zp6610_(chipKind == 2) {}

    // The chip: autoselect ids (after a 90 command), flash contents.
    std::uint8_t manufacturer = 0x01, deviceId = 0xF6;
    std::vector<std::uint8_t> flash;
    int stuckAddress = -1;  // a bit that stays 1 at this address (bit 0), parallel or serial flash
    bool answer = true;     // false: the loader stays silent
    std::uint8_t spiStatus1B = 0x00;
    // The serial flash behind the controller: JEDEC ids (RDID), or none (all FF) and
    // the electronic signature (RES) instead.
    std::uint8_t jedec[3] = {0xFF, 0xFF, 0xFF};
    std::uint8_t signature[2] = {0xBF, 0x41};
    std::vector<std::uint8_t> spiFlash = std::vector<std::uint8_t>(0x200000, 0xFF);
    std::vector<std::uint8_t> spiOps;  // opcodes started through register 0
    // Each page or byte program keeps the chip busy (status bit 0) for this many
    // status reads; a busy chip ignores every other command.
    int busyPolls = 0;
    int ignoredWhileBusy = 0;
    // Chip erases: the transfer mode (register 0x20) at each erase command and where
    // in written it came; the first undoneErases commands leave the chip as it was.
    std::vector<std::uint8_t> eraseModes;
    std::vector<std::size_t> eraseAt;
    int undoneErases = 0;
    // The status reads each erase command stays busy for: DQ6 toggles on every read.
    int eraseBusyReads = 0;
    int burstWrites = 0;  // 24 commands

    std::vector<std::uint8_t> written;
    std::deque<std::uint8_t> replies;
    std::function<void()> onStarve;  // a read found nothing
    std::function<void()> onWrite;   // after each write
    PortError failWith = PortError::None;
    int starveLimit = 5000;
    long flipReply = -1;  // this reply byte (counted from 0) arrives with bit 0 flipped

    PortError open(const std::string&) override { return PortError::None; }
    void close() override {}
    bool isOpen() const override { return true; }
    const std::string& device() const override { return name_; }
    PortError setSpeed(std::uint32_t baud) override {
        speed_ = baud;
        return PortError::None;
    }
    std::uint32_t speed() const override { return speed_; }
    IoResult write(const std::uint8_t* data, std::size_t n) override {
        if (failWith != PortError::None) return {0, failWith};
        for (std::size_t i = 0; i < n; ++i) take(data[i]);
        if (onWrite) onWrite();
        return {n, PortError::None};
    }
    IoResult writeByte(std::uint8_t b) override { return write(&b, 1); }
    IoResult read(std::uint8_t* buf, std::size_t max, int) override {
        if (failWith != PortError::None) return {0, failWith};
        if (replies.empty() && onStarve) onStarve();
        if (failWith != PortError::None) return {0, failWith};
        if (replies.empty()) {
            if (++starves_ > starveLimit) return {0, PortError::Io};
            return {0, PortError::None};
        }
        starves_ = 0;
        std::size_t n = 0;
        while (n < max && !replies.empty()) {
            buf[n] = replies.front();
            if (delivered_++ == flipReply) buf[n] ^= 0x01;
            ++n;
            replies.pop_front();
        }
        return {n, PortError::None};
    }
    void purge() override { replies.clear(); }
    std::size_t inQueue() override { return replies.size(); }
    std::size_t outQueue() override { return 0; }

    // The written bytes as "21 34 22 02".
    std::string writtenText(std::size_t from = 0, std::size_t to = SIZE_MAX) const {
        std::string s;
        char h[4];
        for (std::size_t i = from; i < written.size() && i < to; ++i) {
            std::snprintf(h, sizeof h, s.empty() ? "%02X" : " %02X", written[i]);
            s += h;
        }
        return s;
    }
    std::uint8_t reg(std::uint8_t r) const { return regs_[r]; }

private:
    std::uint32_t address() const { return regs_[0x21] | regs_[0x22] << 8 | regs_[0x23] << 16; }
    void setAddress(std::uint32_t a) {
        regs_[0x21] = static_cast<std::uint8_t>(a);
        regs_[0x22] = static_cast<std::uint8_t>(a >> 8);
        regs_[0x23] = static_cast<std::uint8_t>(a >> 16);
    }
    std::uint8_t countReg() const { return zp6610_ ? 0x04 : 0x25; }
    std::uint8_t flashByte(std::uint32_t a) const {
        if (autoselect_ && (a == 0 || a == 1 || a == 2)) return a == 0 ? manufacturer : deviceId;
        return a < flash.size() ? flash[a] : 0xFF;
    }
    bool echoAtOnce() const { return !zp6610_ && (regs_[0x20] & 0x01) != 0; }
    void oneLate(std::uint8_t b) {
        if (!answer) return;
        // With nothing pending, a lead byte goes first.
        replies.push_back(pendingValid_ ? pending_ : std::uint8_t{0x5A});
        pending_ = b;
        pendingValid_ = true;
    }
    void sendRead(std::uint8_t b) {
        if (!answer) return;
        if (pendingValid_) {
            replies.push_back(pending_);
            pending_ = b;
        } else {
            replies.push_back(b);
        }
    }
    void busWrite(std::uint32_t a, std::uint8_t d) {
        // The unlock cycles are not checked: 90 (at AAA, a part of the word-mode
        // unlock) and F0 switch the id mode, A0 makes the next write a program, 10
        // erases the chip, 30 an 8 KB sector.
        if (programNext_) {
            programNext_ = false;
            program(a, d);
        } else if (d == 0x90 && a == 0xAAA) {
            autoselect_ = true;
        } else if (d == 0xF0) {
            autoselect_ = false;
        } else if (d == 0xA0 && a == 0xAAA) {
            programNext_ = true;
        } else if (d == 0x10 && a == 0xAAA) {
            chipErase();
        } else if (d == 0x30) {
            const std::uint32_t s = a & ~0x1FFFu;
            for (std::uint32_t i = s; i < s + 0x2000 && i < flash.size(); ++i) flash[i] = 0xFF;
        }
    }
    void program(std::uint32_t a, std::uint8_t d) {
        if (a >= flash.size()) return;
        flash[a] &= d;
        if (static_cast<int>(a) == stuckAddress) flash[a] |= 0x01;
    }
    void take(std::uint8_t b) {
        written.push_back(b);
        if (burstLeft_ > 0) {
            const std::uint32_t a = (address() + 1) & 0xFFFFFF;  // the preset address is one before
            program(a, b);
            setAddress(a);
            if (echoAtOnce()) {
                if (answer) replies.push_back(flashByte(a));
            } else {
                oneLate(flashByte(a));
            }
            --burstLeft_;
            return;
        }
        if (half_ >= 0) {
            const std::uint8_t r = static_cast<std::uint8_t>(half_);
            half_ = -1;
            regs_[r] = b;
            if (r == 0x28) {
                if (b == 0x90) autoselect_ = true;
                if (b == 0xF0) autoselect_ = false;
            }
            if (r == 0x29) busWrite(address(), b);
            if (r == 0x2D) spiWrite(regs_[0x2C], b);
            if (r == 0x26) chipErase();
            return;
        }
        if (b == 0x24) {
            ++burstWrites;
            burstLeft_ = regs_[countReg()] + 1u;
            return;
        }
        if (b == 0x26 && !zp6610_) {
            chipErase();
            return;
        }
        if (b & 0x80) {
            const std::uint8_t r = b & 0x7F;
            if (r == 0x24) {
                const std::uint32_t n = regs_[countReg()] + 1u;
                std::uint32_t a = address();
                for (std::uint32_t i = 0; i < n; ++i) {
                    if (eraseBusyLeft_ > 0) {
                        sendRead(eraseBusyLeft_-- % 2 == 0 ? 0x4C : 0x08);
                        continue;
                    }
                    sendRead(flashByte(a + i));
                }
                setAddress(a + n);
            } else if (r == 0x2D) {
                const std::uint8_t index = regs_[0x2C] & 0x1F;
                sendRead(regs_[0x2C] == 0x1B ? spiStatus1B : index == 4 ? spiLastRead_ : spi_[index]);
            } else {
                sendRead(regs_[r]);
            }
            return;
        }
        half_ = b;
    }
    // Registers 6..4 set the controller's byte address, which read-next and
    // byte-program advance inside; register 4 reads the byte of the last read-next.
    std::uint32_t spiAddress() const { return spiAddr_; }
    void spiNext() { ++spiAddr_; }
    bool spiBusy() {
        if (busyLeft_ == 0) return false;
        ++ignoredWhileBusy;
        return true;
    }
    void shiftIn(std::uint8_t v) {
        spi_[16] = spi_[15];
        spi_[15] = spi_[14];
        spi_[14] = v;
    }
    void spiProgram(std::uint32_t a, std::uint8_t d) {
        if (a >= spiFlash.size()) return;
        spiFlash[a] &= d;
        if (static_cast<int>(a) == stuckAddress) spiFlash[a] |= 0x01;
    }
    void spiWrite(std::uint8_t r, std::uint8_t v) {
        spi_[r & 0x1F] = v;
        if (r == 4) spiAddr_ = (spiAddr_ & 0xFFFF00u) | v;
        if (r == 5) spiAddr_ = (spiAddr_ & 0xFF00FFu) | v << 8;
        if (r == 6) spiAddr_ = (spiAddr_ & 0x00FFFFu) | static_cast<std::uint32_t>(v) << 16;
        if ((r & 0x1F) != 0) return;
        if (v == 0x02) {
            spi_[2] = busyLeft_ > 0 ? 0x01 : 0x00;
            if (busyLeft_ > 0) --busyLeft_;
        } else if (v == 0x81) {
            const std::uint32_t a = spiAddress();
            spi_[3] = spiBusy() ? 0xFF : a < spiFlash.size() ? spiFlash[a] : 0xFF;
            spiLastRead_ = spi_[3];
            spiNext();
        } else if (v == 0x90) {
            const std::uint32_t a = spiAddress();
            if (!spiBusy()) {
                spiProgram(a, spi_[7]);
                busyLeft_ = busyPolls;
            }
            spiNext();
        } else if (v == 0x04) {
            const std::uint8_t op = spi_[13];
            if (spiBusy()) {
                spi_[0] = 0x00;
                return;
            }
            spiOps.push_back(op);
            const int length = spi_[1] >> 3;
            const std::uint32_t a = spi_[12] << 16 | spi_[11] << 8 | spi_[10];
            if (op == 0x9F) {
                for (int i = 0; i < 3; ++i) shiftIn(jedec[i]);
            } else if (op == 0xAB) {
                for (int i = 0; i < 3; ++i) shiftIn(0xFF);
                shiftIn(signature[0]);
                shiftIn(signature[1]);
            } else if (op == 0x02 && length == 6) {
                if (a + 1 < spiFlash.size()) {
                    spiProgram(a, spi_[9]);
                    spiProgram(a + 1, spi_[8]);
                }
                busyLeft_ = busyPolls;
            } else if (op == 0xC7 || op == 0x60) {
                std::fill(spiFlash.begin(), spiFlash.end(), 0xFF);
            }
            spi_[0] = 0x00;  // done at once
        }
    }
    void chipErase() {
        eraseBusyLeft_ = eraseBusyReads;
        eraseModes.push_back(regs_[0x20]);
        eraseAt.push_back(written.size());
        if (undoneErases > 0) {
            --undoneErases;
            return;
        }
        std::fill(flash.begin(), flash.end(), 0xFF);
    }

    bool zp6610_;
    std::string name_ = "/dev/fake";
    std::uint32_t speed_ = 115200;
    std::uint8_t regs_[256] = {};
    std::uint8_t spi_[32] = {};
    std::uint32_t spiAddr_ = 0;
    std::uint8_t spiLastRead_ = 0;
    int busyLeft_ = 0;
    int half_ = -1;
    std::uint32_t burstLeft_ = 0;
    bool autoselect_ = false;
    bool programNext_ = false;
    bool pendingValid_ = false;
    std::uint8_t pending_ = 0;
    int starves_ = 0;
    long delivered_ = 0;
    int eraseBusyLeft_ = 0;  // status reads a chip erase still answers busy
};

}  // namespace zep::flash::test

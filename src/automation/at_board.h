// The interpreter's board over the Register Access panel: variables by name through
// the panel's map and its "Type" selection, read and written by the value-level
// register service, and the key request through the link. The Auto Test window and
// zeptool-cli script run share it. No Qt.
#pragma once

#include <functional>
#include <string>

#include "automation/interpreter.h"
#include "regmem/regpanel.h"

namespace zep::at {

class PanelBoard final : public AtBoard {
public:
    // A read that gets no reply within timeoutMs ends the run.
    PanelBoard(regmem::RegPanel& panel, int timeoutMs) : panel_(panel), timeoutMs_(timeoutMs) {}

    link::ChipKind chipKind() const override { return panel_.chipKind(); }
    bool hasVariable(const std::string& name) const override { return panel_.FindSymbol(name); }
    void readVariable(const std::string& name, regmem::Registers::Done done) override;
    void cancelRead() override;
    void writeVariable(const std::string& name, std::uint32_t value) override;
    void sendKeyCode(std::uint8_t code) override;
    void clearPendingReply() override;

    // Hears each variable write as it is sent (name, value), for a record of a run.
    void setWriteListener(std::function<void(const std::string&, std::uint32_t)> l) {
        writeListener_ = std::move(l);
    }
    int timeoutMs() const { return timeoutMs_; }

private:
    regmem::RegPanel& panel_;
    int timeoutMs_;
    std::function<void(const std::string&, std::uint32_t)> writeListener_;
};

// Writes a firmware variable the way the Register Access window's Write does (the
// Remote Controller's keys, the key-report switch); false with the reason shown
// when the map does not hold it or the request is refused.
bool WriteFirmwareVariable(regmem::RegPanel& panel, const std::string& name, std::uint32_t value,
                           int timeoutMs);

}  // namespace zep::at

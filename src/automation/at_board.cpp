/*
 * Carries variable reads, variable writes and key codes from the automation side to the register
 * panel and its link. Reads hand their result to the caller's callback, while writes go through
 * WriteFirmwareVariable, which also reports a refusal to the user.
 */
#include "automation/at_board.h"

#include "platform/dialogs.h"

namespace zep::at {

void PanelBoard::readVariable(const std::string& name, regmem::Registers::Done done) {
    panel_.registers().readVariable(panel_.map().table(), name, panel_.typeIndex(), timeoutMs_,
                                    std::move(done));
}

void PanelBoard::cancelRead() {
    if (panel_.registers().busy()) panel_.registers().cancel();
}

void PanelBoard::writeVariable(const std::string& name, std::uint32_t value) {
    if (!panel_.FindSymbol(name)) return;  // nothing is sent for a name the map lacks
    // The listener hears of the write before it is attempted, and the outcome is dropped, so a
    // call to it does not mean that the write succeeded.
    if (writeListener_) writeListener_(name, value);
    (void)WriteFirmwareVariable(panel_, name, value, timeoutMs_);
}

void PanelBoard::sendKeyCode(std::uint8_t code) { panel_.link().SendRegisterRequest(true, 25, code, code); }

void PanelBoard::clearPendingReply() {
    cancelRead();
    panel_.link().setPendingReply(link::rkNone);
}

bool WriteFirmwareVariable(regmem::RegPanel& panel, const std::string& name, std::uint32_t value,
                           int timeoutMs) {
    if (!panel.FindSymbol(name)) return false;
    bool ok = false;
    // The callback captures ok and name by reference, so it must not run after this function has
    // returned; ok stays false if it has not run by then.
    panel.registers().writeVariable(panel.map().table(), name, panel.typeIndex(), value, false, timeoutMs,
                                    [&](const regmem::RegResult& r) {
                                        ok = r.ok();
                                        if (r.failure == regmem::RegFailure::Refused)
                                            (void)ShowMessageText(
                                                "The write of " + name + " is refused: " + r.text, "Error",
                                                mb::Ok | mb::IconError);
                                    });
    return ok;
}

}  // namespace zep::at

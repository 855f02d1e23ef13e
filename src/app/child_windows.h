// The child windows of the main frame, created and wired in one place: the program,
// the screenshots and the window tests all build them here. Each window is wired to
// the main window (tool window, profile, settings and Reset hooks), to the link and
// to the windows created before it, exactly as the program runs it.
#pragma once

#include <QDialog>
#include <QPointer>
#include <memory>

#include "app/main_window.h"
#include "common/settings.h"
#include "link/link.h"
#include "logwin/log_window.h"

namespace zep::automation {
class Tshell;
class TfHW;
}  // namespace zep::automation
namespace zep::flash {
class TfFlash;
}  // namespace zep::flash
namespace zep::logwin {
class TfNote;
}  // namespace zep::logwin
namespace zep::at {
class TATForm;
class TfFar;
}  // namespace zep::at
namespace zep::regmem {
class TfMemDump;
class TfReg;
}  // namespace zep::regmem

namespace zep::app {

// Which child windows to create. The program creates them all; a screenshot or a
// window test picks the ones it looks at (designated initialisers: {.log = true}).
// A window still to come gets its flag here, in the start-up order.
struct WindowSet {
    bool reg = false;       // Register Access (TfReg)
    bool memDump = false;   // Memory Dump (TfMemDump)
    bool about = false;     // the About box (TAboutBox)
    bool log = false;       // the Log window (TfLog)
    bool shell = false;     // the Script window (Tshell)
    bool hw = false;        // the hardware information window (TfHW)
    bool flash = false;     // Flash Upgrade (TfFlash)
    bool note = false;      // the Note window (TfNote)
    bool autoTest = false;  // Auto Test (TATForm), over Register Access
    bool remote = false;    // the Remote Controller (TfFar), over Register Access

    static constexpr WindowSet all() { return {true, true, true, true, true, true, true, true, true, true}; }
};

// Creates the chosen windows after fMain in the start-up order: Register Access,
// Memory Dump, About box, Log, (Script, hardware information, Flash Upgrade, Auto
// Test, Remote Controller,) Note. The MDI children belong to fMain, the About box
// (a child of fMain) and the Note window (a plain window) to this object. link and
// settings outlive it.
//
// The destructor runs the main window's destroy handler first, while every window
// still exists (the board's return to 115200 goes through the link, which still
// reaches its windows), then takes the windows off the link and the main window.
// A main window that went first has run its destroy handler and taken its
// children with it; then only the link and the Note window are left to see to.
class ChildWindows {
public:
    ChildWindows(TfMain& fMain, link::Link& link, Settings& settings, WindowSet which);
    ~ChildWindows();
    ChildWindows(const ChildWindows&) = delete;
    ChildWindows& operator=(const ChildWindows&) = delete;

    regmem::TfReg* reg() const { return reg_; }
    regmem::TfMemDump* memDump() const { return memDump_; }
    QDialog* about() const { return about_; }
    logwin::TfLog* log() const { return log_; }
    logwin::TfNote* note() const { return note_.get(); }
    automation::Tshell* shell() const { return shell_.get(); }
    automation::TfHW* hw() const { return hw_; }
    at::TATForm* autoTest() const { return autoTest_.get(); }
    at::TfFar* remote() const { return remote_.get(); }
    flash::TfFlash* flash() const { return flash_; }

private:
    void createReg();
    void createMemDump();
    void createAbout();
    void createLog();
    void createShell();
    void createHw();
    void createFlash();
    void createNote();
    void createAutoTest();
    void createRemote();

    QPointer<TfMain> fMain_;
    link::Link& link_;
    Settings& settings_;
    regmem::TfReg* reg_ = nullptr;          // owned by its MDI sub-window
    regmem::TfMemDump* memDump_ = nullptr;  // owned by its MDI sub-window
    QPointer<QDialog> about_;
    QPointer<logwin::TfLog> log_;                // owned by its MDI sub-window, gone with the main window
    std::unique_ptr<automation::Tshell> shell_;  // a plain window, shown by Register Access
    automation::TfHW* hw_ = nullptr;             // owned by its MDI sub-window
    flash::TfFlash* flash_ = nullptr;            // owned by its MDI sub-window
    std::unique_ptr<logwin::TfNote> note_;
    std::unique_ptr<at::TATForm> autoTest_;  // plain windows over Register Access's panel
    std::unique_ptr<at::TfFar> remote_;
};

}  // namespace zep::app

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

namespace zep::flash {
class TfFlash;
}  // namespace zep::flash
namespace zep::logwin {
class TfNote;
}  // namespace zep::logwin
namespace zep::regmem {
class TfMemDump;
class TfReg;
}  // namespace zep::regmem

namespace zep::app {

// Which child windows to create. The program creates them all; a screenshot or a
// window test picks the ones it looks at (designated initialisers: {.log = true}).
// A window still to come gets its flag here, in the start-up order.
struct WindowSet {
    bool reg = false;      // Register Access (TfReg)
    bool memDump = false;  // Memory Dump (TfMemDump)
    bool about = false;    // the About box (TAboutBox)
    bool log = false;      // the Log window (TfLog)
    bool flash = false;    // Flash Upgrade (TfFlash)
    bool note = false;     // the Note window (TfNote)

    static constexpr WindowSet all() { return {true, true, true, true, true, true}; }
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
    flash::TfFlash* flash() const { return flash_; }

private:
    void createReg();
    void createMemDump();
    void createAbout();
    void createLog();
    void createFlash();
    void createNote();

    QPointer<TfMain> fMain_;
    link::Link& link_;
    Settings& settings_;
    regmem::TfReg* reg_ = nullptr;          // owned by its MDI sub-window
    regmem::TfMemDump* memDump_ = nullptr;  // owned by its MDI sub-window
    QPointer<QDialog> about_;
    QPointer<logwin::TfLog> log_;      // owned by its MDI sub-window, gone with the main window
    flash::TfFlash* flash_ = nullptr;  // owned by its MDI sub-window
    std::unique_ptr<logwin::TfNote> note_;
};

}  // namespace zep::app

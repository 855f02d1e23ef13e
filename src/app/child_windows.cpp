#include "app/child_windows.h"

#include <QCheckBox>
#include <QMdiSubWindow>
#include <QMenu>
#include <QSignalBlocker>

#include "app/about_box.h"
#include "automation/at_window.h"
#include "automation/far_window.h"
#include "automation/hw_window.h"
#include "automation/shell_window.h"
#include "common/modeword.h"
#include "common/progfolder.h"
#include "flash/chipdb.h"
#include "flash/flash_window.h"
#include "logwin/log_window.h"
#include "logwin/note_window.h"
#include "regmem/memdump_window.h"
#include "regmem/reg_window.h"

namespace zep::app {

ChildWindows::ChildWindows(TfMain& fMain, link::Link& link, Settings& settings, WindowSet which)
    : fMain_(&fMain), link_(link), settings_(settings) {
    if (which.reg) createReg();
    if (which.memDump) createMemDump();
    if (which.about) createAbout();
    if (which.log) createLog();
    if (which.shell) createShell();
    if (which.hw) createHw();
    // Flash Upgrade: the last MDI child, so that it is the active one, matching
    // activeTool 0. Auto Test (TATForm) and Remote Controller (TfFar) after it.
    if (which.flash) createFlash();
    if (which.autoTest && reg_) createAutoTest();
    if (which.remote && reg_) createRemote();
    if (which.note) createNote();
}

ChildWindows::~ChildWindows() {
    if (fMain_) fMain_->FormDestroy();
    // The plain windows over Register Access's panel go while it still exists.
    autoTest_.reset();
    remote_.reset();
    // The windows that outlive the root (the Log belongs to the main window) stop
    // following the link.
    if (log_) log_->setLink(nullptr);
    if (fMain_ && note_) fMain_->setNoteWindow(nullptr);
    if (fMain_ && flash_) fMain_->setFlashHost(nullptr);
    if (fMain_ && shell_) fMain_->setScriptTimerStop(nullptr);
    if (reg_ && shell_ && fMain_) reg_->setScriptWindow(nullptr);
    // The shell reads through Register Access's service: gone with the main window,
    // it has no request left to give up.
    if (shell_ && !fMain_) shell_->core().forgetService();
    shell_.reset();
    if (fMain_ && about_) fMain_->setAboutBox(nullptr);
    delete about_;  // gone already when the main window went first
}

void ChildWindows::createReg() {
    TfMain& fMain = *fMain_;
    reg_ = new regmem::TfReg(link_, fMain.engineering());
    fMain.addToolWindow(toolReg, reg_, true);
    fMain.addProfileHook([reg = reg_](const FamilyProfile& p, bool engineering, bool largeFonts) {
        reg->applyProfile(p.regWindow(engineering, largeFonts), engineering, largeFonts);
    });
    reg_->setMainWidth([&fMain](int width) {
        if (fMain.activeTool() == toolReg) fMain.resizeForToolWidth(width);
    });
    reg_->setMainMinimumWidth([&fMain](int width) { fMain.setToolMinimumWidth(toolReg, width); });
    reg_->setStatusMessage([&fMain](const std::string& text) { fMain.showStatusMessage(text); });
}

// Disabled until its tool button enables it.
void ChildWindows::createMemDump() {
    TfMain& fMain = *fMain_;
    memDump_ = new regmem::TfMemDump(link_, settings_);
    if (QMdiSubWindow* sub = fMain.addToolWindow(toolMemDump, memDump_)) sub->setEnabled(false);
    memDump_->setResetHandler([&fMain] { fMain.btnRstClick(); });
    fMain.addProfileHook([dump = memDump_, &fMain](const FamilyProfile& p, bool engineering, bool) {
        const FamilyVisibility v = p.visibility(engineering);
        dump->applyProfile(p.dumpTypes, p.rgDumpTypeColumns, p.rgDumpTypeWidth, v.cbFastDumpShown,
                           v.cbFastDumpUntick);
        // The family's "Type" captions decide how wide the window's controls are.
        fMain.setToolMinimumWidth(toolMemDump, dump->minimumSizeHint().width());
    });
}

void ChildWindows::createAbout() {
    about_ = new TAboutBox(fMain_);
    fMain_->setAboutBox(about_);
}

void ChildWindows::createLog() {
    TfMain& fMain = *fMain_;
    log_ = new logwin::TfLog(settings_);
    fMain.addToolWindow(toolLog, log_, true);
    fMain.setToolMinimumWidth(toolLog, log_->toolBarWidth());
    log_->setLink(&link_);
    log_->setResetHandler([&fMain] { fMain.btnRstClick(); });
    fMain.setLogFileClose([log = log_] { log->closeLog(); });
    fMain.addSettingsHook([log = log_](Settings&) { log->applySettings(); });
    // Register Access's Read and Write put the link back into packet mode as
    // unticking "Transparent " does.
    if (reg_) {
        reg_->setLeaveTransparent([log = log_] {
            {
                const QSignalBlocker block(log->cbTranMode);
                log->cbTranMode->setChecked(false);
            }
            log->cbTranModeClick();
        });
    }
}

// A plain window, shown by Register Access's "Script" button; it reads and writes
// through Register Access's register service.
void ChildWindows::createShell() {
    shell_ = std::make_unique<automation::Tshell>(link_, reg_ ? &reg_->panel().registers() : nullptr);
    fMain_->setScriptTimerStop([shell = shell_.get()] { shell->stopTimer(); });
    if (memDump_) {
        shell_->setClearDumpRunning([dump = memDump_] {
            if (dump->core().running()) dump->core().Cancel();
        });
    }
    if (reg_) {
        reg_->setScriptWindow([shell = shell_.get()] {
            shell->show();
            shell->raise();
            shell->activateWindow();
        });
    }
}

void ChildWindows::createHw() {
    TfMain& fMain = *fMain_;
    hw_ = new automation::TfHW(link_);
    // A visible child behind the one in front (the maximised Log, until the Flash
    // Upgrade window comes last): its tool button brings it forward.
    QMdiSubWindow* front = fMain.mdiArea()->currentSubWindow();
    const bool frontMaximized = front && front->isMaximized();
    fMain.addToolWindow(toolHW, hw_);
    if (front) {
        fMain.mdiArea()->setActiveSubWindow(front);
        if (frontMaximized) front->showMaximized();
    }
    hw_->setMainReset([&fMain] { fMain.btnRstClick(); });
}

// Maximised, the active child. Its hooks reach the main window's tool bar, menus
// and selectors, and the Log window, which a job disables.
void ChildWindows::createFlash() {
    TfMain& fMain = *fMain_;
    const bool engineering = fMain.engineering();
    flash_ = new flash::TfFlash(link_, settings_, flash::LoadChipDatabase(ProgramFolder() + "Flashinf.ini"),
                                engineering, IsJunBravelMode() || IsOurQPlansMode());
    if (QMdiSubWindow* sub = fMain.addToolWindow(toolFlash, flash_, true)) {
        // The engineering mode gives the window all four border icons.
        Qt::WindowFlags flags = Qt::SubWindow | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
        if (engineering)
            flags |=
                Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowContextHelpButtonHint;
        else
            flags |= Qt::WindowMinMaxButtonsHint;
        sub->setWindowFlags(flags);
        sub->showMaximized();
        fMain.mdiArea()->setActiveSubWindow(sub);
    }
    fMain.setFlashHost(flash_);
    fMain.setToolMinimumWidth(toolFlash, flash_->minimumSizeHint().width());
    flash::FlashWindowHooks hooks;
    hooks.surroundings = [&fMain](bool enabled) {
        if (QMdiSubWindow* log = fMain.toolWindow(toolLog)) log->setEnabled(enabled);
        fMain.toolPanel()->setEnabled(enabled);
        for (QMenu* m : {fMain.mPort, fMain.mBaudRate, fMain.mWindow}) m->menuAction()->setEnabled(enabled);
    };
    hooks.comSelectors = [&fMain](bool enabled) {
        fMain.cbCom->setEnabled(enabled);
        fMain.cbBaudRate->setEnabled(enabled);
    };
    hooks.poll = [&fMain](bool running) {
        if (running)
            fMain.resumePoll();
        else
            fMain.suspendPoll();
    };
    hooks.reset = [&fMain] { fMain.btnRstClick(); };
    flash_->setHooks(std::move(hooks));
    fMain.addProfileHook(
        [flash = QPointer<flash::TfFlash>(flash_)](const FamilyProfile& p, bool engineering, bool) {
            if (!flash) return;
            const FamilyVisibility v = p.visibility(engineering);
            flash->applyProfile(v.btnCompareShown, v.usbcfgEnabled, v.cbVGAEnabled);
        });
}

// A plain window, shown by the "Note" menu item.
void ChildWindows::createNote() {
    note_ = std::make_unique<logwin::TfNote>(settings_);
    fMain_->setNoteWindow(note_.get());
    note_->watch(&link_);
}

}  // namespace zep::app

namespace zep::app {

// Plain windows, shown by Register Access's "Auto Test" and "Virtual IR" buttons.
void ChildWindows::createAutoTest() {
    TfMain& fMain = *fMain_;
    autoTest_ = std::make_unique<at::TATForm>(reg_->panel());
    autoTest_->setPanelOwner(reg_);
    autoTest_->setResetHandler([&fMain] { fMain.btnRstClick(); });
    reg_->setAutoTestWindow([w = autoTest_.get()] {
        w->show();
        w->raise();
        w->activateWindow();
    });
}

void ChildWindows::createRemote() {
    remote_ = std::make_unique<at::TfFar>(reg_->panel(), ProgramFolder() + "IR.cfg");
    reg_->setRemoteWindow([w = remote_.get()] {
        w->show();
        w->raise();
        w->activateWindow();
    });
}

}  // namespace zep::app

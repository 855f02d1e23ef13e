// The main frame TfMain: the MDI frame with the tool bar (family, COM and baud
// selectors, tool buttons), the main menu, the 50 ms poll timer, the settings
// record's file and the family profile. The tool windows are MDI children that
// register themselves here as they come into being; their per-family and
// settings steps are hooks, skipped while a window does not exist.
#pragma once

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTimer>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/family_profile.h"
#include "app/flash_host.h"
#include "common/settings.h"
#include "link/link.h"
#include "platform/qt/bevel.h"
#include "platform/qt/speedbutton.h"

namespace zep::app {

class TfMain : public QMainWindow, public link::FrameHost {
    Q_OBJECT
public:
    struct Options {
        std::string settingsPath;         // empty: the program's settings file
        std::optional<bool> engineering;  // empty: from the command-line word
        std::optional<bool> largeFonts;   // empty: from the application font
        bool anotherInstance = false;     // another ZEPTool held the lock at start-up
        link::DiscoverFn discover;        // empty: the machine's serial devices
    };

    // The create handler: reads the settings file into settings and builds the
    // controls. link and settings outlive the window.
    TfMain(link::Link& link, Settings& settings, Options options, QWidget* parent = nullptr);
    ~TfMain() override;

    // ---- Handlers (the form's events; public so other windows can run Reset) ----
    void FormShow();     // runs once, on the first show
    void FormDestroy();  // runs once, at the latest from the destructor
    bool FormCloseQuery();
    // A signal (SIGTERM) closes the window: a running flash job is stopped without a
    // question, nobody being there to answer it.
    void closeOnSignal();
    void chipFamilyChange();
    void cbComChange();
    void cbBaudRateChange();
    void btnRstClick();
    void btnFlashClick() { toolButton(toolFlash); }
    void btnMemDumpClick() { toolButton(toolMemDump); }
    void btnRegClick() { toolButton(toolReg); }
    void btnLogClick() { toolButton(toolLog); }
    void btnHWClick() { toolButton(toolHW); }
    void SpeedButton5Click();
    void btnQuitClick();
    void mBaudRateClick(int item);
    void mPortClick(int index);
    void mCascadeClick();
    void mBridgeClick();
    void mPartEraseClick();
    void mSerialFlashClick();
    void mNoteClick();
    void mAboutClick();
    void DelayLenChange(const QString& text);
    void tmPollTimer();
    // The status line brought up to date (each poll tick, port event and selector change).
    void updateStatusLine();
    // A passing note on the status bar (a map load's count), until the next one.
    void showStatusMessage(const std::string& text);

    // Per-family reconfiguration; the chip kind is already set on the link.
    void ApplyFamilyProfile(int chipKind);  // chip kind number 1..4

    // link::FrameHost: follow the link without running the change handlers.
    void baudItemChanged(int item) override;
    void comIndexChanged(int index) override;
    void restartPollTimer() override;
    // The port's Lost event: the device went away under the poll.
    void portLost(const std::string& device);
    // A worker took or gave back the port; may come from the worker's thread.
    void pollPaused(bool paused) override;

    // ---- Other windows register here ----
    // Adds form as the MDI child that a tool button brings forward.
    QMdiSubWindow* addToolWindow(int tool, QWidget* form, bool maximized = false);
    QMdiSubWindow* toolWindow(int tool) const;
    void setFlashHost(FlashUpgradeHost* flash) { flash_ = flash; }
    // Runs on every family change: fill "Type" lists, show/hide the window's controls.
    using ProfileHook = std::function<void(const FamilyProfile& profile, bool engineering, bool largeFonts)>;
    void addProfileHook(ProfileHook hook) { profileHooks_.push_back(std::move(hook)); }
    // Runs once at start-up to push the settings into a window.
    using SettingsHook = std::function<void(Settings& settings)>;
    void addSettingsHook(SettingsHook hook) { settingsHooks_.push_back(std::move(hook)); }
    void setScriptTimerStop(std::function<void()> stop) { stopScriptTimer_ = std::move(stop); }
    void setLogFileClose(std::function<void()> close) { closeLogFile_ = std::move(close); }
    void setNoteWindow(QWidget* note) { note_ = note; }
    void setAboutBox(QDialog* about) { about_ = about; }

    // A worker that owns the port stops the poll; its end handler resumes it.
    void suspendPoll();
    void resumePoll();

    link::Link& link() { return link_; }
    Settings& settings() { return settings_; }
    int activeTool() const { return activeTool_; }
    // The width a tool window's controls need: while it is the active tool the main
    // window is never narrower than that (plus its own frame around the MDI area).
    void setToolMinimumWidth(int tool, int width);
    // width, or the active tool's least width when that is more (also that of the
    // child in front, and of the tool bar).
    int widthForTool(int width) const;
    // The width a tool window asks for while it is the active tool; the height stays.
    void resizeForToolWidth(int width);
    bool largeFonts() const { return largeFonts_; }
    bool engineering() const { return engineering_; }
    const std::string& settingsPath() const { return settingsPath_; }
    QMdiArea* mdiArea() const { return mdi_; }
    QWidget* toolPanel() const { return panel_; }

    // ---- Controls, by the form's names ----
    QComboBox* chipFamily = nullptr;
    QComboBox* cbCom = nullptr;
    QComboBox* cbBaudRate = nullptr;
    TSpeedButton* btnRst = nullptr;
    TSpeedButton* btnFlash = nullptr;
    TSpeedButton* btnReg = nullptr;
    TSpeedButton* btnMemDump = nullptr;
    TSpeedButton* btnLog = nullptr;
    TSpeedButton* btnHW = nullptr;
    TSpeedButton* SpeedButton5 = nullptr;
    TSpeedButton* btnQuit = nullptr;
    TBevel* Bevel1 = nullptr;
    TBevel* Bevel2 = nullptr;
    TBevel* Bevel5 = nullptr;
    QLineEdit* eDelayLen = nullptr;  // only while the family is ZP6630 or ZP6640
    QLabel* lbDelayMs = nullptr;
    // The status line: port and device, speed, family, whether the board answered.
    QLabel* lbStatus = nullptr;
    QTimer* tmPoll = nullptr;
    QMenu* mPort = nullptr;
    QMenu* mBaudRate = nullptr;
    QMenu* mWindow = nullptr;
    QMenu* mHelp = nullptr;
    std::array<QAction*, 5> mBaudItems{};
    std::vector<QAction*> mPortItems;
    QAction* mCascade = nullptr;
    QAction* mBridge = nullptr;
    QAction* mPartErase = nullptr;
    QAction* mSerialFlash = nullptr;
    QAction* mFlashUpgrade = nullptr;
    QAction* mLog = nullptr;
    QAction* mNote = nullptr;
    QAction* mAbout = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildToolPanel();
    void buildMenus();
    void toolButton(int tool);
    void createDelayLenEdit();
    void removeDelayLenEdit();
    void layOutToolBar();
    void placeSelectors();
    void resizeForTool();
    void resizeKeepingUserSize(int width, int height);
    void fillPortList();
    int choosePortIndex() const;
    bool selectedPortIsUsb() const;
    void pushSettings();
    void writeSettings();

    link::Link& link_;
    link::Subscription portEvents_;
    Settings& settings_;
    std::string settingsPath_;
    bool engineering_ = false;
    bool largeFonts_ = false;
    bool anotherInstance_ = false;
    link::DiscoverFn discover_;
    int activeTool_ = toolFlash;
    bool shown_ = false;
    bool destroyed_ = false;
    bool keepSettingsFile_ = false;  // it could not be read: never written
    bool pollStarted_ = false;
    bool pollSuspended_ = false;
    bool closeOnSignal_ = false;

    QWidget* panel_ = nullptr;
    QMdiArea* mdi_ = nullptr;
    QActionGroup* baudGroup_ = nullptr;
    QActionGroup* portGroup_ = nullptr;
    std::array<QMdiSubWindow*, kToolCount> tools_{};
    std::array<int, kToolCount> toolMinimumWidths_{};
    QSize programSize_;  // the size last given by the program; another one is the user's
    FlashUpgradeHost* flash_ = nullptr;
    std::vector<ProfileHook> profileHooks_;
    std::vector<SettingsHook> settingsHooks_;
    std::function<void()> stopScriptTimer_;
    std::function<void()> closeLogFile_;
    QWidget* note_ = nullptr;
    QDialog* about_ = nullptr;
};

}  // namespace zep::app

// TfReg, the Register Access window: the address and data boxes, the "Type" group,
// Read and Write, the map combo, the script buttons and the "Auto Refresh Function"
// group. The window only shows the RegPanel (regpanel.h) and hands it the user's
// input; everything it decides lives there.
#pragma once

#include <QWidget>
#include <functional>

#include "regmem/reg_profile.h"
#include "regmem/regpanel.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTableWidget;
class QTimer;
class QToolButton;

namespace zep {
class TRadioGroup;
}

namespace zep::regmem {

class TfReg : public QWidget, private RegPanelView, private RefreshView {
    Q_OBJECT
public:
    // FormCreate; engineering decides what the window shows (cbVName, "Map" and the
    // auto refresh group only in the engineering mode).
    TfReg(link::Link& link, bool engineering, QWidget* parent = nullptr);
    ~TfReg() override;
    QSize minimumSizeHint() const override { return {160, 100}; }

    // The family profile's part (a main window profile hook).
    void applyProfile(const RegWindowProfile& profile, bool engineering, bool largeFonts);
    // What the window asks of the others.
    void setMainWidth(std::function<void(int)> f) { mainWidth_ = std::move(f); }
    // Told the width the window's controls need (after each profile), which the main
    // window keeps as its least width while Register Access is the active tool.
    void setMainMinimumWidth(std::function<void(int)> f) { mainMinimumWidth_ = std::move(f); }
    // Right edge of the rightmost shown control.
    int contentWidth() const;
    void setLeaveTransparent(std::function<void()> f) { leaveTransparent_ = std::move(f); }
    void setScriptWindow(std::function<void()> f) { showScript_ = std::move(f); }
    void setAutoTestWindow(std::function<void()> f) { showAutoTest_ = std::move(f); }
    void setRemoteWindow(std::function<void()> f) { showRemote_ = std::move(f); }
    // Where a passing note goes (the main window's status bar): a map load's count.
    void setStatusMessage(std::function<void(const std::string&)> f) { statusMessage_ = std::move(f); }

    RegPanel& panel() { return panel_; }
    RegAccess& access() { return access_; }

    // Controls, by the form's names.
    QLineEdit* eAddr = nullptr;
    QToolButton* udAddrUp = nullptr;
    QToolButton* udAddrDown = nullptr;
    QLineEdit* eData = nullptr;
    QCheckBox* cbLittleEndian = nullptr;
    QPushButton* btnRead = nullptr;
    QPushButton* btnWrite = nullptr;
    TRadioGroup* rgType = nullptr;
    QComboBox* cbRegType = nullptr;
    QComboBox* cbVName = nullptr;
    QPushButton* btMapFile = nullptr;
    QPushButton* btnScript = nullptr;
    QPushButton* ATBtn = nullptr;
    QPushButton* btn_IR = nullptr;
    QGroupBox* autoGroup = nullptr;
    QCheckBox* chkARfsh = nullptr;
    QSlider* tbSpeed = nullptr;
    QLineEdit* eShowTime = nullptr;
    QPushButton* btnRefresh = nullptr;
    QPushButton* btnRfStop = nullptr;
    QPushButton* btnRfLoad = nullptr;
    QPushButton* btnRfSave = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnRemove = nullptr;
    QPushButton* btnInsert = nullptr;
    QPushButton* btnClrAll = nullptr;
    QPushButton* btnClrData = nullptr;
    QPushButton* btnClrFile = nullptr;
    TRadioGroup* rgRWOption = nullptr;
    QTableWidget* sgAReg = nullptr;
    QTimer* refTimer = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void buildAutoGroup();
    void connectControls();
    // A key in the variable combo: the item selection goes, so the typed text alone
    // (compared exactly) decides the variable. Gives true for a key the combo must
    // not act on itself.
    bool cbVNameKeyPress(int key);

    // RegPanelView
    void addrTextChanged() override;
    void dataTextChanged() override;
    void typeChanged() override;
    void regTypeChanged() override;
    void littleEndianChanged() override;
    void buttonsChanged() override;
    void comboChanged() override;
    void mapLoaded() override;
    void mainWidthRequested(int width) override;
    void leaveTransparentMode() override;
    void showScriptWindow() override;
    void showAutoTestWindow() override;
    void showRemoteWindow() override;
    // RefreshView
    void refreshChanged() override;

    RegAccess access_;
    RegPanel panel_;
    bool shown_ = false;
    std::function<void(int)> mainWidth_;
    std::function<void(int)> mainMinimumWidth_;
    int scriptLeft_ = 0;  // btnScript's and ATBtn's left as the profiles place them
    std::function<void()> leaveTransparent_;
    std::function<void()> showScript_, showAutoTest_, showRemote_;
    std::function<void(const std::string&)> statusMessage_;
};

}  // namespace zep::regmem

// TfHW, the "RS232 HW_Infor" window: up to 20 named rows, each with the board's
// last four-byte answer and its "Update" button, "Update   All" and "Load". The
// window only shows the hardware information core (hwinfo.h).
#pragma once

#include <QWidget>
#include <array>
#include <functional>
#include <string>

#include "automation/hwinfo.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace zep::automation {

class TfHW : public QWidget, private HwView {
    Q_OBJECT
public:
    // FormCreate: no rows, nothing awaited.
    explicit TfHW(link::Link& link, QWidget* parent = nullptr);
    ~TfHW() override;
    // Both columns of rows and the buttons below them.
    QSize sizeHint() const override { return {592, 400}; }
    QSize minimumSizeHint() const override { return {592, 370}; }

    void setMainReset(std::function<void()> reset) { hw_.setMainReset(std::move(reset)); }
    // The configuration read at show time (default: HWConfig.cfg in the program folder).
    void setConfigPath(std::string path) { configPath_ = std::move(path); }

    // ---- handlers ----
    void FormShow();
    void btn_LoadClick();
    void btn_UpdateAllClick();
    // button: 1..20, from the button's name.
    void Button1Click(int button);

    HwInfo& core() { return hw_; }

    std::array<QLabel*, kHwRows> labels{};
    std::array<QLineEdit*, kHwRows> edits{};
    std::array<QPushButton*, kHwRows> buttons{};
    QPushButton* btn_UpdateAll = nullptr;
    QPushButton* btn_Load = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showAnswer(int row, const std::string& text) override;
    void hideAnswer(int row) override;
    void clearAll() override;
    void showRows();
    // Reads path into the core; false when it cannot be read.
    bool readConfig(const std::string& path);

    HwInfo hw_;
    std::string configPath_;
};

extern const char* const kHwConfigFilter;

}  // namespace zep::automation

// The RS232 hardware information window (TfHW) without its widgets: HWConfig.cfg,
// the row commands, and the Update / Update All exchange with the board. Each row
// sends its fixed bytes as they are and shows the board's four-byte answer. No Qt.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "link/link.h"

namespace zep::automation {

constexpr int kHwRows = 20;
constexpr int kHwDataMax = 6;  // data bytes a row command holds after 0x00 0x20

// One row command: length bytes of bytes are sent.
struct HwRowCommand {
    std::uint8_t length = 0;
    std::array<std::uint8_t, 8> bytes{};
};

struct HwConfig {
    int rowCount = 0;
    std::array<std::string, kHwRows> names;
    std::array<HwRowCommand, kHwRows> commands;
    // Rows whose DataNN held more than six items (1-based): the rest were dropped.
    std::vector<int> cutRows;
};

// Every row command before a configuration is read: 00 20 76 00 00 00 00 F7.
HwRowCommand DefaultHwCommand();
// The configuration when no HWConfig.cfg is in the program folder: one row "PC".
HwConfig DefaultHwConfig();
// The configuration of an INI text (section "HW_Information", NameNN/DataNN).
HwConfig ParseHwConfig(const std::string& text);
// The answer as the edit box shows it: "12, 0a, ff, 00, ".
std::string HwAnswerText(const std::uint8_t* bytes);

// What the window shows of the exchange.
class HwView {
public:
    virtual ~HwView() = default;
    // Row (1-based): the answer text in red.
    virtual void showAnswer(int row, const std::string& text) = 0;
    // Row's edit painted in the window colour (the old answer hidden).
    virtual void hideAnswer(int row) = 0;
    // Update All: every edit emptied and hidden.
    virtual void clearAll() = 0;
};

class HwInfo {
public:
    explicit HwInfo(link::Link& link);
    ~HwInfo();
    HwInfo(const HwInfo&) = delete;
    HwInfo& operator=(const HwInfo&) = delete;

    void setView(HwView* view) { view_ = view; }
    // The main window's Reset, after the last answer and on cancel.
    void setMainReset(std::function<void()> reset) { mainReset_ = std::move(reset); }

    void setConfig(const HwConfig& config) { config_ = config; }
    const HwConfig& config() const { return config_; }

    enum class UpdateResult { Sent, NotZp6610, Busy, NoRow };
    // Update of row (1-based).
    UpdateResult update(int row);
    // Update All: false when it runs already or there is no row.
    bool updateAll();
    // The link's four bytes for the awaited row.
    void answer(const std::uint8_t* bytes);
    // Another reply kind came while a row waited.
    void cancel();

    int hwInfoRow() const { return hwInfoRow_; }
    bool updateAllRunning() const { return updateAll_; }

private:
    void send(int row);

    link::Link& link_;
    HwView* view_ = nullptr;
    std::function<void()> mainReset_;
    HwConfig config_;
    int hwInfoRow_ = 0;
    bool updateAll_ = false;
};

}  // namespace zep::automation

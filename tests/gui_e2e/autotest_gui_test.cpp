// The Auto Test window and the Remote Controller in the program against the virtual
// board: the shipped key script run from the window with the keys showing in the
// Log, a recording made, saved, loaded and replayed, and the remote panel built
// from the shipped IR.cfg and clicked. The work timer's ticks are the test's (a
// moment apart, so the firmware takes each key), the poll timer runs as it does.
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <fstream>

#include "automation/at_window.h"
#include "automation/far_window.h"
#include "gui_fixture.h"
#include "platform/qt/radiogroup.h"
#include "regmem/reg_window.h"

namespace zep::gui_e2e {
namespace {

using sim::Family;
using sim::KeySource;

const std::string kScripts = ZEP_SIM_SCRIPTS;
const std::string kMaps = ZEP_SIM_MAPS;

class AutoTestGui : public GuiBoardTest {
protected:
    AutoTestGui() {
        engineering = true;  // where Register Access shows "Auto Test" and "Virtual IR"
        windowSet.reg = true;
        windowSet.autoTest = true;
        windowSet.remote = true;
    }
    void addWindows() override {
        reg = children->reg();
        at = children->autoTest();
        far = children->remote();
    }
    // The board's map loaded in Register Access, as "Map" and its dialog do.
    void loadMap(Family f) {
        reg->panel().loadMap(kMaps + (f == Family::ZP6610 ? "/map.txt" : "/zepfw.M51"));
        ASSERT_TRUE(waitFor([&] { return !reg->access().state().shareMemoryBaseRequested; }));
    }
    void loadScript(const std::string& path) {
        dialogs.fileAnswers.push_back(path);
        at->BtnLoad->click();
    }
    // Runs the script to its end: each tick a moment after the last, reads waited for.
    bool runToEnd(int maxTicks = 400) {
        const sim::RemoteVariables v = sim::RemoteVariablesOf(board->family());
        auto keyTaken = [&] {
            return board->withMemory([&](sim::BoardMemory& m) {
                return v.dram ? m.dram.read32(v.valid) : std::uint32_t{m.xdata[v.valid]};
            }) == 0;
        };
        at->BtnScript->click();
        for (int n = 0; n < maxTicks; ++n) {
            if (!waitFor([&] { return at->ATWorkTimer->isActive() || !at->interpreter().running(); }, 5000))
                return false;
            if (!at->interpreter().running()) return true;
            at->ATWorkTimer->stop();
            // As a second would: the firmware has taken the key written last.
            if (!syncWithBoard(static_cast<std::uint8_t>(n & 0x7F)) || !waitFor(keyTaken, 5000)) return false;
            at->ATWorkTimerTimer();
        }
        return false;
    }
    std::string memo() const { return at->MsgMemo->toPlainText().toStdString(); }
    int count(const std::string& text, const std::string& what) const {
        int n = 0;
        for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
        return n;
    }
    std::vector<int> taken(KeySource source) const {
        std::vector<int> codes;
        for (const sim::TakenKey& k : board->takenKeys())
            if (k.source == source) codes.push_back(k.code);
        return codes;
    }
    void shot(QWidget* w, const char* name) {
        const std::filesystem::path dir = std::filesystem::path(ZEP_SCREENSHOT_DIR);
        std::filesystem::create_directories(dir);
        QApplication::processEvents();
        EXPECT_TRUE(w->grab().save(QString::fromStdString((dir / name).string())));
    }

    regmem::TfReg* reg = nullptr;
    at::TATForm* at = nullptr;
    at::TfFar* far = nullptr;
};

struct KeyScriptCase {
    Family family;
    KeySource path;
    std::vector<int> keys;  // IR_NUM5, IR_UP, IR_DOWN, IR_ENTER, twice
    const char* logLine;
};

void PrintTo(const KeyScriptCase& c, std::ostream* os) { *os << familyName(c.family); }

class KeyScriptGui : public AutoTestGui, public ::testing::WithParamInterface<KeyScriptCase> {};

TEST_P(KeyScriptGui, TheShippedKeyScriptRunsFromTheWindowAndTheKeysShowInTheLog) {
    const KeyScriptCase& c = GetParam();
    start(c.family);
    loadMap(c.family);
    reg->ATBtn->click();  // shows the window and selects the auto-test type
    ASSERT_TRUE(at->isVisible());
    loadScript(kScripts + "/autotest_keys.txt");
    ASSERT_EQ(at->listLines().size(), 16) << at->listLines().join("|").toStdString();
    EXPECT_EQ(at->listLines().at(0), "PRINT(\"key test: start\")");
    EXPECT_EQ(at->listLines().at(9), "IR(IR_UP)");  // the loaded file's lines in place
    if (c.family == Family::ZP6640) {
        // A few commands in: the window with a loaded script running.
        at->BtnScript->click();
        for (int i = 0; i < 6; ++i) {
            waitFor([&] { return at->ATWorkTimer->isActive(); }, 5000);
            at->ATWorkTimer->stop();
            at->ATWorkTimerTimer();
        }
        EXPECT_EQ(at->BtnScript->text(), "Stop Script");
        shot(at, "autotest.png");
        at->BtnScript->click();  // Stop
        EXPECT_EQ(at->BtnScript->text(), "Run Script");
        loadScript(kScripts + "/autotest_keys.txt");
    }
    const std::size_t before = taken(c.path).size();
    at->RandEdit->setText("7");  // the seed
    ASSERT_TRUE(runToEnd()) << memo();
    const std::string m = memo();
    EXPECT_EQ(count(m, "key 5 taken\n"), 2) << m;
    EXPECT_NE(m.find("Random seed 7\n"), std::string::npos) << m;
    EXPECT_TRUE(m.ends_with("key test: done\nAll Test exit")) << m;
    EXPECT_EQ(at->BtnScript->text(), "Run Script");
    const std::vector<int> all = taken(c.path);
    EXPECT_EQ(std::vector<int>(all.begin() + static_cast<long>(before), all.end()), c.keys);
    EXPECT_EQ(readFile((std::filesystem::path(std::getenv("ZEPTOOL_HOME")) / "ATlog.txt").string()),
              m + "\n");
    // The firmware's account of each key reaches the Log window.
    EXPECT_TRUE(waitFor([&] {
        for (const std::string& l : memoLines())
            if (l.find(c.logLine) != std::string::npos) return true;
        return false;
    })) << c.logLine;
}

INSTANTIATE_TEST_SUITE_P(Families, KeyScriptGui,
                         ::testing::Values(KeyScriptCase{Family::ZP6610,
                                                         KeySource::Variables,
                                                         {5, 0x0D, 0x10, 0x11, 5, 0x0D, 0x10, 0x11},
                                                         "[IR] key IR_UP (0x0D)"},
                                           KeyScriptCase{Family::ZP6640,
                                                         KeySource::Command,
                                                         {5, 32, 35, 36, 5, 32, 35, 36},
                                                         "[IR] key IR_UP (0x20)"}),
                         [](const auto& info) { return familyName(info.param.family); });

TEST_F(AutoTestGui, KeysPressedOnTheBoardsRemoteAreRecordedSavedAndReplayed) {
    start(Family::ZP6610);
    // Without a map the key reports cannot be switched on.
    at->ResBtn->click();
    EXPECT_EQ(at->ResBtn->text(), "Read Enabled");
    ASSERT_GE(dialogs.messageCount(), 1u);
    loadMap(Family::ZP6610);
    reg->ATBtn->click();
    at->ResBtn->click();
    EXPECT_EQ(at->ResBtn->text(), "Read Disabled");
    ASSERT_TRUE(at->ReadKeyBtn->isEnabled());
    const sim::RemoteVariables v = sim::RemoteVariablesOf(Family::ZP6610);
    ASSERT_TRUE(waitFor([&] {
        return board->withMemory([&](sim::BoardMemory& m) { return m.dram.read32(v.autoTest); }) == 1;
    }));
    // The seconds are the test's.
    at->IRTimer->setInterval(24 * 3600 * 1000);
    at->ReadKeyBtn->click();
    EXPECT_EQ(at->ReadKeyBtn->text(), "Stop Read");
    board->pressRemoteKey(0x12);
    ASSERT_TRUE(waitFor([&] { return at->listLines().size() == 1; }));
    for (int i = 0; i < 3; ++i) at->IRTimerTimer();
    board->pressRemoteKey(0x14);
    ASSERT_TRUE(waitFor([&] { return at->listLines().size() == 3; }));
    at->IRTimerTimer();
    board->pressRemoteKey(0x20);  // IR_SET_A, the first row with that code
    ASSERT_TRUE(waitFor([&] { return at->listLines().size() == 4; }));
    EXPECT_EQ(at->listLines(), (QStringList{"IR(IR_PLAY)", "SLEEP(2)", "IR(IR_STOP)", "IR(IR_SET_A)"}));
    at->ReadKeyBtn->click();
    EXPECT_EQ(at->ReadKeyBtn->text(), "Start Read");
    at->ResBtn->click();
    EXPECT_TRUE(waitFor([&] {
        return board->withMemory([&](sim::BoardMemory& m) { return m.dram.read32(v.autoTest); }) == 0;
    }));
    // A recording runs once saved and loaded again.
    const std::string saved = std::string(std::getenv("ZEPTOOL_HOME")) + "/recorded.txt";
    dialogs.fileAnswers.push_back(saved);
    at->SaveFileBtn->click();
    EXPECT_EQ(readFile(saved), "#ZEPAT 0.xx script\nIR(IR_PLAY)\nSLEEP(2)\nIR(IR_STOP)\nIR(IR_SET_A)\n");
    loadScript(saved);
    ASSERT_TRUE(runToEnd()) << memo();
    EXPECT_EQ(taken(KeySource::Variables), (std::vector<int>{0x12, 0x14, 0x20}));
    EXPECT_NE(memo().find("Finish Test!"), std::string::npos);
}

TEST_F(AutoTestGui, TheRemoteControllerIsBuiltFromTheShippedFileAndSendsItsKeys) {
    std::filesystem::copy_file(ZEP_SIM_IR_CFG, std::filesystem::path(std::getenv("ZEPTOOL_HOME")) / "IR.cfg");
    start(Family::ZP6610);
    const auto& b = far->buttons();
    ASSERT_EQ(b.size(), far->keys().size());
    ASSERT_GE(b.size(), 23u);
    struct {
        int index;
        QWidget* parent;
        const char* label;
        const char* hint;
    } cases[] = {
        {0, far->BoxNum, "IR_NUM0", "IR_NUM0, Number 0(0x00)"},
        {10, far->BoxDirect, "IR_UP", "IR_UP, Cursor up(0x0D)"},
        {14, far->BoxPlay, "IR_PLAY", "IR_PLAY, Play(0x12)"},
        {22, far->SheetNormal, "IR_POWER", "IR_POWER, Power on or off(0x6D)"},
    };
    for (const auto& c : cases) {
        QToolButton* button = b[static_cast<std::size_t>(c.index)];
        EXPECT_EQ(button->parentWidget(), c.parent) << c.index;
        EXPECT_EQ(button->text().toStdString(), c.label);
        EXPECT_EQ(button->toolTip().toStdString(), c.hint);
    }
    EXPECT_EQ(b[5]->geometry(), QRect(16, 44, 56, 20));
    EXPECT_EQ(b[22]->geometry(), QRect(16, 16, 128, 20));
    EXPECT_EQ(b[26]->objectName(), "sbtn1A");
    far->OptionGup->button(0)->click();
    EXPECT_EQ(b[14]->text(), "0x12");
    far->OptionGup->button(2)->click();
    EXPECT_EQ(b[14]->text(), "Play");

    // Without a map a click only says so.
    b[14]->click();
    EXPECT_EQ(far->MemoRes->toPlainText(), "");
    EXPECT_GE(dialogs.messageCount(), 1u);
    loadMap(Family::ZP6610);
    ASSERT_TRUE(reg->btn_IR->isVisible());
    reg->btn_IR->click();
    EXPECT_TRUE(far->isVisible());
    b[14]->click();
    EXPECT_EQ(far->MemoRes->toPlainText(), "IR Key '0x12' is sent");
    EXPECT_TRUE(waitFor([&] { return taken(KeySource::Variables) == std::vector<int>{0x12}; }));
    shot(far, "remote.png");
}

TEST_F(AutoTestGui, AMissingOrMalformedIrCfgGivesWhatItHolds) {
    const std::filesystem::path cfg = std::filesystem::path(std::getenv("ZEPTOOL_HOME")) / "IR.cfg";
    struct {
        const char* text;  // nullptr: no file
        std::size_t buttons;
    } cases[] = {
        {nullptr, 0},
        {"", 0},
        {"0x12, IR_PLAY\r\n0x13, IR_PAUSE, Pause, P\r\n", 0},
        {"0x12, IR_PLAY, Play, P\r\n\xff\xfe, \x01, , \r\n0x13, IR_PAUSE, Pause, P", 1},
    };
    start(Family::ZP6610);
    for (const auto& c : cases) {
        std::filesystem::remove(cfg);
        if (c.text) std::ofstream(cfg, std::ios::binary) << c.text;
        at::TfFar window(reg->panel(), cfg.string());
        EXPECT_EQ(window.buttons().size(), c.buttons) << (c.text ? c.text : "(none)");
    }
}

}  // namespace
}  // namespace zep::gui_e2e

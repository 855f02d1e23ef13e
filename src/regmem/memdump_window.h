// TfMemDump, the Memory Dump window: Start/Cancel of the register-read dump and of
// the DRAM dump workers, the address arrows and type list, the two grids, Save and
// Load. The logic is in the cores (memdump.h, memload.h, dram_workers.h); the
// workers run on their own threads, so the window keeps painting and Cancel keeps
// working during a transfer of megabytes.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/settings.h"
#include "link/link.h"
#include "regmem/dram_workers.h"
#include "regmem/dump_start.h"
#include "regmem/memdump.h"
#include "regmem/memload.h"

class QCheckBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QTimer;
class QToolButton;
namespace zep {
class TRadioGroup;
class TSpeedButton;
}  // namespace zep

namespace zep::regmem {

class TfMemDump : public QWidget, private MemDumpView {
    Q_OBJECT
public:
    TfMemDump(link::Link& link, Settings& settings, QWidget* parent = nullptr);
    ~TfMemDump() override;
    QSize minimumSizeHint() const override { return {160, 100}; }

    // The main window's Reset, run when the ZP6610 worker ends.
    void setResetHandler(std::function<void()> reset) { reset_ = std::move(reset); }
    // The family profile's part: the "Type " list, its columns and width, "Fast Dump".
    void applyProfile(const std::vector<std::string>& dumpTypes, int columns, int width, bool fastDumpShown,
                      bool fastDumpUntick);

    // Handlers.
    void btnStartClick();
    void UpDownClick(bool up);
    void rgDumpTypeClick(int index);
    void cbLittleEndianClick();
    void cbDoubleWordClick();
    void SaveMemDataClick();
    void btnLoadMemDataClick();

    // How often a register-read dump paced by the main poll looks at its port.
    static constexpr std::uint32_t kPortWatchMs = 50;

    MemDump& core() { return dump_; }
    bool workerRunning() const { return worker_.running(); }
    bool loadRunning() const { return load_ != nullptr; }

    // Controls.
    QLineEdit* eAddr = nullptr;
    QToolButton* UpDownUp = nullptr;
    QToolButton* UpDownDown = nullptr;
    QLineEdit* eLength = nullptr;
    TRadioGroup* rgDumpType = nullptr;
    QCheckBox* cbDoubleWord = nullptr;
    QCheckBox* cbLittleEndian = nullptr;
    QCheckBox* cbFastDump = nullptr;
    TSpeedButton* btnStart = nullptr;
    QProgressBar* pbDumpProgress = nullptr;
    QLineEdit* eFilename = nullptr;
    QPushButton* SaveMemData = nullptr;
    QPushButton* btnLoadMemData = nullptr;
    QTableWidget* sgOutputHex = nullptr;
    QTableWidget* sgOutputChar = nullptr;

private:
    // MemDumpView
    void setStartCaption(const std::string& caption) override;
    void setProgressRange(std::uint32_t max) override;
    void setProgress(std::uint32_t position) override;
    void clearGridCells() override;
    void showGrids(const DumpGrids& grids) override;
    void setAddressText(const std::string& text) override;
    void setLengthText(const std::string& text) override;
    void replyMismatch(const std::string& message) override;

    void build();
    void startWorker(const DumpStart& start);
    DramCallbacks callbacks(bool restartLink);
    void workerEnd(const DramResult& result, bool restartLink);
    void loadStep();
    void showKept(const std::vector<std::uint8_t>& kept);
    void dumpPollTick();
    std::string fileBoxOrDefault();

    link::Link& link_;
    Settings& settings_;
    MemDump dump_;
    DramWorker worker_;
    std::unique_ptr<LoadJob> load_;
    QTimer* tmLoad_ = nullptr;
    QTimer* tmDumpPoll_ = nullptr;
    bool workerOwnsPort_ = false;
    std::function<void()> reset_;
};

}  // namespace zep::regmem

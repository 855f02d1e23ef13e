// The worker's life: the auto-set, the identification that picks the chip driver,
// and the job it runs over that driver.
#include "flash/flashrw.h"

#include <exception>

#include "flash/parallel_chip.h"
#include "flash/serial_chip.h"

namespace zep::flash {

namespace {

// The position is the error number passed to failJob and FlashErrorText, so entries must not be
// reordered: 8 is the failed erase, 10 memory, 11 identification and 13 termination.
constexpr const char* kErrors[16] = {
    "fail to initialize port!",
    "fail to open output file!",
    "fail to open input file!",
    "fail to write output file!",
    "fail to read input file!",
    "input file format mismatched!",
    "fail to read flash!",
    "fail to write flash!",
    "fail to erase flash!",
    "verify flash failed!",
    "fail to allocate memory!",
    "fail to identify the flash type!",
    "flash size is smaller then the selected address!",
    "terminate upgrade/backup flash!",
    "terminate wait flash read/write!",
    "The flash size for Zp6660 is not enough!",
};

}  // namespace

// A number outside 0 to 15 gives an empty text, not a null pointer, so callers can build strings
// from it directly.
const char* FlashErrorText(int number) { return number >= 0 && number < 16 ? kErrors[number] : ""; }

FlashRW::FlashRW(SerialPort& port, const ChipDatabase& chips, FlashJobParams params, FlashSink& sink,
                 FlashSession* session)
    : port_(port),
      chips_(chips),
      params_(std::move(params)),
      sink_(sink),
      session_(session != nullptr ? session : &ownSession_) {}

FlashRW::~FlashRW() {
    // Without the cancel, join would wait for the whole job. Without the join, destroying a
    // running std::thread would terminate the program.
    cancel();
    join();
}

void FlashRW::start(std::function<void(const FlashResult&)> onDone, std::function<void()> onStart) {
    // Waits for an earlier job to end, since a joinable thread must not be assigned over.
    join();
    thread_ = std::thread([this, onDone = std::move(onDone), onStart = std::move(onStart)] {
        if (onStart) onStart();
        const FlashResult r = Execute();
        // All three calls run on the worker's thread. onDone must therefore not call join(), as a
        // thread cannot join itself.
        if (onDone) onDone(r);
    });
}

void FlashRW::join() {
    if (thread_.joinable()) thread_.join();
}

FlashResult FlashRW::Execute() {
    FlashResult result;
    // The job's own copy: identification and the walks change it as they go.
    FlashJobParams params = params_;
    LoaderPort port(port_, params, sink_, cancel_);
    JobContext job(port, params, sink_, result, chips_, *session_, random_);
    // An exception leaving the thread's function would terminate the program, so the standard ones
    // become a job error or a log line and the clean-up below still runs.
    try {
        if (!port.autoSetBaudRate()) {
            // A cancel or a failed port is reported as a termination; only a board that did not
            // settle on a rate sets autoSetFailed.
            if (port.portFailed() || cancelRequested()) {
                job.failJob(13);
            } else {
                result.autoSetFailed = true;
                sink_.message({"Error: BaudRate AutoSet Fail!!!", ""});
            }
        } else {
            runJob(job);
        }
    } catch (const std::bad_alloc&) {
        // Caught ahead of std::exception, its base class, which would otherwise take it and lose
        // error 10.
        job.failJob(10);
    } catch (const std::exception& e) {
        job.logLine("ERR: ", e.what());
    }
    result.total = job.total;
    job.input.close();
    job.input.releaseWindow();
    // Taken before endJob, which can itself meet a port failure. False here and true afterwards
    // means that the job's own work was done when the port failed.
    const bool failedInJob = port.portFailed();
    port.endJob();
    result.portFailed = port.portFailed();
    result.portFailedAfterJob = result.portFailed && !failedInJob;
    if (result.portFailed) result.portFailure = port.failureText();
    return result;
}

void FlashRW::runJob(JobContext& job) {
    FlashJobParams& params = job.params;
    LoaderPort& port = job.port;
    FlashResult& result = job.result;
    job.logLine(params.kind == FlashJobKind::Backup ? "LOG: Start to backup" : "LOG: Start to upgrade", "");
    port.setupLink(false);
    job.logLine("LOG: Init Rs232 ...", "");
    // A board that is off, not in its loader, on another port or of another family
    // gives no answer at all.
    port.watchAnswers(true);
    // Ends the watch and tells a silent board from a cancel or a lost port, which are left to the
    // caller's error 13. True means that the error is already logged and the job must return.
    const auto endedWithoutAnswer = [&] {
        port.watchAnswers(false);
        if (!port.noAnswer() || port.cancelRequested() || port.portFailed()) return false;
        result.noAnswer = true;
        job.logLine("ERR: ", port.noAnswerText());
        port.dropQueued();
        return true;
    };
    // No byte is trusted before the loader's answers are found.
    const int answers = port.findLoaderAnswers();
    // Negative means that the search itself failed; 0 means that it ran but found no loader
    // answers.
    if (answers <= 0) {
        if (endedWithoutAnswer()) return;
        if (answers < 0)
            job.failJob(13);
        else
            job.failJob(11, std::string(FlashErrorText(11)) +
                                " The board does not answer as its loader (other bytes come, such as the "
                                "firmware's log): it may not be in its loader.");
        return;
    }

    // Both drivers are built, but device points to the one in use, and everything after the
    // identification goes through it.
    ParallelChip parallel(port, chips_, params, sink_);
    SerialChip serial(port, chips_, params, sink_);
    FlashDevice* device = &parallel;
    bool identified = false;
    result.chipPosition = parallel.position();
    if (!params.bridge || port.pause(10)) {
        bool serialFound = false;
        std::uint8_t s = 0;
        // True when no probe is needed. A failed probe identifies nothing at all, since it leaves
        // open which kind of chip is there.
        bool probed = true;
        if (!params.direct && params.serialFlash) {
            port.setupLink(false);
            probed = port.readSpiReg(0x1B, s);
            serialFound = probed && (s & 0x04) != 0;
        }
        if (serialFound) {
            device = &serial;
            result.serialChip = true;
            identified = serial.identify();
            result.chipPosition = serial.position();
        } else if (probed) {
            identified = parallel.identify(*session_);
            result.chipPosition = parallel.position();
        }
    }
    // Asked again because the answers may have stopped since the search; it also switches the
    // watch off before the long transfers.
    if (endedWithoutAnswer()) return;
    if (!identified || job.stopped()) {
        // A chip whose id read differently twice is named by nothing: the job ends.
        if (!job.stopped() && !parallel.idProblem().empty())
            job.failJob(11, std::string(FlashErrorText(11)) + " " + parallel.idProblem());
        else
            job.failJob(13);
        return;
    }
    job.logLine("LOG: Flash Type - ", device->name());
    // The catch-all row's size and sectors are guesses: no job but the identification
    // runs over them (and an answer that fits no chip is often not the loader's).
    if (params.kind != FlashJobKind::Identify && !device->known()) {
        job.failJob(11, std::string(FlashErrorText(11)) + " The board may not be in its loader.");
        return;
    }
    switch (params.kind) {
        // Nothing is left to do: the name is logged and the chip's position is in the result.
        case FlashJobKind::Identify:
            break;
        case FlashJobKind::Erase:
            if (!device->chipErase()) job.failJob(8);
            break;
        case FlashJobKind::Upgrade:
            RunUpgrade(job, *device);
            break;
        case FlashJobKind::Backup:
            RunBackup(job, *device);
            break;
    }
}

}  // namespace zep::flash

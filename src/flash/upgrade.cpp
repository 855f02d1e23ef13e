// The upgrade: the image file programmed and verified block by block, in the
// normal form over any device, in the high-speed form over a parallel chip.
#include <algorithm>
#include <cstring>
#include <string>

#include "common/zepbase.h"

#include "flash/jobs.h"
#include "flash/parallel_chip.h"

namespace zep::flash {

namespace {

// Checks that the image can be opened, is not empty and fits, then erases the flash and programs
// it in the form the job asks for. RunUpgrade makes the checks and picks the form. The normal form
// leaves programming and checking of each block to upgradeVerified, while the high-speed form
// programs runs of blocks that are not all FF and compares each block one step late, when its
// successor has pushed the read-back out. Both end with settle and then finishUpgrade.
constexpr std::size_t kBlock = kFlashBlock;

void upgradeNormal(JobContext& job, FlashDevice& device) {
    if (!device.eraseForUpgrade()) {
        const FlashDevice::EraseFailure f = device.eraseFailure();
        job.failJob(f.error, f.text);
        return;
    }
    job.beginUpdate();
    std::uint32_t a = job.params.startAddress;
    if (!job.upgradeVerified(device, a)) return;
    // The last read-back byte is still pending after the walk. A mismatch here is reported but the
    // job still goes on to its finish; a stop ends it.
    if (!device.checkLast()) {
        if (job.stopped()) {
            job.failJob(13);
            return;
        }
        job.verifyFailed(job.port.carried().address);
    }
    // "Finished!" once the board has every block, checked or not.
    if (!device.settle()) {
        job.failJob(13);
        return;
    }
    job.finishUpgrade(device, a, false);
}

void upgradeHighSpeed(JobContext& job, ParallelChip& chip) {
    using BlockStep = JobContext::BlockStep;
    const FlashJobParams& params = job.params;
    LoaderPort& port = job.port;
    if (!chip.eraseForUpgrade()) {
        const FlashDevice::EraseFailure f = chip.eraseFailure();
        job.failJob(f.error, f.text);
        return;
    }
    job.beginUpdate();
    chip.setHighSpeedForm(true);
    std::uint32_t a = params.startAddress;
    // Starts as true so that the first block with data opens a run and presets the program
    // address.
    bool previousFF = true;
    std::uint32_t R = 0;
    // R is the offset where the current run began, so offset - R is 0 at a run's first block,
    // which has no read-back yet. With data at 0x000 and 0x100, FF at 0x200 and data at 0x300, the
    // step at 0x100 checks block 0x000, the one at 0x200 checks block 0x100, and the one at 0x300
    // sets R to 0x300 and starts again from 0.
    auto verifyPrevious = [&](std::uint32_t offset) {
        if (params.direct || chip.verifyBlock(offset - R, a)) return true;
        if (job.stopped()) {
            job.failJob(13);
            return false;
        }
        // The read-back compared belongs to the block before this one.
        job.verifyFailed(a - kBlock);
        job.finishUpgrade(chip, a, true);
        return false;
    };
    const bool walked = job.eachInputBlock([&] {
        const std::uint32_t offset = a - job.firstAddress;
        const bool ff = job.input.blockIsFF();
        if (!ff) {
            if (previousFF) port.presetProgramAddress(a);
            chip.programBlock(a, job.input.block());
            if (params.direct && params.verify) {
                // The direct form's bus writes leave no read-back byte pending in the
                // loader (only burst writes do) and it sends no pipeline flush, whose
                // answer nobody would take: its reads answer at once.
                if (!chip.verifyDirect(a, job.input.block())) {
                    if (job.stopped()) {
                        job.failJob(13);
                        return BlockStep::Stop;
                    }
                    job.verifyFailed(a);
                    job.finishUpgrade(chip, a, true);
                    return BlockStep::Stop;
                }
            }
        } else if (!previousFF && port.oneLate() && !params.direct) {
            // The run ends here, so no further burst would push out its last read-back byte, which
            // the check below needs.
            chip.flushPipeline();
        }
        if (previousFF) R = offset;
        if (!verifyPrevious(offset)) return BlockStep::Stop;
        // Set only after the check above, which still compares with the bytes expected of the
        // previous block.
        chip.expectBlock(a, job.input.block());
        previousFF = ff;
        a += kBlock;
        job.reportProgress(a);
        job.total = static_cast<std::uint16_t>(job.total + chip.blockSum());
        // a has already moved on, so a short last block counts whole: a size of 0x250 ends after
        // the third block, with a at 0x300 from the first address.
        return a - job.firstAddress >= job.input.size() ? BlockStep::Last : BlockStep::Next;
    });
    // A step that returned Stop has already called failJob or finishUpgrade.
    if (!walked) return;
    const std::uint32_t offset = a - job.firstAddress;
    // An image that ends in FF blocks has no run left to check. Otherwise its last block still
    // awaits its comparison, as no later step made it.
    if (previousFF) R = offset;
    if (port.oneLate() && !params.direct) chip.flushPipeline();
    if (!params.direct && !chip.verifyBlock(offset - R, a)) {
        if (job.stopped()) {
            job.failJob(13);
            return;
        }
        job.verifyFailed(a - kBlock);
    }
    if (!chip.settle()) {
        job.failJob(13);
        return;
    }
    job.finishUpgrade(chip, a, true);
}

// An image that does not fit where it goes: the text of the refusal, else empty.
std::string imageTooLarge(const FlashJobParams& params, FlashDevice& device, std::uint64_t image) {
    const std::uint32_t chip = device.size();
    const std::uint32_t start = params.startAddress;
    // The end is exclusive and a range past the chip is cut to its size. From 0xF0000 on a chip of
    // 0x100000 bytes the room is 65536, so an image of 65537 bytes is refused; a start at or past
    // the end leaves room 0.
    const std::uint32_t end = params.partialErase ? std::min(params.endAddress, chip) : chip;
    const std::uint64_t room = end > start ? end - start : 0;
    if (image <= room) return {};
    std::string text = "the image is " + std::to_string(image) + " bytes, larger than ";
    if (params.partialErase)
        text += "the range " + HexText(start, 6) + "-" + HexText(params.endAddress, 6) + " asked (" +
                std::to_string(room) + " bytes)";
    else if (start != 0)
        text += "the flash from " + HexText(start, 6) + " (" + std::to_string(room) + " bytes)";
    else
        text += "the flash (" + std::to_string(chip) + " bytes)";
    return text + "; nothing was erased";
}

}  // namespace

void RunUpgrade(JobContext& job, FlashDevice& device) {
    // Everything about the image is checked before the flash is touched.
    if (!job.input.open(job.params.fileName)) {
        job.logLine("LOG: ", job.input.problem());
        job.failJob(2);
        return;
    }
    if (job.input.fileSize() == 0) {
        job.logLine("LOG: ", job.params.fileName + ": the file is empty");
        job.failJob(4);
        return;
    }
    if (job.params.cppmKeyNo == 0) {
        const std::string tooLarge = imageTooLarge(job.params, device, job.input.fileSize());
        if (!tooLarge.empty()) {
            job.failJob(12, tooLarge);
            return;
        }
    }
    // Null for a serial chip, which therefore takes the normal form whatever highSpeed says. On a
    // parallel chip a CPPM key number goes before highSpeed.
    ParallelChip* chip = device.parallel();
    if (chip != nullptr && job.params.partialErase && job.params.cppmKeyNo == 0) {
        const std::string unknown = chip->partialEraseProblem();
        if (!unknown.empty()) {
            job.failJob(8, unknown + "; nothing was erased");
            return;
        }
    }
    if (chip == nullptr)
        upgradeNormal(job, device);
    else if (job.params.cppmKeyNo != 0)
        RunCppmKey(job, *chip);
    else if (job.params.highSpeed)
        upgradeHighSpeed(job, *chip);
    else
        upgradeNormal(job, *chip);
}

}  // namespace zep::flash

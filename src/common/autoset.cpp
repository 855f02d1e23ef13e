#include "common/autoset.h"

#include "common/speeds.h"

namespace zep {

bool RunAutoSet(int item, AutoSetSteps& steps) {
    if (item == kDefaultSpeedItem) return true;
    steps.sendByte(0x00);
    if (!steps.pause(100)) return false;
    steps.sendByte(0x00);
    if (!steps.pause(100)) return false;

    bool passed = steps.readRegister(0) == 0;
    if (passed) {
        steps.writeRegister(1, 3);
        passed = steps.readRegister(1) == 3;
    }
    if (passed) {
        steps.writeRegister(1, 0);
        passed = steps.readRegister(1) == 0;
    }
    if (passed) return true;
    if (steps.stopped()) return false;

    // The board is not at our speed: talk to it at its default and move both sides
    // again. The probes reached the board as garbage and may have left half a
    // register pair in its receiver; a quiet line lets it drop that before the
    // speed code.
    if (!steps.toDefaultSpeed()) return false;
    if (!steps.pause(200)) return false;
    if (!steps.toSpeed(item)) return false;
    steps.writeRegister(0, 0);
    steps.writeRegister(1, 3);
    for (int i = 0; i < 3; ++i)
        if (steps.readRegister(1) != 3) return false;
    return true;
}

}  // namespace zep

/*
 * Sets up a fixed-size sunken separator line, horizontal only when wider than high.
 */
#include "platform/qt/bevel.h"

namespace zep {

TBevel::TBevel(QWidget* parent, int width, int height) : QFrame(parent) {
    setFrameShape(width > height ? QFrame::HLine : QFrame::VLine);
    setFrameShadow(QFrame::Sunken);
    setFixedSize(width, height);
}

}  // namespace zep

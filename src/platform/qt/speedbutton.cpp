/*
 * Configures a flat icon button whose click leaves keyboard focus where it was.
 */
#include "platform/qt/speedbutton.h"

namespace zep {

TSpeedButton::TSpeedButton(QWidget* parent, int width, int height) : QToolButton(parent) {
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setFixedSize(width, height);
    // The default 25 by 25 gives a 20 by 20 icon.
    setIconSize(QSize(width - 5, height - 5));
}

void TSpeedButton::setGlyph(const QIcon& icon) { setIcon(icon); }

}  // namespace zep

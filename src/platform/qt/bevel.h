// A bevel: the sunken separator line between groups of tool-bar controls.
#pragma once

#include <QFrame>

namespace zep {

class TBevel : public QFrame {
    Q_OBJECT
public:
    // A vertical line of the given size (a horizontal one when width > height).
    explicit TBevel(QWidget* parent = nullptr, int width = 2, int height = 25);
};

}  // namespace zep

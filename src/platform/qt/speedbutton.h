// A tool-bar speed button: flat, square, a picture instead of a caption, its
// hint shown as the tool tip. Optionally a toggle that stays down.
#pragma once

#include <QIcon>
#include <QString>
#include <QToolButton>

namespace zep {

class TSpeedButton : public QToolButton {
    Q_OBJECT
public:
    explicit TSpeedButton(QWidget* parent = nullptr, int width = 25, int height = 25);

    void setHint(const QString& hint) { setToolTip(hint); }
    QString hint() const { return toolTip(); }
    // A toggle button stays down after a click until it is clicked again.
    void setAllowAllUp(bool toggle) { setCheckable(toggle); }
    void setDown(bool down) { setChecked(down); }
    bool isDownState() const { return isChecked(); }
    void setGlyph(const QIcon& icon);
};

}  // namespace zep

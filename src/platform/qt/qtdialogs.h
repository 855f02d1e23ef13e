// The dialog service of the GUI: real Qt message boxes and file dialogs.
#pragma once

#include <QWidget>

#include "platform/dialogs.h"

namespace zep {

class QtDialogs final : public Dialogs {
public:
    // Boxes are modal to parent (none: application modal, centred on the screen).
    explicit QtDialogs(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }

    int message(const std::string& text, const std::string& caption, unsigned flags) override;
    std::optional<std::string> openFile(const std::string& caption, const std::string& filter,
                                        const std::string& dir) override;
    std::optional<std::string> saveFile(const std::string& caption, const std::string& filter,
                                        const std::string& dir) override;

private:
    QWidget* parent_;
};

}  // namespace zep

// TfFar, the Remote Controller: one speed button per key of IR.cfg, in the groups
// and places its index gives; a click writes the key into the firmware's variables
// as Register Access's Write does.
#pragma once

#include <QWidget>
#include <string>
#include <vector>

#include "automation/ircfg.h"
#include "regmem/regpanel.h"

class QGroupBox;
class QPlainTextEdit;
class QTabWidget;
class QToolButton;

namespace zep {
class TRadioGroup;
}

namespace zep::at {

class TfFar : public QWidget {
    Q_OBJECT
public:
    // Reads irCfgPath (IR.cfg in the program folder) once.
    TfFar(regmem::RegPanel& panel, const std::string& irCfgPath, QWidget* parent = nullptr);

    void OptionGupClick(int index);
    // A key button's click (its name carries the entry).
    void sbtnClick(QToolButton* button);

    const std::vector<RemoteKey>& keys() const { return keys_; }
    const std::vector<QToolButton*>& buttons() const { return buttons_; }

    QGroupBox* BoxNum = nullptr;
    QGroupBox* BoxDirect = nullptr;
    QGroupBox* BoxPlay = nullptr;
    QPlainTextEdit* MemoRes = nullptr;
    TRadioGroup* OptionGup = nullptr;
    QTabWidget* PageKey = nullptr;
    QWidget* SheetNormal = nullptr;
    QWidget* SheetVirtual = nullptr;

private:
    regmem::RegPanel& panel_;
    std::vector<RemoteKey> keys_;
    std::vector<QToolButton*> buttons_;
};

}  // namespace zep::at

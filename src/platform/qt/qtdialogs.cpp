/*
 * Shows message boxes and file dialogs with Qt's modal widgets, translating the mb flags into Qt
 * icons and buttons and Qt's answer back into an id value. The file dialogs convert their filter
 * with QtFilterText first and turn Qt's empty name into nullopt. As with all Qt widgets, the calls
 * belong on the GUI thread.
 */
#include "platform/qt/qtdialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace zep {

namespace {

QMessageBox::Icon iconOf(unsigned flags) {
    // The icon is a number, not a set of bits: 0x30 is Warning, not Error plus Question, so the
    // whole nibble is compared.
    switch (flags & mb::IconMask) {
        case mb::IconError:
            return QMessageBox::Critical;
        case mb::IconQuestion:
            return QMessageBox::Question;
        case mb::IconWarning:
            return QMessageBox::Warning;
        case mb::IconInformation:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

struct ButtonSet {
    QMessageBox::StandardButtons buttons;
    // The answer when the box is dismissed without a button; it must be one of buttons.
    QMessageBox::StandardButton escape;
};

ButtonSet buttonsOf(unsigned flags) {
    switch (flags & mb::ButtonMask) {
        case mb::OkCancel:
            return {QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel};
        case mb::YesNoCancel:
            return {QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel};
        case mb::YesNo:
            // There is no Cancel here, so dismissing the question counts as No.
            return {QMessageBox::Yes | QMessageBox::No, QMessageBox::No};
        default:
            return {QMessageBox::Ok, QMessageBox::Ok};
    }
}

int idOf(int button) {
    switch (button) {
        case QMessageBox::Yes:
            return id::Yes;
        case QMessageBox::No:
            return id::No;
        case QMessageBox::Cancel:
            return id::Cancel;
        default:
            return id::Ok;
    }
}

}  // namespace

int QtDialogs::message(const std::string& text, const std::string& caption, unsigned flags) {
    const ButtonSet set = buttonsOf(flags);
    QMessageBox box(iconOf(flags), QString::fromStdString(caption), QString::fromStdString(text), set.buttons,
                    parent_);
    box.setEscapeButton(set.escape);
    const int answer = box.exec();
    // A box closed by its title bar reports the escape button.
    if (answer == 0 || answer == QDialog::Rejected) return idOf(set.escape);
    return idOf(answer);
}

std::optional<std::string> QtDialogs::openFile(const std::string& caption, const std::string& filter,
                                               const std::string& dir) {
    const QString name =
        QFileDialog::getOpenFileName(parent_, QString::fromStdString(caption), QString::fromStdString(dir),
                                     QString::fromStdString(QtFilterText(filter)));
    if (name.isEmpty()) return std::nullopt;
    return name.toStdString();
}

std::optional<std::string> QtDialogs::saveFile(const std::string& caption, const std::string& filter,
                                               const std::string& dir) {
    const QString name =
        QFileDialog::getSaveFileName(parent_, QString::fromStdString(caption), QString::fromStdString(dir),
                                     QString::fromStdString(QtFilterText(filter)));
    if (name.isEmpty()) return std::nullopt;
    return name.toStdString();
}

}  // namespace zep

// The About box: a fixed dialog centred on the screen with the program's name,
// version and families, a picture and an "OK" button.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>

namespace zep::app {

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);

    QLabel* ProductName = nullptr;
    QLabel* Version = nullptr;
    QLabel* Comments = nullptr;
    QWidget* ProgramIcon = nullptr;
    QPushButton* OKButton = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};

}  // namespace zep::app

/*
 * Builds a fixed-size modal dialog and paints its picture in code, so no image file is loaded. The
 * constructor creates each control once under a Qt parent, which deletes it, so the public
 * pointers own nothing. Each show event then places the dialog afresh.
 */
#include "app/about_box.h"

#include <QConicalGradient>
#include <QGuiApplication>
#include <QPainter>
#include <QRadialGradient>
#include <QScreen>

namespace zep::app {

namespace {

// A disc over a small board: what the tool is for.
class DiscPicture : public QWidget {
public:
    explicit DiscPicture(QWidget* parent) : QWidget(parent) { setFixedSize(72, 72); }

protected:
    // Painting runs back to front: board, chip and pins come first, then the disc covers their
    // upper left part.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(QColor(0, 90, 0), 1));
        p.setBrush(QColor(0, 130, 60));
        p.drawRoundedRect(QRectF(2, 40, 68, 28), 3, 3);
        p.setBrush(QColor(40, 40, 40));
        p.drawRect(QRectF(44, 48, 18, 14));
        p.setPen(QPen(QColor(210, 180, 60), 1));
        // x takes 46, 50, 54 and 58, giving four pins on each long side of the chip.
        for (int x = 46; x <= 60; x += 4) {
            p.drawLine(x, 46, x, 48);
            p.drawLine(x, 62, x, 64);
        }
        const QPointF c(30, 30);
        QConicalGradient sheen(c, 30);
        sheen.setColorAt(0.0, QColor(200, 220, 255));
        sheen.setColorAt(0.2, QColor(255, 200, 230));
        sheen.setColorAt(0.4, QColor(255, 250, 190));
        sheen.setColorAt(0.6, QColor(190, 255, 210));
        sheen.setColorAt(0.8, QColor(190, 210, 255));
        // The last stop repeats the first colour, so no seam shows where the sweep closes.
        sheen.setColorAt(1.0, QColor(200, 220, 255));
        p.setPen(QPen(QColor(120, 120, 140), 1));
        p.setBrush(sheen);
        p.drawEllipse(c, 27, 27);
        p.setBrush(QColor(235, 235, 240));
        p.drawEllipse(c, 9, 9);
        // Filling the hole with the window colour makes it look cut through.
        p.setBrush(palette().window());
        p.drawEllipse(c, 3.5, 3.5);
    }
};

}  // namespace

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName("AboutBox");
    setWindowTitle("About");
    setModal(true);
    setFixedSize(330, 210);

    auto* panel = new QFrame(this);
    panel->setObjectName("Panel1");
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setFrameShadow(QFrame::Sunken);
    panel->setGeometry(8, 8, 314, 155);

    // Positions from here to the comments label are relative to the panel, not the dialog.
    ProgramIcon = new DiscPicture(panel);
    ProgramIcon->setObjectName("ProgramIcon");
    ProgramIcon->move(10, 10);

    ProductName = new QLabel("ZEPTool", panel);
    ProductName->setObjectName("ProductName");
    QFont big = ProductName->font();
    big.setPointSize(big.pointSize() + 6);
    big.setBold(true);
    ProductName->setFont(big);
    ProductName->setGeometry(96, 14, 210, 32);

    Version = new QLabel("Version : 2.40N (Build 20050707)", panel);
    Version->setObjectName("Version");
    Version->setGeometry(96, 52, 210, 20);

    Comments = new QLabel("Designed for ZP6610, 6630, 6620 ...", panel);
    Comments->setObjectName("Comments");
    Comments->setGeometry(10, 100, 296, 40);
    Comments->setWordWrap(true);

    OKButton = new QPushButton("OK", this);
    OKButton->setObjectName("OKButton");
    OKButton->setDefault(true);
    // (330 - 75) / 2 gives 127 in whole pixels, which centres the button.
    OKButton->setGeometry(127, 174, 75, 26);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

void TAboutBox::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // An area of 1920 by 1040 at the origin has centre (959, 519); less the dialog's (164,
        // 104), that gives (795, 415).
        move(area.center() - rect().center());
    }
}

}  // namespace zep::app

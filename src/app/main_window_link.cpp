// TfMain's side of the serial link: the port steps of the show handler, Reset,
// the COM and baud selectors and menus, and the poll timer.
#include <QMetaObject>
#include <QSignalBlocker>

#include <QStatusBar>

#include "app/main_window.h"
#include "app/status_line.h"
#include "common/inifile.h"
#include "platform/comports.h"
#include "platform/dialogs.h"

namespace zep::app {

// Runs its steps once; later shows return at the flag. The order matters: the ports are enumerated
// before the lists are filled and an index is chosen, the speed is set before the port is
// selected, and the family is applied last, followed by the stored settings.
void TfMain::FormShow() {
    if (shown_) return;
    shown_ = true;
    if (!discover_) {
        // The path is captured by value and the file is read again at each call, so a later
        // enumeration sees the current keys of the Ports section.
        discover_ = [path = settingsPath_] {
            IniFile ini;
            (void)ini.load(path);
            return DiscoverComDevices(ini.sectionKeys("Ports"));
        };
    }
    link_.EnumerateComPorts(discover_);
    fillPortList();

    const int index = choosePortIndex();
    link_.port().setSpeed(115200);
    link_.setBaudItem(1);
    const auto& ports = link_.comPorts();
    // choosePortIndex returns 0 even for an empty list, so the index is checked before it is used.
    // Item 1 stays unless the chosen port is a USB adapter, which gets item 4.
    if (index < static_cast<int>(ports.size()) && ports[static_cast<std::size_t>(index)].usbAdapter)
        link_.setBaudItem(4);
    baudItemChanged(link_.baudItem());
    // With no port at all there is nothing to select; the link stays closed.
    (void)link_.SelectComPort(index);

    link_.ResetReceiver();
    // Set before the first start: until then resumePoll and restartPollTimer leave the timer
    // alone.
    pollStarted_ = true;
    tmPoll->start();

    {
        // With signals blocked the handler runs once, by the direct call below, and it runs even
        // when the stored family is already the current row.
        const QSignalBlocker block(chipFamily);
        chipFamily->setCurrentIndex(
            settings_.platform >= 0 && settings_.platform < kFamilyCount ? settings_.platform : 0);
    }
    chipFamilyChange();
    pushSettings();
    updateStatusLine();
}

// Rebuilds the Port menu and the COM selector from the link's list. Position i is the same port in
// comPorts, mPortItems and cbCom, and the click handlers rely on that.
void TfMain::fillPortList() {
    for (QAction* a : mPortItems) {
        portGroup_->removeAction(a);
        mPort->removeAction(a);
        delete a;
    }
    mPortItems.clear();
    // Clearing and refilling moves the current row; unblocked, those moves would be signalled as
    // if a port had been picked.
    const QSignalBlocker block(cbCom);
    cbCom->clear();
    const auto& ports = link_.comPorts();
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const QString name = QString::fromStdString(ports[i].name);
        // The list names COM numbers; the device behind each is what a user looks for.
        const QString device = QString::fromStdString(ports[i].device);
        QAction* a = mPort->addAction(name);
        a->setCheckable(true);
        a->setToolTip(device);
        a->setStatusTip(device);
        portGroup_->addAction(a);
        const int index = static_cast<int>(i);
        connect(a, &QAction::triggered, this, [this, index] { mPortClick(index); });
        mPortItems.push_back(a);
        cbCom->addItem(name);
        cbCom->setItemData(cbCom->count() - 1, device, Qt::ToolTipRole);
        cbCom->setItemData(cbCom->count() - 1, device, Qt::AccessibleDescriptionRole);
    }
    mPort->setToolTipsVisible(true);
}

// Another instance takes the first port that is not busy, otherwise the stored index counts. With
// busy, busy, free the result is 2; with all three busy the search ends at 3, which is out of
// range and falls back to 0.
int TfMain::choosePortIndex() const {
    const auto& ports = link_.comPorts();
    const int count = static_cast<int>(ports.size());
    int index = settings_.ComPort;
    if (anotherInstance_) {
        index = 0;
        while (index < count && ports[static_cast<std::size_t>(index)].busy) ++index;
    }
    if (index < 0 || index >= count) index = 0;
    return index;
}

bool TfMain::selectedPortIsUsb() const {
    const auto& ports = link_.comPorts();
    const int index = link_.comIndex();
    return index >= 0 && index < static_cast<int>(ports.size()) &&
           ports[static_cast<std::size_t>(index)].usbAdapter;
}

void TfMain::pushSettings() {
    // The caption names what a click will do, not the present state: with the bridge enabled it
    // reads "Disable Bridge".
    mBridge->setText(settings_.EnableBridge ? "Disable Bridge" : "Enable Bridge");
    if (flash_) {
        flash_->setBridgeBoxEnabled(settings_.EnableBridge != 0);
        flash_->setBridgeBoxTicked(settings_.UsbToUart != 0);
        flash_->setUsbConfigItem(settings_.usbconfig);
        flash_->setHighSpeed(settings_.FastLoad != 0);
        // The flashless configuration turns the length field off even when PartErase is set.
        flash_->setLengthEnabled(settings_.usbconfig == kUsbConfigFlashless ? false
                                                                            : settings_.PartErase != 0);
    }
    for (const SettingsHook& hook : settingsHooks_) hook(settings_);
    mPartErase->setText(settings_.PartErase ? "Disable Partial Erase" : "Enable Partial Erase");
}

// ---- Reset and the selectors ---------------------------------------------------

void TfMain::btnRstClick() {
    // The link part pauses briefly, auto-sets the speed (reporting a failure),
    // reapplies it, resets the receiver and sends the set-up pairs.
    (void)link_.ResetLink();
    if (stopScriptTimer_) stopScriptTimer_();
}

void TfMain::cbBaudRateChange() {
    link_.cbBaudRateChange(cbBaudRate->currentIndex());
    updateStatusLine();
}

void TfMain::cbComChange() {
    const int index = cbCom->currentIndex();
    // A combo box without a current row reports -1, as it does when no port was found.
    if (index < 0) return;
    (void)link_.cbComChange(index);
    if (stopScriptTimer_) stopScriptTimer_();
    updateStatusLine();
}

void TfMain::mBaudRateClick(int item) {
    // Selecting the row that is already current emits no change signal, so the direct call below
    // is what applies the speed again.
    cbBaudRate->setCurrentIndex(item);
    cbBaudRateChange();
}

void TfMain::mPortClick(int index) { (void)link_.PortMenuClick(index); }

// Lets the selector and the menu follow the link. The signal is blocked so that following a change
// does not send it back to the link as a new one.
void TfMain::baudItemChanged(int item) {
    if (item < 0 || item >= static_cast<int>(mBaudItems.size())) return;
    {
        const QSignalBlocker block(cbBaudRate);
        cbBaudRate->setCurrentIndex(item);
    }
    mBaudItems[static_cast<std::size_t>(item)]->setChecked(true);
}

void TfMain::comIndexChanged(int index) {
    // Before fillPortList has run mPortItems is empty, so an early call is ignored.
    if (index < 0 || index >= static_cast<int>(mPortItems.size())) return;
    {
        const QSignalBlocker block(cbCom);
        cbCom->setCurrentIndex(index);
    }
    cbCom->setToolTip(QString::fromStdString(link_.comPorts()[static_cast<std::size_t>(index)].device));
    mPortItems[static_cast<std::size_t>(index)]->setChecked(true);
}

// ---- Poll timer ------------------------------------------------------------------

void TfMain::tmPollTimer() {
    // The link's tick comes first: a suspension that begins during it is then seen by the second
    // test, and the timer is not started again.
    if (link_.tmPollTimer() && !pollSuspended_) tmPoll->start();
    updateStatusLine();
}

void TfMain::updateStatusLine() {
    if (!lbStatus) return;
    StatusFacts f;
    const auto& ports = link_.comPorts();
    const int index = link_.comIndex();
    // Without a valid index the port and device names stay empty.
    if (index >= 0 && index < static_cast<int>(ports.size())) {
        f.port = ports[static_cast<std::size_t>(index)].name;
        f.device = ports[static_cast<std::size_t>(index)].device;
    }
    // A worker's lease keeps the port: its state is read, never touched.
    f.open = link_.leased() || link_.port().isOpen();
    f.speed = link::Link::PcSpeed(link_.baudItem());
    f.family = std::string(link_.family().name);
    f.answer = link_.lastAnswer();
    const QString text = QString::fromStdString(StatusLineText(f));
    // This runs at every poll tick, so the label is touched only when its text differs.
    if (lbStatus->text() != text) lbStatus->setText(text);
}

void TfMain::showStatusMessage(const std::string& text) {
    statusBar()->showMessage(QString::fromStdString(text));
}

// The flag outlasts the stop: it also keeps tmPollTimer and restartPollTimer from starting the
// timer. It is no counter, so one resumePoll ends any number of suspensions.
void TfMain::suspendPoll() {
    pollSuspended_ = true;
    tmPoll->stop();
}

void TfMain::resumePoll() {
    pollSuspended_ = false;
    if (pollStarted_) tmPoll->start();
}

// The poll stops itself while the port state is failed; once a later open has
// succeeded, replies must be read again.
void TfMain::portLost(const std::string& device) {
    dialogs().message(
        "The COM port " + device +
            " has gone away (cable pulled or adapter removed). Connect it again and press Reset.",
        "Error", mb::Ok | mb::IconError);
}

// The call returns before the timer has changed; the change happens when this window's event loop
// reaches it.
void TfMain::pollPaused(bool paused) {
    // Queued, so that the timer is only ever touched on this window's thread.
    QMetaObject::invokeMethod(
        this,
        [this, paused] {
            if (paused)
                suspendPoll();
            else
                resumePoll();
        },
        Qt::QueuedConnection);
}

void TfMain::restartPollTimer() {
    // Starting a running QTimer begins its interval anew, so the isActive test keeps repeated
    // requests from pushing the next tick back.
    if (pollStarted_ && !pollSuspended_ && !destroyed_ && !tmPoll->isActive()) tmPoll->start();
}

}  // namespace zep::app

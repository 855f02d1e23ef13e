// The settings record: the integer keys of zeptool.ini, section "General".
// Held by the main window; read and changed by the link and the other windows.
#pragma once

namespace zep {

struct Settings {
    int platform = 0;      // chipFamily selector index (0 ZP6610, 1 ZP6620, 2 ZP6630, 3 ZP6640)
    int usbconfig = 0;     // Flash Upgrade "USB Config" item
    int TimeStamp = 0;     // Log "show time stamp"
    int DisableErase = 0;  // Log "stop clearing Info"
    int SaveDays = 1;      // days of log files to keep
    int DelayLen = 4;      // ms after each 2-byte piece to ZP6630/ZP6640
    int PartErase = 0;     // partial erase enabled
    int FastLoad = 1;      // Flash Upgrade "High Speed"
    int EnableBridge = 0;  // USB-to-UART bridge option offered
    int UsbToUart = 0;     // Flash Upgrade bridge box ticked
    int ComPort = 0;       // index into the COM port list
    int BaudRate = 1;      // cbBaudRate item
    // Memory Dump: the next register-read request goes out as soon as a reply is
    // served (1), or at the next 50 ms poll tick (0).
    int ReplyPacedDump = 1;
    // The USB loader's vendor and product id (decimal in the file).
    int UsbVid = 0x04B4;
    int UsbPid = 0x8613;

    // Not persisted; forced false after every read or write of the settings file.
    bool serialFlash = false;    // "Enable Serial Flash"
    bool noteRecording = false;  // Note window open
};

}  // namespace zep

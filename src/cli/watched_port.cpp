/*
 * Passes each call on to the port it owns and remembers how it failed. The result of open is kept
 * as it is, while results of writes and reads go through note, which stores the first failure
 * before they are returned unchanged.
 */
#include "cli/watched_port.h"

namespace zep::cli {

WatchedPort::WatchedPort(std::unique_ptr<SerialPort> inner) : inner_(std::move(inner)) {}

PortError WatchedPort::open(const std::string& device) {
    openError_ = inner_->open(device);
    // A failed open leaves the earlier read or write error in place.
    if (openError_ == PortError::None) ioError_ = PortError::None;
    return openError_;
}

void WatchedPort::close() { inner_->close(); }

PortError WatchedPort::setSpeed(std::uint32_t baud) { return inner_->setSpeed(baud); }

void WatchedPort::note(const IoResult& r) {
    if (!r.ok() && ioError_ == PortError::None) ioError_ = r.error;
}

IoResult WatchedPort::write(const std::uint8_t* data, std::size_t n) {
    const IoResult r = inner_->write(data, n);
    note(r);
    return r;
}

IoResult WatchedPort::writeByte(std::uint8_t b) {
    const IoResult r = inner_->writeByte(b);
    note(r);
    return r;
}

IoResult WatchedPort::read(std::uint8_t* buf, std::size_t max, int timeoutMs) {
    const IoResult r = inner_->read(buf, max, timeoutMs);
    note(r);
    return r;
}

}  // namespace zep::cli

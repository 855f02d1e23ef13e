#include "cli/cli_hosts.h"

namespace zep::cli {

CliLog::CliLog(std::ostream& stream, std::ostream& hints)
    : stream_(&stream), hints_(hints), feed_([this](const std::string& line, bool toFile) {
          *stream_ << line << '\n' << std::flush;
          if (toFile) toLogFile(line);
      }) {
    feed_.options().saveToFile = true;
    // A family hint goes to the error stream, and into the file as the window writes it.
    feed_.setHintSink([this](const std::string& line, bool toFile) {
        hints_ << "zeptool-cli: " << line << '\n' << std::flush;
        if (toFile) toLogFile(line);
    });
}

void CliLog::toLogFile(const std::string& line) {
    if (file_ == nullptr || fileFailed_) return;
    if (const logwin::LogResult r = file_->addLine(line); !r.ok) {
        fileFailed_ = true;
        hints_ << "zeptool-cli: the log file could not be written: " << r.error << '\n' << std::flush;
    }
}

int StreamDialogs::message(const std::string& text, const std::string& caption, unsigned flags) {
    ++count_;
    // A text that begins with its caption ("Error: Can't Open File ...", caption
    // "Error") is not given the caption a second time.
    if (caption.empty() || text.rfind(caption + ":", 0) == 0)
        stream_ << text << '\n';
    else
        stream_ << caption << ": " << text << '\n';
    stream_.flush();
    return FirstButton(flags);
}

}  // namespace zep::cli

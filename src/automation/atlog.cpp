/*
 * Keeps a growing text in memory and writes it out in full after each addition or clearing.
 */
#include "automation/atlog.h"

#include "common/zepbase.h"

namespace zep::at {

void AtLog::add(const std::string& line) {
    text_ += line;
    text_ += '\n';
    save();
}

void AtLog::clear() {
    text_.clear();
    save();
}

void AtLog::save() { writeFailed_ = !WriteWholeFile(path_, text_.data(), text_.size()); }

}  // namespace zep::at

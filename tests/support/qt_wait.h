// For the window tests (they link Qt): the event loop runs while a test waits.
#pragma once

#include <QElapsedTimer>
#include <QTest>
#include <functional>

namespace zep::test {

// Runs the event loop until pred holds or timeoutMs (real time) has passed.
inline bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 5000) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs) return pred();
        QTest::qWait(2);
    }
    return true;
}

}  // namespace zep::test

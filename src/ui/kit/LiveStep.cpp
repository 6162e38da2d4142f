#include "ui/kit/LiveStep.h"

#include <exception>
#include <system_error>
#include <thread>

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>

#include "ui/kit/AppWindows.h"

void RunKeepingWindowsLive(const std::function<void()>& step) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() != app->thread()) {
        step();
        return;
    }
    const CEnableWindows disabled;
    QEventLoop loop;
    std::exception_ptr failure;
    std::thread worker;
    try {
        worker = std::thread([&step, &failure, &loop] {
            try {
                step();
            } catch (...) {
                failure = std::current_exception();
            }
            // Handled by the loop below once it runs, however soon the step ends.
            QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
        });
    } catch (const std::system_error&) {
        step();
        return;
    }
    loop.exec();
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
}

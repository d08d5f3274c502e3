#pragma once

#include <QObject>
#include <QThread>

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

// Work that must not hold up the caller's thread (the window's thread reads the
// serial line): a job runs on a thread of its own and answers on the caller's.
namespace AsyncTask {

// Runs task() on a new thread, then callback(result) (or callback() for a task that
// returns nothing) on context's thread once task() has returned. When context is
// destroyed first, the callback is dropped; the task still runs to its end.
// The task owns what it uses: a database connection must be made, used and closed
// by the task itself, on its thread.
template <typename Task, typename Callback>
void runThenCallback(QObject *context, Task task, Callback callback)
{
    using R = std::invoke_result_t<Task &>;
    if constexpr (std::is_void_v<R>) {
        QThread *thread = QThread::create(std::move(task));
        QObject::connect(thread, &QThread::finished, context, std::move(callback), Qt::QueuedConnection);
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        thread->start();
    } else {
        auto result = std::make_shared<std::optional<R>>();
        QThread *thread = QThread::create([result, task = std::move(task)]() mutable { result->emplace(task()); });
        QObject::connect(
            thread, &QThread::finished, context,
            [result, callback = std::move(callback)]() mutable { callback(std::move(**result)); },
            Qt::QueuedConnection);
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        thread->start();
    }
}

} // namespace AsyncTask

#pragma once

#include "DbConnection.h"
#include "DbTimeouts.h"

#include <QObject>

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

class QThread;
class DbJobWorker;

// Database work that must not hold up its owner's thread (the window's thread reads
// the serial line). Jobs run one after another, in the order given, on a thread of the
// queue's own over a connection of its own, and each answers on the owner's thread.
// The connection is a sibling of the one given (same database and login), made,
// opened, used and closed on the queue's thread only.
//
// Destroying the queue does not wait for its thread: jobs already given still run to
// their end (a save the user asked for is not dropped), their answers are dropped,
// and the thread ends after them.
class DbJobQueue : public QObject
{
    Q_OBJECT

Q_SIGNALS:
    // A job was given while none was waiting (true), or the last answer came (false).
    void busyChanged(bool busy);

public:
    using Job = std::function<std::function<void()>(const DbConnectionPtr &conn)>;

    explicit DbJobQueue(QObject *parent = nullptr);
    ~DbJobQueue() override;
    Q_DISABLE_COPY_MOVE(DbJobQueue)

    // The database of the jobs given from now on: a closed sibling of conn whose
    // statements may run statementMs. Jobs given before keep the connection they had.
    // Null: later jobs get no connection.
    void setConnection(const DbConnectionPtr &conn, int statementMs = DbTimeouts::kStatementMs);

    // Runs task(conn) on the queue's thread once every job given before has ended,
    // then callback(result) (callback() for a task that returns nothing) on this
    // object's thread. conn is the queue's connection, opened when it was closed (a
    // failed open leaves it closed, and the task's statements say why), or null when
    // none was given. The task owns what it uses: give it copies, never data that
    // this thread reads or writes meanwhile.
    template <typename Task, typename Callback>
    void run(Task task, Callback callback)
    {
        using R = std::invoke_result_t<Task &, const DbConnectionPtr &>;
        post([task = std::move(task), callback = std::move(callback)](const DbConnectionPtr &conn) mutable
             -> std::function<void()> {
            if constexpr (std::is_void_v<R>) {
                task(conn);
                return [callback]() mutable { callback(); };
            } else {
                auto result = std::make_shared<R>(task(conn));
                return [result, callback]() mutable { callback(std::move(*result)); };
            }
        });
    }

    // Jobs given whose answer has not come yet.
    bool isBusy() const { return m_pending > 0; }

private:
    void post(Job job);
    void answer(const std::function<void()> &answer);

    QThread *m_thread{nullptr};
    DbJobWorker *m_worker{nullptr};
    int m_pending{0};
};

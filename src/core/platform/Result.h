#pragma once

#include <QString>

#include <optional>
#include <utility>

// How the core reports a failure: the outcome carries the text of what went
// wrong, empty on success. A failure always has a text, so ok() cannot
// mistake a failure whose cause gave no words for a success.
struct Status
{
    QString error; // empty on success

    bool ok() const { return error.isEmpty(); }
    explicit operator bool() const { return ok(); }

    static Status success() { return {}; }
    static Status failure(QString error)
    {
        if (error.isEmpty())
            error = QStringLiteral("Unknown error");
        return {std::move(error)};
    }
};

// A value, or the text of why there is none (in the spirit of std::expected).
// Built from a T on success or from a failed Status, so a function returning
// Result<T> can `return value;` or `return Status::failure(text);`.
template <typename T> struct Result : Status
{
    Result(T value) : m_value{std::move(value)} {}
    Result(Status failed) : Status{std::move(failed)}
    {
        // A success without a value would break ok() == has a value.
        if (error.isEmpty())
            error = QStringLiteral("No value was given");
    }
    static Result failure(QString error) { return Result(Status::failure(std::move(error))); }

    // The value; only when ok().
    const T &value() const & { return *m_value; }
    T &value() & { return *m_value; }
    T &&value() && { return std::move(*m_value); }
    const T &operator*() const & { return *m_value; }
    T &operator*() & { return *m_value; }
    const T *operator->() const { return &*m_value; }
    T *operator->() { return &*m_value; }
    T valueOr(T fallback) const { return m_value ? *m_value : std::move(fallback); }

    // The outcome without the value.
    Status status() const { return ok() ? Status::success() : Status::failure(error); }

private:
    std::optional<T> m_value;
};

#pragma once

#include <QString>
#include <optional>
#include <utility>

// What a model reader hands back: the model, or the reason the body could not
// be read. A failed read never carries a partly filled model, so callers cannot
// act on half a body by accident.
template <typename T> class Result {
public:
    Result(T value) : m_value(std::move(value)) {}

    static Result failure(QString error)
    {
        Result r;
        r.m_error = std::move(error);
        return r;
    }

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }

    // Only meaningful when ok().
    T &value() & { return *m_value; }
    const T &value() const & { return *m_value; }
    T &&value() && { return std::move(*m_value); }
    T *operator->() { return &*m_value; }
    const T *operator->() const { return &*m_value; }
    T &operator*() & { return *m_value; }
    const T &operator*() const & { return *m_value; }

    // Empty when ok(); otherwise a sentence fit for a console line.
    const QString &error() const { return m_error; }

private:
    Result() = default;

    std::optional<T> m_value;
    QString m_error;
};

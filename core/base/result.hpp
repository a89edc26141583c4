// Errors as values: a result is either the value or the user's sentence that says what failed.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace corvanta::core {

struct Error {
    std::string message;
};

// The implicit constructors let a function return either a plain T or fail(...). Which side is
// held is told by the variant's index, so check ok() first: value(), "*" and "->" on a failure, or
// error() on a success, throw std::bad_variant_access.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_data(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : m_data(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_data.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(m_data); }
    const T& value() const& { return std::get<0>(m_data); }
    // Moves the value out of an expiring result; the macros below rely on this to hand on
    // move-only values.
    T&& value() && { return std::get<0>(std::move(m_data)); }
    const std::string& error() const { return std::get<1>(m_data).message; }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

private:
    std::variant<T, Error> m_data;
};

// A variant cannot hold void, so success is just the absence of failure. There is no value() here,
// which the macros call, so they take only results that carry a value.
template <>
class [[nodiscard]] Result<void> {
public:
    // A default-constructed result is a success, so "return {};" reports one.
    Result() = default;
    Result(Error error) : m_error(std::move(error.message)), m_failed(true) {}

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return m_error; }

private:
    std::string m_error;
    // Kept apart from the text so that an error with an empty message still counts as a failure.
    bool m_failed = false;
};

// Gives an Error rather than a Result, so it converts to the Result of whatever T the enclosing
// function returns.
inline Error fail(std::string message) { return Error{std::move(message)}; }

}  // namespace corvanta::core

// Keeps the happy path flat: returns the error of a failed result from the enclosing function.
#define CORVANTA_TRY(expr)                                        \
    ({                                                            \
        auto&& corvanta_try_result_ = (expr);                     \
        if (!corvanta_try_result_.ok())                           \
            return ::corvanta::core::fail(corvanta_try_result_.error()); \
        std::move(corvanta_try_result_).value();                  \
    })

// The same inside a coroutine.
#define CORVANTA_CO_TRY(expr)                                     \
    ({                                                            \
        auto&& corvanta_try_result_ = (expr);                     \
        if (!corvanta_try_result_.ok())                           \
            co_return ::corvanta::core::fail(corvanta_try_result_.error()); \
        std::move(corvanta_try_result_).value();                  \
    })

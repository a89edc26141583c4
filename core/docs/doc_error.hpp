// The failure of a document operation: a short code for the page, the user's sentence, and the
// path where the page can act on it (a file that is already there opens instead).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/base/json.hpp"

namespace corvanta::core {

struct DocError {
    std::string message;
    std::optional<std::string> path;
    std::string code;
};

template <typename T>
class [[nodiscard]] DocResult {
public:
    DocResult(T value) : m_data(std::in_place_index<0>, std::move(value)) {}
    DocResult(DocError error) : m_data(std::in_place_index<1>, std::move(error)) {}
    bool ok() const { return m_data.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(m_data); }
    const T& value() const& { return std::get<0>(m_data); }
    T&& value() && { return std::get<0>(std::move(m_data)); }
    const DocError& error() const { return std::get<1>(m_data); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

private:
    std::variant<T, DocError> m_data;
};

DocError doc_error(std::string_view code, std::string message, std::optional<std::string> path = std::nullopt);

// {ok false, code, path (null when absent), error}
Json doc_reply(const DocError& error);

}  // namespace corvanta::core

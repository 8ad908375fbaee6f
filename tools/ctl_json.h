// The JSON melkaronctl prints: objects with their keys in order, indented by
// four spaces, the layout scripts already read from it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace melkaronctl {

class Json {
public:
    enum class Kind { Null, Bool, Number, String, Array, Object };

    Json() = default;
    Json(bool value) : m_kind(Kind::Bool), m_number(value ? 1 : 0) {}
    Json(int value) : m_kind(Kind::Number), m_number(value) {}
    Json(std::int64_t value) : m_kind(Kind::Number), m_number(value) {}
    Json(const char* text) : m_kind(Kind::String), m_text(text) {}
    Json(std::string text) : m_kind(Kind::String), m_text(std::move(text)) {}

    static Json array(std::vector<Json> items = {});
    static Json object(std::vector<std::pair<std::string, Json>> members = {});
    static Json strings(const std::vector<std::string>& texts);

    Kind kind() const { return m_kind; }
    bool isNull() const { return m_kind == Kind::Null; }
    // A member of an object; a new key takes its place in key order.
    Json& insert(const std::string& key, Json value);
    void append(Json value) { m_items.push_back(std::move(value)); }

    // Null for a key that is not there or a value that is no object.
    const Json* find(const std::string& key) const;
    // A member or item; a null value when there is none.
    const Json& operator[](const std::string& key) const;
    const Json& operator[](std::size_t index) const;
    std::size_t size() const;
    std::int64_t number() const { return m_number; }
    bool boolean() const { return m_kind == Kind::Bool && m_number != 0; }
    const std::string& text() const { return m_text; }
    const std::vector<std::pair<std::string, Json>>& members() const { return m_members; }
    const std::vector<Json>& items() const { return m_items; }

    bool operator==(const Json& o) const;
    bool operator!=(const Json& o) const { return !(*this == o); }

    // The document as printed, ending with a line end. Control characters,
    // DEL and C1 among them, go out as \u escapes, so that a terminal never
    // acts on text from the unit or a file.
    std::string dump() const;

private:
    void write(std::string& out, int indent) const;

    Kind m_kind = Kind::Null;
    std::int64_t m_number = 0;
    std::string m_text;
    std::vector<Json> m_items;
    std::vector<std::pair<std::string, Json>> m_members;  // sorted by key
};

}  // namespace melkaronctl

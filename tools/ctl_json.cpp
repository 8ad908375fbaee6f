#include "tools/ctl_json.h"

#include <algorithm>

namespace melkaronctl {

namespace {

const Json kNull;

void escape(std::string& out, const std::string& text) {
    static const char hex[] = "0123456789abcdef";
    auto unicode = [&out](unsigned code) {
        out += "\\u00";
        out += hex[code >> 4];
        out += hex[code & 0xF];
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        switch (b) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (b < 0x20 || b == 0x7F) {
                    unicode(b);
                } else if (b == 0xC2 && next >= 0x80 && next <= 0x9F) {
                    unicode(next);
                    ++i;
                } else {
                    out += static_cast<char>(b);
                }
        }
    }
}

}  // namespace

Json Json::array(std::vector<Json> items) {
    Json j;
    j.m_kind = Kind::Array;
    j.m_items = std::move(items);
    return j;
}

Json Json::object(std::vector<std::pair<std::string, Json>> members) {
    Json j;
    j.m_kind = Kind::Object;
    for (auto& [key, value] : members) j.insert(key, std::move(value));
    return j;
}

Json Json::strings(const std::vector<std::string>& texts) {
    Json j = array();
    for (const std::string& t : texts) j.append(t);
    return j;
}

Json& Json::insert(const std::string& key, Json value) {
    auto at =
        std::lower_bound(m_members.begin(), m_members.end(), key,
                         [](const auto& member, const std::string& k) { return member.first < k; });
    if (at != m_members.end() && at->first == key) {
        at->second = std::move(value);
        return at->second;
    }
    return m_members.insert(at, {key, std::move(value)})->second;
}

const Json* Json::find(const std::string& key) const {
    if (m_kind != Kind::Object) return nullptr;
    auto at =
        std::lower_bound(m_members.begin(), m_members.end(), key,
                         [](const auto& member, const std::string& k) { return member.first < k; });
    return at != m_members.end() && at->first == key ? &at->second : nullptr;
}

const Json& Json::operator[](const std::string& key) const {
    const Json* j = find(key);
    return j ? *j : kNull;
}

const Json& Json::operator[](std::size_t index) const {
    return m_kind == Kind::Array && index < m_items.size() ? m_items[index] : kNull;
}

std::size_t Json::size() const {
    if (m_kind == Kind::Array) return m_items.size();
    if (m_kind == Kind::Object) return m_members.size();
    return 0;
}

bool Json::operator==(const Json& o) const {
    return m_kind == o.m_kind && m_number == o.m_number && m_text == o.m_text &&
           m_items == o.m_items && m_members == o.m_members;
}

void Json::write(std::string& out, int indent) const {
    switch (m_kind) {
        case Kind::Null:
            out += "null";
            return;
        case Kind::Bool:
            out += m_number ? "true" : "false";
            return;
        case Kind::Number:
            out += std::to_string(m_number);
            return;
        case Kind::String:
            out += '"';
            escape(out, m_text);
            out += '"';
            return;
        case Kind::Array:
        case Kind::Object:
            break;
    }
    const bool isArray = m_kind == Kind::Array;
    const std::string inner(static_cast<std::size_t>(4 * (indent + 1)), ' ');
    out += isArray ? "[\n" : "{\n";
    const std::size_t n = size();
    for (std::size_t i = 0; i < n; ++i) {
        out += inner;
        if (isArray) {
            m_items[i].write(out, indent + 1);
        } else {
            out += '"';
            escape(out, m_members[i].first);
            out += "\": ";
            m_members[i].second.write(out, indent + 1);
        }
        out += i + 1 < n ? ",\n" : "\n";
    }
    out.append(static_cast<std::size_t>(4 * indent), ' ');
    out += isArray ? ']' : '}';
}

std::string Json::dump() const {
    std::string out;
    write(out, 0);
    out += '\n';
    return out;
}

}  // namespace melkaronctl
